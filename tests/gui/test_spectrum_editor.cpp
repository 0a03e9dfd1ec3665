/*
 * Drives the spectrum editor page through its four lists, its normalization boxes and its save and
 * back buttons. It checks what the page draws on the QCustomPlot canvas and what JSON it stores in
 * the experiment's metadata. Records are made through Database, and set_metadata_text writes raw
 * metadata with sqlite3 so that texts the store never writes can be tried. open puts a new
 * SpectrumEditor in the root window and counts back_requested in backs_, which a save also raises.
 * choose acts like a user: it sets the index and emits activated, which setCurrentIndex alone does
 * not emit.
 */
#include "database.h"
#include "experiment_list_model.h"
#include "workspace_page.h"
#include "navigator.h"
#include "page_fixture.h"
#include "page_helpers.h"
#include "plot_helpers.h"
#include "qcp.h"
#include "resources.h"
#include "root_window.h"
#include "window_frame.h"
#include "scripted_dialogs.h"
#include "spectrum_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QStandardItemModel>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <sqlite3.h>

using namespace veltrano;
using namespace veltrano::gui;

namespace {

// The spectrum editor's controls.
QCustomPlot* canvas(const QWidget* page)
{
    return testing::named<QCustomPlot>(page, "SpectrumEditorCanvas");
}

QComboBox* axis_list(const QWidget* page)
{
    return testing::named<QComboBox>(page, "axis_list");
}

QComboBox* color_list(const QWidget* page)
{
    return testing::named<QComboBox>(page, "color_list");
}

QComboBox* unit_list(const QWidget* page)
{
    return testing::named<QComboBox>(page, "unit_list");
}

QComboBox* scale_list(const QWidget* page)
{
    return testing::named<QComboBox>(page, "scale_list");
}

QPushButton* save_button(const QWidget* page)
{
    return testing::named<QPushButton>(page, "save");
}

QPushButton* back_button(const QWidget* page)
{
    return testing::named<QPushButton>(page, "back");
}

using testing::flush_deletes;

// Boxes are named normalize_ plus the factor, such as normalize_scans; a factor the page has no
// box for gives null, which callers check.
QCheckBox* normalization_box(const QWidget* page, const char* factor)
{
    return page->findChild<QCheckBox*>(QStringLiteral("normalize_") + QLatin1String(factor));
}

// The g-factor entry of the axis list: whether it can be chosen, and its tooltip.
QStandardItem* g_item(const QWidget* page)
{
    // Null when the list's model is not a QStandardItemModel, so the caller's QVERIFY catches a
    // changed model instead of a crash.
    QComboBox* list = testing::named<QComboBox>(page, "axis_list");
    auto* model = qobject_cast<QStandardItemModel*>(list->model());
    return model ? model->item(list->findText(QStringLiteral("g-фактор"))) : nullptr;
}

QStringList entries(QComboBox* list)
{
    QStringList out;
    // Entry texts in list order, so whole lists and their order can be compared at once.
    for (int i = 0; i < list->count(); ++i)
        out << list->itemText(i);
    return out;
}

// What a user's choice does: the entry becomes the list's text and its handler runs.
void choose(QComboBox* list, const QString& text)
{
    // QVERIFY2 in a void helper only returns from the helper: a missing entry fails the test, but
    // the caller's next line still runs.
    const int index = list->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    list->setCurrentIndex(index);
    Q_EMIT list->activated(index);
}

QStringList item_texts(QCustomPlot* plot)
{
    // Only QCPItemText items are collected; the empty figure's message is drawn as one of them.
    QStringList texts;
    for (int i = 0; i < plot->itemCount(); ++i)
        if (auto* text = qobject_cast<QCPItemText*>(plot->item(i)))
            texts << text->text();
    return texts;
}

QList<QPointF> graph_points(QCustomPlot* plot, int index)
{
    return veltrano::testing::graph_points(plot->plottable(index));
}

// Writes a metadata text as it stands, also texts the store's API never writes.
void set_metadata_text(std::int64_t id, const QString& text)
{
    // Uses the store's table directly. The text is bound as UTF-8 bytes with SQLITE_TRANSIENT, so
    // SQLite copies them before utf8 goes out of scope.
    Database db;
    sqlite3_stmt* stmt = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db.handle(), "UPDATE experiments SET metadata = ? WHERE id = ?", -1, &stmt, nullptr),
             SQLITE_OK);
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(stmt, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 2, id);
    QCOMPARE(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);
}

ExperimentRecord stored(std::int64_t id)
{
    Database db;
    // A new Database for every read, so each check looks at the stored record rather than at what
    // the page holds.
    return db.get_experiment(id).value();
}

// Entry texts of the axis list; the list itself orders them wavelength, millitesla, gauss, time,
// g-factor.
const QString MT_ENTRY = QStringLiteral("Интенсивность от Магнитного поля (мТл)");
const QString GAUSS_ENTRY = QStringLiteral("Интенсивность от Магнитного поля (Гаусс)");
const QString TIME_ENTRY = QStringLiteral("Интенсивность от времени (нс)");
const QString WAVELENGTH_ENTRY = QStringLiteral("Интенсивность от Длины волны (нм)");
const QString G_ENTRY = QStringLiteral("g-фактор");

}  // namespace

// Lets QTest data columns carry a list of spectra.
Q_DECLARE_METATYPE(std::vector<veltrano::Points>)

class SpectrumEditorTest : public QObject, testing::PageFixture {
    Q_OBJECT

private:
    // How many times back_requested fired since init; both a successful save and the back button
    // raise it.
    int backs_ = 0;

    // A record with only a title, plus one add_spectrometer_data call per given spectrum.
    std::int64_t experiment(const QString& title, const std::vector<Points>& spectra = {})
    {
        Database db;
        const std::int64_t id = db.create_experiment(title);
        for (const Points& points : spectra)
            db.add_spectrometer_data(id, points);
        return id;
    }

