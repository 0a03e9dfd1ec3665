/*
 * Checks that the application's pages and windows can be used through Qt's accessibility
 * interface: controls have names, fields take the names of their labels, grids act as tables,
 * plots describe their data, and an experiment and an event can be created by pressing and typing
 * through accessibility interfaces alone. The helpers walk the shown accessibility tree depth
 * first, find an interface by role and name, and press or type into it. Before each test, init
 * sets up the fixture's page and creates one experiment with parameters, a spectrum and an
 * attachment, and cleanup tears the page down. Pages are opened through the fixture's root_
 * window.
 */
#include "accessibility.h"
#include "calendar_view.h"
#include "comparison_window.h"
#include "database.h"
#include "details_view.h"
#include "event_page.h"
#include "experiment_editor.h"
#include "integration_window.h"
#include "main_menu.h"
#include "navigator.h"
#include "page_fixture.h"
#include "page_helpers.h"
#include "qcp.h"
#include "spectrum_editor.h"
#include "workspace_page.h"

#include <QAccessible>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <functional>

using namespace veltrano;
using namespace veltrano::gui;

using veltrano::testing::flush_deletes;

namespace {

// Roles of the controls a user acts on or reads as data.
bool is_interactive(QAccessible::Role role)
{
    // Static text, groups and panes are left out, so only controls a user acts on, or reads as
    // data, must carry a name.
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::ScrollBar:
    case QAccessible::List:
    case QAccessible::Tree:
    case QAccessible::Table:
    case QAccessible::Cell:
    case QAccessible::MenuItem:
    case QAccessible::ButtonMenu: return true;
    default: return false;
    }
}

// Every interface below iface that is shown, depth first.
void walk(QAccessibleInterface* iface, const std::function<void(QAccessibleInterface*)>& visit, int depth = 0)
{
    // An invisible interface ends the descent with all its children. A depth above 40 also stops
    // it, so a very deep tree cannot recurse without bound.
    if (!iface || !iface->isValid() || depth > 40 || iface->state().invisible)
        return;
    visit(iface);
    // A list's rows are read through its table interface, not one by one here.
    if (iface->role() == QAccessible::Tree || iface->role() == QAccessible::List)
        return;
    // Interfaces are visited in child order, which is the order find uses to choose between equal
    // matches.
    for (int i = 0; i < iface->childCount(); ++i)
        walk(iface->child(i), visit, depth + 1);
}

QAccessibleInterface* find(QWidget* top, QAccessible::Role role, const QString& name)
{
    QAccessibleInterface* found = nullptr;
    // Only the first match in depth-first order is kept, and nullptr comes back when none is
    // found. Cells of lists and trees are never reached, because walk does not enter them.
    walk(QAccessible::queryAccessibleInterface(top), [&](QAccessibleInterface* iface) {
        if (!found && iface->role() == role && iface->text(QAccessible::Name) == name)
            found = iface;
    });
    return found;
}

// Used in failure messages: the role as a number, plus the object's name and class, or "-" when
// the interface has no object.
QString describe(QAccessibleInterface* iface)
{
    const QObject* object = iface->object();
    return QStringLiteral("role %1, object %2 (%3)")
        .arg(int(iface->role()))
        .arg(object ? object->objectName() : QStringLiteral("-"),
             object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("-"));
}

// A failing QVERIFY returns only from this helper, so the test goes on and its next check reports
// the missing control.
void press(QAccessibleInterface* iface)
{
    QVERIFY(iface && iface->actionInterface());
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // A button answers the press as a click that is shown for a moment first.
    QTest::qWait(200);
    // Runs after the wait, so whatever the press set off has been handled before the next lookup.
    flush_deletes();
}

void type_into(QAccessibleInterface* iface, const QString& text)
{
    QVERIFY(iface && iface->editableTextInterface());
    // Inserting at position 0 fills an empty field with text; in a field that already has text,
    // the new text goes before it.
    iface->editableTextInterface()->insertText(0, text);
}

QString all_text(QAccessibleInterface* iface)
{
    QAccessibleTextInterface* text = iface->textInterface();
    // Editors expose their whole text through the text interface; other interfaces fall back to
    // their Value text.
    return text ? text->text(0, text->characterCount()) : iface->text(QAccessible::Value);
}

}  // namespace

// experiment_ is the id of the experiment that init creates, and open shows a page of the given
// kind for it.
class AccessibilityTest : public QObject, testing::PageFixture {
    Q_OBJECT

    std::int64_t experiment_ = 0;

