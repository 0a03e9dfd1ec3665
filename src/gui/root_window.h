// The program's one top-level window and the page model: a change of page
// destroys everything in the window and builds the new page from scratch.
#pragma once

#include <QMainWindow>

#include <functional>
#include <memory>

class QCloseEvent;

namespace veltrano::gui {

class Navigator;

class RootWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit RootWindow(QWidget* parent = nullptr);
    ~RootWindow() override;
    // Builds the pages into this window and leads from one to the next.
    Navigator& navigator() { return *navigator_; }
    // The window manager's close request runs this instead of closing (bound once by main).
    void set_close_handler(std::function<void()> handler);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> close_handler_;
    std::unique_ptr<Navigator> navigator_;
};

// Destroys every child widget of the root window: the central widget, a menu
// bar, status bar and tool bars, and extra windows such as spectrum windows.
void clear_root(QMainWindow* root);
// Sets the window icon from assets/app.ico when that file exists.
void apply_window_icon(QMainWindow* root);
void maximize_window(QMainWindow* root);
// Background colour of the root window, e.g. "white".
void set_root_background(QMainWindow* root, const QString& color);

}  // namespace veltrano::gui

namespace veltrano::gui {
// Stops the GUI event loop and takes the window off the screen; main then ends.
void exit_program(QMainWindow* root);
}  // namespace veltrano::gui