    // A record with an instrument parameters text. Metadata is overwritten raw only when given,
    // because an empty text means keep what the record already has.
    std::int64_t measured(const QString& parameters, const std::vector<Points>& spectra,
                          const QString& metadata_text = QString())
    {
        Database db;
        const std::int64_t id = db.create_experiment(QStringLiteral("Опыт"), QString(), parameters);
        for (const Points& points : spectra)
            db.add_spectrometer_data(id, points);
        if (!metadata_text.isEmpty())
            set_metadata_text(id, metadata_text);
        return id;
    }

    // The page on its own, as the workspace opens it; going back is counted.
    SpectrumEditor* open(std::int64_t id)
    {
        // clear_root first, so the new editor is the root window's only page; the editor gets its
        // own Database on the same journal.
        clear_root(root_.get());
        auto* page = new SpectrumEditor(root_.get(), std::make_shared<Database>(), id);
        connect(page, &SpectrumEditor::back_requested, this, [this] { ++backs_; });
        return page;
    }

private Q_SLOTS:
    void init()
    {
        // Wide enough that the row of lists fits at the widths layout_of_the_page expects; backs_
        // restarts at zero for each test.
        QVERIFY(set_up_page());
        root_->resize(1400, 900);
        backs_ = 0;
    }

    void cleanup() { tear_down_page(); }

    void empty_record_opens_with_defaults_and_saves_them()
    {
        const std::int64_t id = experiment(QStringLiteral("Пустой"));
        SpectrumEditor* page = open(id);
        QVERIFY(page);
        // Opening the page sets the root window's title and a white window colour, and tags the
        // page with a page property.
        QCOMPARE(root_->windowTitle(), QStringLiteral("Редактирование спектра"));
        QCOMPARE(root_->palette().color(QPalette::Window), QColor(Qt::white));
        QCOMPARE(page->property("page").toString(), QStringLiteral("spectrum_editor"));
        QCOMPARE(page->experiment_id(), id);

        QCOMPARE(entries(axis_list(page)), (QStringList{WAVELENGTH_ENTRY, MT_ENTRY, GAUSS_ENTRY, TIME_ENTRY, G_ENTRY}));
        QCOMPARE(axis_list(page)->currentText(), MT_ENTRY);
        QCOMPARE(entries(color_list(page)),
                 (QStringList{QStringLiteral("Черный"), QStringLiteral("Синий"), QStringLiteral("Зеленый"),
                              QStringLiteral("Красный"), QStringLiteral("Оранжевый"), QStringLiteral("Фиолетовый")}));
        QCOMPARE(color_list(page)->currentText(), QStringLiteral("Синий"));
        QCOMPARE(entries(unit_list(page)),
                 (QStringList{QStringLiteral("мТл"), QStringLiteral("Тл"), QStringLiteral("Гс")}));
        QCOMPARE(unit_list(page)->currentText(), QStringLiteral("мТл"));
        // The default 1.0 is not one of the six texts: a seventh entry.
        QCOMPARE(entries(scale_list(page)),
                 (QStringList{QStringLiteral("0.01"), QStringLiteral("0.1"), QStringLiteral("1"), QStringLiteral("10"),
                              QStringLiteral("100"), QStringLiteral("1000"), QStringLiteral("1.0")}));
        QCOMPARE(scale_list(page)->currentText(), QStringLiteral("1.0"));
        for (QComboBox* list : {axis_list(page), color_list(page), unit_list(page), scale_list(page)})
            QVERIFY(!list->isEditable());
        QCOMPARE(testing::button_with_text(page, QStringLiteral("Сохранить спектр")), save_button(page));
        QCOMPARE(testing::button_with_text(page, QStringLiteral("Назад")), back_button(page));

        // No spectra: the empty figure's text, and the settings can still be saved.
        QCOMPARE(canvas(page)->plottableCount(), 0);
        QCOMPARE(item_texts(canvas(page)), QStringList{QStringLiteral("Нет данных спектра")});

        // Kept so the save can be shown to change the modified date.
        const QString modified_before = stored(id).modified_date;
        save_button(page)->click();
        // A save shows exactly one info box and then goes back, so backs_ reaches 1.
        QCOMPARE(dialogs_->calls.size(), std::size_t(1));
        QCOMPARE(dialogs_->calls[0].kind, QStringLiteral("info"));
        QCOMPARE(dialogs_->calls[0].title, QStringLiteral("Успех"));
        QCOMPARE(dialogs_->calls[0].text, QStringLiteral("Настройки спектра сохранены!"));
        QCOMPARE(backs_, 1);
        const ExperimentRecord after = stored(id);
        // The defaults as written: keys in this order, blue as #2196F3, the unit as mT and the
        // scale as 1.0.
        QCOMPARE(after.metadata.value(),
                 QStringLiteral("{\"spectrum_x_axis\": \"magnetic_field\", \"spectrum_color\": \"#2196F3\", "
                                "\"spectrum_x_unit\": \"mT\", \"spectrum_y_scale\": 1.0}"));
        QVERIFY(after.modified_date != modified_before);
    }

