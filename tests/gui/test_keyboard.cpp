/*
 * Drives the program's pages with real key events inside the PageFixture root window and checks
 * where focus goes and which page is shown afterwards. Each test walks a table of cases, and each
 * case opens a fresh page through open. open also makes the window active, so that keystrokes and
 * focus queries reach the page. shown_page turns the resulting central widget into a short name
 * once pending deletions have run, so a page replaced during a key press is already gone. init
 * stores one experiment, and open passes its id on to the pages that need one.
 */
#include "calendar_view.h"
#include "database.h"
#include "event_page.h"
#include "experiment_editor.h"
#include "keyboard.h"
#include "main_menu.h"
#include "navigator.h"
#include "page_fixture.h"
#include "page_helpers.h"
#include "report_page.h"
#include "spectrum_editor.h"
#include "workspace_page.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

#include <functional>

using namespace veltrano;
using namespace veltrano::gui;

using veltrano::testing::button_with_text;
using veltrano::testing::flush_deletes;

namespace {

// What a control is called in a test: its object name, or its text when it has one.
QString identity(const QWidget* widget)
{
    // Any abstract button counts, so radio buttons such as the report format choice are named by
    // their label. Fields, lists and buttons without text fall back to their object name.
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && !button->text().isEmpty())
        return button->text();
    return widget->objectName();
}

}  // namespace

// Keeps the id of the experiment made in init. Each slot runs between init and cleanup, so every
// test starts from a fresh fixture with one stored experiment.
class KeyboardTest : public QObject, testing::PageFixture {
    Q_OBJECT

    std::int64_t experiment_ = 0;

