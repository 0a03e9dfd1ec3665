/*
 * Qt Test suite for the spectrum panel's double-integration window and its CSV export, run against
 * a real database in a fresh work directory per test. Each test builds an experiment with
 * experiment(), adds spectrometer rows, and shows it with show(), which copies the stored axis
 * into state_, the state the panel reads back through its lambda. It then clicks buttons or calls
 * panel slots and checks widgets found by object name, stored metadata and the dialogs recorded by
 * the scripted dialog double, which also supplies file answers. init must build the database
 * before the panel that shares it, and cleanup tears everything down in the reverse order.
 */
#include "database.h"
#include "details_view.h"
#include "integration_window.h"
#include "json.h"
#include "metadata.h"
#include "page_fixture.h"
#include "page_helpers.h"
#include "qcp.h"
#include "root_window.h"
#include "scripted_dialogs.h"
#include "spectrum_panel.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <cmath>
#include <limits>
#include <numbers>

using namespace veltrano;
using namespace veltrano::gui;

using veltrano::testing::flush_deletes;
using veltrano::testing::named;

namespace {

// A Gaussian derivative of the given area at 3400 G, 2048 points over 80 G.
Points derivative_line(double area)
{
    // Builds the derivative of a normalised Gaussian (sigma 4 G) scaled by area, so integrating
    // twice gives back area; the ±40 G span is ten sigma, which leaves the tails negligible.
    Points points;
    const double sigma = 4.0;
    for (int i = 0; i < 2048; ++i) {
        // Dividing by 2047 rather than 2048 puts the last point exactly at 3440 G: i = 2047 gives
        // 3360 + 80. The step is about 0.039 G.
        const double x = 3360.0 + 80.0 * i / 2047;
        const double d = x - 3400.0;
        const double g = std::exp(-d * d / (2 * sigma * sigma)) / (sigma * std::sqrt(2 * std::numbers::pi));
        // dg/dx = -d/σ² · g, so this line is the exact derivative of the Gaussian times area.
        points.push_back({x, -d / (sigma * sigma) * g * area});
    }
    return points;
}

json::Object object_of(const char* text)
{
    // Expects text to be a JSON object; every caller passes a literal object.
    return json::parse(text).as_object();
}

QList<IntegrationWindow*> integration_windows(QWidget* owner)
{
    // Integration windows are parented to the host window, so only its direct children are
    // searched.
    return owner->findChildren<IntegrationWindow*>(Qt::FindDirectChildrenOnly);
}

}  // namespace

class IntegrationWindowTest : public QObject, testing::PageFixture {
    Q_OBJECT

private:
    // Shared because the panel is handed the same database.
    std::shared_ptr<Database> db_;
    // The panel's state callback returns a copy of this member on every call, so changes made by
    // show() after construction are seen.
    DisplayState state_;
    // Owns the panel as its central widget and is the parent of every integration window.
    std::unique_ptr<RootWindow> host_;
    SpectrumPanel* panel_ = nullptr;

    // The title here is the one the window title check expects; metadata is parsed as a JSON
    // object, and the default gives stored metadata of "{}", which later tests compare against.
    std::int64_t experiment(const char* metadata = "{}", const QString& parameters = {})
    {
        return db_->create_experiment(QStringLiteral("Образец"), {}, parameters, {}, object_of(metadata));
    }

    // Shows an experiment as the workspace does: its stored axis in the state.
    void show(std::int64_t id)
    {
        // The same fallback as the workspace: a missing or unrecognised axis text becomes the
        // magnetic field.
        const metadata::DisplaySettings settings = metadata::display_settings(db_->get_experiment(id)->metadata);
        state_.current_exp_id = id;
        state_.current_x_axis = units::axis_kind_from_text(settings.x_axis).value_or(units::AxisKind::MagneticField);
        state_.current_x_unit = settings.x_unit;
        // Called last because the panel reads current_exp_id and the axis from state_ while it
        // redraws.
        panel_->update_spectrum_view(id);
    }

    QPushButton* integrate_button() const { return named<QPushButton>(panel_, "integrate_spectrum"); }

    // Returns nullptr unless exactly one integration window exists, so a missing window or a
    // duplicate fails the caller's QVERIFY.
    IntegrationWindow* open_window(std::int64_t id)
    {
        show(id);
        QTest::mouseClick(integrate_button(), Qt::LeftButton);
        const QList<IntegrationWindow*> windows = integration_windows(host_.get());
        return windows.size() == 1 ? windows.front() : nullptr;
    }

