// The workspace on a journal of 10,000 experiments: the click on
// "Эксперименты" in the main menu up to the page's first paint, a list
// refresh, one keystroke of the search filter, and the details of an
// experiment whose parameters text has 300 lines. Each step is timed with the
// repaint it causes (offscreen, a 1920 x 1080 window); the delayed display
// that follows a refresh or filter runs outside the timed part.
#include "database.h"
#include "main_menu.h"
#include "navigator.h"
#include "root_window.h"
#include "workspace_page.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace veltrano;
using namespace veltrano::gui;

namespace {

constexpr int EXPERIMENTS = 10'000;

QString parameters_text(int lines, int seed)
{
    QString text;
    for (int i = 0; i < lines; ++i) {
        if (i % 20 == 0)
            text += QStringLiteral("[Section%1]\n").arg(i / 20);
        else
            text += QStringLiteral("Parameter%1 = %2 mT\n").arg(i).arg(3480.0 + seed * 0.01 + i, 0, 'f', 3);
    }
    return text;
}

// The journal's database, written once for all benchmarks. It holds no
// widgets, so it may outlive the QApplication.
struct Journal {
    QTemporaryDir dir;

    Journal()
    {
        QDir::setCurrent(dir.path());
        Database db;
        db.run_in_transaction([&] {
            for (int i = 0; i < EXPERIMENTS; ++i) {
                db.create_experiment(QStringLiteral("Образец %1: ЭПР спектр при 77 K").arg(i),
                                     QStringLiteral("Порошок, ампула из кварца, серия %1; измерение на "
                                                    "Elexsys E680, центр поля 3480 G.")
                                         .arg(i % 37),
                                     parameters_text(40, i),
                                     QStringLiteral("Время импорта: 2024-03-05T14:30:00\nПараметры: {}"));
            }
            db.create_experiment(QStringLiteral("Длинные параметры"), QStringLiteral("Триста строк"),
                                 parameters_text(300, 1), QStringLiteral("Заметки"));
        });
    }
};

const Journal& journal()
{
    static const Journal j;
    return j;
}

// Lets delayed displays and layout updates run.
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    while (timer.elapsed() < ms);
}

// A workspace on the journal, built for one benchmark: its widgets go with
// the benchmark, while the QApplication still runs.
struct Workspace {
    std::unique_ptr<RootWindow> root = std::make_unique<RootWindow>();
    WorkspacePage* window = nullptr;
    std::size_t long_row = 0;

    Workspace()
    {
        QDir::setCurrent(journal().dir.path());
        window = new WorkspacePage(root.get());
        root->showNormal();
        root->resize(1920, 1080);
        settle(150);
        const std::vector<ExperimentRecord> rows = window->filtered_experiments();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].title == QStringLiteral("Длинные параметры"))
                long_row = i;
    }

    QLineEdit* search() const { return window->findChild<QLineEdit*>(QStringLiteral("search")); }
};

class PagePaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->objectName() == QLatin1String("WorkspacePage"))
            painted = true;
        return false;
    }
};

void BM_WorkspaceOpenFromMenu10k(benchmark::State& state)
{
    QDir::setCurrent(journal().dir.path());
    PagePaintWatch watch;
    QCoreApplication::instance()->installEventFilter(&watch);
    auto root = std::make_unique<RootWindow>();
    root->showNormal();
    root->resize(1920, 1080);
    for (auto _ : state) {
        state.PauseTiming();
        MainMenu* menu = root->navigator().show_main_menu();
        QPushButton* experiments = nullptr;
        for (QPushButton* button : menu->findChildren<QPushButton*>(QStringLiteral("MenuButton")))
            if (button->text() == QStringLiteral("Эксперименты"))
                experiments = button;
        settle(50);
        watch.painted = false;
        state.ResumeTiming();
        experiments->click();
        while (!watch.painted)
            QCoreApplication::processEvents();
        state.PauseTiming();
        settle(150);
        state.ResumeTiming();
    }
    QCoreApplication::instance()->removeEventFilter(&watch);
}
BENCHMARK(BM_WorkspaceOpenFromMenu10k)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_WorkspaceRefresh10k(benchmark::State& state)
{
    Workspace ws;
    for (auto _ : state) {
        ws.window->refresh_experiment_list();
        QCoreApplication::processEvents();
        state.PauseTiming();
        settle(120);
        state.ResumeTiming();
    }
    state.counters["rows"] = double(ws.window->filtered_experiments().size());
}
BENCHMARK(BM_WorkspaceRefresh10k)->Unit(benchmark::kMillisecond)->Iterations(15);

// The store's part of a refresh: the list columns of every experiment, and
// for comparison every record whole.
void BM_WorkspaceReadList10k(benchmark::State& state)
{
    Workspace ws;
    for (auto _ : state)
        benchmark::DoNotOptimize(ws.window->database()->get_experiment_list());
}
BENCHMARK(BM_WorkspaceReadList10k)->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_WorkspaceReadAll10k(benchmark::State& state)
{
    Workspace ws;
    for (auto _ : state)
        benchmark::DoNotOptimize(ws.window->database()->get_all_experiments());
}
BENCHMARK(BM_WorkspaceReadAll10k)->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_WorkspaceFilterKeystroke10k(benchmark::State& state)
{
    Workspace ws;
    QLineEdit* search = ws.search();
    // One character typed or deleted: "серия 1" matches about a third, "серия 12" a little.
    const QString texts[] = {QStringLiteral("серия 1"), QStringLiteral("серия 12")};
    int k = 0;
    for (auto _ : state) {
        search->setText(texts[k++ % 2]);
        QCoreApplication::processEvents();
        state.PauseTiming();
        settle(70);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WorkspaceFilterKeystroke10k)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_WorkspaceDetails300Lines(benchmark::State& state)
{
    Workspace ws;
    for (auto _ : state) {
        ws.window->show_experiment_details(ws.long_row);
        QCoreApplication::processEvents();
        state.PauseTiming();
        settle(120);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WorkspaceDetails300Lines)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
