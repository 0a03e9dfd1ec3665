/*
 * Helpers that a page applies to the one main window: emptying it before another page is built,
 * setting its icon, maximized state and background, ending the program, and a resize filter that
 * hides a button's icon when the button grows too narrow for icon and text together.
 */
#include "window_frame.h"

#include "resources.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QFileInfo>
#include <QIcon>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>

namespace veltrano::gui {

namespace {

// Owned by its button; the icon, its size and the button's preferred width with the icon are read
// once, at construction, so that a removed icon can be put back unchanged.
class TextKeeper : public QObject {
public:
    TextKeeper(QPushButton* button) : QObject(button), icon_(button->icon()), size_(button->iconSize())
    {
        with_icon_ = button->sizeHint().width();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Resize)
            return false;
        auto* button = static_cast<QPushButton*>(watched);
        // Example: with a 140 px hint taken with the icon, a resize to 120 px removes the icon,
        // and widening back to 140 px restores it at its old size.
        const bool fits = button->width() >= with_icon_;
        if (fits && button->icon().isNull()) {
            button->setIcon(icon_);
            button->setIconSize(size_);
        } else if (!fits && !button->icon().isNull()) {
            button->setIcon(QIcon());
        }
        // Never consumes the event, so the button still handles its own resize.
        return false;
    }

private:
    QIcon icon_;
    QSize size_;
    int with_icon_ = 0;
};

}  // namespace

void keep_text_whole(QPushButton* button)
{
    // A button without an icon has nothing to hide, so no filter is made; the icon must therefore
    // be set before this call.
    if (!button || button->icon().isNull())
        return;
    button->installEventFilter(new TextKeeper(button));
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
            // Taken off the root at once, so the root no longer lists it among its children even
            // before the deferred deletion runs.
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
    // Without auto-fill, the palette's Window colour would not be painted behind the children.
    root->setAutoFillBackground(true);
}

void exit_program(QMainWindow* root)
{
    // exit makes the running exec return 0 once control is back in the event loop; hiding first
    // takes the window off the screen at once.
    if (root)
        root->hide();
    QCoreApplication::exit(0);
}

}  // namespace veltrano::gui