    // An experiment without metadata reads as an empty string.
    QString stored_metadata(std::int64_t id) { return db_->get_experiment(id)->metadata.value_or(QString()); }

private Q_SLOTS:
    void init()
    {
        // A failed QVERIFY here stops this test function before anything else is built.
        QVERIFY(set_up_work_dir());
        // The relative name has to land in the work directory: the CSV failure test aims a file at
        // experiments.db there and expects the "over the database" error.
        db_ = std::make_shared<Database>(QStringLiteral("experiments.db"));
        state_ = DisplayState{};
        host_ = std::make_unique<RootWindow>();
        // The state lambda captures this, so the panel must not outlive the fixture; cleanup
        // destroys the host first.
        panel_ = new SpectrumPanel(
            db_, IconSet{}, [this] { return state_; }, [] {}, host_.get());
        host_->setCentralWidget(panel_);
        host_->resize(1100, 500);
    }

    void cleanup()
    {
        // Host first (panel and windows), then pending deferred deletes, and only then the
        // database, so no widget still holds it when it closes; the work directory goes last.
        host_.reset();
        flush_deletes();
        db_.reset();
        tear_down_page();
    }

    // Checks the button grid order, the accessible names, and that both actions do nothing before
    // any spectrum is shown.
    void actions_follow_the_existing_ones()
    {
        const QStringList expected{QStringLiteral("Открыть спектр"), QStringLiteral("Изменить спектр"),
                                   QStringLiteral("Скачать спектр PNG"), QStringLiteral("Двойное интегрирование"),
                                   QStringLiteral("Экспорт CSV")};
        auto* grid = qobject_cast<QGridLayout*>(named<QWidget>(panel_, "SpectrumButtons")->layout());
        QVERIFY(grid);
        // In reading order: row by row, left to right.
        QStringList texts;
        // Row-major walk; itemAtPosition returns null for empty cells, which are skipped.
        for (int row = 0; row < grid->rowCount(); ++row)
            for (int column = 0; column < grid->columnCount(); ++column)
                if (QLayoutItem* item = grid->itemAtPosition(row, column))
                    texts << qobject_cast<QPushButton*>(item->widget())->text();
        QCOMPARE(texts, expected);
        // The two actions under test must expose their visible text as the accessible name.
        for (const char* name : {"integrate_spectrum", "export_csv"}) {
            auto* button = named<QPushButton>(panel_, name);
            QCOMPARE(button->accessibleName(), button->text());
        }
        // Nothing shown yet: nothing to integrate, and the export asks nothing.
        QVERIFY(!integrate_button()->isEnabled());
        // Called directly, bypassing the disabled button, to prove the slots themselves refuse.
        panel_->open_integration();
        panel_->export_csv();
        QVERIFY(integration_windows(host_.get()).isEmpty());
        QVERIFY(dialogs_->calls.empty());
    }

    // An empty why column means the action is enabled; otherwise the text must appear in the
    // button tooltip. An unknown axis counts as a field, a modulation of zero disables the action,
    // and fewer than three points disables it.
    void integration_only_for_a_first_derivative_field_spectrum_data()
    {
        QTest::addColumn<QString>("metadata");
        QTest::addColumn<QString>("parameters");
        QTest::addColumn<int>("points");
        QTest::addColumn<QString>("why");  // empty: enabled
        const QString field_only = QStringLiteral("только для спектра по магнитному полю");
        QTest::newRow("field in mT") << "{}" << QString() << 2048 << QString();
        QTest::newRow("field in gauss") << R"({"spectrum_x_axis": "magnetic_field_gauss"})" << QString() << 2048
                                        << QString();
        QTest::newRow("unknown axis is a field") << R"({"spectrum_x_axis": "other"})" << QString() << 2048 << QString();
        QTest::newRow("modulated cw") << "{}" << QStringLiteral("[Elexsys680par]\nModulation = 0.5\nXNAM = Field")
                                      << 2048 << QString();
        QTest::newRow("time axis") << R"({"spectrum_x_axis": "time"})" << QString() << 2048 << field_only;
        QTest::newRow("wavelength axis") << R"({"spectrum_x_axis": "wavelength"})" << QString() << 2048 << field_only;
        QTest::newRow("time named in the parameters")
            << "{}" << QStringLiteral("[Elexsys680par]\nXNAM = Time") << 2048 << field_only;
        QTest::newRow("no modulation") << "{}" << QStringLiteral("[Elexsys680par]\nModulation = 0\nXNAM = Field")
                                       << 2048 << QStringLiteral("без модуляции");
        QTest::newRow("two points") << "{}" << QString() << 2 << QStringLiteral("хотя бы из трёх точек");
        QTest::newRow("no rows") << "{}" << QString() << 0 << QStringLiteral("хотя бы из трёх точек");
    }
    void integration_only_for_a_first_derivative_field_spectrum()
    {
        QFETCH(QString, metadata);
        QFETCH(QString, parameters);
        QFETCH(int, points);
        QFETCH(QString, why);
        const QByteArray meta = metadata.toUtf8();
        const std::int64_t id = experiment(meta.constData(), parameters);
        // Zero points adds no row at all, which differs from adding an empty row; resize keeps
        // only the first points of the line.
        if (points > 0) {
            Points line = derivative_line(100.0);
            line.resize(std::size_t(points));
            db_->add_spectrometer_data(id, line);
        }
        show(id);
        QCOMPARE(integrate_button()->isEnabled(), why.isEmpty());
        if (!why.isEmpty())
            QVERIFY2(integrate_button()->toolTip().contains(why), qPrintable(integrate_button()->toolTip()));
        // A disabled action opens nothing even when called.
        panel_->open_integration();
        // An enabled action opens exactly one window; a disabled one opens none.
        QCOMPARE(integration_windows(host_.get()).size(), why.isEmpty() ? 1 : 0);
    }

