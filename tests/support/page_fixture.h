// What every page test starts from: a fresh working directory (so a fresh
// experiments.db), the resources where the build put them, scripted dialogs and
// an empty root window. A test class derives from it and calls set_up_page()
// from init() and tear_down_page() from cleanup(). A panel tested on its own
// calls set_up_work_dir() instead and gets no root window.
#pragma once

#include "root_window.h"
#include "scripted_dialogs.h"

#include <QTemporaryDir>

#include <cstdint>
#include <memory>

namespace veltrano::testing {

class PageFixture {
protected:
    // False when the working directory cannot be made.
    bool set_up_page();
    // Everything but the root window; false when the working directory cannot be made.
    bool set_up_work_dir();
    // An empty root window, for a test that adjusts the application before it exists.
    void open_root();
    // Takes the pages down with the window and restores the resource directory.
    void tear_down_page();
    // The page of this kind ("menu", "workspace", "editor" of experiment_id, "new editor", "calendar",
    // "event", "spectrum editor" of experiment_id, "reports"), built by the navigator; the calendar
    // and the event page go back to the menu.
    QWidget* show_page(const QString& kind, std::int64_t experiment_id);

    std::unique_ptr<QTemporaryDir> work_;
    std::unique_ptr<gui::RootWindow> root_;
    ScriptedDialogs* dialogs_ = nullptr;
};

}  // namespace veltrano::testing
