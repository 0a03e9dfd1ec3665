#include "root_window.h"

#include "navigator.h"

#include <QCloseEvent>

namespace veltrano::gui {

RootWindow::RootWindow(QWidget* parent) : QMainWindow(parent), navigator_(std::make_unique<Navigator>(this))
{}

// The navigator goes first: pages still in the window ask nothing of it any more.
RootWindow::~RootWindow() = default;

void RootWindow::set_close_handler(std::function<void()> handler)
{
    close_handler_ = std::move(handler);
}

void RootWindow::closeEvent(QCloseEvent* event)
{
    if (close_handler_) {
        event->ignore();
        // The handler may end the program; keep a copy alive while it runs.
        auto handler = close_handler_;
        handler();
        return;
    }
    QMainWindow::closeEvent(event);
}

}  // namespace veltrano::gui