    void window_shows_value_curves_and_edges()
    {
        // The stored unit is gauss, so the window reports the value in G².
        const std::int64_t id = experiment(R"({"spectrum_x_unit": "Gauss"})");
        db_->add_spectrometer_data(id, derivative_line(1000.0));
        IntegrationWindow* window = open_window(id);
        QVERIFY(window);
        QVERIFY(window->isWindow());
        QVERIFY(window->isVisible());
        QVERIFY(!window->isModal());
        QCOMPARE(window->parentWidget(), host_.get());
        QCOMPARE(window->windowTitle(), QStringLiteral("Двойное интегрирование — Образец"));

        // An area of 1000 prints as 1,000·10³: three significant decimals with a comma and a
        // superscript exponent.
        QCOMPARE(named<QLabel>(window, "integral_value")->text(), QStringLiteral("Двойной интеграл: 1,000·10³ Гс²"));
        QCOMPARE(named<QComboBox>(window, "baseline_order")->currentText(), QStringLiteral("1"));
        // Four choices; index 3 is used as the cubic baseline later.
        QCOMPARE(named<QComboBox>(window, "integral_baseline_order")->count(), 4);
        QCOMPARE(named<QDoubleSpinBox>(window, "edge_percent")->value(), 10.0);
        // named returns null when no child has the name, so a single row gets no chooser at all.
        QVERIFY(!named<QComboBox>(window, "spectrum_row"));  // one row: nothing to choose
        for (const char* name : {"baseline_order", "integral_baseline_order", "edge_percent"})
            QVERIFY(!named<QWidget>(window, name)->accessibleName().isEmpty());

        struct Expected {
            const char* plot;
            int graphs;
        };
        // Each plot has its own graph count, but all three share the field axis label and the two
        // edge markers.
        for (const Expected e :
             {Expected{"derivative_plot", 2}, Expected{"absorption_plot", 3}, Expected{"double_integral_plot", 1}}) {
            auto* plot = named<QCustomPlot>(window, e.plot);
            QVERIFY(plot);
            QCOMPARE(plot->graphCount(), e.graphs);
            QCOMPARE(plot->xAxis->label(), QStringLiteral("Магнитное поле (Гаусс)"));
            // Both fitted edges are marked: 10 % of 80 G on each side.
            QCOMPARE(plot->itemCount(), 2);
            auto* left = qobject_cast<QCPItemRect*>(plot->item(0));
            QVERIFY(left);
            QCOMPARE(left->topLeft->coords().x(), 3360.0);
            // Compared with a tolerance because the 3368 bound comes from floating-point
            // arithmetic.
            QVERIFY(std::abs(left->bottomRight->coords().x() - 3368.0) < 1e-9);
        }
        // The running double integral ends at the value.
        QCPGraph* running = named<QCustomPlot>(window, "double_integral_plot")->graph(0);
        // The last point of the running integral must be within 1 of the area, 1000 G².
        QVERIFY(std::abs((running->data()->constEnd() - 1)->value - 1000.0) < 1.0);
    }

