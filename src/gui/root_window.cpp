#include "root_window.h"

#include "resources.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QIcon>
#include <QPointer>
#include <QStatusBar>

namespace veltrano::gui {

RootWindow::RootWindow(QWidget* parent) : QMainWindow(parent) {}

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
    const auto children = root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        QPointer<QWidget> guard(child);
        if (guard)
            delete guard.data();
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
