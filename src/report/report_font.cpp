/*
 * Registers the bundled DejaVuSans font with Qt at most once per run and keeps the outcome in one
 * function-local FontState. FONT_NAME is set to the name the writers use. register_report_font
 * marks the attempt before trying, so a failure is not retried. detail::reset_report_font clears
 * the state, removes any registered font and restores the Helvetica fallback, so the next call
 * searches again.
 */
#include "report_font.h"

#include "console.h"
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
    // Stays the fallback unless registration yields at least one family.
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
    // A second call does nothing, even after a failed first attempt, until reset_report_font
    // clears the flag.
    if (state.attempted)
        return;
    state.attempted = true;

    const QString path = QDir::toNativeSeparators(
        QFileInfo(font_path(QStringLiteral("DejaVuSans.ttf"))).absoluteFilePath());
    QString error;
    if (!QFile::exists(path)) {
        error = QStringLiteral("Шрифт не найден: ") + path;
    } else {
        const int id = QFontDatabase::addApplicationFont(path);
        // A negative id means Qt rejected the file, and then the family list is treated as empty.
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            // A valid id that has no family is removed again, so no font stays registered without
            // a name.
            if (id >= 0)
                QFontDatabase::removeApplicationFont(id);
            error = QStringLiteral("Не удалось зарегистрировать шрифт: ") + path;
        } else {
            state.font_id = id;
            state.family = families.front();
            // FONT_NAME takes the fixed name, while the Qt family read from the file is kept in
            // state.family for report_font_family.
            FONT_NAME = QStringLiteral("DejaVuSans");
            return;
        }
    }
    console_line(
        QStringLiteral(
            "⚠️ Предупреждение: не удалось загрузить шрифт DejaVuSans для "
            "кириллицы: ") +
        error);
    console_line(QStringLiteral("   Кириллические символы могут отображаться как квадратики."));
}

namespace detail {

QString report_font_family()
{
    return font_state().family;
}

void reset_report_font()
{
    FontState& state = font_state();
    if (state.font_id >= 0)
        QFontDatabase::removeApplicationFont(state.font_id);
    state = FontState();
    FONT_NAME = FALLBACK_FONT;
}

}  // namespace detail

}  // namespace veltrano
