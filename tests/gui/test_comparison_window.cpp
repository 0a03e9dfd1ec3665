/*
 * Tests the window that overlays several experiments' spectra, plus the check that decides whether
 * they can be compared at all. Each test stores experiments through the experiment helper, which
 * creates an experiment, adds one spectrometer data row per point list, then writes its metadata
 * JSON. compare opens the window over root_ for a list of ids. The tests then read curve names,
 * points, axis labels, notes, dialogs_ calls and exported files.
 */
#include "comparison_window.h"
#include "database.h"
#include "metadata.h"
#include "page_fixture.h"
#include "page_helpers.h"
#include "plot_helpers.h"
#include "qcp.h"
#include "scripted_dialogs.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <cmath>

using namespace veltrano;
using namespace veltrano::gui;

using veltrano::testing::flush_deletes;

namespace {

using veltrano::testing::graph_points;

// Finds the plot by object name; the label helper does the same for the note and ratio labels.
QCustomPlot* canvas(QWidget* window)
{
    return window->findChild<QCustomPlot*>(QStringLiteral("ComparisonCanvas"));
}

QLabel* label(QWidget* window, const char* name)
{
    return window->findChild<QLabel*>(QLatin1String(name));
}

// Parameter texts for experiments: one with frequency 9.5 and a scan count of 4, one with
// frequency 9.4, and one with no frequency at all.
const QString FIELD_9_5 = QStringLiteral("[Elexsys680par]\nFrequency = 9.5\nNumber of Scan = 4\nXNAM = Field\n");
const QString FIELD_9_4 = QStringLiteral("[Elexsys680par]\nFrequency = 9.4\nXNAM = Field\n");
const QString NO_FREQUENCY = QStringLiteral("[Elexsys680par]\nXNAM = Field\n");
// Used only to build expected g values, the constant times an experiment's frequency divided by
// the field.
constexpr double G_PER_GHZ_GAUSS = 71.44773505804311 * 10.0;

}  // namespace

class ComparisonWindowTest : public QObject, testing::PageFixture {
    Q_OBJECT

private:
    std::unique_ptr<Database> db_;

    // Rows are added in order before the metadata is written, so the row order matches the curve
    // order; it returns the new experiment's id.
    std::int64_t experiment(const QString& title, const QString& parameters, const QString& metadata_text,
                            const std::vector<Points>& rows)
    {
        const std::int64_t id = db_->create_experiment(title, QString(), parameters);
        for (const Points& points : rows)
            db_->add_spectrometer_data(id, points);
        ExperimentUpdate update;
        update.metadata = metadata::for_writing(metadata_text);
        db_->update_experiment(id, update);
        return id;
    }

    // Passes root_ as the parent; the window pointer is null when the comparison is refused.
    ComparisonWindow* compare(const std::vector<std::int64_t>& ids)
    {
        return open_comparison_window(root_.get(), *db_, ids);
    }

private Q_SLOTS:
    // Each test gets its own Database, reset in cleanup before the page is torn down.
    void init()
    {
        QVERIFY(set_up_page());
        db_ = std::make_unique<Database>();
    }

    void cleanup()
    {
        db_.reset();
        tear_down_page();
    }

    // Each entry in axes becomes one experiment with that stored x-axis kind; an empty problem
    // means the experiments can be compared.
    void why_experiments_cannot_be_compared_data()
    {
        QTest::addColumn<QStringList>("axes");  // one experiment each; "-" has no points
        QTest::addColumn<QString>("problem");
        QTest::newRow("one experiment") << QStringList{QStringLiteral("magnetic_field")}
                                        << QStringLiteral("Отметьте не меньше двух экспериментов.");
        QTest::newRow("one without points") << QStringList{QStringLiteral("magnetic_field"), QStringLiteral("-")}
                                            << QStringLiteral("У эксперимента «Опыт 2» нет данных спектра.");
        QTest::newRow("field and time")
            << QStringList{QStringLiteral("magnetic_field"), QStringLiteral("time")}
            << QStringLiteral("Спектры нельзя привести к одной оси: «Опыт 1» — Магнитное поле, «Опыт 2» — Время.");
        // g-factor, gauss field and an unknown kind together must still count as comparable.
        QTest::newRow("field kinds and g together")
            << QStringList{QStringLiteral("g_factor"), QStringLiteral("magnetic_field_gauss"),
                           QStringLiteral("unknown kind")}
            << QString();
        QTest::newRow("wavelengths") << QStringList{QStringLiteral("wavelength"), QStringLiteral("wavelength")}
                                     << QString();
    }
    void why_experiments_cannot_be_compared()
    {
        QFETCH(QStringList, axes);
        QFETCH(QString, problem);
        // The experiments are built in memory with titles "Опыт 1", "Опыт 2" and so on, and each
        // one with points gets a single two-point spectrum.
        std::vector<ComparedExperiment> experiments;
        for (const QString& axis : axes) {
            ComparedExperiment e;
            e.experiment.title = QStringLiteral("Опыт %1").arg(experiments.size() + 1);
            if (axis != u"-") {
                e.experiment.metadata = QStringLiteral("{\"spectrum_x_axis\": \"%1\"}").arg(axis);
                e.spectra.push_back(SpectrumRecord{1, 1, {{1, 1}, {2, 2}}, {}, {}, {}, {}});
            }
            experiments.push_back(std::move(e));
        }
        // value_or turns "no problem" into an empty string, so one QCOMPARE covers both outcomes.
        QCOMPARE(comparison_problem(experiments).value_or(QString()), problem);
    }