    QWidget* open(const QString& kind) { return show_page(kind, experiment_); }

private Q_SLOTS:
    void init()
    {
        QVERIFY(set_up_page());
        Database db;
        // The parameters are one section header and two key = value lines, which the grids test
        // expects as three table rows. The three spectrum points give the "точек: 3" that the plot
        // test waits for.
        experiment_ = db.create_experiment(QStringLiteral("Опыт"), QStringLiteral("Описание опыта"),
                                           QStringLiteral("[Раздел]\nключ = значение\nчастота = 9.4 ГГц"),
                                           QStringLiteral("Заметка"));
        db.add_spectrometer_data(experiment_, {{3400, 1}, {3450, 5}, {3500, 2}}, QStringLiteral("Field"),
                                 QStringLiteral("Intensity"));
        db.add_attachment(experiment_, QStringLiteral("attachments/%1_протокол.pdf").arg(experiment_),
                          QStringLiteral(".pdf"));
    }
    void cleanup() { tear_down_page(); }

    // A screen reader finds a name for every control of every page.
    void every_control_has_a_name()
    {
        for (const char* kind : {"menu", "workspace", "editor", "calendar", "event", "spectrum editor", "reports"}) {
            QWidget* page = open(QString::fromLatin1(kind));
            QVERIFY2(page, kind);
            QTest::qWait(150);  // the workspace shows its first experiment after a delay
            QStringList unnamed;
            int controls = 0;
            // The walk starts at the root window, not at the page, so the controls around the page
            // are checked too.
            walk(QAccessible::queryAccessibleInterface(root_.get()), [&](QAccessibleInterface* iface) {
                if (!is_interactive(iface->role()))
                    return;
                ++controls;
                // A name made only of spaces counts as missing.
                if (iface->text(QAccessible::Name).trimmed().isEmpty())
                    unnamed << describe(iface);
            });
            // At least four controls have to be found, so that an empty or hidden page cannot pass
            // the name check with nothing to check.
            QVERIFY2(controls > 3, kind);
            QVERIFY2(unnamed.isEmpty(),
                     qPrintable(QString::fromLatin1(kind) + ": " + unnamed.join(QStringLiteral("; "))));
        }
    }

    // The windows of their own, double integration and comparison, name every control too.
    void windows_of_their_own_name_every_control()
    {
        QVERIFY(open(QStringLiteral("workspace")));
        Database db;
        // A second experiment with its own spectrum, so the comparison window has two experiments
        // to show.
        const std::int64_t second = db.create_experiment(QStringLiteral("Второй опыт"));
        db.add_spectrometer_data(second, {{3400, 2}, {3450, 1}, {3500, 3}}, QStringLiteral("Field"),
                                 QStringLiteral("Intensity"));
        // The integration window gets a Database of its own; both windows are children of root_.
        auto* integration = new IntegrationWindow(std::make_shared<Database>(), experiment_, root_.get());
        integration->show();
        ComparisonWindow* comparison = open_comparison_window(root_.get(), db, {experiment_, second});
        QVERIFY(comparison);
        // Pending events are handled, so both windows are built and shown before they are walked.
        QCoreApplication::processEvents();
        for (QWidget* window : {static_cast<QWidget*>(integration), static_cast<QWidget*>(comparison)}) {
            QStringList unnamed;
            int controls = 0;
            walk(QAccessible::queryAccessibleInterface(window), [&](QAccessibleInterface* iface) {
                if (!is_interactive(iface->role()))
                    return;
                ++controls;
                if (iface->text(QAccessible::Name).trimmed().isEmpty())
                    unnamed << describe(iface);
            });
            QVERIFY2(controls > 1, qPrintable(window->windowTitle()));
            QVERIFY2(unnamed.isEmpty(), qPrintable(window->windowTitle() + ": " + unnamed.join(QStringLiteral("; "))));
        }
        // The windows are deleted here, before cleanup tears down the page.
        delete comparison;
        delete integration;
    }

