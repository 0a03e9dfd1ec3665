/*
 * Builds a page test's starting state in two stages: set_up_work_dir makes a temporary directory
 * current, passes an empty string to set_resource_base_dir and installs scripted dialogs, then
 * open_root makes the root window. tear_down_page drops the window, runs deferred deletions and
 * resets the resource directory, and show_page turns a kind string into one navigator call.
 */
#include "page_fixture.h"

#include "calendar_view.h"
#include "event_page.h"
#include "experiment_editor.h"
#include "main_menu.h"
#include "navigator.h"
#include "page_helpers.h"
#include "resources.h"
#include "spectrum_editor.h"
#include "workspace_page.h"

#include <QDir>

namespace veltrano::testing {

bool PageFixture::set_up_page()
{
    if (!set_up_work_dir())
        return false;
    open_root();
    return true;
}

bool PageFixture::set_up_work_dir()
{
    work_ = std::make_unique<QTemporaryDir>();
    if (!work_->isValid())
        return false;
    QDir::setCurrent(work_->path());
    set_resource_base_dir(QString());
    dialogs_ = install_scripted_dialogs();
    return true;
}

void PageFixture::open_root()
{
    root_ = std::make_unique<gui::RootWindow>();
}

void PageFixture::tear_down_page()
{
    root_.reset();
    flush_deletes();
    set_resource_base_dir(QString());
}

QWidget* PageFixture::show_page(const QString& kind, std::int64_t experiment_id)
{
    gui::Navigator& n = root_->navigator();
    // Captures this rather than n, and reaches the navigator through root_ again each time it is
    // called.
    const auto back_to_menu = [this] { root_->navigator().show_main_menu(); };
    QWidget* page = nullptr;
    if (kind == u"menu")
        page = n.show_main_menu();
    else if (kind == u"workspace")
        page = n.show_workspace();
    else if (kind == u"editor")
        page = n.show_experiment_editor(experiment_id);
    else if (kind == u"new editor")
        page = n.show_experiment_editor(std::nullopt);
    else if (kind == u"calendar")
        page = n.show_calendar(back_to_menu);
    else if (kind == u"event")
        page = n.show_event_page(std::nullopt, std::nullopt, back_to_menu);
    else if (kind == u"spectrum editor")
        page = n.show_spectrum_editor(experiment_id);
    else if (kind == u"reports") {
        // Reports has no navigator call here: it is opened from the menu, and the page is whatever
        // the root window then holds as its central widget.
        n.show_main_menu()->open_reports();
        page = root_->centralWidget();
    }
    // Lets the page the navigator replaced be deleted before the test searches for widgets; an
    // unknown kind returns null.
    flush_deletes();
    return page;
}

}  // namespace veltrano::testing