    void controls_recompute_and_bad_settings_disable_saving()
    {
        const std::int64_t id = experiment();
        Points line = derivative_line(1000.0);
        // A slope of 2e-3 per gauss becomes a parabola after the first integration, so the result
        // is only correct once one of the baselines removes it.
        for (Point& p : line)
            p.y += 2e-3 * (p.x - 3400.0);
        db_->add_spectrometer_data(id, line);
        IntegrationWindow* window = open_window(id);
        QVERIFY(window);
        auto* value = named<QLabel>(window, "integral_value");
        auto* save = named<QPushButton>(window, "save_integral");
        // In millitesla: a hundredth of the value in gauss.
        QCOMPARE(value->text(), QStringLiteral("Двойной интеграл: 1,000·10¹ мТл²"));
        QCOMPARE(named<QCustomPlot>(window, "derivative_plot")->xAxis->label(), QStringLiteral("Магнитное поле (мТл)"));
        // Without the derivative's slope removed the parabola stays in.
        named<QComboBox>(window, "baseline_order")->setCurrentIndex(0);
        QVERIFY(value->text() != QStringLiteral("Двойной интеграл: 1,000·10¹ мТл²"));
        named<QComboBox>(window, "integral_baseline_order")->setCurrentIndex(2);
        QCOMPARE(value->text(), QStringLiteral("Двойной интеграл: 1,000·10¹ мТл²"));
        QVERIFY(save->isEnabled());

        // Edges of 45 % on 2048 points still leave signal; a spectrum of three
        // points with a cubic baseline does not fit.
        named<QDoubleSpinBox>(window, "edge_percent")->setValue(45.0);
        QVERIFY(save->isEnabled());
        const std::int64_t tiny = experiment();
        // Three points cannot fit the cubic (index 3) integral baseline chosen below.
        db_->add_spectrometer_data(tiny, Points{{3300, 1}, {3400, 0}, {3500, -1}});
        window->close();
        // Runs the closed window's pending deletion so that open_window counts only the new one.
        flush_deletes();
        IntegrationWindow* small = open_window(tiny);
        QVERIFY(small);
        named<QComboBox>(small, "integral_baseline_order")->setCurrentIndex(3);
        QVERIFY(named<QLabel>(small, "integral_value")
                    ->text()
                    .startsWith(QStringLiteral("Не удалось вычислить двойной интеграл: ")));
        QVERIFY(!named<QPushButton>(small, "save_integral")->isEnabled());
        // Called directly while the button is disabled, save must still store nothing.
        small->save();
        QCOMPARE(stored_metadata(tiny), QStringLiteral("{}"));
    }

    void bad_points_say_why_and_store_nothing()
    {
        const std::int64_t id = experiment();
        Points line = derivative_line(10.0);
        // One NaN sample must be named in the message and must block saving.
        line[100].y = std::numeric_limits<double>::quiet_NaN();
        db_->add_spectrometer_data(id, line);
        IntegrationWindow* window = open_window(id);
        QVERIFY(window);
        QVERIFY(named<QLabel>(window, "integral_value")->text().contains(QStringLiteral("нечисловые")));
        QVERIFY(!named<QPushButton>(window, "save_integral")->isEnabled());
        // A click on the disabled button must not write anything.
        QTest::mouseClick(named<QPushButton>(window, "save_integral"), Qt::LeftButton);
        QCOMPARE(stored_metadata(id), QStringLiteral("{}"));
    }

