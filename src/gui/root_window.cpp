#include "root_window.h"

#include "navigator.h"
#include "resources.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QDockWidget>
#include <QStatusBar>
#include <QToolBar>

namespace veltrano::gui {

RootWindow::RootWindow(QWidget* parent) : QMainWindow(parent), navigator_(std::make_unique<Navigator>(this)) {}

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

void clear_root(QMainWindow* root)
{
    if (!root)
        return;
    // Often called from a handler of a widget that is itself removed here, so
    // the widgets are taken out at once and destroyed when control returns to
    // the event loop.
    if (QWidget* central = root->centralWidget()) {
        root->takeCentralWidget();
        central->hide();
        central->deleteLater();
    }
    if (QWidget* menu = root->menuWidget()) {
        root->setMenuWidget(nullptr);
        menu->hide();
        menu->deleteLater();
    }
    // Status bar, tool bars and extra windows (spectrum windows); the window's
    // own internal helpers are left alone.
    const auto children = root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (child->isWindow() || qobject_cast<QStatusBar*>(child) || qobject_cast<QToolBar*>(child) ||
            qobject_cast<QDockWidget*>(child)) {
            child->hide();
            child->setParent(nullptr);
            child->deleteLater();
        }
    }
}

void apply_window_icon(QMainWindow* root)
{
    const QString path = asset_path(QStringLiteral("app.ico"));
    if (!QFileInfo::exists(path))
        return;
    QIcon icon(path);
    if (!icon.isNull())
        root->setWindowIcon(icon);
}

void maximize_window(QMainWindow* root)
{
    root->setWindowState(root->windowState() | Qt::WindowMaximized);
    root->showMaximized();
}

void set_root_background(QMainWindow* root, const QString& color)
{
    QPalette pal = root->palette();
    pal.setColor(QPalette::Window, QColor(color));
    root->setPalette(pal);
    root->setAutoFillBackground(true);
}

}  // namespace veltrano::gui

namespace veltrano::gui {

void exit_program(QMainWindow* root)
{
    if (root)
        root->hide();
    QCoreApplication::exit(0);
}

}  // namespace veltrano::gui