    void starting_choices_from_the_record_data()
    {
        // scale_entries is 6 when the stored scale matches one of the six fixed texts and 7 when
        // it is appended as its own entry.
        QTest::addColumn<QString>("metadata");
        QTest::addColumn<QString>("axis");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QStringList>("units");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("scale");
        QTest::addColumn<int>("scale_entries");

        const QStringList field{QStringLiteral("мТл"), QStringLiteral("Тл"), QStringLiteral("Гс")};
        const QStringList time{QStringLiteral("нс"), QStringLiteral("мкс"), QStringLiteral("мс"), QStringLiteral("с")};
        const QStringList wave{QStringLiteral("нм"), QStringLiteral("мкм"), QStringLiteral("м")};
        const QString blue = QStringLiteral("Синий");

        // 0.1 matches a fixed text, so no seventh entry. 10.0 does not match the text 10 and is
        // appended. A padded string is trimmed to 0.01. null falls back to 1.0, and 0.00001 shows
        // as 1e-05.
        QTest::newRow("stored 0.1") << QStringLiteral("{\"spectrum_y_scale\": 0.1}") << MT_ENTRY << blue << field
                                    << QStringLiteral("мТл") << QStringLiteral("0.1") << 6;
        QTest::newRow("scale 10 from a save") << QStringLiteral("{\"spectrum_y_scale\": 10.0}") << MT_ENTRY << blue
                                              << field << QStringLiteral("мТл") << QStringLiteral("10.0") << 7;
        QTest::newRow("scale as text") << QStringLiteral("{\"spectrum_y_scale\": \" 0.01 \"}") << MT_ENTRY << blue
                                       << field << QStringLiteral("мТл") << QStringLiteral("0.01") << 6;
        QTest::newRow("scale not a number") << QStringLiteral("{\"spectrum_y_scale\": null}") << MT_ENTRY << blue
                                            << field << QStringLiteral("мТл") << QStringLiteral("1.0") << 7;
        QTest::newRow("tiny scale") << QStringLiteral("{\"spectrum_y_scale\": 0.00001}") << MT_ENTRY << blue << field
                                    << QStringLiteral("мТл") << QStringLiteral("1e-05") << 7;
        // Colours outside the six, and known colours in lower case, fall back to blue; only the
        // exact upper-case text of a colour matches, as #000000 does for black.
        QTest::newRow("foreign colour") << QStringLiteral("{\"spectrum_color\": \"#123456\"}") << MT_ENTRY << blue
                                        << field << QStringLiteral("мТл") << QStringLiteral("1.0") << 7;
        QTest::newRow("colour in lower case") << QStringLiteral("{\"spectrum_color\": \"#f44336\"}") << MT_ENTRY << blue
                                              << field << QStringLiteral("мТл") << QStringLiteral("1.0") << 7;
        QTest::newRow("black") << QStringLiteral("{\"spectrum_color\": \"#000000\"}") << MT_ENTRY
                               << QStringLiteral("Черный") << field << QStringLiteral("мТл") << QStringLiteral("1.0")
                               << 7;
        // The axis kind picks the unit family. A missing unit, or one from another family, gives
        // the family's first unit, except that the gauss kind defaults to Гс. An unknown kind
        // falls back to millitesla but keeps the field unit T.
        QTest::newRow("time without unit") << QStringLiteral("{\"spectrum_x_axis\": \"time\"}") << TIME_ENTRY << blue
                                           << time << QStringLiteral("нс") << QStringLiteral("1.0") << 7;
        QTest::newRow("wavelength in um")
            << QStringLiteral("{\"spectrum_x_axis\": \"wavelength\", \"spectrum_x_unit\": \"um\"}") << WAVELENGTH_ENTRY
            << blue << wave << QStringLiteral("мкм") << QStringLiteral("1.0") << 7;
        QTest::newRow("gauss kind without unit")
            << QStringLiteral("{\"spectrum_x_axis\": \"magnetic_field_gauss\"}") << GAUSS_ENTRY << blue << field
            << QStringLiteral("Гс") << QStringLiteral("1.0") << 7;
        QTest::newRow("unit of another family")
            << QStringLiteral("{\"spectrum_x_axis\": \"time\", \"spectrum_x_unit\": \"mT\"}") << TIME_ENTRY << blue
            << time << QStringLiteral("нс") << QStringLiteral("1.0") << 7;
        QTest::newRow("foreign kind") << QStringLiteral(
                                             "{\"spectrum_x_axis\": \"frequency\", \"spectrum_x_unit\": \"T\"}")
                                      << MT_ENTRY << blue << field << QStringLiteral("Тл") << QStringLiteral("1.0")
                                      << 7;
        // Metadata that is not a JSON object, or not JSON at all, gives every default.
        QTest::newRow("not an object") << QStringLiteral("[\"spectrum_x_axis\", \"time\"]") << MT_ENTRY << blue << field
                                       << QStringLiteral("мТл") << QStringLiteral("1.0") << 7;
        QTest::newRow("not JSON") << QStringLiteral("spectrum_x_axis=time") << MT_ENTRY << blue << field
                                  << QStringLiteral("мТл") << QStringLiteral("1.0") << 7;
    }

    void starting_choices_from_the_record()
    {
        QFETCH(QString, metadata);
        QFETCH(QString, axis);
        QFETCH(QString, color);
        QFETCH(QStringList, units);
        QFETCH(QString, unit);
        QFETCH(QString, scale);
        QFETCH(int, scale_entries);

        const std::int64_t id = experiment(QStringLiteral("Опыт"));
        set_metadata_text(id, metadata);
        SpectrumEditor* page = open(id);
        QCOMPARE(axis_list(page)->currentText(), axis);
        QCOMPARE(color_list(page)->currentText(), color);
        QCOMPARE(entries(unit_list(page)), units);
        QCOMPARE(unit_list(page)->currentText(), unit);
        QCOMPARE(scale_list(page)->currentText(), scale);
        QCOMPARE(scale_list(page)->count(), scale_entries);
        // The last entry is the stored scale when it was appended, otherwise the fixed 1000.
        QCOMPARE(scale_list(page)->itemText(scale_entries - 1), scale_entries == 7 ? scale : QStringLiteral("1000"));
    }

    void an_experiment_that_cannot_be_read_opens_with_defaults()
    {
        // No record has this id here, so the read fails and the page still opens with defaults and
        // the empty-figure text.
        SpectrumEditor* page = open(4711);
        QCOMPARE(axis_list(page)->currentText(), MT_ENTRY);
        QCOMPARE(color_list(page)->currentText(), QStringLiteral("Синий"));
        QCOMPARE(unit_list(page)->currentText(), QStringLiteral("мТл"));
        QCOMPARE(scale_list(page)->currentText(), QStringLiteral("1.0"));
        QCOMPARE(item_texts(canvas(page)), QStringList{QStringLiteral("Нет данных спектра")});
    }

