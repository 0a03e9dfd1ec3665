// The report font and the report writers' entry points.
#include "report_generator.h"

#include "console.h"
#include "database.h"
#include "docx_writer.h"
#include "pdf_writer.h"
#include "report_content.h"
#include "resources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>

namespace veltrano {

namespace {

const QString FALLBACK_FONT = QStringLiteral("Helvetica");

struct FontState {
    bool attempted = false;
    int font_id = -1;
    QString family = FALLBACK_FONT;
};

FontState& font_state()
{
    static FontState state;
    return state;
}

}  // namespace

QString FONT_NAME = QStringLiteral("Helvetica");

void register_report_font()
{
    FontState& state = font_state();
    if (state.attempted)
        return;
    state.attempted = true;

    const QString path = QDir::toNativeSeparators(QFileInfo(font_path(QStringLiteral("DejaVuSans.ttf"))).absoluteFilePath());
    QString error;
    if (!QFile::exists(path)) {
        error = QStringLiteral("Шрифт не найден: ") + path;
    } else {
        const int id = QFontDatabase::addApplicationFont(path);
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            if (id >= 0)
                QFontDatabase::removeApplicationFont(id);
            error = QStringLiteral("Не удалось зарегистрировать шрифт: ") + path;
        } else {
            state.font_id = id;
            state.family = families.front();
            FONT_NAME = QStringLiteral("DejaVuSans");
            return;
        }
    }
    console_line(QStringLiteral("⚠️ Предупреждение: не удалось загрузить шрифт DejaVuSans для кириллицы: ") + error);
    console_line(QStringLiteral("   Кириллические символы могут отображаться как квадратики."));
}

QString _report_font_family()
{
    return font_state().family;
}

void _reset_report_font()
{
    FontState& state = font_state();
    if (state.font_id >= 0)
        QFontDatabase::removeApplicationFont(state.font_id);
    state = FontState();
    FONT_NAME = FALLBACK_FONT;
}

ReportGenerator::ReportGenerator(std::shared_ptr<Database> db) : db_(std::move(db)) {}

void ReportGenerator::generate_pdf(const std::vector<std::int64_t>& experiment_ids, const QString& output_path,
                                   const QString& current_x_axis)
{
    register_report_font();
    const report::ReportContent content = report::collect_report(*db_, experiment_ids, current_x_axis);
    report::write_pdf(content, output_path);
}

void ReportGenerator::generate_docx(const std::vector<std::int64_t>& experiment_ids, const QString& output_path,
                                    const QString& current_x_axis)
{
    const report::ReportContent content = report::collect_report(*db_, experiment_ids, current_x_axis);
    report::write_docx(content, output_path);
}

}  // namespace veltrano
