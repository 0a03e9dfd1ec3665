// Linked with the program's own main into veltrano_start_probe: the process
// ends at once when the main menu has been painted for the first time, so
// that its running time is the time from start to the menu on screen
// (bench/menu_start.py takes the medians).
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

class FirstMenuPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!seen_ && event->type() == QEvent::Paint && watched->objectName() == QLatin1String("MainMenu")) {
            seen_ = true;
            // Queued: the paint and the flush to the screen finish first.
            QTimer::singleShot(0, [] {
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return false;
    }

private:
    bool seen_ = false;
};

void watch_first_menu_paint()
{
    QCoreApplication::instance()->installEventFilter(new FirstMenuPaint(QCoreApplication::instance()));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(watch_first_menu_paint)
