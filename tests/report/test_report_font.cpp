/*
 * Checks that registering the report font with no font file under the resource folder prints one
 * two-line warning and leaves the font name at Helvetica. A PDF report must still be written in
 * that state. Resetting and registering again with the default resources must then give
 * DejaVuSans. The console sink and the resource folder are set before registration and cleared
 * right after, so the checks and later tests run with neither.
 */
#include "report_font.h"

#include "console.h"
#include "database.h"
#include "report_generator.h"
#include "resources.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace veltrano;

namespace {

QString q(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

TEST(ReportFont, MissingFontWarnsAndFallsBackToHelvetica)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    QStringList console;
    set_console_sink([&](const QString& line, bool) { console.append(line); });
    set_resource_base_dir(empty.path());
    // Clears the once-per-run registration state, so the next call really looks for the file and
    // can warn.
    detail::reset_report_font();
    register_report_font();
    register_report_font();  // once per run: no second warning
    set_resource_base_dir(QString());
    set_console_sink({});

    const QString font_file = QDir::toNativeSeparators(QDir(empty.path()).filePath(q("fonts/DejaVuSans.ttf")));
    const QString what = q("не удалось загрузить шрифт DejaVuSans для кириллицы: ");
    const QString prefix = q("⚠️ Предупреждение: ") + what;
    const QString warning = prefix + q("Шрифт не найден: ") + font_file;
    EXPECT_EQ(console, (QStringList{warning, q("   Кириллические символы могут отображаться как квадратики.")}));
    EXPECT_EQ(FONT_NAME, q("Helvetica"));

    // A report is still written.
    auto db = std::make_shared<Database>(empty.filePath(q("experiments.db")));
    const std::int64_t id = db->create_experiment(q("Sample"));
    ReportGenerator(db).generate_pdf({id}, empty.filePath(q("report.pdf")));
    EXPECT_TRUE(QFile::exists(empty.filePath(q("report.pdf"))));

    detail::reset_report_font();
    register_report_font();
    EXPECT_EQ(FONT_NAME, q("DejaVuSans"));
}

}  // namespace
