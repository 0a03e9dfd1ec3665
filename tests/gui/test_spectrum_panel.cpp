/*
 * Tests the spectrum panel end to end against a real experiments database in a per-test working
 * folder, driving it through its public update, open and save calls and its buttons. Each test
 * builds experiments through the database, points the shared display state at one, then inspects
 * the QCustomPlot that the panel, a zoom window or an exported file ends up with. The fixture's
 * scripted dialogs stand in for every message box and file chooser, so tests queue file answers
 * and then read back the recorded calls. The helpers in the anonymous namespace read legends, text
 * items, titles and child windows back out of the widgets.
 */
#include "database.h"
#include "json.h"
#include "page_fixture.h"
#include "page_helpers.h"
#include "plot_helpers.h"
#include "qcp.h"
#include "root_window.h"
#include "window_frame.h"
#include "scripted_dialogs.h"
#include "spectrum_panel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <cmath>

using namespace veltrano;
using namespace veltrano::gui;

using veltrano::testing::flush_deletes;

namespace {

using veltrano::testing::graph_points;

// Collects plottable names from every visible legend in the axis rect's inset layout. The early
// return matters because a panel that has drawn nothing has no axis rect at all, so callers get an
// empty list instead of a null dereference.
QStringList legend_names(QCustomPlot* plot)
{
    QStringList names;
    QCPAxisRect* rect = plot->axisRect();
    if (!rect)
        return names;
    for (int i = 0; i < rect->insetLayout()->elementCount(); ++i) {
        auto* legend = qobject_cast<QCPLegend*>(rect->insetLayout()->elementAt(i));
        if (!legend || !legend->visible())
            continue;
        // Only plottable legend items carry a name to compare; any other kind of legend item is
        // skipped.
        for (int j = 0; j < legend->itemCount(); ++j) {
            if (auto* item = qobject_cast<QCPPlottableLegendItem*>(legend->item(j)))
                names << item->plottable()->name();
        }
    }
    return names;
}

// Returns the text of each QCPItemText in item order, ignoring other item kinds. The empty and
// error messages are drawn as such items.
QStringList item_texts(QCustomPlot* plot)
{
    QStringList texts;
    for (int i = 0; i < plot->itemCount(); ++i) {
        if (auto* text = qobject_cast<QCPItemText*>(plot->item(i)))
            texts << text->text();
    }
    return texts;
}

// Returns the first text element in the outer plot layout, which is where the figure title sits,
// or an empty string when the plot has none.
QString title_of(QCustomPlot* plot)
{
    for (int i = 0; i < plot->plotLayout()->elementCount(); ++i) {
        if (auto* title = qobject_cast<QCPTextElement*>(plot->plotLayout()->elementAt(i)))
            return title->text();
    }
    return {};
}

// The panel's widgets, found by their names.
QCustomPlot* plot_of(QWidget* panel)
{
    return panel->findChild<QCustomPlot*>(QStringLiteral("SpectrumCanvas"));
}
QPushButton* open_button_of(QWidget* panel)
{
    return panel->findChild<QPushButton*>(QStringLiteral("open_spectrum"));
}
QPushButton* edit_button_of(QWidget* panel)
{
    return panel->findChild<QPushButton*>(QStringLiteral("edit_spectrum"));
}
QPushButton* download_button_of(QWidget* panel)
{
    return panel->findChild<QPushButton*>(QStringLiteral("save_spectrum_png"));
}

// Only direct children that are top-level windows with the zoom window's title are counted. The
// zoom windows must therefore be parented straight to the given owner, or this finds none.
QList<QWidget*> spectrum_windows(QWidget* owner)
{
    QList<QWidget*> windows;
    for (QWidget* w : owner->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isWindow() && w->windowTitle() == QStringLiteral("Спектр"))
            windows << w;
    return windows;
}

}  // namespace

