// The program's one top-level window. Its navigator builds the pages into it;
// a change of page destroys everything in the window and builds the next one.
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

}  // namespace veltrano::gui
