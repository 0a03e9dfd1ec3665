/*
 * Exercises the main menu as the navigator builds it in the fixture's root window. The tests cover
 * its title, maximised state, buttons, style, icons and clock, and the database it opens in the
 * current directory. They also cover its round trips to the workspace, calendar and report pages.
 * Console lines the menu writes are collected with ConsoleCapture, and message boxes are recorded
 * by the fixture's scripted dialogs, so the tests assert on both without a user.
 * set_resource_base_dir points resource lookups at temporary directories to produce missing or
 * broken files.
 */
#include "database.h"
#include "main_menu.h"
#include "page_fixture.h"
#include "page_helpers.h"
#include "navigator.h"
#include "resources.h"
#include "root_window.h"
#include "window_frame.h"
#include "scripted_dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace veltrano;
using namespace veltrano::gui;

using veltrano::testing::button_with_text;
using veltrano::testing::flush_deletes;

namespace {

QList<QPushButton*> menu_buttons(QWidget* page)
{
    // The four menu buttons share the object name "MenuButton". findChildren returns them in child
    // order, and that order is compared with the expected labels.
    return page->findChildren<QPushButton*>(QStringLiteral("MenuButton"));
}

}  // namespace

class MainMenuTest : public QObject, testing::PageFixture {
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(set_up_page()); }
    void cleanup() { tear_down_page(); }

    void builds_title_buttons_and_database()
    {
        auto* menu = root_->navigator().show_main_menu();
        QCOMPARE(root_->windowTitle(), QStringLiteral("Главное меню - Veltrano"));
        // The menu maximises the root window itself; the later round trips reset it with
        // showNormal to show the menu does this each time it is built.
        QVERIFY(root_->windowState() & Qt::WindowMaximized);
        QCOMPARE(root_->centralWidget(), menu);
        const auto buttons = menu_buttons(menu);
        QCOMPARE(buttons.size(), 4);
        const QStringList expected = {QStringLiteral("Эксперименты"), QStringLiteral("Отчеты"),
                                      QStringLiteral("Календарь"), QStringLiteral("Выход")};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(buttons[i]->text(), expected[i]);
            QCOMPARE(buttons[i]->font().family(), QStringLiteral("Arial"));
            QCOMPARE(buttons[i]->font().pointSize(), 20);
        }
        // Top to bottom in the given order.
        QCoreApplication::processEvents();
        // Events are processed first so the layout has placed the buttons; each button must then
        // lie strictly lower than the one before it.
        for (int i = 1; i < 4; ++i)
            QVERIFY(buttons[i]->mapTo(menu, QPoint(0, 0)).y() > buttons[i - 1]->mapTo(menu, QPoint(0, 0)).y());
        const QString style = menu->styleSheet();
        // The colours are only looked for as substrings of the menu's style sheet, not matched to
        // particular selectors.
        for (const char* colour : {"#E3F2FD", "#BBDEFB", "#999999", "#2196F3"})
            QVERIFY2(style.contains(QLatin1String(colour)), colour);
        // The menu creates experiments.db relative to the current directory and keeps its
        // connection open.
        QVERIFY(QFile::exists(QStringLiteral("experiments.db")));
        QVERIFY(menu->database()->is_open());
    }

    void icons_are_loaded_at_48_pixels()
    {
        if (!QFile::exists(icon_path(QStringLiteral("experiment"))))
            QSKIP("icons were not rendered into the build tree");
        // Capturing starts before the menu is built, because the icons are loaded then. An empty
        // capture means every icon was found and decoded.
        testing::ConsoleCapture console;
        auto* menu = root_->navigator().show_main_menu();
        QVERIFY(console.out.isEmpty());
        // The six keys are the four menu icons plus save and back.
        for (const char* key : {"experiment", "report", "calendar", "exit", "save", "back"}) {
            const QPixmap& image = menu->icons().at(QString::fromLatin1(key));
            QVERIFY2(!image.isNull(), key);
            QCOMPARE(image.size(), QSize(48, 48));
        }
        for (QPushButton* b : menu_buttons(menu))
            QVERIFY(!b->icon().isNull());
    }

    void missing_icons_leave_texts_and_console_lines()
    {
        QTemporaryDir empty;
        // With an empty base directory, each of the six icons is reported once, which gives the
        // count of six below.
        set_resource_base_dir(empty.path());
        testing::ConsoleCapture console;
        auto* menu = root_->navigator().show_main_menu();
        QCOMPARE(console.out.size(), 6);
        for (const QString& line : console.out)
            QVERIFY(line.startsWith(QStringLiteral("Иконка не найдена: ") + empty.path() + QStringLiteral("/icons/")));
        // back.png is checked by its full path, which shows that each message carries the file's
        // path under icons/.
        QVERIFY(console.out.contains(QStringLiteral("Иконка не найдена: %1/icons/back.png").arg(empty.path())));
        for (QPushButton* b : menu_buttons(menu))
            QVERIFY(b->icon().isNull());
        // No background image: plain white and nothing written about it.
        QVERIFY(!menu->findChild<QLabel*>(QStringLiteral("background")));
    }

    void broken_icon_and_background_are_reported()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("icons"));
        QDir(dir.path()).mkpath(QStringLiteral("assets"));
        // Both files hold text rather than image data, so they exist but cannot be decoded; the
        // other five icons are still absent.
        for (const char* name : {"icons/experiment.png", "assets/main_window.png"}) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not an image");
        }
        set_resource_base_dir(dir.path());
        testing::ConsoleCapture console;
        root_->navigator().show_main_menu();
        // Expected: one decode error for experiment.png, five "not found" lines for the rest, and
        // one background failure, so each file produces exactly one line.
        QVERIFY(console.out.filter(QStringLiteral("Ошибка загрузки иконки experiment.png: ")).size() == 1);
        QCOMPARE(console.out.filter(QStringLiteral("Иконка не найдена")).size(), 5);
        QCOMPARE(console.out.filter(QStringLiteral("Не удалось загрузить фон главного меню: ")).size(), 1);
    }

    void clock_ticks_and_stops_after_leaving()
    {
        auto* menu = root_->navigator().show_main_menu();
        QLabel* clock = menu->findChild<QLabel*>(QStringLiteral("clock"));
        // Day, month and four-digit year joined by dots, two spaces, then hours, minutes and
        // seconds, each zero-padded.
        const QRegularExpression pattern(QStringLiteral("^\\d{2}\\.\\d{2}\\.\\d{4}  \\d{2}:\\d{2}:\\d{2}$"));
        QVERIFY(pattern.match(clock->text()).hasMatch());
        const QString first = clock->text();
        // The text must change within 2.5 seconds, showing that the clock updates by itself.
        QTRY_VERIFY_WITH_TIMEOUT(clock->text() != first, 2500);
        // The QPointer becomes null when the label is destroyed, which shows the clock goes with
        // the menu once the page switch's deferred deletes have run.
        QPointer<QLabel> guard(clock);
        menu->open_experiments();
        flush_deletes();
        QVERIFY(guard.isNull());
        QTest::qWait(1300);  // a pending tick must not run against the destroyed label
        QCOMPARE(root_->centralWidget()->property("page").toString(), QStringLiteral("workspace"));
    }

    void workspace_round_trip_rebuilds_the_menu()
    {
        auto* menu = root_->navigator().show_main_menu();
        // This copy of the shared pointer keeps the Database object alive after the menu is gone,
        // so its state can still be checked.
        std::shared_ptr<Database> db = menu->database();
        root_->showNormal();
        menu->open_experiments();
        // The connection is closed before the deferred deletes run, so leaving for the workspace
        // releases the file at once, not when the menu object dies.
        QVERIFY(!db->is_open());
        flush_deletes();
        QCOMPARE(root_->windowTitle(), QStringLiteral("Veltrano"));
        QPushButton* back = button_with_text(root_->centralWidget(), QStringLiteral("Выход в меню"));
        QVERIFY(back);
        // Un-maximising before Back lets the final check show that the rebuilt menu maximises the
        // window again.
        root_->showNormal();
        back->click();
        flush_deletes();
        auto* again = qobject_cast<MainMenu*>(root_->centralWidget());
        QVERIFY(again);
        // A new MainMenu object is built; the old one is not reused.
        QVERIFY(again != menu);
        QCOMPARE(root_->windowTitle(), QStringLiteral("Главное меню - Veltrano"));
        QVERIFY(root_->windowState() & Qt::WindowMaximized);
    }

    void calendar_round_trip()
    {
        auto* menu = root_->navigator().show_main_menu();
        menu->open_calendar();
        flush_deletes();
        QCOMPARE(root_->centralWidget()->property("page").toString(), QStringLiteral("calendar"));
        QCOMPARE(root_->windowTitle(), QStringLiteral("Календарь и напоминания"));
        button_with_text(root_->centralWidget(), QStringLiteral("Назад"))->click();
        flush_deletes();
        QVERIFY(qobject_cast<MainMenu*>(root_->centralWidget()));
    }

    void reports_without_experiments_keep_the_menu()
    {
        auto* menu = root_->navigator().show_main_menu();
        menu->open_reports();
        flush_deletes();
        QCOMPARE(root_->centralWidget(), menu);
        const auto infos = dialogs_->of_kind(QStringLiteral("info"));
        QCOMPARE(infos.size(), std::size_t(1));
        QCOMPARE(infos[0].title, QStringLiteral("Информация"));
        QCOMPARE(infos[0].text, QStringLiteral("Нет доступных экспериментов для создания отчета."));
    }

    void reports_page_uses_the_menu_database_and_returns()
    {
        auto* menu = root_->navigator().show_main_menu();
        // One experiment is enough for the report page to open instead of the info box seen in the
        // previous test.
        menu->database()->create_experiment(QStringLiteral("Опыт"));
        std::shared_ptr<Database> db = menu->database();
        menu->open_reports();
        flush_deletes();
        QCOMPARE(root_->centralWidget()->property("page").toString(), QStringLiteral("reports"));
        // The report page keeps working on the menu's connection, so that connection stays open
        // across the switch.
        QVERIFY(db->is_open());
        // The page leaves title and icon as the menu set them.
        QCOMPARE(root_->windowTitle(), QStringLiteral("Главное меню - Veltrano"));
        button_with_text(root_->centralWidget(), QStringLiteral("Назад"))->click();
        flush_deletes();
        QVERIFY(qobject_cast<MainMenu*>(root_->centralWidget()));
    }

    void close_button_ends_the_program_from_any_page()
    {
        // The QPointer lets the close handler tell whether the first menu still exists.
        QPointer<MainMenu> first = root_->navigator().show_main_menu();
        std::shared_ptr<Database> db = first->database();
        bool ended = false;
        // The handler runs when the root window closes. While the menu lives it ends the program
        // through the menu; otherwise it goes through exit_program on the root window.
        root_->set_close_handler([&] {
            ended = true;
            if (first)
                first->exit_application();
            else
                exit_program(root_.get());
        });
        root_->show();
        // Leaving for the workspace destroys the menu, so the close below must take the
        // exit_program path.
        first->open_experiments();
        flush_deletes();
        QVERIFY(first.isNull());
        root_->close();
        QVERIFY(ended);
        QVERIFY(!root_->isVisible());

        // On the menu itself the close button closes the menu's database.
        ended = false;
        // A second root window covers the case where the menu is still shown when the window is
        // closed.
        auto root2 = std::make_unique<RootWindow>();
        QPointer<MainMenu> menu2 = root2->navigator().show_main_menu();
        std::shared_ptr<Database> db2 = menu2->database();
        root2->set_close_handler([&] { menu2->exit_application(); });
        root2->close();
        QVERIFY(!db2->is_open());
        QVERIFY(!root2->isVisible());
        // The second call finds the database already closed; the test only requires that it
        // completes.
        menu2->exit_application();  // closing twice is harmless
    }

    void damaged_database_stops_the_menu()
    {
        // 4096 bytes of 'x' replace the file, which SQLite rejects as not a database when the menu
        // opens it.
        QFile f(QStringLiteral("experiments.db"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
        f.close();
        // DatabaseError is expected to propagate out of show_main_menu instead of a page being
        // shown.
        bool thrown = false;
        try {
            root_->navigator().show_main_menu();
        } catch (const DatabaseError& e) {
            thrown = true;
            QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("not a database")));
        }
        QVERIFY(thrown);
    }

    // Last: the translations stay installed in this process.
    void qt_own_texts_are_russian()
    {
        // Before any translator is installed the Qt string comes back untranslated. Qt Test runs
        // the slots in declaration order, which is why this test is placed last.
        const QString cancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
        QCOMPARE(cancel, QStringLiteral("Cancel"));
        if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ru.qm")))
            QSKIP("Qt's Russian translations are not installed");
        // install_qt_translations must report success once the Russian Qt catalogue exists;
        // afterwards Qt's own texts come back in Russian, as checked below.
        QVERIFY(install_qt_translations());
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Перейти к:"));
    }

private:
};

QTEST_MAIN(MainMenuTest)
#include "test_main_menu.moc"