// Each test gets a fresh database, display state, edit counter and panel from init(), and
// cleanup() tears them down again. The fixture base supplies the working folder, the scripted
// dialogs and the root-window helpers.
class SpectrumPanelTest : public QObject, testing::PageFixture {
    Q_OBJECT

private:
    // Shared with every panel the fixture builds, so rows the tests add later are visible to the
    // panel on its next redraw.
    std::shared_ptr<Database> db_;
    // Returned by value from the panel's state callback on each call, so a test can change fields
    // here between calls and the next redraw sees them.
    DisplayState state_;
    // Counts calls to the edit callback; init() resets it, and the edit-button click must raise it
    // to exactly 1.
    int edits_ = 0;
    std::unique_ptr<SpectrumPanel> panel_;

    // The open icon is a null pixmap and the edit icon a 16 px red square, so one button shows no
    // icon and the other does. When a parent is passed, the caller releases the pointer and the Qt
    // parent owns the panel.
    std::unique_ptr<SpectrumPanel> make_panel(QWidget* parent = nullptr)
    {
        IconSet icons{{QStringLiteral("open_sp"), QPixmap()}};
        QPixmap edit(16, 16);
        edit.fill(Qt::red);
        icons[QStringLiteral("edit_sp")] = edit;
        return std::make_unique<SpectrumPanel>(
            db_, icons, [this] { return state_; }, [this] { ++edits_; }, parent);
    }

    // Creates one experiment and adds one spectrometer row per entry. An empty vector yields an
    // experiment with no rows, while an empty Points entry yields a row without points.
    std::int64_t experiment_with(const std::vector<Points>& rows)
    {
        const std::int64_t id = db_->create_experiment(QStringLiteral("Образец"));
        for (const Points& points : rows)
            db_->add_spectrometer_data(id, points);
        return id;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(set_up_work_dir());
        // The relative file name lands in the fixture's working folder; the export-refusal test
        // reads it back from that folder.
        db_ = std::make_shared<Database>(QStringLiteral("experiments.db"));
        state_ = DisplayState{};
        edits_ = 0;
        panel_ = make_panel();
        panel_->resize(700, 450);
    }

    // The panel goes first because it holds a copy of the database pointer. Deferred deletions are
    // flushed before the database is dropped, so no late-deleted widget outlives it.
    void cleanup()
    {
        panel_.reset();
        flush_deletes();
        db_.reset();
        tear_down_page();
    }