    void saving_choices_data()
    {
        QTest::addColumn<QString>("metadata");
        QTest::addColumn<QStringList>("choices");  // list name, entry, list name, entry, ...
        QTest::addColumn<QString>("expected");

        // A save without choices writes all four keys with the current values, and an unknown
        // colour becomes blue. Keys already present keep their place and new ones follow, so the
        // expected text's key order matters.
        QTest::newRow("foreign colour unchanged")
            << QStringLiteral("{\"spectrum_color\": \"#123456\"}") << QStringList{}
            << QStringLiteral("{\"spectrum_color\": \"#2196F3\", \"spectrum_x_axis\": \"magnetic_field\", "
                              "\"spectrum_x_unit\": \"mT\", \"spectrum_y_scale\": 1.0}");
        // Keys the editor does not own, nested values and escapes are kept as they were. Scale 100
        // is written as 100.0, мкс as us and red as #F44336.
        QTest::newRow("other keys stay")
            << QStringLiteral("{\"experiment_date\": \"2024-3-5\", \"custom\": [1, \"\\u0436\"], "
                              "\"spectrum_x_limits\": {\"min\": 1, \"max\": 2}, \"spectrum_y_scale\": 0.1}")
            << QStringList{QStringLiteral("axis"),  TIME_ENTRY,
                           QStringLiteral("unit"),  QStringLiteral("мкс"),
                           QStringLiteral("color"), QStringLiteral("Красный"),
                           QStringLiteral("scale"), QStringLiteral("100")}
            << QStringLiteral(
                   "{\"experiment_date\": \"2024-3-5\", \"custom\": [1, \"\\u0436\"], "
                   "\"spectrum_x_limits\": {\"min\": 1, \"max\": 2}, \"spectrum_y_scale\": 100.0, "
                   "\"spectrum_x_axis\": \"time\", \"spectrum_color\": \"#F44336\", \"spectrum_x_unit\": \"us\"}");
        // The gauss entry is its own axis kind, but choosing it does not change the unit from mT.
        QTest::newRow("gauss entry keeps millitesla")
            << QStringLiteral("{}") << QStringList{QStringLiteral("axis"), GAUSS_ENTRY}
            << QStringLiteral("{\"spectrum_x_axis\": \"magnetic_field_gauss\", \"spectrum_color\": \"#2196F3\", "
                              "\"spectrum_x_unit\": \"mT\", \"spectrum_y_scale\": 1.0}");
        QTest::newRow("gauss entry and unit")
            << QStringLiteral("{}") << QStringList{QStringLiteral("axis"),  GAUSS_ENTRY,
                                                   QStringLiteral("unit"),  QStringLiteral("Гс"),
                                                   QStringLiteral("scale"), QStringLiteral("0.01"),
                                                   QStringLiteral("color"), QStringLiteral("Фиолетовый")}
            << QStringLiteral("{\"spectrum_x_axis\": \"magnetic_field_gauss\", \"spectrum_color\": \"#9C27B0\", "
                              "\"spectrum_x_unit\": \"Gauss\", \"spectrum_y_scale\": 0.01}");
        // Text that is not JSON is replaced by a new object holding only the editor's keys.
        QTest::newRow("bad text replaced")
            << QStringLiteral("{broken") << QStringList{QStringLiteral("axis"), WAVELENGTH_ENTRY}
            << QStringLiteral("{\"spectrum_x_axis\": \"wavelength\", \"spectrum_color\": \"#2196F3\", "
                              "\"spectrum_x_unit\": \"nm\", \"spectrum_y_scale\": 1.0}");
        // A text scale is stored as the number 2.5, still in its first place.
        QTest::newRow("scale as text stored as number")
            << QStringLiteral("{\"spectrum_y_scale\": \" 2.5 \", \"spectrum_x_unit\": \"Gauss\"}") << QStringList{}
            << QStringLiteral("{\"spectrum_y_scale\": 2.5, \"spectrum_x_unit\": \"Gauss\", "
                              "\"spectrum_x_axis\": \"magnetic_field\", \"spectrum_color\": \"#2196F3\"}");
    }

    void saving_choices()
    {
        QFETCH(QString, metadata);
        QFETCH(QStringList, choices);
        QFETCH(QString, expected);

        const std::int64_t id = experiment(QStringLiteral("Опыт"), {{{3400, 1}, {3500, 2}}});
        set_metadata_text(id, metadata);
        SpectrumEditor* page = open(id);
        // The list holds pairs of list name and entry text; any name other than axis, unit or
        // color means the scale list.
        for (qsizetype i = 0; i + 1 < choices.size(); i += 2) {
            QComboBox* list = choices[i] == u"axis"    ? axis_list(page)
                              : choices[i] == u"unit"  ? unit_list(page)
                              : choices[i] == u"color" ? color_list(page)
                                                       : scale_list(page);
            choose(list, choices[i + 1]);
        }
        // Nothing is stored before the save.
        QCOMPARE(stored(id).metadata.value(), metadata);
        save_button(page)->click();
        QCOMPARE(dialogs_->of_kind(QStringLiteral("info")).size(), std::size_t(1));
        QCOMPARE(stored(id).metadata.value(), expected);
        QCOMPARE(backs_, 1);
    }

