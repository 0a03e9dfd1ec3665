// What a page does to the one main window it is built into: clear it, give it
// its icon, size and background, and end the program.
#pragma once

#include <QString>

class QMainWindow;
class QPushButton;

namespace veltrano::gui {

// Destroys every child widget of the root window: the central widget, a menu
// bar, status bar and tool bars, and extra windows such as spectrum windows.
void clear_root(QMainWindow* root);
// Sets the window icon from assets/app.ico when that file exists.
void apply_window_icon(QMainWindow* root);
void maximize_window(QMainWindow* root);
// Background colour of the root window, e.g. "white".
void set_root_background(QMainWindow* root, const QString& color);
// The button shows its icon only while its width holds icon and text, so that
// a narrow window never cuts its text.
void keep_text_whole(QPushButton* button);
// Stops the GUI event loop and takes the window off the screen; main then ends.
void exit_program(QMainWindow* root);

}  // namespace veltrano::gui
