// The workspace's commands: one QAction each, shared by the menu bar and the
// toolbar, which are built here from them. What a command does is connected
// by the page.
#pragma once

#include "icons.h"

class QAction;
class QFrame;
class QMainWindow;
class QMenuBar;
class QObject;
class QWidget;

namespace veltrano::gui {

struct WorkspaceActions {
    QAction* new_experiment = nullptr;
    QAction* import_spectrometer_data = nullptr;
    QAction* edit_experiment = nullptr;
    QAction* delete_experiment = nullptr;
    QAction* generate_pdf = nullptr;
    QAction* generate_docx = nullptr;
    QAction* show_calendar = nullptr;
    QAction* return_to_menu = nullptr;
    QAction* exit = nullptr;
    QAction* show_about = nullptr;
    QAction* backup = nullptr;
    QAction* compare_spectra = nullptr;  // enabled by the page while two or more experiments are marked
    QAction* choose_journal = nullptr;
};

// The text of an action is its menu entry, its icon text the toolbar button's.
WorkspaceActions create_workspace_actions(QObject* owner);

// "Файл", "Отчёт", "Вид" and "Справка".
QMenuBar* create_menu_bar(const WorkspaceActions& actions, QWidget* parent);

// Eight buttons of equal width in one row, each with its icon left of its
// text. A button whose share is too narrow for both shows its text alone; a
// window too narrow for the texts in one row gets rows of equal buttons.
// After them the compare button, as narrow as its content.
QFrame* create_toolbar(const WorkspaceActions& actions, const IconSet& icons, QWidget* parent);

// Ctrl+N with the lower-case n triggers new_experiment while page is the root
// window's page; the watch goes with the page.
void watch_new_experiment_key(QAction* new_experiment, QWidget* page, QMainWindow* root);

}  // namespace veltrano::gui
