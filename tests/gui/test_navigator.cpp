#include "calendar_view.h"
#include "database.h"
#include "event_page.h"
#include "experiment_editor.h"
#include "main_menu.h"
#include "navigator.h"
#include "page_fixture.h"
#include "page_helpers.h"
#include "spectrum_editor.h"

#include <QtTest>

#include <functional>

using namespace veltrano;
using namespace veltrano::gui;

using veltrano::testing::flush_deletes;

class NavigatorTest : public QObject, testing::PageFixture {
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(set_up_page()); }
    void cleanup() { tear_down_page(); }

    // A page that works on a connection its opener made is left with that
    // connection closed, and the page that follows it is built anew.
    void pages_on_a_given_connection_close_it_when_left()
    {
        const std::int64_t experiment = Database().create_experiment(QStringLiteral("Опыт"));
        int calendar_returns = 0;
        struct Case {
            const char* name;
            std::function<QWidget*(Navigator&, std::shared_ptr<Database>)> open;
            std::function<void(QWidget*)> leave;
            const char* next_page;  // the "page" property of what follows, or null for the calendar's opener
        };
        const Case cases[] = {
            {"calendar", [&](Navigator& n, auto db) { return n.show_calendar([&] { ++calendar_returns; }, db); },
             [](QWidget* p) { Q_EMIT qobject_cast<CalendarView*>(p)->back_requested(); }, nullptr},
            {"event page",
             [](Navigator& n, auto db) {
                 return n.show_event_page(
                     std::nullopt, std::nullopt, [] {}, db);
             },
             [](QWidget* p) { Q_EMIT qobject_cast<EventPage*>(p)->back_requested(); }, "calendar"},
            {"experiment editor", [&](Navigator& n, auto db) { return n.show_experiment_editor(experiment, db); },
             [](QWidget* p) { Q_EMIT qobject_cast<ExperimentEditor*>(p)->back_requested(); }, "workspace"},
            {"spectrum editor", [&](Navigator& n, auto db) { return n.show_spectrum_editor(experiment, db); },
             [](QWidget* p) { Q_EMIT qobject_cast<SpectrumEditor*>(p)->back_requested(); }, "workspace"},
        };
        for (const Case& c : cases) {
            auto db = std::make_shared<Database>();
            QWidget* page = c.open(root_->navigator(), db);
            QVERIFY2(page && root_->centralWidget() == page, c.name);
            c.leave(page);
            flush_deletes();
            QVERIFY2(!db->is_open(), c.name);
            if (c.next_page)
                QCOMPARE(root_->centralWidget()->property("page").toString(), QString::fromLatin1(c.next_page));
        }
        QCOMPARE(calendar_returns, 1);
    }

    // The builders can be replaced, e.g. to stand in for a page.
    void registered_factories_build_the_pages()
    {
        int menus = 0;
        PageFactories pages = program_pages();
        pages.main_menu = [&menus](QMainWindow* root) {
            ++menus;
            return new MainMenu(root);
        };
        root_->navigator().register_pages(pages);
        MainMenu* menu = root_->navigator().show_main_menu();
        QCOMPARE(menus, 1);
        menu->open_calendar();
        flush_deletes();
        Q_EMIT qobject_cast<CalendarView*>(root_->centralWidget())->back_requested();
        flush_deletes();
        QCOMPARE(menus, 2);
        QVERIFY(qobject_cast<MainMenu*>(root_->centralWidget()));
    }
};

QTEST_MAIN(NavigatorTest)
#include "test_navigator.moc"