    void unit_list_follows_the_axis_and_every_choice_redraws()
    {
        // Raw x counts as gauss on field axes: millitesla divides by 10, so 2500 and 3480 show as
        // 250 and 348.
        const std::int64_t id = experiment(QStringLiteral("Опыт"), {{{2500, -1}, {3480, 2}}, {{100, 0.5}}});
        SpectrumEditor* page = open(id);
        QCustomPlot* plot = canvas(page);
        QCOMPARE(plot->plottableCount(), 2);
        QCOMPARE(graph_points(plot, 0), (QList<QPointF>{{250, -1}, {348, 2}}));
        QCOMPARE(plot->xAxis->label(), QStringLiteral("Магнитное поле (мТл)"));
        QCOMPARE(plot->yAxis->label(), QStringLiteral("Интенсивность (отн. ед.)"));
        // The default blue pen, #2196F3.
        QCOMPARE(plot->plottable(0)->pen().color(), QColor(0x21, 0x96, 0xF3));

        // Both magnetic field entries share one family: the unit stays.
        choose(axis_list(page), GAUSS_ENTRY);
        QCOMPARE(unit_list(page)->currentText(), QStringLiteral("мТл"));
        QCOMPARE(plot->xAxis->label(), QStringLiteral("Магнитное поле (мТл)"));
        // Gauss shows the raw x values unchanged.
        choose(unit_list(page), QStringLiteral("Гс"));
        QCOMPARE(graph_points(plot, 0), (QList<QPointF>{{2500, -1}, {3480, 2}}));
        QCOMPARE(plot->xAxis->label(), QStringLiteral("Магнитное поле (Гаусс)"));

        choose(axis_list(page), TIME_ENTRY);
        QCOMPARE(entries(unit_list(page)),
                 (QStringList{QStringLiteral("нс"), QStringLiteral("мкс"), QStringLiteral("мс"), QStringLiteral("с")}));
        QCOMPARE(unit_list(page)->currentText(), QStringLiteral("нс"));
        QCOMPARE(plot->xAxis->label(), QStringLiteral("Время (нс)"));
        // On the time axis the raw values count as nanoseconds, so microseconds divide by 1000:
        // 2500 becomes 2.5.
        choose(unit_list(page), QStringLiteral("мкс"));
        QCOMPARE(graph_points(plot, 0), (QList<QPointF>{{2.5, -1}, {3.48, 2}}));
        QCOMPARE(plot->xAxis->label(), QStringLiteral("Время (мкс)"));
        // The same kind again keeps the chosen unit.
        choose(axis_list(page), TIME_ENTRY);
        QCOMPARE(unit_list(page)->currentText(), QStringLiteral("мкс"));

        choose(axis_list(page), WAVELENGTH_ENTRY);
        QCOMPARE(entries(unit_list(page)),
                 (QStringList{QStringLiteral("нм"), QStringLiteral("мкм"), QStringLiteral("м")}));
        QCOMPARE(unit_list(page)->currentText(), QStringLiteral("нм"));
        QCOMPARE(plot->xAxis->label(), QStringLiteral("Длина волны (нм)"));

        // Into the field family from outside: the default unit of the kind chosen.
        choose(axis_list(page), GAUSS_ENTRY);
        QCOMPARE(unit_list(page)->currentText(), QStringLiteral("Гс"));
        // Within the field family the unit stays Гс even on the millitesla entry; the label
        // follows the unit, not the entry.
        choose(axis_list(page), MT_ENTRY);
        QCOMPARE(unit_list(page)->currentText(), QStringLiteral("Гс"));
        QCOMPARE(plot->xAxis->label(), QStringLiteral("Магнитное поле (Гаусс)"));

        choose(color_list(page), QStringLiteral("Зеленый"));
        for (int i = 0; i < plot->plottableCount(); ++i)
            QCOMPARE(plot->plottable(i)->pen().color(), QColor(0x4C, 0xAF, 0x50));
        // Scale 10 multiplies y, so -1 becomes -10 and 2 becomes 20, and it adds x10 to the label;
        // 1.0 removes it again.
        choose(scale_list(page), QStringLiteral("10"));
        QCOMPARE(graph_points(plot, 0), (QList<QPointF>{{2500, -10}, {3480, 20}}));
        QCOMPARE(plot->yAxis->label(), QStringLiteral("Интенсивность (отн. ед.) x10"));
        choose(scale_list(page), QStringLiteral("1.0"));
        QCOMPARE(plot->yAxis->label(), QStringLiteral("Интенсивность (отн. ед.)"));

        // Spectra are fetched afresh on each redraw.
        {
            Database db;
            db.delete_spectrometer_data_for_experiment(id);
        }
        // Any choice redraws from the journal, so the deleted spectra give the empty figure. No
        // dialogs are shown, and choices alone store nothing, so the metadata stays {}.
        choose(color_list(page), QStringLiteral("Черный"));
        QCOMPARE(plot->plottableCount(), 0);
        QCOMPARE(item_texts(plot), QStringList{QStringLiteral("Нет данных спектра")});
        QVERIFY(dialogs_->calls.empty());
        QCOMPARE(stored(id).metadata.value(), QStringLiteral("{}"));
    }

    void g_factor_entry_follows_parameters_and_spectra_data()
    {
        QTest::addColumn<QString>("parameters");
        QTest::addColumn<std::vector<Points>>("spectra");
        QTest::addColumn<QString>("tooltip");  // a piece of it; empty: the entry can be chosen

        // A frequency of 9.5 with a field x-axis: the one case here where the g entry can be
        // chosen.
        const QString field = QStringLiteral("[Elexsys680par]\nFrequency = 9.5\nXNAM = Field\n");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Each later row gives one reason the g entry is disabled, matched by a piece of its
        // tooltip: no frequency, zero, or text; a time axis; a NaN value; a single point; a
        // non-monotonic field; no spectra.
        QTest::newRow("field spectrum with a frequency")
            << field << std::vector<Points>{{{3300, 1}, {3400, 2}}} << QString();
        QTest::newRow("no frequency") << QStringLiteral("[Elexsys680par]\nXNAM = Field\n")
                                      << std::vector<Points>{{{3300, 1}, {3400, 2}}}
                                      << QStringLiteral("нет частоты СВЧ");
        QTest::newRow("frequency 0") << QStringLiteral("[Elexsys680par]\nFrequency = 0\n")
                                     << std::vector<Points>{{{3300, 1}, {3400, 2}}}
                                     << QStringLiteral("должна быть положительной");
        QTest::newRow("frequency as text")
            << QStringLiteral("[Elexsys680par]\nFrequency = X-диапазон\n")
            << std::vector<Points>{{{3300, 1}, {3400, 2}}} << QStringLiteral("не число: «X-диапазон»");
        QTest::newRow("time axis") << QStringLiteral("[Elexsys680par]\nFrequency = 9.5\nXNAM = Time\n")
                                   << std::vector<Points>{{{0, 1}, {10, 2}}} << QStringLiteral("не по магнитному полю");
        QTest::newRow("NaN value") << field << std::vector<Points>{{{3300, 1}, {3400, nan}}}
                                   << QStringLiteral("нечисловые");
        QTest::newRow("single point") << field << std::vector<Points>{{{3300, 1}}} << QStringLiteral("одной точки");
        QTest::newRow("non-monotonic field")
            << field << std::vector<Points>{{{3300, 1}, {3400, 2}, {3350, 3}}} << QStringLiteral("не монотонны");
        QTest::newRow("no spectra") << field << std::vector<Points>{} << QStringLiteral("Нет данных спектра");
    }
    void g_factor_entry_follows_parameters_and_spectra()
    {
        QFETCH(QString, parameters);
        QFETCH(std::vector<Points>, spectra);
        QFETCH(QString, tooltip);
        const std::int64_t id = measured(parameters, spectra);
        SpectrumEditor* page = open(id);
        QStandardItem* item = g_item(page);
        QVERIFY(item);
        // Enabled exactly when no reason is expected; the tooltip then shows the frequency with a
        // decimal comma.
        QCOMPARE(item->isEnabled(), tooltip.isEmpty());
        if (tooltip.isEmpty())
            QCOMPARE(item->toolTip(), QStringLiteral("Частота СВЧ 9,5 ГГц"));
        else
            QVERIFY2(item->toolTip().contains(tooltip), qPrintable(item->toolTip()));
        // Opening changes nothing stored.
        QCOMPARE(stored(id).metadata.value(), QStringLiteral("{}"));
    }