    // Controls that a page gains after it was built are named when they are first shown.
    void controls_added_later_are_named()
    {
        QWidget* page = open(QStringLiteral("workspace"));
        // The row is added after the page was built and shown, so the names checked below come
        // from the row's first showing.
        root_->show();
        auto* row = new QWidget(page);
        auto* layout = new QHBoxLayout(row);
        layout->addWidget(new QLabel(QStringLiteral("Сравнить с:"), row));
        auto* choice = new QComboBox(row);
        choice->addItems({QStringLiteral("первым"), QStringLiteral("вторым")});
        layout->addWidget(choice);
        auto* icon_only = new QPushButton(row);
        icon_only->setToolTip(QStringLiteral("Обновить"));
        layout->addWidget(icon_only);
        auto* wordy = new QPushButton(QStringLiteral("&Сравнить спектры"), row);
        layout->addWidget(wordy);
        row->show();
        QCoreApplication::processEvents();
        // The combo box takes the text of the label before it, without the colon. The icon-only
        // button takes its tool tip, and the button with text takes that text without the mnemonic
        // ampersand.
        QCOMPARE(choice->accessibleName(), QStringLiteral("Сравнить с"));
        QCOMPARE(icon_only->accessibleName(), QStringLiteral("Обновить"));
        QCOMPARE(wordy->accessibleName(), QStringLiteral("Сравнить спектры"));
        // A name the page gave itself stays.
        auto* own = new QLineEdit(row);
        own->setAccessibleName(QStringLiteral("Свое имя"));
        layout->insertWidget(0, new QLabel(QStringLiteral("Другое:"), row));
        layout->insertWidget(1, own);
        own->show();
        QCoreApplication::processEvents();
        QCOMPARE(own->accessibleName(), QStringLiteral("Свое имя"));
    }

    // A field is named after its label, without the colon.
    void fields_are_named_after_their_labels()
    {
        struct Case {
            const char* page;
            const char* field;
            const char* name;
        };
        // Each case is a page kind, a field's object name, and the accessible name expected for
        // that field.
        const Case cases[] = {
            {"editor", "title_entry", "Заголовок"},
            {"editor", "date_entry", "Дата эксперимента (ГГГГ-ММ-ДД, необязательно)"},
            {"editor", "description_text", "Описание"},
            {"editor", "parameters_text", "Параметры"},
            {"editor", "notes_text", "Примечания"},
            {"editor", "attachments_listbox", "Вложения"},
            {"event", "title_entry", "Заголовок"},
            {"event", "date_entry", "Дата (ГГГГ-ММ-ДД)"},
            {"event", "description_text", "Описание"},
            {"event", "reminder_entry", "Напоминание (минут до события)"},
            {"workspace", "search", "Поиск"},
            {"spectrum editor", "axis_list", "Изменить оси"},
            {"spectrum editor", "scale_list", "Масштаб Y"},
        };
        for (const Case& c : cases) {
            QWidget* page = open(QString::fromLatin1(c.page));
            auto* field = page->findChild<QWidget*>(QString::fromLatin1(c.field));
            QVERIFY2(field, c.field);
            QCOMPARE(field->accessibleName(), QString::fromUtf8(c.name));
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(field);
            // A choice list's name is its current entry on Linux; its label comes as a relation.
            if (iface->role() != QAccessible::ComboBox) {
                QCOMPARE(iface->text(QAccessible::Name), QString::fromUtf8(c.name));
            } else {
                QStringList labels;
                for (const auto& [label, relation] : iface->relations(QAccessible::Label))
                    labels << label->text(QAccessible::Name);
                // The label relation carries the label's own text, colon included.
                QVERIFY2(labels.contains(QString::fromUtf8(c.name) + u':'), qPrintable(labels.join(u'|')));
            }
        }
    }