    // All three buttons must share the first one's width once laid out, and clicking edit must
    // reach the callback exactly once.
    void buttons_and_style_names()
    {
        QCOMPARE(panel_->objectName(), QStringLiteral("SpectrumFrame"));
        QCOMPARE(open_button_of(panel_.get())->text(), QStringLiteral("Открыть спектр"));
        QCOMPARE(edit_button_of(panel_.get())->text(), QStringLiteral("Изменить спектр"));
        QCOMPARE(download_button_of(panel_.get())->text(), QStringLiteral("Скачать спектр PNG"));
        // A missing icon leaves the text alone; a loaded one is shown at 16 px.
        QVERIFY(open_button_of(panel_.get())->icon().isNull());
        QVERIFY(!edit_button_of(panel_.get())->icon().isNull());
        QCOMPARE(edit_button_of(panel_.get())->iconSize(), QSize(16, 16));

        panel_->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel_.get()));
        const int width = open_button_of(panel_.get())->width();
        QCOMPARE(edit_button_of(panel_.get())->width(), width);
        QCOMPARE(download_button_of(panel_.get())->width(), width);

        QTest::mouseClick(edit_button_of(panel_.get()), Qt::LeftButton);
        QCOMPARE(edits_, 1);
    }

    // Without an argument, update_spectrum_view uses state_.current_exp_id. With none set, it
    // neither draws nor even creates an axis rect.
    void nothing_is_drawn_before_an_experiment_is_shown()
    {
        panel_->update_spectrum_view();
        QCOMPARE(plot_of(panel_.get())->plottableCount(), 0);
        QCOMPARE(plot_of(panel_.get())->axisRectCount(), 0);

        // Without an experiment shown, a later call leaves the figure as it is.
        state_.current_exp_id = experiment_with({{{3400, 1}, {3500, 2}}});
        panel_->update_spectrum_view();
        QCOMPARE(plot_of(panel_.get())->plottableCount(), 1);
        // Clearing the current experiment afterwards must not wipe the line already drawn: the
        // call is a no-op, not a reset.
        state_.current_exp_id.reset();
        panel_->update_spectrum_view();
        QCOMPARE(plot_of(panel_.get())->plottableCount(), 1);
    }

    // An experiment with no rows gives a bare figure: a single text centred in the axis rect at
    // ratio (0.5, 0.5), with no title, axis label, grid or legend.
    void no_rows_shows_the_empty_text()
    {
        const std::int64_t id = experiment_with({});
        panel_->update_spectrum_view(id);
        QCustomPlot* plot = plot_of(panel_.get());
        QCOMPARE(plot->plottableCount(), 0);
        QCOMPARE(item_texts(plot), QStringList{QStringLiteral("Нет данных спектра")});
        auto* text = qobject_cast<QCPItemText*>(plot->item(0));
        QCOMPARE(text->position->type(), QCPItemPosition::ptAxisRectRatio);
        QCOMPARE(text->position->coords(), QPointF(0.5, 0.5));
        QCOMPARE(text->positionAlignment(), Qt::AlignCenter);
        QVERIFY(title_of(plot).isEmpty());
        QVERIFY(plot->xAxis->label().isEmpty());
        QVERIFY(!plot->xAxis->grid()->visible());
        QVERIFY(legend_names(plot).isEmpty());
    }

    // Each row names the column to overwrite in the damaged experiment's row and the stored text,
    // which is either truncated JSON, plain text, or parameters that are a JSON array instead of
    // an object.
    void unreadable_spectrum_empties_the_plot_and_says_why_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("stored");
        QTest::newRow("points cut off") << QStringLiteral("data_points") << QStringLiteral("[[3400, 1], [35");
        QTest::newRow("points that are no JSON") << QStringLiteral("data_points") << QStringLiteral("Спектр");
        QTest::newRow("parameters that are no object")
            << QStringLiteral("measurement_params") << QStringLiteral("[1, 2]");
    }
    void unreadable_spectrum_empties_the_plot_and_says_why()
    {
        QFETCH(QString, column);
        QFETCH(QString, stored);
        // Two experiments: one readable to draw first, one whose row is then overwritten through
        // raw SQL, bypassing the database class so that invalid data reaches storage.
        const std::int64_t shown = experiment_with({{{3400, 1}, {3500, 2}}});
        const std::int64_t damaged = experiment_with({{{1, 1}, {2, 2}}});
        const QByteArray sql =
            QStringLiteral("UPDATE spectrometer_data SET %1 = ? WHERE experiment_id = ?").arg(column).toUtf8();
        sqlite3_stmt* stmt = nullptr;
        // The length -1 makes SQLite read the statement up to its terminating NUL.
        QCOMPARE(sqlite3_prepare_v2(db_->handle(), sql.constData(), -1, &stmt, nullptr), SQLITE_OK);
        const QByteArray text = stored.toUtf8();
        // SQLITE_TRANSIENT has SQLite copy the text, so the local byte array may go out of scope
        // before the step.
        sqlite3_bind_text(stmt, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt, 2, damaged);
        QCOMPARE(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);

        QCustomPlot* plot = plot_of(panel_.get());
        panel_->update_spectrum_view(shown);
        QCOMPARE(plot->plottableCount(), 1);
        // The previous experiment's line goes; the figure says why it stays empty.
        panel_->update_spectrum_view(damaged);
        QCOMPARE(plot->plottableCount(), 0);
        const QStringList texts = item_texts(plot);
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts[0].startsWith(QStringLiteral("Спектр не удалось прочитать:\nСохранённые данные повреждены")),
                 qPrintable(texts[0]));
        auto* centred = qobject_cast<QCPItemText*>(plot->item(0));
        QCOMPARE(centred->position->coords(), QPointF(0.5, 0.5));
        QCOMPARE(centred->positionAlignment(), Qt::AlignCenter);
        QVERIFY(title_of(plot).isEmpty());

        // The zoom window is not opened on it: a box says the same.
        state_.current_exp_id = damaged;
        // The same read failure, raised from the open action, goes to an error box with the
        // identical text and opens no window; exactly one dialog call is recorded.
        panel_->open_spectrum();
        QVERIFY(spectrum_windows(panel_.get()).isEmpty());
        QCOMPARE(dialogs_->calls.size(), std::size_t(1));
        QCOMPARE(dialogs_->calls[0].kind, QStringLiteral("error"));
        QCOMPARE(dialogs_->calls[0].text, texts[0]);

        // A readable experiment is drawn again.
        panel_->update_spectrum_view(shown);
        QCOMPARE(plot->plottableCount(), 1);
        QVERIFY(item_texts(plot).isEmpty());
    }

    // Rows with points, rows without points, and whether a legend is expected. The legend appears
    // once there are two or more records, whether or not a record has points.
    void rows_lines_and_legend_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("empty_rows");
        QTest::addColumn<bool>("legend");
        QTest::newRow("one row, no legend") << 1 << 0 << false;
        QTest::newRow("two rows") << 2 << 0 << true;
        QTest::newRow("a row without points counts") << 1 << 1 << true;
        QTest::newRow("three rows") << 3 << 0 << true;
    }
    void rows_lines_and_legend()
    {
        QFETCH(int, rows);
        QFETCH(int, empty_rows);
        QFETCH(bool, legend);
        std::vector<Points> stored;
        for (int i = 0; i < rows; ++i)
            stored.push_back({{3400.0 + i, 1.0}, {3410.0 + i, -1.0}, {3420.0 + i, 0.5}});
        for (int i = 0; i < empty_rows; ++i)
            stored.push_back({});
        const std::int64_t id = experiment_with(stored);
        state_.current_exp_id = id;
        state_.spectrum_color = QStringLiteral("#ff8800");
        panel_->update_spectrum_view();

        QCustomPlot* plot = plot_of(panel_.get());
        // The expectations come from what the database returns, so each line's name uses the
        // record id and its point count matches that record.
        const std::vector<SpectrumRecord> records = db_->get_spectrometer_data(id);
        QCOMPARE(plot->plottableCount(), int(records.size()));
        QStringList expected_names;
        for (int i = 0; i < plot->plottableCount(); ++i) {
            QCPAbstractPlottable* p = plot->plottable(i);
            QCOMPARE(p->pen().color(), QColor(0xff, 0x88, 0x00));
            QCOMPARE(p->name(), QStringLiteral("Спектр %1").arg(records[std::size_t(i)].id));
            QCOMPARE(graph_points(p).size(), qsizetype(records[std::size_t(i)].data_points.size()));
            expected_names << p->name();
        }
        QCOMPARE(legend_names(plot), legend ? expected_names : QStringList());
        QCOMPARE(title_of(plot), QStringLiteral("Экспериментальный спектр"));
        QVERIFY(plot->xAxis->grid()->visible());
        // The grid pen's alpha is compared with a tolerance because the colour stores alpha in 8
        // bits, so 0.3 does not come back exactly.
        QVERIFY(std::abs(plot->xAxis->grid()->pen().color().alphaF() - 0.3) < 0.01);
        QVERIFY(item_texts(plot).isEmpty());
    }

    // The stored field is divided by ten for the mT axis, so 3480 becomes 348. With y scale 10,
    // the intensity 2 becomes 20 and the y label ends in x10. On the time axis in us, 3480 becomes
    // 3.48 and scale 1 leaves intensities as stored.
    void display_settings_scale_the_values()
    {
        const std::int64_t id = experiment_with({{{3480, 2}, {3490, -3}}});
        state_.current_exp_id = id;
        state_.current_y_scale = 10.0;
        panel_->update_spectrum_view(id);
        QCustomPlot* plot = plot_of(panel_.get());
        QCOMPARE(graph_points(plot->plottable(0)), (QList<QPointF>{{348, 20}, {349, -30}}));
        QCOMPARE(plot->xAxis->label(), QStringLiteral("Магнитное поле (мТл)"));
        QVERIFY2(plot->yAxis->label().endsWith(QStringLiteral("x10")), qPrintable(plot->yAxis->label()));

        state_.current_x_axis = units::AxisKind::Time;
        state_.current_x_unit = QStringLiteral("us");
        state_.current_y_scale = 1.0;
        panel_->update_spectrum_view(id);
        QCOMPARE(graph_points(plot->plottable(0)), (QList<QPointF>{{3.48, 2}, {3.49, -3}}));
        QCOMPARE(plot->xAxis->label(), QStringLiteral("Время (мкс)"));
        QCOMPARE(plot->yAxis->label(), QStringLiteral("Интенсивность (отн. ед.)"));

        // A colour text that is no colour still draws, in the default colour.
        state_.spectrum_color = QStringLiteral("not a colour");
        panel_->update_spectrum_view(id);
        // An unparsable colour string falls back to the default blue instead of failing the draw.
        QCOMPARE(plot->plottable(0)->pen().color(), QColor(0x21, 0x96, 0xF3));
    }

    // The g-factor axis and the normalization come with the experiment's
    // record, in the panel, the zoom window and the export alike.
    void stored_analysis_settings_reach_every_drawing()
    {
        RootWindow root;
        SpectrumPanel* panel = make_panel(&root).release();
        root.setCentralWidget(panel);
        // The parameter text provides a frequency of 9.5 and 4 scans. The metadata then asks for
        // normalization by scans, so each stored intensity is divided by 4.
        const std::int64_t id = db_->create_experiment(
            QStringLiteral("Образец"), QString(),
            QStringLiteral("[Elexsys680par]\nFrequency = 9.5\nNumber of Scan = 4\nXNAM = Field\n"));
        db_->add_spectrometer_data(id, {{3300, 8}, {3400, -4}});
        ExperimentUpdate update;
        update.metadata = json::Object{
            {QStringLiteral("spectrum_normalization"), json::Value(json::Array{json::Value(QStringLiteral("scans"))})}};
        db_->update_experiment(id, update);
        state_.current_exp_id = id;
        state_.current_x_axis = units::AxisKind::GFactor;

        // The expected g value is this numerator over the stored field. Points come out in
        // ascending g, so stored field 3400 (y -4, giving -1) comes first and 3300 (y 8, giving 2)
        // second.
        const double numerator = 71.44773505804311 * 9.5 * 10.0;
        const auto check = [&](QCustomPlot* plot) {
            const QList<QPointF> points = graph_points(plot->plottable(0));
            QCOMPARE(points.size(), 2);
            QVERIFY(std::abs(points[0].x() - numerator / 3400) < 1e-9);
            QCOMPARE(points[0].y(), -1.0);
            QCOMPARE(points[1].y(), 2.0);
            QCOMPARE(plot->xAxis->label(), QStringLiteral("g-фактор"));
            QVERIFY(plot->xAxis->rangeReversed());
            QCOMPARE(plot->yAxis->label(), QStringLiteral("Интенсивность (отн. ед., норм.)"));
        };
        panel->update_spectrum_view(id);
        check(plot_of(panel));
        // The zoom window must apply the same g axis, reversed range and normalized label as the
        // panel, so the same check runs on its plot.
        panel->open_spectrum();
        QCOMPARE(spectrum_windows(&root).size(), 1);
        check(spectrum_windows(&root).front()->findChild<QCustomPlot*>());

        // Without a frequency the g axis is not possible: the field, as stored in mT.
        ExperimentUpdate no_frequency;
        // Replacing the parameters drops the frequency while keeping 4 scans. The x axis falls
        // back to field, giving 3300 to 330, and normalization still halves nothing away: 8/4
        // gives 2 and -4/4 gives -1.
        no_frequency.parameters = QStringLiteral("[Elexsys680par]\nNumber of Scan = 4\n");
        db_->update_experiment(id, no_frequency);
        panel->update_spectrum_view(id);
        QCOMPARE(plot_of(panel)->xAxis->label(), QStringLiteral("Магнитное поле (мТл)"));
        QCOMPARE(graph_points(plot_of(panel)->plottable(0)), (QList<QPointF>{{330, 2}, {340, -1}}));
        // The panel and zoom window belong to the local root window, so they are cleared and their
        // deletions flushed before root goes out of scope.
        clear_root(&root);
        flush_deletes();
    }

    // Field 3000 to 4000 gives 300 to 400 mT. The automatic range adds a margin on each side but
    // stays within 250 and 450.
    void ranges_are_automatic_and_zoom_resets()
    {
        const std::int64_t id = experiment_with({{{3000, 0}, {4000, 10}}});
        panel_->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel_.get()));
        panel_->update_spectrum_view(id);
        QCustomPlot* plot = plot_of(panel_.get());
        const QCPRange x = plot->xAxis->range();
        QVERIFY(x.lower < 300 && x.lower > 250 && x.upper > 400 && x.upper < 450);

        // The wheel zooms in around the pointer; a double click restores the automatic ranges.
        const QPoint centre = plot->axisRect()->rect().center();
        // An angle delta of 240 is two standard 120-unit wheel notches. Sent at the axis rect
        // centre, it must narrow the x range by more than a tenth.
        QWheelEvent wheel(QPointF(centre), plot->mapToGlobal(QPointF(centre)), QPoint(), QPoint(0, 240), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(plot, &wheel);
        QVERIFY(plot->xAxis->range().size() < x.size() * 0.9);
        QTest::mouseDClick(plot, Qt::LeftButton, Qt::NoModifier, centre);
        // The double click must restore exactly the range captured before zooming.
        QCOMPARE(plot->xAxis->range(), x);
    }

    // With no current experiment, the open and save calls and both button clicks do nothing at
    // all, not even showing a dialog.
    void nothing_happens_without_an_experiment()
    {
        panel_->open_spectrum();
        panel_->save_spectrum_png();
        QTest::mouseClick(open_button_of(panel_.get()), Qt::LeftButton);
        QTest::mouseClick(download_button_of(panel_.get()), Qt::LeftButton);
        QVERIFY(spectrum_windows(panel_.get()).isEmpty());
        QVERIFY(dialogs_->calls.empty());
    }

    void zoom_windows_show_the_plot_as_it_was()
    {
        // Hosted like the workspace: the windows belong to the root window and go with the page.
        RootWindow root;
        SpectrumPanel* panel = make_panel(&root).release();
        root.setCentralWidget(panel);
        const std::int64_t id = experiment_with({{{3400, 1}, {3500, 2}}});
        state_.current_exp_id = id;

        // The first window is opened before a second row is added, and the second after it. Each
        // window holds the plot as it was when opened, so one shows one line and the other two.
        panel->open_spectrum();
        db_->add_spectrometer_data(id, {{3400, 5}, {3500, 6}});
        QTest::mouseClick(open_button_of(panel), Qt::LeftButton);

        const QList<QWidget*> windows = spectrum_windows(&root);
        QCOMPARE(windows.size(), 2);
        QList<int> counts;
        for (QWidget* window : windows) {
            QVERIFY(window->isVisible());
            QVERIFY(!window->isModal());
            QCOMPARE(window->size(), QSize(800, 600));
            auto* plot = window->findChild<QCustomPlot*>();
            QVERIFY(plot);
            QCOMPARE(title_of(plot), QStringLiteral("Экспериментальный спектр"));
            counts << plot->plottableCount();
        }
        // Window order from findChildren is not relied on, so the counts are sorted before
        // comparing.
        std::sort(counts.begin(), counts.end());
        QCOMPARE(counts, (QList<int>{1, 2}));
        // The panel itself was not redrawn by either.
        QCOMPARE(plot_of(panel)->plottableCount(), 0);

        // The canvas follows the window.
        windows[0]->resize(1000, 700);
        QCoreApplication::processEvents();
        QCOMPARE(windows[0]->findChild<QCustomPlot*>()->size(), QSize(1000, 700));

        clear_root(&root);
        flush_deletes();
        QVERIFY(spectrum_windows(&root).isEmpty());
    }

    // The output format follows the chosen file's extension, matched without regard to case. JPEG
    // is listed as "jpeg" because that is the name QImageReader reports.
    void export_formats_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("png") << QStringLiteral("spectrum.png") << QByteArray("png");
        QTest::newRow("upper-case PNG") << QStringLiteral("SPECTRUM.PNG") << QByteArray("png");
        QTest::newRow("jpg") << QStringLiteral("spectrum.jpg") << QByteArray("jpeg");
        QTest::newRow("svg") << QStringLiteral("spectrum.svg") << QByteArray("svg");
        QTest::newRow("pdf") << QStringLiteral("spectrum.pdf") << QByteArray("pdf");
    }
    void export_formats()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        // Two rows, so the exported figure has two lines and a legend.
        state_.current_exp_id = experiment_with({{{3400, 1}, {3450, -1}, {3500, 2}}, {{3400, 0}, {3500, 1}}});
        const QString path = QDir(work_->path()).filePath(name);
        dialogs_->file_answers.push_back(path);
        QTest::mouseClick(download_button_of(panel_.get()), Qt::LeftButton);

        const auto saves = dialogs_->of_kind(QStringLiteral("save_file"));
        QCOMPARE(saves.size(), std::size_t(1));
        // The save dialog always offers the PNG title, default suffix and filter pair, whatever
        // extension the answer then carries.
        QCOMPARE(saves[0].title, QStringLiteral("Сохранить спектр как PNG"));
        QCOMPARE(saves[0].text, QStringLiteral(".png"));
        QVERIFY(saves[0].initial_file.isEmpty());
        QCOMPARE(saves[0].filters.size(), std::size_t(2));
        QCOMPARE(saves[0].filters[0].name, QStringLiteral("PNG files"));
        QCOMPARE(saves[0].filters[0].patterns, QStringLiteral("*.png"));
        QCOMPARE(saves[0].filters[1].name, QStringLiteral("All files"));
        QCOMPARE(saves[0].filters[1].patterns, QStringLiteral("*.*"));

        QVERIFY(dialogs_->of_kind(QStringLiteral("error")).empty());
        const auto infos = dialogs_->of_kind(QStringLiteral("info"));
        QCOMPARE(infos.size(), std::size_t(1));
        QCOMPARE(infos[0].title, QStringLiteral("Успех"));
        QCOMPARE(infos[0].text, QStringLiteral("Спектр сохранён как PNG:\n") + path);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The first 8 bytes are enough for the PDF signature; the SVG check reads the rest of the
        // file instead, because the element may come after a prolog.
        const QByteArray head = file.read(8);
        if (format == "pdf") {
            QVERIFY(head.startsWith("%PDF"));
        } else if (format == "svg") {
            QVERIFY(file.readAll().contains("<svg"));
        } else {
            QImageReader reader(path);
            QCOMPARE(reader.format(), format);
            // 10 x 7 in at 100 dpi, cut to what is drawn plus 0.1 in: smaller than the figure, but not by much.
            const QSize size = reader.size();
            QVERIFY2(size.width() <= 1000 && size.width() > 900 && size.height() <= 700 && size.height() > 600,
                     qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
        }
    }

    // Even an experiment without rows exports its empty-data figure and reports success once.
    void export_of_an_empty_experiment_still_writes_a_file()
    {
        state_.current_exp_id = experiment_with({});
        const QString path = QDir(work_->path()).filePath(QStringLiteral("empty.png"));
        dialogs_->file_answers.push_back(path);
        panel_->save_spectrum_png();
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(dialogs_->of_kind(QStringLiteral("info")).size(), std::size_t(1));
    }

    // One answer has an extension with no known format, the other a path whose folder does not
    // exist.
    void export_failures_show_the_error_box_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("unsupported extension") << QStringLiteral("spectrum.xyz");
        QTest::newRow("no folder") << QStringLiteral("missing/spectrum.png");
    }
    void export_failures_show_the_error_box()
    {
        QFETCH(QString, name);
        state_.current_exp_id = experiment_with({{{3400, 1}, {3500, 2}}});
        const QString path = QDir(work_->path()).filePath(name);
        dialogs_->file_answers.push_back(path);
        panel_->save_spectrum_png();
        const auto errors = dialogs_->of_kind(QStringLiteral("error"));
        QCOMPARE(errors.size(), std::size_t(1));
        QCOMPARE(errors[0].title, QStringLiteral("Ошибка"));
        QVERIFY2(errors[0].text.startsWith(QStringLiteral("Не удалось сохранить спектр: ")) &&
                     errors[0].text.size() > QStringLiteral("Не удалось сохранить спектр: ").size(),
                 qPrintable(errors[0].text));
        QVERIFY(dialogs_->of_kind(QStringLiteral("info")).empty());
        // A failed save must leave no file behind and show no success box.
        QVERIFY(!QFileInfo::exists(path));
    }

    // Saving onto the database file or the names SQLite uses for its journal and write-ahead log
    // is refused with the journal message. A folder that merely has a .png name fails with the
    // path followed by a reason.
    void export_over_the_journal_or_a_folder_is_refused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        const QString journal = QStringLiteral("Не удалось сохранить спектр: Нельзя записать файл поверх базы данных "
                                               "журнала: '%1'");
        QTest::newRow("the database") << QStringLiteral("experiments.db") << journal;
        QTest::newRow("its journal file") << QStringLiteral("experiments.db-journal") << journal;
        QTest::newRow("its log") << QStringLiteral("experiments.db-wal") << journal;
        QTest::newRow("a folder") << QStringLiteral("folder.png")
                                  << QStringLiteral("Не удалось сохранить спектр: %1: ");
    }
    void export_over_the_journal_or_a_folder_is_refused()
    {
        QFETCH(QString, name);
        QFETCH(QString, error);
        state_.current_exp_id = experiment_with({{{3400, 1}, {3500, 2}}});
        // The folder exists in every row, so the folder row hits a real directory. The database
        // bytes are captured so each row can prove the file was not touched.
        QVERIFY(QDir(work_->path()).mkpath(QStringLiteral("folder.png")));
        const QString db_file = QDir(work_->path()).filePath(QStringLiteral("experiments.db"));
        QFile before_file(db_file);
        QVERIFY(before_file.open(QIODevice::ReadOnly));
        const QByteArray before = before_file.readAll();
        before_file.close();
        const QString path = QDir(work_->path()).filePath(name);
        dialogs_->file_answers.push_back(path);
        panel_->save_spectrum_png();
        const auto errors = dialogs_->of_kind(QStringLiteral("error"));
        QCOMPARE(errors.size(), std::size_t(1));
        QVERIFY2(errors[0].text.startsWith(error.arg(path)), qPrintable(errors[0].text));
        QVERIFY(dialogs_->of_kind(QStringLiteral("info")).empty());
        QVERIFY(before_file.open(QIODevice::ReadOnly));
        QCOMPARE(before_file.readAll(), before);
        QVERIFY(QFileInfo(QDir(work_->path()).filePath(QStringLiteral("folder.png"))).isDir());
    }

    // No file answer is queued, so the save dialog is the only call recorded and no PNG appears in
    // the working folder.
    void cancelled_export_writes_nothing()
    {
        state_.current_exp_id = experiment_with({{{3400, 1}, {3500, 2}}});
        panel_->save_spectrum_png();
        QCOMPARE(dialogs_->calls.size(), std::size_t(1));
        QCOMPARE(QDir(work_->path()).entryList({QStringLiteral("*.png")}, QDir::Files).size(), 0);
    }
};

// Expands to a main function that creates the application object and runs every private slot of
// the test class as a test.
QTEST_MAIN(SpectrumPanelTest)
#include "test_spectrum_panel.moc"