    void g_factor_axis_is_drawn_saved_and_reopened()
    {
        // The expected g at the middle point agrees with hν/(μB·B): 9.5 GHz at 3387.7 G gives
        // about 2.0036.
        const std::int64_t id = measured(QStringLiteral("[Elexsys680par]\nFrequency = 9.5\n"),
                                         {{{3300, 1}, {3387.7, 0}, {3500, -1}}});
        SpectrumEditor* page = open(id);
        // Gauss is chosen first to show that the unit survives a trip through the g axis.
        choose(unit_list(page), QStringLiteral("Гс"));
        choose(axis_list(page), G_ENTRY);
        // g has no unit: the list rests, keeping the field's unit for later.
        QVERIFY(!unit_list(page)->isEnabled());
        QCOMPARE(unit_list(page)->toolTip(), QStringLiteral("У g-фактора нет единиц"));
        QCOMPARE(unit_list(page)->currentText(), QStringLiteral("Гс"));
        QCOMPARE(canvas(page)->xAxis->label(), QStringLiteral("g-фактор"));
        // g falls as the field rises, so the x axis runs reversed to keep the field's order on
        // screen.
        QVERIFY(canvas(page)->xAxis->rangeReversed());
        const QList<QPointF> points = graph_points(canvas(page), 0);
        QCOMPARE(points.size(), 3);
        QVERIFY2(std::abs(points[1].x() - 2.0036) < 5e-5, qPrintable(QString::number(points[1].x())));

        save_button(page)->click();
        // The stored unit stays Gauss while the axis is g_factor.
        QCOMPARE(stored(id).metadata.value(),
                 QStringLiteral("{\"spectrum_x_axis\": \"g_factor\", \"spectrum_color\": \"#2196F3\", "
                                "\"spectrum_x_unit\": \"Gauss\", \"spectrum_y_scale\": 1.0}"));

        page = open(id);
        QCOMPARE(axis_list(page)->currentText(), G_ENTRY);
        QVERIFY(!unit_list(page)->isEnabled());
        // Leaving g enables the unit list again, still on the kept Гс.
        choose(axis_list(page), MT_ENTRY);
        QVERIFY(unit_list(page)->isEnabled());
        QCOMPARE(unit_list(page)->currentText(), QStringLiteral("Гс"));
        QCOMPARE(canvas(page)->xAxis->label(), QStringLiteral("Магнитное поле (Гаусс)"));

        // Stored g, but the parameters no longer give a frequency: the field.
        {
            Database db;
            ExperimentUpdate update;
            update.parameters = QStringLiteral("[Elexsys680par]\nXNAM = Field\n");
            db.update_experiment(id, update);
        }
        page = open(id);
        // A stored g_factor is not used without a frequency: the millitesla entry is shown and the
        // g entry is disabled.
        QCOMPARE(axis_list(page)->currentText(), MT_ENTRY);
        QVERIFY(!g_item(page)->isEnabled());
    }