    void curves_share_the_first_experiments_axis()
    {
        // A has two point rows; B has one row with points and one empty row.
        const std::int64_t a = experiment(
            QStringLiteral("A"), FIELD_9_5,
            QStringLiteral("{\"spectrum_x_unit\": \"T\", \"spectrum_color\": \"#000000\"}"),
            {{{3300, 1}, {3400, 2}}, {{3300, 3}, {3400, 4}}});
        const std::int64_t b = experiment(QStringLiteral("B"), FIELD_9_4,
                                          QStringLiteral("{\"spectrum_x_axis\": \"magnetic_field_gauss\", "
                                                         "\"spectrum_x_unit\": \"Gauss\", \"spectrum_y_scale\": 10.0}"),
                                          {{{3500, 1}, {3600, -1}}, {}});
        ComparisonWindow* window = compare({a, b});
        QVERIFY(window);
        QVERIFY(window->isWindow());
        QCOMPARE(window->parentWidget(), root_.get());
        QCustomPlot* plot = canvas(window);
        QCOMPARE(plot->accessibleName(), QStringLiteral("Сравнение спектров"));
        // Rows without points are left out; a second row of one experiment is numbered.
        QCOMPARE(plot->plottableCount(), 3);
        QStringList names;
        for (int i = 0; i < 3; ++i)
            names << plot->plottable(i)->name();
        QCOMPARE(names, (QStringList{QStringLiteral("A"), QStringLiteral("A (2)"), QStringLiteral("B")}));
        QVERIFY(plot->legend && plot->legend->visible());
        // One colour per experiment, none of them the stored line colours.
        QCOMPARE(plot->plottable(0)->pen().color(), plot->plottable(1)->pen().color());
        QVERIFY(plot->plottable(0)->pen().color() != plot->plottable(2)->pen().color());
        // All in tesla, each in its own y scale.
        QCOMPARE(plot->xAxis->label(), QStringLiteral("Магнитное поле (Тл)"));
        // A asks for tesla, so 3300 becomes 0.33. B is drawn on the same axis: 3500 becomes 0.35,
        // and its y scale of 10 turns 1 and -1 into 10 and -10.
        QCOMPARE(graph_points(plot->plottable(0)), (QList<QPointF>{{0.33, 1}, {0.34, 2}}));
        QCOMPARE(graph_points(plot->plottable(2)), (QList<QPointF>{{0.35, 10}, {0.36, -10}}));
        QCOMPARE(plot->yAxis->label(), QStringLiteral("Интенсивность (отн. ед.)"));
        // Neither the note nor the ratio line is shown when all curves fit on the first axis and
        // no double integrals are stored.
        QVERIFY(!label(window, "ComparisonNote")->isVisible());
        QVERIFY(!label(window, "DoubleIntegralRatios")->isVisible());
        // Nothing stored changes.
        QCOMPARE(db_->get_experiment(b)->metadata.value(),
                 QStringLiteral("{\"spectrum_x_axis\": \"magnetic_field_gauss\", \"spectrum_x_unit\": \"Gauss\", "
                                "\"spectrum_y_scale\": 10.0}"));
    }