    // The page of this kind, shown in an active window.
    QWidget* open(const QString& kind)
    {
        // show_page comes from the fixture, and the experiment id lets editor pages open on a real
        // record. The window is activated and waited for because hasFocus and
        // QApplication::focusWidget only report focus for an active window. The wait's result is
        // discarded, so a window that never activates shows up later as a failed focus check.
        QWidget* page = show_page(kind, experiment_);
        root_->show();
        root_->activateWindow();
        [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(root_.get());
        return page;
    }

    // Returns "menu" for the main menu, otherwise the page's "page" property, and an empty string
    // when no central widget is set. The property need not match the kind given to open: opening
    // "editor" yields "experiment_editor".
    QString shown_page() const
    {
        // Pages switched by a key press are deleted later. Flushing first makes centralWidget
        // report the page now in place rather than one still pending deletion.
        flush_deletes();
        const QWidget* page = root_->centralWidget();
        if (!page)
            return QString();
        return page->objectName() == u"MainMenu" ? QStringLiteral("menu") : page->property("page").toString();
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(set_up_page());
        // A separate Database connection stores the experiment before any page opens, so every
        // page in the tests can see it; its id is kept for open.
        experiment_ = Database().create_experiment(QStringLiteral("Опыт"), QStringLiteral("Описание"),
                                                   QStringLiteral("[Раздел]\nключ = значение"),
                                                   QStringLiteral("Заметка"));
    }
    void cleanup() { tear_down_page(); }

    // Tab leaves every multi-line field and types nothing into it; Ctrl+Tab types a tab.
    void tab_leaves_multi_line_fields()
    {
        struct Case {
            const char* page;
            const char* field;
        };
        const Case cases[] = {
            {"new editor", "description_text"},
            {"new editor", "parameters_text"},
            {"new editor", "notes_text"},
            {"event", "description_text"},
        };
        // Each case reopens its page, so text typed in one case never carries into the next.
        for (const Case& c : cases) {
            const QString label = QStringLiteral("%1 / %2").arg(QLatin1StringView(c.page), QLatin1StringView(c.field));
            QWidget* page = open(QString::fromLatin1(c.page));
            auto* field = page->findChild<QPlainTextEdit*>(QString::fromLatin1(c.field));
            QVERIFY2(field, qPrintable(label));
            // Typing "ab" first shows that Tab neither replaces nor appends to text already in the
            // field.
            field->setFocus();
            QVERIFY2(field->hasFocus(), qPrintable(label));
            QTest::keyClicks(field, QStringLiteral("ab"));
            QTest::keyClick(field, Qt::Key_Tab);
            QVERIFY2(!field->hasFocus(), qPrintable(label));
            QCOMPARE(field->toPlainText(), QStringLiteral("ab"));
            // Shift+Tab is sent straight to the field, which no longer has focus, so focus is set
            // explicitly before Ctrl+Tab. That combination must keep the focus in the field and
            // add a literal tab after "ab".
            QTest::keyClick(field, Qt::Key_Backtab, Qt::ShiftModifier);
            field->setFocus();
            QTest::keyClick(field, Qt::Key_Tab, Qt::ControlModifier);
            QVERIFY2(field->hasFocus(), qPrintable(label));
            QCOMPARE(field->toPlainText(), QStringLiteral("ab\t"));
        }
    }

    // Enter on a focused push button presses it, on every page as in its boxes.
    void enter_presses_the_focused_button()
    {
        struct Case {
            const char* page;
            const char* button;
            const char* next_page;
        };
        const Case cases[] = {
            {"menu", "Календарь", "calendar"},      {"menu", "Эксперименты", "workspace"},
            {"workspace", "Календарь", "calendar"}, {"workspace", "Выход в меню", "menu"},
            {"editor", "Назад", "workspace"},       {"event", "Назад", "calendar"},
            {"calendar", "Назад", "menu"},
        };
        for (const Case& c : cases) {
            // On failure the message names the page actually reached, for example "menu /
            // Календарь → workspace" if Return pressed the wrong button.
            const QString label = QStringLiteral("%1 / %2").arg(QLatin1StringView(c.page), QString::fromUtf8(c.button));
            QWidget* page = open(QString::fromLatin1(c.page));
            QPushButton* button = button_with_text(page, QString::fromUtf8(c.button));
            QVERIFY2(button, qPrintable(label));
            button->setFocus();
            QTest::keyClick(button, Qt::Key_Return);
            QVERIFY2(shown_page() == QLatin1StringView(c.next_page), qPrintable(label + " → " + shown_page()));
        }
        // The keypad's Enter too; Enter in a one-line field presses nothing.
        QWidget* editor = open(QStringLiteral("editor"));
        auto* title = editor->findChild<QLineEdit*>(QStringLiteral("title_entry"));
        title->setFocus();
        // Return in the one-line title field must neither press a button nor leave the editor; the
        // page name for the "editor" kind is "experiment_editor".
        QTest::keyClick(title, Qt::Key_Return);
        QCOMPARE(shown_page(), QStringLiteral("experiment_editor"));
        QPushButton* back = button_with_text(editor, QStringLiteral("Назад"));
        back->setFocus();
        // The keypad key arrives as Key_Enter with KeypadModifier, a different key from Return, so
        // it is checked on its own.
        QTest::keyClick(back, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(shown_page(), QStringLiteral("workspace"));
    }

    // Escape acts as "Назад" where a page has one, whichever control has the focus.
    void escape_goes_back()
    {
        struct Case {
            const char* page;
            const char* next_page;
        };
        const Case cases[] = {
            {"editor", "workspace"}, {"new editor", "workspace"},      {"event", "calendar"},      {"calendar", "menu"},
            {"reports", "menu"},     {"spectrum editor", "workspace"}, {"workspace", "workspace"}, {"menu", "menu"},
        };
        for (const Case& c : cases) {
            QWidget* page = open(QString::fromLatin1(c.page));
            // Escape goes to whichever control the page focused on opening, not to the page
            // itself, so the page must handle it from its children.
            QWidget* focused = QApplication::focusWidget();
            QVERIFY2(focused && page->isAncestorOf(focused), c.page);
            QTest::keyClick(focused, Qt::Key_Escape);
            QVERIFY2(shown_page() == QLatin1StringView(c.next_page),
                     qPrintable(QString::fromLatin1(c.page) + " → " + shown_page()));
            // For the workspace and the menu, where Escape changes nothing, the very same widget
            // must stay central; a rebuilt page of the same kind would fail this pointer
            // comparison.
            if (QLatin1StringView(c.page) == QLatin1StringView(c.next_page))
                QCOMPARE(root_->centralWidget(), page);
        }
    }

    // A page opens with its first field focused, or its first control where it has no field,
    // and Tab then walks the controls in the order they stand on the page.
    void focus_starts_at_the_first_field_and_follows_the_page()
    {
        struct Case {
            const char* page;
            QStringList order;
        };
        const Case cases[] = {
            {"menu", {"Эксперименты", "Отчеты", "Календарь", "Выход"}},
            {"editor",
             {"title_entry", "date_entry", "description_text", "Импорт INF файла", "Импорт данных спектрометра",
              "Удалить данные INF", "Удалить данные спектрометра", "parameters_text", "notes_text",
              "attachments_listbox", "Добавить вложение", "Удалить вложение", "Сохранить", "Назад"}},
            {"event",
             {"title_entry", "date_entry", "hour_cb", "minute_cb", "description_text", "reminder_entry", "Сохранить",
              "Назад"}},
            {"reports", {"experiments", "PDF", "Создать отчет", "Назад"}},
            {"calendar", {"Предыдущий", "Следующий", "Назад"}},
            {"spectrum editor", {"axis_list", "color_list", "unit_list", "scale_list", "Сохранить спектр", "Назад"}},
        };
        for (const Case& c : cases) {
            QWidget* page = open(QString::fromLatin1(c.page));
            QStringList walked;
            QWidget* focused = QApplication::focusWidget();
            QVERIFY2(focused && page->isAncestorOf(focused), c.page);
            // The walk stops after as many Tabs as there are expected names, or early if focus
            // leaves every widget; a shorter walk then fails the comparison.
            for (int i = 0; i < c.order.size() && focused; ++i) {
                walked << identity(focused);
                QTest::keyClick(focused, Qt::Key_Tab);
                focused = QApplication::focusWidget();
            }
            QCOMPARE(walked, c.order);
        }
        // The workspace: toolbar, search, list, then the columns to the right.
        QWidget* workspace = open(QStringLiteral("workspace"));
        // The workspace opens with its search field focused.
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("search"));
        QStringList walked;
        // The workspace's controls depend on the stored data, so there is no fixed list for it.
        // The walk stops when focus leaves the workspace or when a name repeats, which means Tab
        // has wrapped around, and 40 steps is the upper bound. Only relative positions are then
        // checked.
        for (int i = 0; i < 40; ++i) {
            QWidget* focused = QApplication::focusWidget();
            if (!workspace->isAncestorOf(focused) || walked.contains(identity(focused)))
                break;
            walked << identity(focused);
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        // The experiment list must directly follow the search field. "Выход в меню" being last
        // means it is the control just before focus wraps around.
        QVERIFY2(walked.indexOf(QStringLiteral("experiments_tree")) == 1, qPrintable(walked.join(u',')));
        QVERIFY2(walked.indexOf(QStringLiteral("Открыть спектр")) > 1, qPrintable(walked.join(u',')));
        QVERIFY2(walked.indexOf(QStringLiteral("Новый эксперимент")) > walked.indexOf(QStringLiteral("Открыть спектр")),
                 qPrintable(walked.join(u',')));
        QVERIFY2(walked.last() == QStringLiteral("Выход в меню"), qPrintable(walked.join(u',')));
    }
};

QTEST_MAIN(KeyboardTest)
#include "test_keyboard.moc"