    void normalization_boxes_follow_the_parameters()
    {
        // Scans 4 and a gain of 20 dB. The gain divisor is 10, that is 10^(20/20), as the tooltip
        // row below expects.
        const std::int64_t id = measured(QStringLiteral("[Elexsys680par]\nNumber of Scan = 4\nGain = 20 dB\n"),
                                         {{{3300, 8}, {3400, -4}}});
        SpectrumEditor* page = open(id);
        auto* group = page->findChild<QGroupBox*>(QStringLiteral("normalization"));
        QVERIFY(group);
        QCOMPARE(group->title(), QStringLiteral("Нормировка"));
        // Below the other controls, above the buttons.
        QVERIFY(group->mapTo(page, QPoint(0, 0)).y() >= axis_list(page)->mapTo(page, QPoint(0, 0)).y());
        // For each box: the suffix of its object name, its text, whether it is enabled, and a
        // piece of its tooltip. Power and conversion time are disabled because the parameters lack
        // them.
        const struct {
            const char* factor;
            const char* text;
            bool enabled;
            const char* tooltip;
        } boxes[] = {
            {"scans", "По числу сканов", true, "Делитель: 4"},
            {"gain", "По усилению приёмника", true, "Делитель: 10"},
            {"power", "По √мощности СВЧ", false, "нет мощности СВЧ"},
            {"conversion_time", "По времени преобразования", false, "нет времени преобразования"},
        };
        for (const auto& b : boxes) {
            QCheckBox* box = normalization_box(page, b.factor);
            QVERIFY2(box, b.factor);
            QCOMPARE(box->text(), QString::fromUtf8(b.text));
            QCOMPARE(box->accessibleName(), box->text());
            QCOMPARE(box->isEnabled(), b.enabled);
            QVERIFY(!box->isChecked());
            QVERIFY2(box->toolTip().contains(QString::fromUtf8(b.tooltip)), qPrintable(box->toolTip()));
        }
        // No box is checked yet: x in millitesla, y as measured.
        QCOMPARE(graph_points(canvas(page), 0), (QList<QPointF>{{330, 8}, {340, -4}}));
        QCOMPARE(canvas(page)->yAxis->label(), QStringLiteral("Интенсивность (отн. ед.)"));

        // Both boxes divide by 4·10 = 40, so 8 becomes 0.2 and -4 becomes -0.1, and the label
        // gains норм.
        normalization_box(page, "scans")->click();
        normalization_box(page, "gain")->click();
        QCOMPARE(graph_points(canvas(page), 0), (QList<QPointF>{{330, 0.2}, {340, -0.1}}));
        QCOMPARE(canvas(page)->yAxis->label(), QStringLiteral("Интенсивность (отн. ед., норм.)"));
        // After gain is unchecked, only scans is saved in the list.
        normalization_box(page, "gain")->click();
        save_button(page)->click();
        QCOMPARE(stored(id).metadata.value(),
                 QStringLiteral("{\"spectrum_x_axis\": \"magnetic_field\", \"spectrum_color\": \"#2196F3\", "
                                "\"spectrum_x_unit\": \"mT\", \"spectrum_y_scale\": 1.0, "
                                "\"spectrum_normalization\": [\"scans\"]}"));

        page = open(id);
        QVERIFY(normalization_box(page, "scans")->isChecked());
        QVERIFY(!normalization_box(page, "gain")->isChecked());
        // Reopened, only scans applies: 8/4 = 2 and -4/4 = -1.
        QCOMPARE(graph_points(canvas(page), 0), (QList<QPointF>{{330, 2}, {340, -1}}));
        // Unchecking all removes the key again.
        normalization_box(page, "scans")->click();
        save_button(page)->click();
        QVERIFY(!stored(id).metadata->contains(QStringLiteral("spectrum_normalization")));
    }

    void stored_choices_without_their_parameter_are_kept()
    {
        // The stored list names temperature, which has no box here, and power, which these
        // parameters lack.
        const std::int64_t id = measured(
            QStringLiteral("[Elexsys680par]\nNumber of Scan = 2\n"), {{{3300, 8}, {3400, -4}}},
            QStringLiteral("{\"spectrum_normalization\": [\"temperature\", \"power\", \"scans\"]}"));
        SpectrumEditor* page = open(id);
        QVERIFY(normalization_box(page, "scans")->isChecked());
        QVERIFY(!normalization_box(page, "power")->isEnabled());
        QVERIFY(!normalization_box(page, "power")->isChecked());
        // Only scans applies, with 2 scans: 8/2 = 4 and -4/2 = -2.
        QCOMPARE(graph_points(canvas(page), 0), (QList<QPointF>{{330, 4}, {340, -2}}));
        save_button(page)->click();
        // The saved list puts the checked scans first, then keeps power and temperature.
        QVERIFY2(stored(id).metadata->contains(
                     QStringLiteral("\"spectrum_normalization\": [\"scans\", \"power\", \"temperature\"]")),
                 qPrintable(*stored(id).metadata));
    }