    void saving_keeps_other_keys_and_reopens_with_the_settings()
    {
        // These keys must survive the save, in their order.
        const std::int64_t id = experiment(R"({"experiment_date": "2024-3-5", "custom": [1, 2]})");
        // This two-point row is too short to integrate and is left out of the row chooser.
        db_->add_spectrometer_data(id, Points{{3300, 0}, {3310, 0}});
        db_->add_spectrometer_data(id, derivative_line(1000.0));
        const std::int64_t second_row = db_->add_spectrometer_data(id, derivative_line(500.0));
        IntegrationWindow* window = open_window(id);
        QVERIFY(window);
        QSignalSpy saved(window, &IntegrationWindow::saved);
        QSignalSpy relayed(panel_, &SpectrumPanel::double_integral_saved);
        auto* rows = named<QComboBox>(window, "spectrum_row");
        QVERIFY(rows);
        QCOMPARE(rows->count(), 2);  // the row of two points is left out
        // Row entries are labelled by the stored row id returned from add_spectrometer_data.
        QCOMPARE(rows->itemText(1), QStringLiteral("Спектр %1").arg(second_row));
        rows->setCurrentIndex(1);
        named<QComboBox>(window, "baseline_order")->setCurrentIndex(0);
        named<QComboBox>(window, "integral_baseline_order")->setCurrentIndex(3);
        named<QDoubleSpinBox>(window, "edge_percent")->setValue(15.0);
        QTest::mouseClick(named<QPushButton>(window, "save_integral"), Qt::LeftButton);

        const auto infos = dialogs_->of_kind(QStringLiteral("info"));
        QCOMPARE(infos.size(), std::size_t(1));
        QCOMPARE(infos[0].title, QStringLiteral("Успех"));
        QCOMPARE(saved.count(), 1);
        // The panel passes it on, so that the workspace redraws the details.
        QCOMPARE(relayed.count(), 1);
        QCOMPARE(relayed.at(0).at(0).value<std::int64_t>(), id);
        const QString text = stored_metadata(id);
        const json::Object stored = json::parse(text.toStdString()).as_object();
        // The new key is appended after the existing ones, which keep their order.
        QCOMPARE(stored.size(), std::size_t(3));
        QCOMPARE(stored[0].first, QStringLiteral("experiment_date"));
        QCOMPARE(stored[1].first, QStringLiteral("custom"));
        QCOMPARE(stored[2].first, QStringLiteral("spectrum_double_integral"));
        const json::Object& integral = stored[2].second.as_object();
        QStringList keys;
        for (const auto& [key, value] : integral)
            keys << key;
        // Keys are written in this order, including the id of the row that was integrated.
        QCOMPARE(keys, (QStringList{"value", "unit", "baseline_order", "edge_fraction", "integral_baseline_order",
                                    "spectrum_id"}));
        const auto value = metadata::double_integral(text);
        QVERIFY(value);
        QCOMPARE(value->unit, QStringLiteral("mT^2"));
        // The second row has an area of 500 G², which is 500 / 100 = 5 mT².
        QVERIFY(std::abs(value->value - 5.0) < 5e-3);
        const auto settings = metadata::double_integral_settings(text);
        QCOMPARE(settings.baseline_order, std::optional<int>(0));
        QCOMPARE(settings.integral_baseline_order, std::optional<int>(3));
        // The edge spin box value of 15 % is stored as the fraction 0.15.
        QCOMPARE(settings.edge_fraction, std::optional<double>(0.15));
        QCOMPARE(settings.spectrum_id, std::optional<std::int64_t>(second_row));

        // Opened again, the window starts from what was saved.
        window->close();
        flush_deletes();
        IntegrationWindow* again = open_window(id);
        QVERIFY(again);
        // On reopening, all four controls are restored from the saved settings, including the
        // chosen row.
        QCOMPARE(named<QComboBox>(again, "spectrum_row")->currentIndex(), 1);
        QCOMPARE(named<QComboBox>(again, "baseline_order")->currentIndex(), 0);
        QCOMPARE(named<QComboBox>(again, "integral_baseline_order")->currentIndex(), 3);
        QCOMPARE(named<QDoubleSpinBox>(again, "edge_percent")->value(), 15.0);
    }

    void failed_save_says_why_and_changes_nothing()
    {
        const std::int64_t id = experiment(R"({"custom": 1})");
        db_->add_spectrometer_data(id, derivative_line(1000.0));
        IntegrationWindow* window = open_window(id);
        QVERIFY(window);
        QSignalSpy saved(window, &IntegrationWindow::saved);
        // Deleting the experiment under the open window makes the save fail; the checks that
        // follow require an error box, no success box, no saved signal, and no experiment brought
        // back.
        db_->delete_experiment(id);
        window->save();
        const auto errors = dialogs_->of_kind(QStringLiteral("error"));
        QCOMPARE(errors.size(), std::size_t(1));
        QCOMPARE(errors[0].title, QStringLiteral("Ошибка"));
        QVERIFY(errors[0].text.startsWith(QStringLiteral("Не удалось сохранить двойной интеграл: ")));
        QVERIFY(dialogs_->of_kind(QStringLiteral("info")).empty());
        QCOMPARE(saved.count(), 0);
        QVERIFY(!db_->get_experiment(id));
    }

