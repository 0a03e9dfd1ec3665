// Keyboard rules that hold on every page and in every box of the program.
#pragma once

class QWidget;

namespace veltrano::gui {

// Installs, once for the whole application: Enter presses the focused push
// button; Tab leaves a multi-line field (Ctrl+Tab types a tab into it);
// Escape on a page presses its "Назад".
void install_keyboard_rules();

// Gives the keyboard focus to the page's first editable field, or to its
// first control when it has no field.
void focus_first_field(QWidget* page);

}  // namespace veltrano::gui
