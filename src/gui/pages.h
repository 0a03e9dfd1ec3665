// Ways into the pages. Each builds a page into the root window from scratch;
// the caller has closed what the page being left owned.
#pragma once

#include "root_window.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace veltrano {
class Database;
}

namespace veltrano::gui {

class MainMenu;

// Clears the window and builds a new main menu.
void show_main_menu(QMainWindow* root);
// Clears the window and builds a new experiments workspace.
void show_workspace(QMainWindow* root);
// The experiment editor on a database opened by the workspace: a new
// experiment without an id; on_back returns to a new workspace.
void show_experiment_editor(QMainWindow* root, std::shared_ptr<Database> db, std::optional<std::int64_t> experiment_id,
                            BackCallback on_back);
// The spectrum display settings of one experiment, opened from the workspace.
void show_spectrum_editor(QMainWindow* root, std::shared_ptr<Database> db, std::int64_t experiment_id,
                          BackCallback on_back);
// Builds the calendar page on a database opened by the opener; on_back returns.
void show_calendar_page(QMainWindow* root, std::shared_ptr<Database> db, BackCallback on_back);
// The report selection page, opened from the menu with the menu's database;
// stays on the menu with a message when there is no experiment.
void show_report_page(QMainWindow* root, MainMenu* menu);

}  // namespace veltrano::gui