    void details_show_a_stored_value_after_the_notes()
    {
        // A stored value in G² is shown as a labelled line placed after the notes.
        DetailsView view;
        ExperimentRecord record;
        record.title = QStringLiteral("Образец");
        record.notes = QStringLiteral("заметка");
        record.metadata = QStringLiteral(R"({"spectrum_double_integral": {"value": 123400.0, "unit": "G^2"}})");
        view.show_experiment(record, DetailsColors{});
        auto* line = named<QLabel>(&view, "double_integral");
        QVERIFY(line);
        // 123400 prints as 1,234·10⁵ with the gauss-squared unit.
        QCOMPARE(line->text(), QStringLiteral("Двойной интеграл: 1,234·10⁵ Гс²"));
        // It comes after the notes.
        QVERIFY(line->mapTo(&view, QPoint()).y() > named<QWidget>(&view, "notes")->mapTo(&view, QPoint()).y());

        // Neither metadata without the key nor a value in T² produces the line.
        for (const char* metadata : {"{}", R"({"spectrum_double_integral": {"value": 1.0, "unit": "T^2"}})"}) {
            record.metadata = QString::fromUtf8(metadata);
            view.show_experiment(record, DetailsColors{});
            QVERIFY(!named<QLabel>(&view, "double_integral"));
        }
    }

    // One save dialog serves both rows: the first goes to the chosen path and the second to the
    // same name with " (2)" added, and a single success box lists both paths.
    void csv_export_writes_every_row()
    {
        const std::int64_t id = experiment();
        db_->add_spectrometer_data(id, Points{{3400.5, 0.1}, {3401, -1e-05}});
        db_->add_spectrometer_data(id, Points{{3500, 2}});
        show(id);
        const QString path = QDir(work_->path()).filePath(QStringLiteral("spectrum.csv"));
        dialogs_->file_answers.push_back(path);
        QTest::mouseClick(named<QPushButton>(panel_, "export_csv"), Qt::LeftButton);

        const auto saves = dialogs_->of_kind(QStringLiteral("save_file"));
        QCOMPARE(saves.size(), std::size_t(1));
        QCOMPARE(saves[0].title, QStringLiteral("Экспорт спектра в CSV"));
        // The recorded text of a save_file call holds the suffix offered to the dialog.
        QCOMPARE(saves[0].text, QStringLiteral(".csv"));
        const QString second = QDir(work_->path()).filePath(QStringLiteral("spectrum (2).csv"));
        const auto infos = dialogs_->of_kind(QStringLiteral("info"));
        QCOMPARE(infos.size(), std::size_t(1));
        QCOMPARE(infos[0].text, QStringLiteral("Спектр сохранён в CSV:\n%1\n%2").arg(path, second));
        QFile first(path);
        QVERIFY(first.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(first.readAll()),
                 QStringLiteral("Магнитное поле (Гаусс),Интенсивность (отн. ед.)\n3400.5,0.1\n3401.0,-1e-05\n"));
        QVERIFY(QFile::exists(second));
    }

    void csv_export_failures_show_the_error_box_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("says");
        // Aiming the file at the database itself, or into a folder that does not exist, must give
        // an error box with a specific reason.
        QTest::newRow("the database") << QStringLiteral("experiments.db") << QStringLiteral("поверх базы данных");
        QTest::newRow("no folder") << QStringLiteral("missing/spectrum.csv")
                                   << QStringLiteral("Не удалось записать файл");
    }
    void csv_export_failures_show_the_error_box()
    {
        QFETCH(QString, name);
        QFETCH(QString, says);
        const std::int64_t id = experiment();
        db_->add_spectrometer_data(id, Points{{3400, 1}});
        show(id);
        dialogs_->file_answers.push_back(QDir(work_->path()).filePath(name));
        panel_->export_csv();
        const auto errors = dialogs_->of_kind(QStringLiteral("error"));
        QCOMPARE(errors.size(), std::size_t(1));
        QCOMPARE(errors[0].title, QStringLiteral("Ошибка"));
        QVERIFY2(errors[0].text.startsWith(QStringLiteral("Не удалось экспортировать спектр: ")) &&
                     errors[0].text.contains(says),
                 qPrintable(errors[0].text));
        QVERIFY(dialogs_->of_kind(QStringLiteral("info")).empty());
        // The database still holds its single row, so the refused export over its file left the
        // data intact.
        QCOMPARE(db_->get_spectrometer_data(id).size(), std::size_t(1));
    }
};

// QTEST_MAIN provides main(); the moc include is needed because the Q_OBJECT class is defined in
// this .cpp file.
QTEST_MAIN(IntegrationWindowTest)
#include "test_integration_window.moc"
