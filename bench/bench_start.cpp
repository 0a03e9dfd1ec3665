// The main menu up to its first paint, offscreen on a 1920 x 1080 screen: the
// page as a return builds it (the scaled background kept from before), and the
// background's scaling at the screen's own size and at another. The whole
// start of the process is measured by bench/menu_start.py.
#include "image_scaling.h"
#include "main_menu.h"
#include "navigator.h"
#include "resources.h"
#include "root_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace veltrano;
using namespace veltrano::gui;

namespace {

class MenuPaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->objectName() == QLatin1String("MainMenu"))
            painted = true;
        return false;
    }
};

void BM_MenuToFirstPaint(benchmark::State& state)
{
    const QString previous = QDir::currentPath();
    QTemporaryDir journal;
    QDir::setCurrent(journal.path());
    MenuPaintWatch watch;
    QCoreApplication::instance()->installEventFilter(&watch);
    for (auto _ : state) {
        watch.painted = false;
        auto root = std::make_unique<RootWindow>();
        root->navigator().show_main_menu();
        root->show();
        while (!watch.painted)
            QCoreApplication::processEvents();
        // The flush of the paint ran with it; the teardown is not part of the start.
        state.PauseTiming();
        root.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    QCoreApplication::instance()->removeEventFilter(&watch);
    QDir::setCurrent(previous);
}
BENCHMARK(BM_MenuToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_MenuBackgroundScaling(benchmark::State& state)
{
    const QImage background(asset_path(QStringLiteral("main_window.png")));
    if (background.isNull()) {
        state.SkipWithError("no assets/main_window.png beside the benchmark");
        return;
    }
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(lanczos_scaled(background, width, height));
}
BENCHMARK(BM_MenuBackgroundScaling)
    ->Args({1920, 1080})
    ->Args({1600, 900})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