    // A asks for a g axis and for normalizing by scan count; B stores no options and follows A's
    // axis.
    void g_axis_normalization_and_unit_peak_to_peak()
    {
        const std::int64_t a = experiment(QStringLiteral("A"), FIELD_9_5,
                                          QStringLiteral("{\"spectrum_x_axis\": \"g_factor\", "
                                                         "\"spectrum_normalization\": [\"scans\"]}"),
                                          {{{3300, 8}, {3400, -4}}});
        const std::int64_t b = experiment(QStringLiteral("B"), FIELD_9_4, QStringLiteral("{}"),
                                          {{{3300, 1}, {3400, 0.5}}});
        ComparisonWindow* window = compare({a, b});
        QCustomPlot* plot = canvas(window);
        QCOMPARE(plot->xAxis->label(), QStringLiteral("g-фактор"));
        // The g axis runs reversed.
        QVERIFY(plot->xAxis->rangeReversed());
        // Each experiment's own frequency gives its g values.
        const QList<QPointF> first = graph_points(plot->plottable(0));
        const QList<QPointF> second = graph_points(plot->plottable(1));
        // g falls as the field rises, so the first point is the one at 3400. Its expected x is the
        // constant times 9.5 over 3400, and B uses its own 9.4.
        QVERIFY(std::abs(first[0].x() - G_PER_GHZ_GAUSS * 9.5 / 3400) < 1e-9);
        QVERIFY(std::abs(second[0].x() - G_PER_GHZ_GAUSS * 9.4 / 3400) < 1e-9);
        // A's four scans divide it.
        QCOMPARE(first[0].y(), -1.0);
        QCOMPARE(first[1].y(), 2.0);
        QCOMPARE(second[1].y(), 1.0);
        QCOMPARE(plot->yAxis->label(), QStringLiteral("Интенсивность (отн. ед., норм.)"));

        auto* span = window->findChild<QCheckBox*>(QStringLiteral("unit_peak_to_peak"));
        QVERIFY(span);
        QCOMPARE(span->accessibleName(), QStringLiteral("Масштабировать к единичному размаху"));
        // Scaling to unit span divides each curve by its range. A's -1 to 2 span 3 and give -1/3
        // and 2/3, and B's 0.5 to 1 span 0.5, so 1 becomes 2. A second click restores the values.
        span->click();
        QCOMPARE(graph_points(plot->plottable(0))[0].y(), -4.0 / 12.0);
        QCOMPARE(graph_points(plot->plottable(0))[1].y(), 8.0 / 12.0);
        QCOMPARE(graph_points(plot->plottable(1))[1].y(), 2.0);
        QCOMPARE(plot->yAxis->label(), QStringLiteral("Интенсивность (размах = 1)"));
        span->click();
        QCOMPARE(graph_points(plot->plottable(0))[0].y(), -1.0);

        // One experiment without a frequency: all on the field, and said so.
        const std::int64_t c = experiment(QStringLiteral("C"), NO_FREQUENCY, QStringLiteral("{}"),
                                          {{{3300, 1}, {3400, 2}}});
        // C has no frequency, so no g axis can be drawn: everything falls back to the field in
        // millitesla, 3300 becoming 330, and the note names C.
        window = compare({a, c});
        QCOMPARE(canvas(window)->xAxis->label(), QStringLiteral("Магнитное поле (мТл)"));
        QVERIFY(!canvas(window)->xAxis->rangeReversed());
        QCOMPARE(graph_points(canvas(window)->plottable(1)), (QList<QPointF>{{330, 1}, {340, 2}}));
        QCOMPARE(label(window, "ComparisonNote")->text(),
                 QStringLiteral("Ось g-фактора недоступна для «C»: спектры показаны по полю."));
    }

    void ratios_of_stored_double_integrals()
    {
        const QString g2 = QStringLiteral("{\"spectrum_double_integral\": {\"value\": 2.0, \"unit\": \"G^2\"}}");
        const QString mt2 = QStringLiteral("{\"spectrum_double_integral\": {\"value\": 0.05, \"unit\": \"mT^2\"}}");
        // A stores a double integral in G², C stores one in mT², and B stores none.
        const Points line = {{3300, 1}, {3400, 2}};
        const std::int64_t a = experiment(QStringLiteral("A"), FIELD_9_5, g2, {line});
        const std::int64_t b = experiment(QStringLiteral("B"), FIELD_9_5, QStringLiteral("{}"), {line});
        const std::int64_t c = experiment(QStringLiteral("C"), FIELD_9_5, mt2, {line});

        // With only one stored integral the ratio line stays hidden.
        ComparisonWindow* window = compare({b, a});
        QVERIFY(label(window, "DoubleIntegralRatios")->isHidden());
        // Ratios are taken against A, the first experiment listed that has one. B is skipped, and
        // C's 0.05 mT², or 5 G², give 5 / 2 = 2.5, printed with a decimal comma.
        window = compare({b, a, c});
        QLabel* ratios = label(window, "DoubleIntegralRatios");
        QVERIFY(!ratios->isHidden());
        // 0.05 mT² are 5 G².
        QCOMPARE(ratios->text(), QStringLiteral("Отношение двойных интегралов к «A»: «C» — 2,5"));
    }

