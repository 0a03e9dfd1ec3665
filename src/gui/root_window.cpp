/*
 * Main window that owns the navigator and places the top-level windows created as its children.
 * The constructor installs keyboard and accessibility handling, keeps the minimum size within the
 * screen and centres a default size. remember_geometry may then replace that placement from stored
 * settings, and the destructor writes the geometry back. closeEvent passes closing to an installed
 * handler instead of closing, and event() places each newly polished top-level non-dialog child
 * once, cascading it over the main window within the screen.
 */
#include "root_window.h"

#include "accessibility.h"
#include "keyboard.h"
#include "navigator.h"

#include <QChildEvent>
#include <QCloseEvent>
#include <QDialog>
#include <QScreen>
#include <QSettings>

#include <algorithm>

namespace veltrano::gui {

namespace {

const char* const GEOMETRY_KEY = "window/geometry";
const char* const PLACED = "veltrano_placed";

}  // namespace

RootWindow::RootWindow(QWidget* parent) : QMainWindow(parent), navigator_(std::make_unique<Navigator>(this))
{
    install_keyboard_rules();
    install_accessibility();
    setAccessibleName(QStringLiteral("Veltrano"));
    // Without a screen a 1920x1080 area at the origin is assumed.
    const QRect available = screen() ? screen()->availableGeometry() : QRect(0, 0, 1920, 1080);
    // On a screen smaller than the minimum constants, the minimum shrinks to the available area,
    // so the window can still fit.
    setMinimumSize(std::min(MINIMUM_WIDTH, available.width()), std::min(MINIMUM_HEIGHT, available.height()));
    const QSize size = restore_size(available.size());
    // E.g. a 1920x1080 area gives 1280x800, with its top-left at (320, 140) so it sits centred.
    setGeometry(QRect(available.center() - QPoint(size.width() / 2, size.height() / 2), size));
}

// The navigator goes first: pages still in the window ask nothing of it any more.
RootWindow::~RootWindow()
{
    save_geometry();
}

QSize RootWindow::restore_size(const QSize& available)
{
    return {std::min(1280, available.width()), std::min(800, available.height())};
}

void RootWindow::set_close_handler(std::function<void()> handler)
{
    close_handler_ = std::move(handler);
}

void RootWindow::remember_geometry(std::unique_ptr<QSettings> settings)
{
    // A null settings object turns off both restoring here and saving in save_geometry.
    settings_ = std::move(settings);
    if (!settings_)
        return;
    const QByteArray stored = settings_->value(QLatin1StringView(GEOMETRY_KEY)).toByteArray();
    // With nothing stored the centred geometry from the constructor stays.
    if (!stored.isEmpty())
        restoreGeometry(stored);
}

void RootWindow::save_geometry()
{
    if (!settings_)
        return;
    settings_->setValue(QLatin1StringView(GEOMETRY_KEY), saveGeometry());
    // sync writes at once, since this runs from the destructor during shutdown.
    settings_->sync();
}

void RootWindow::closeEvent(QCloseEvent* event)
{
    if (close_handler_) {
        // The ignored event keeps the window open; closing is left to the handler.
        event->ignore();
        // The handler may end the program; keep a copy alive while it runs.
        auto handler = close_handler_;
        handler();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool RootWindow::event(QEvent* event)
{
    if (event->type() == QEvent::ChildPolished) {
        auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child());
        // The PLACED property makes sure each window is placed once, even if it is polished again
        // later.
        if (child && child->isWindow() && !qobject_cast<QDialog*>(child) && !child->property(PLACED).toBool())
            place_child_window(child);
    }
    return QMainWindow::event(event);
}

void RootWindow::place_child_window(QWidget* window)
{
    window->setProperty(PLACED, true);
    const QRect available = screen() ? screen()->availableGeometry() : geometry();
    // The offset cycles 0, 30, ..., 210 px and wraps, so the cascade never drifts more than 210 px
    // from the centre.
    const int step = 30 * (placed_windows_++ % 8);
    // A window larger than the screen is made to fit it with room for the frame the window
    // manager adds, so that its title bar and the buttons at its bottom stay reachable.
    const QSize room = (available.size() - QSize(FRAME_ROOM, FRAME_ROOM * 3)).expandedTo(window->minimumSize());
    if (window->width() > available.width() || window->height() > available.height())
        window->resize(window->size().boundedTo(room));
    QRect placed(QPoint(0, 0), window->size().boundedTo(available.size()));
    placed.moveCenter(geometry().center() + QPoint(step, step));
    // When the window is wider than the area, the clamp's upper bound would fall below the lower;
    // std::max lifts it to available.left(), so the window starts at the left edge.
    placed.moveLeft(
        std::clamp(placed.left(), available.left(), std::max(available.left(), available.right() - placed.width())));
    placed.moveTop(
        std::clamp(placed.top(), available.top(), std::max(available.top(), available.bottom() - placed.height())));
    window->move(placed.topLeft());
}

}  // namespace veltrano::gui