    void layout_of_the_page()
    {
        const std::int64_t id = experiment(QStringLiteral("Опыт"), {{{3400, 1}, {3500, 2}}});
        SpectrumEditor* page = open(id);
        // The window is shown and exposed so that widget geometry comes from a real layout.
        root_->show();
        QVERIFY(QTest::qWaitForWindowExposed(root_.get()));

        // Controls from the left: label, list, label, list, ...
        QStringList order;
        // Direct children of SpectrumControls, sorted by x position; labels are named by their
        // text and other widgets by their object name.
        QList<QWidget*> controls = page->findChild<QWidget*>(QStringLiteral("SpectrumControls"))
                                       ->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        std::sort(controls.begin(), controls.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
        for (QWidget* w : controls)
            order << (qobject_cast<QLabel*>(w) ? static_cast<QLabel*>(w)->text() : w->objectName());
        QCOMPARE(order, (QStringList{QStringLiteral("Изменить оси:"), QStringLiteral("axis_list"),
                                     QStringLiteral("Изменить цвет спектра:"), QStringLiteral("color_list"),
                                     QStringLiteral("Ед. X:"), QStringLiteral("unit_list"),
                                     QStringLiteral("Масштаб Y:"), QStringLiteral("scale_list")}));

        // Widths in characters: 40, 15, 8 and 8; the axis entries fit their list.
        const int char_width = axis_list(page)->fontMetrics().horizontalAdvance(QLatin1Char('0'));
        // Each list's width must lie between its character count times the width of '0' and 60
        // pixels more. With a 7-pixel digit, the axis list must be 280 to 340 pixels wide.
        const std::pair<QComboBox*, int> widths[] = {
            {axis_list(page), 40}, {color_list(page), 15}, {unit_list(page), 8}, {scale_list(page), 8}};
        for (const auto& [list, characters] : widths) {
            QVERIFY2(list->width() >= characters * char_width, qPrintable(list->objectName()));
            QVERIFY2(list->width() <= characters * char_width + 60, qPrintable(list->objectName()));
        }
        // The gauss entry must fit inside the axis list with 20 pixels to spare.
        QVERIFY(axis_list(page)->fontMetrics().horizontalAdvance(GAUSS_ENTRY) < axis_list(page)->width() - 20);

        // Plot above the controls, buttons below them at the two ends.
        QVERIFY(canvas(page)->geometry().bottom() < axis_list(page)->mapTo(page, QPoint(0, 0)).y());
        QVERIFY(canvas(page)->width() > page->width() - 30);
        // Save and back share one row below the lists: save within 30 pixels of the left edge,
        // back ending within 30 pixels of the right edge, neither with an icon.
        const QPoint save_at = save_button(page)->mapTo(page, QPoint(0, 0));
        const QPoint back_at = back_button(page)->mapTo(page, QPoint(0, 0));
        QVERIFY(save_at.y() > axis_list(page)->mapTo(page, QPoint(0, 0)).y());
        QCOMPARE(save_at.y(), back_at.y());
        QVERIFY(save_at.x() < 30);
        QVERIFY(back_at.x() + back_button(page)->width() > page->width() - 30);
        QVERIFY(save_button(page)->icon().isNull() && back_button(page)->icon().isNull());

        // The figure follows the window.
        const QSize before = canvas(page)->size();
        // QTRY_ macros wait, because the layout follows a resize only after events are processed.
        root_->resize(1100, 700);
        QTRY_VERIFY(canvas(page)->size() != before);
        QVERIFY(canvas(page)->width() > page->width() - 30);
        QVERIFY(back_button(page)->mapTo(page, QPoint(0, 0)).y() + back_button(page)->height() <= page->height());
        // Too narrow for the whole row: the lists give way, the window keeps its width.
        root_->resize(800, 600);
        // At 800 pixels the window must keep its width instead of being pushed wider: the axis
        // list shrinks below 40 characters and the scale list stays inside the page.
        QTRY_COMPARE(root_->width(), 800);
        QTRY_VERIFY(axis_list(page)->width() < 40 * char_width);
        QVERIFY(scale_list(page)->geometry().right() < page->width());
    }

    void a_failed_save_stays_on_the_page()
    {
        // The record is deleted before the save, so the save fails. No dialog is shown, there is
        // no back, the page stays, exactly one console line is written, and the record is not
        // created again.
        const std::int64_t id = experiment(QStringLiteral("Опыт"));
        SpectrumEditor* page = open(id);
        {
            Database db;
            db.delete_experiment(id);
        }
        testing::ConsoleCapture console;
        save_button(page)->click();
        QVERIFY(dialogs_->calls.empty());
        QCOMPARE(backs_, 0);
        QCOMPARE(root_->centralWidget(), page);
        QCOMPARE(console.err.size() + console.out.size(), 1);
        QVERIFY(!Database().get_experiment(id));
    }

    void back_and_save_return_to_a_new_workspace()
    {
        {
            // Two records: the workspace selects one first, and index 1 gives the other, older
            // one.
            Database db;
            db.create_experiment(QStringLiteral("Старый"));
            db.create_experiment(QStringLiteral("Новый"));
        }
        root_->show();
        root_->navigator().show_workspace();
        auto* w = qobject_cast<WorkspacePage*>(root_->centralWidget());
        QVERIFY(w);
        QTRY_VERIFY(w->current_exp_id().has_value());
        const std::int64_t newest = *w->current_exp_id();
        w->show_experiment_details(1);
        const std::int64_t older = *w->current_exp_id();
        QVERIFY(older != newest);

        // "Назад" asks nothing and stores nothing.
        w->edit_spectrum();
        flush_deletes();
        QPointer<SpectrumEditor> page = qobject_cast<SpectrumEditor*>(root_->centralWidget());
        QVERIFY(page);
        QCOMPARE(page->experiment_id(), older);
        const ExperimentRecord before = stored(older);
        // A change followed by back stores nothing and keeps the modified date, and a new
        // workspace comes back on the experiment being edited.
        choose(color_list(page), QStringLiteral("Красный"));
        back_button(page)->click();
        flush_deletes();
        QVERIFY(!page);
        QVERIFY(dialogs_->calls.empty());
        QCOMPARE(stored(older).metadata, before.metadata);
        QCOMPARE(stored(older).modified_date, before.modified_date);
        w = qobject_cast<WorkspacePage*>(root_->centralWidget());
        QVERIFY(w);
        // The root window's title returns from the editor's to the application's.
        QCOMPARE(root_->windowTitle(), QStringLiteral("Veltrano"));
        QCOMPARE(w->filtered_experiments().size(), std::size_t(2));
        // Back on the experiment whose spectrum was being edited.
        QTRY_COMPARE(w->current_exp_id(), std::optional<std::int64_t>(older));

        // A save returns the same way; the panel shows the settings once the
        // experiment is shown again.
        w->show_experiment_details(1);
        w->edit_spectrum();
        flush_deletes();
        page = qobject_cast<SpectrumEditor*>(root_->centralWidget());
        QVERIFY(page);
        choose(color_list(page), QStringLiteral("Красный"));
        choose(axis_list(page), TIME_ENTRY);
        choose(unit_list(page), QStringLiteral("мс"));
        save_button(page)->click();
        flush_deletes();
        QVERIFY(!page);
        QCOMPARE(dialogs_->of_kind(QStringLiteral("info")).size(), std::size_t(1));
        w = qobject_cast<WorkspacePage*>(root_->centralWidget());
        QVERIFY(w);
        QTRY_COMPARE(w->current_exp_id(), std::optional<std::int64_t>(older));
        // The workspace's display state shows the saved red for the older record and the default
        // blue for the newest, along with the saved axis and unit; the scale was left at 1.0.
        QCOMPARE(w->display_state().spectrum_color, QStringLiteral("#F44336"));
        w->show_experiment_details(0);
        QCOMPARE(w->current_exp_id(), std::optional<std::int64_t>(newest));
        QCOMPARE(w->display_state().spectrum_color, QStringLiteral("#2196F3"));
        w->show_experiment_details(1);
        QCOMPARE(w->current_exp_id(), std::optional<std::int64_t>(older));
        const DisplayState state = w->display_state();
        QCOMPARE(state.spectrum_color, QStringLiteral("#F44336"));
        QCOMPARE(units::axis_kind_text(state.current_x_axis), QStringLiteral("time"));
        QCOMPARE(state.current_x_unit, QStringLiteral("ms"));
        QCOMPARE(state.current_y_scale, 1.0);
    }
};

// QTEST_MAIN builds the test's main, and the moc include compiles the meta-object code for the
// class defined in this file.
QTEST_MAIN(SpectrumEditorTest)
#include "test_spectrum_editor.moc"