    // An empty head means saving must fail with an error box, as for a format the plot cannot
    // write or a path onto the journal file.
    void export_writes_the_chosen_format_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("head");  // the file's first bytes; empty: an error box instead
        QTest::newRow("png") << QStringLiteral("compare.png") << QByteArray("\x89PNG");
        QTest::newRow("svg") << QStringLiteral("compare.svg") << QByteArray("<?xml");
        QTest::newRow("pdf") << QStringLiteral("compare.pdf") << QByteArray("%PDF");
        QTest::newRow("format the plot cannot write") << QStringLiteral("compare.bmp") << QByteArray();
        QTest::newRow("the journal itself") << QStringLiteral("experiments.db") << QByteArray();
    }
    void export_writes_the_chosen_format()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, head);
        const Points line = {{3300, 1}, {3400, 2}};
        const std::int64_t a = experiment(QStringLiteral("A"), FIELD_9_5, QStringLiteral("{}"), {line});
        const std::int64_t b = experiment(QStringLiteral("B"), FIELD_9_5, QStringLiteral("{}"), {line});
        ComparisonWindow* window = compare({a, b});
        const QString path = QDir(work_->path()).filePath(name);
        // For the journal case its current bytes are read first (empty if it does not exist yet),
        // so a failed save can be shown to leave it untouched.
        const QByteArray journal_before = name == u"experiments.db" ? [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }()
                                                                     : QByteArray();
        // The scripted dialog answers the save question with this path.
        dialogs_->file_answers.push_back(path);
        auto* save = window->findChild<QPushButton*>(QStringLiteral("save_comparison"));
        QVERIFY(save);
        QCOMPARE(save->accessibleName(), QStringLiteral("Сохранить изображение"));
        QTest::mouseClick(save, Qt::LeftButton);

        const auto saves = dialogs_->of_kind(QStringLiteral("save_file"));
        QCOMPARE(saves.size(), std::size_t(1));
        QCOMPARE(saves[0].title, QStringLiteral("Сохранить сравнение спектров"));
        // The save dialog proposes ".png" and offers four filters.
        QCOMPARE(saves[0].text, QStringLiteral(".png"));
        QCOMPARE(saves[0].filters.size(), std::size_t(4));
        if (head.isEmpty()) {
            const auto errors = dialogs_->of_kind(QStringLiteral("error"));
            QCOMPARE(errors.size(), std::size_t(1));
            QVERIFY(errors[0].text.startsWith(QStringLiteral("Не удалось сохранить сравнение: ")));
            QVERIFY(dialogs_->of_kind(QStringLiteral("info")).empty());
            // After a failure the journal keeps its earlier bytes, and any other target path must
            // not exist.
            if (name == u"experiments.db") {
                QFile f(path);
                QVERIFY(f.open(QIODevice::ReadOnly));
                QCOMPARE(f.readAll(), journal_before);
            } else {
                QVERIFY(!QFile::exists(path));
            }
            return;
        }
        const auto infos = dialogs_->of_kind(QStringLiteral("info"));
        QCOMPARE(infos.size(), std::size_t(1));
        QCOMPARE(infos[0].text, QStringLiteral("Сравнение сохранено:\n") + path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith(head));
        // A PNG must come out a little under 1000 by 700 pixels, wider than 900 and taller than
        // 600.
        if (name.endsWith(u".png")) {
            const QSize size = QImageReader(path).size();
            QVERIFY2(size.width() <= 1000 && size.width() > 900 && size.height() <= 700 && size.height() > 600,
                     qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
        }
    }

    void bad_input_opens_nothing()
    {
        const std::int64_t a = experiment(QStringLiteral("A"), FIELD_9_5, QStringLiteral("{}"),
                                          {{{3300, 1}, {3400, 2}}});
        // T's x axis is time, which cannot share an axis with A's field.
        const std::int64_t t = experiment(QStringLiteral("T"), QString(),
                                          QStringLiteral("{\"spectrum_x_axis\": \"time\"}"), {{{1, 1}, {2, 2}}});
        // A with T is refused, and A with a missing id leaves one experiment and is refused too;
        // no window is created.
        QVERIFY(!compare({a, t}));
        QVERIFY(!compare({a, 999}));
        QVERIFY(root_->findChildren<ComparisonWindow*>().isEmpty());
        const auto warnings = dialogs_->of_kind(QStringLiteral("warning"));
        QCOMPARE(warnings.size(), std::size_t(2));
        // The second warning is the one for fewer than two experiments, showing that id 999 is
        // dropped rather than failing on its own.
        QCOMPARE(warnings[1].text, QStringLiteral("Отметьте не меньше двух экспериментов."));
        // A NaN, a loop and a single point still draw: gaps and stored order.
        const std::int64_t odd = experiment(QStringLiteral("Odd"), FIELD_9_5, QStringLiteral("{}"),
                                            {{{3300, std::nan("")}, {3400, 2}, {3350, 1}}, {{3300, 5}}});
        ComparisonWindow* window = compare({a, odd});
        QVERIFY(window);
        QCOMPARE(canvas(window)->plottableCount(), 3);
    }
};

QTEST_MAIN(ComparisonWindowTest)
#include "test_comparison_window.moc"