    // The parameters table and the day grid are tables with headings; their cells are read
    // one by one and a day is pressed through its cell.
    void grids_are_tables()
    {
        WorkspacePage* workspace = root_->navigator().show_workspace();
        // The workspace shows its experiment after a delay, so the test waits for it before
        // reading the table.
        QTRY_VERIFY(workspace->current_exp_id().has_value());
        auto* parameters = workspace->findChild<ParametersTable*>(QStringLiteral("parameters"));
        QVERIFY(parameters);
        QAccessibleInterface* table_iface = QAccessible::queryAccessibleInterface(parameters);
        QCOMPARE(table_iface->role(), QAccessible::Table);
        QCOMPARE(table_iface->text(QAccessible::Name), QStringLiteral("Параметры"));
        QAccessibleTableInterface* table = table_iface->tableInterface();
        QVERIFY(table);
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(table->columnCount(), 2);
        QCOMPARE(table->columnDescription(0), QStringLiteral("Параметр"));
        QCOMPARE(table->columnDescription(1), QStringLiteral("Значение"));
        // The section header row reads "пусто" in its value column; the other rows split key and
        // value.
        const QStringList expected[] = {{"[Раздел]", "пусто"}, {"ключ", "значение"}, {"частота", "9.4 ГГц"}};
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 2; ++column) {
                QAccessibleInterface* cell = table->cellAt(row, column);
                QVERIFY(cell && cell->tableCellInterface());
                QCOMPARE(cell->text(QAccessible::Name), expected[row][column]);
                QCOMPARE(cell->tableCellInterface()->rowIndex(), row);
                // Children are numbered row by row, two per row; for example, row 2, column 1 is
                // child 5.
                QCOMPARE(table_iface->indexOfChild(cell), row * 2 + column);
                // The cell's global rectangle, mapped back to the widget, must lie inside the
                // table, so a screen reader can point at the right place.
                QVERIFY(parameters->rect().contains(parameters->mapFromGlobal(cell->rect().center())));
            }
        }
        // Past the last of the three rows there is no cell.
        QVERIFY(!table->cellAt(3, 0));

        auto* calendar = qobject_cast<CalendarView*>(open(QStringLiteral("calendar")));
        QAccessibleInterface* grid_iface = QAccessible::queryAccessibleInterface(
            calendar->findChild<QWidget*>(QStringLiteral("day_grid")));
        QAccessibleTableInterface* grid = grid_iface->tableInterface();
        QVERIFY(grid);
        QCOMPARE(grid_iface->text(QAccessible::Name), QStringLiteral("Дни месяца"));
        QCOMPARE(grid->rowCount(), CalendarView::ROWS);
        QCOMPARE(grid->columnCount(), CalendarView::COLUMNS);
        QCOMPARE(grid->columnDescription(0), QStringLiteral("Пн"));
        QCOMPARE(grid->columnDescription(6), QStringLiteral("Вс"));
        // The cell of the 10th names the day and selects it when pressed.
        QAccessibleInterface* tenth = nullptr;
        // A cell's Value starts with its day number, so the first word is compared with "10" and
        // the first match is kept.
        for (int r = 0; r < grid->rowCount() && !tenth; ++r)
            for (int c = 0; c < grid->columnCount() && !tenth; ++c)
                if (grid->cellAt(r, c)->text(QAccessible::Value).split(u' ').value(0) == u"10")
                    tenth = grid->cellAt(r, c);
        QVERIFY(tenth);
        QVERIFY(tenth->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        press(tenth);
        // Pressing the cell must select the 10th of the month the calendar is showing.
        QCOMPARE(calendar->selected_date(),
                 std::optional<QDate>(QDate(calendar->current_date().year(), calendar->current_date().month(), 10)));
    }

    // A plot tells its title, axes and number of points, and follows what it draws.
    void plots_describe_what_they_show()
    {
        WorkspacePage* workspace = root_->navigator().show_workspace();
        QTRY_VERIFY(workspace->current_exp_id().has_value());
        auto* plot = workspace->findChild<QCustomPlot*>(QStringLiteral("SpectrumCanvas"));
        QVERIFY(plot);
        // The description is updated after the plot draws, so QTRY waits until it reports three
        // points.
        QTRY_VERIFY(plot->accessibleDescription().contains(QStringLiteral("точек: 3")));
        QVERIFY2(plot->accessibleDescription().startsWith(QStringLiteral("Ось X: ") + plot->xAxis->label()),
                 qPrintable(plot->accessibleDescription()));
        QVERIFY(plot->accessibleDescription().contains(QStringLiteral("ось Y: ") + plot->yAxis->label()));
        QVERIFY(plot->accessibleName().startsWith(QStringLiteral("График")));
        QCOMPARE(QAccessible::queryAccessibleInterface(plot)->text(QAccessible::Description),
                 plot->accessibleDescription());
        // A second spectrum: the description follows the new drawing.
        Database().add_spectrometer_data(*workspace->current_exp_id(), {{1, 1}, {2, 2}});
        workspace->show_experiment_details(0);
        QTRY_VERIFY2(plot->accessibleDescription().endsWith(QStringLiteral("спектров: 2; точек: 5")),
                     qPrintable(plot->accessibleDescription()));
        // A new empty plot gives the no-data text.
        QCOMPARE(plot_description(new QCustomPlot(workspace)), QStringLiteral("Нет данных спектра"));
    }

    // The whole road of a new experiment through the accessibility interface alone.
    void a_new_experiment_through_the_accessibility_interface()
    {
        // The whole scenario uses only find, press and type_into; the "page" property of the
        // central widget tells which page is shown.
        root_->navigator().show_main_menu();
        flush_deletes();
        press(find(root_.get(), QAccessible::PushButton, QStringLiteral("Эксперименты")));
        QCOMPARE(root_->centralWidget()->property("page").toString(), QStringLiteral("workspace"));
        press(find(root_.get(), QAccessible::PushButton, QStringLiteral("Новый эксперимент")));
        QCOMPARE(root_->centralWidget()->property("page").toString(), QStringLiteral("experiment_editor"));

        type_into(find(root_.get(), QAccessible::EditableText, QStringLiteral("Заголовок")),
                  QStringLiteral("Опыт без мыши"));
        type_into(find(root_.get(), QAccessible::EditableText,
                       QStringLiteral("Дата эксперимента (ГГГГ-ММ-ДД, необязательно)")),
                  QStringLiteral("2024-05-12"));
        type_into(find(root_.get(), QAccessible::EditableText, QStringLiteral("Описание")),
                  QStringLiteral("Записано через доступность"));
        type_into(find(root_.get(), QAccessible::EditableText, QStringLiteral("Параметры")),
                  QStringLiteral("[Условия]\nтемпература = 77 К"));
        press(find(root_.get(), QAccessible::PushButton, QStringLiteral("Сохранить")));
        // A message box would mean the save failed; the last dialog's text is shown in the failure
        // message.
        QVERIFY2(dialogs_->calls.empty(),
                 qPrintable(dialogs_->calls.empty() ? QString() : dialogs_->calls.back().text));
        QCOMPARE(root_->centralWidget()->property("page").toString(), QStringLiteral("workspace"));

        // The list: newest first, read through its table interface.
        QAccessibleInterface* list = find(root_.get(), QAccessible::Tree, QStringLiteral("Список экспериментов"));
        QVERIFY(list && list->tableInterface());
        // Two rows: the experiment created by init and the new one.
        QCOMPARE(list->tableInterface()->rowCount(), 2);
        // The title is isolated from the date.
        QVERIFY(list->tableInterface()
                    ->cellAt(0, 1)
                    ->text(QAccessible::Name)
                    .startsWith(QStringLiteral("\u2068Опыт без мыши\u2069 (")));
        // The details of the saved experiment.
        auto* workspace = qobject_cast<WorkspacePage*>(root_->centralWidget());
        QTRY_VERIFY(workspace->current_exp_id().has_value());
        QAccessibleInterface* description = find(root_.get(), QAccessible::EditableText, QStringLiteral("Описание"));
        QVERIFY(description);
        // On the workspace the description is shown read-only, yet its text can still be read in
        // full.
        QVERIFY(description->state().readOnly);
        QCOMPARE(all_text(description), QStringLiteral("Записано через доступность"));
        QAccessibleInterface* parameters = find(root_.get(), QAccessible::Table, QStringLiteral("Параметры"));
        QVERIFY(parameters);
        // Row 0 is the "[Условия]" header, so the value of the temperature line is in row 1,
        // column 1.
        QCOMPARE(parameters->tableInterface()->cellAt(1, 1)->text(QAccessible::Name), QStringLiteral("77 К"));
        QVERIFY(find(root_.get(), QAccessible::StaticText, QStringLiteral("Опыт без мыши")));
    }

    // An event of the calendar, made and found again through the accessibility interface alone.
    void a_new_event_through_the_accessibility_interface()
    {
        // The same route for the calendar: add an event, fill in title and description, save, and
        // find the event in the list.
        root_->navigator().show_main_menu();
        flush_deletes();
        press(find(root_.get(), QAccessible::PushButton, QStringLiteral("Календарь")));
        press(find(root_.get(), QAccessible::PushButton, QStringLiteral("Добавить событие")));
        QCOMPARE(root_->centralWidget()->property("page").toString(), QStringLiteral("event"));
        type_into(find(root_.get(), QAccessible::EditableText, QStringLiteral("Заголовок")),
                  QStringLiteral("Заливка азота"));
        type_into(find(root_.get(), QAccessible::EditableText, QStringLiteral("Описание")),
                  QStringLiteral("Сосуд Дьюара"));
        press(find(root_.get(), QAccessible::PushButton, QStringLiteral("Сохранить")));
        QCOMPARE(root_->centralWidget()->property("page").toString(), QStringLiteral("calendar"));
        QAccessibleInterface* events = find(root_.get(), QAccessible::Tree, QStringLiteral("События"));
        QVERIFY(events && events->tableInterface());
        QCOMPARE(events->tableInterface()->rowCount(), 1);
        // Column 2 of the events list holds the title; the list has exactly one event.
        QCOMPARE(events->tableInterface()->cellAt(0, 2)->text(QAccessible::Name), QStringLiteral("Заливка азота"));
    }
};

QTEST_MAIN(AccessibilityTest)
#include "test_accessibility.moc"
