// The program's one top-level window. Its navigator builds the pages into it;
// a change of page destroys everything in the window and builds the next one.
#pragma once

#include <QMainWindow>

#include <functional>
#include <memory>

class QCloseEvent;
class QSettings;

namespace veltrano::gui {

class Navigator;

class RootWindow : public QMainWindow {
    Q_OBJECT
public:
    // Nothing of any page is cut at this size; smaller screens get their whole available area.
    static constexpr int MINIMUM_WIDTH = 1000;
    static constexpr int MINIMUM_HEIGHT = 650;

    explicit RootWindow(QWidget* parent = nullptr);
    ~RootWindow() override;
    // Builds the pages into this window and leads from one to the next.
    Navigator& navigator() { return *navigator_; }
    // The window manager's close request runs this instead of closing (bound once by main).
    void set_close_handler(std::function<void()> handler);
    // The window's geometry is read from settings now and written back when the window goes.
    void remember_geometry(std::unique_ptr<QSettings> settings);
    void save_geometry();

    // The size of the window when it is not maximised and nothing was remembered:
    // 1280 × 800, within the screen's available area.
    static QSize restore_size(const QSize& available);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    // A window of its own opened over this one (a spectrum window) stands near
    // the middle of it, each next one a little lower and to the right.
    void place_child_window(QWidget* window);
    static constexpr int FRAME_ROOM = 16;

    std::function<void()> close_handler_;
    std::unique_ptr<QSettings> settings_;
    std::unique_ptr<Navigator> navigator_;
    int placed_windows_ = 0;
};

}  // namespace veltrano::gui
