// The workspace on a journal of 10,000 experiments: a list refresh, one
// keystroke of the search filter, and the details of an experiment whose
// parameters text has 300 lines. Each step is timed with the repaint it causes
// (offscreen, a 1920 x 1080 window); the delayed display that follows a
// refresh or filter runs outside the timed part.
#include "database.h"
#include "experiment_list_model.h"
#include "main_window.h"
#include "root_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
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

struct Journal {
    QTemporaryDir dir;
    std::unique_ptr<RootWindow> root;
    MainWindow* window = nullptr;
    std::size_t long_row = 0;

    Journal()
    {
        QDir::setCurrent(dir.path());
        {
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
        root = std::make_unique<RootWindow>();
        window = new MainWindow(root.get());
        root->showNormal();
        root->resize(1920, 1080);
        settle(150);
        for (std::size_t i = 0; i < window->experiments_model()->size(); ++i)
            if (window->experiments_model()->record(i)->title == QStringLiteral("Длинные параметры"))
                long_row = i;
    }

    // Lets delayed displays and layout updates run.
    static void settle(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        do
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        while (timer.elapsed() < ms);
    }
};

Journal& journal()
{
    static Journal j;
    return j;
}

void BM_WorkspaceRefresh10k(benchmark::State& state)
{
    Journal& j = journal();
    for (auto _ : state) {
        j.window->refresh_experiment_list();
        QCoreApplication::processEvents();
        state.PauseTiming();
        Journal::settle(120);
        state.ResumeTiming();
    }
    state.counters["rows"] = double(j.window->experiments_model()->size());
}
BENCHMARK(BM_WorkspaceRefresh10k)->Unit(benchmark::kMillisecond)->Iterations(15);

// The store's part of a refresh: reading every record.
void BM_WorkspaceReadAll10k(benchmark::State& state)
{
    Journal& j = journal();
    for (auto _ : state)
        benchmark::DoNotOptimize(j.window->database()->get_all_experiments());
}
BENCHMARK(BM_WorkspaceReadAll10k)->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_WorkspaceFilterKeystroke10k(benchmark::State& state)
{
    Journal& j = journal();
    QLineEdit* search = j.window->search_edit();
    // One character typed or deleted: "серия 1" matches about a third, "серия 12" a little.
    const QString texts[] = {QStringLiteral("серия 1"), QStringLiteral("серия 12")};
    int k = 0;
    for (auto _ : state) {
        search->setText(texts[k++ % 2]);
        QCoreApplication::processEvents();
        state.PauseTiming();
        Journal::settle(70);
        state.ResumeTiming();
    }
    search->setText(QString());
    Journal::settle(70);
}
BENCHMARK(BM_WorkspaceFilterKeystroke10k)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_WorkspaceDetails300Lines(benchmark::State& state)
{
    Journal& j = journal();
    j.window->refresh_experiment_list();
    Journal::settle(150);
    for (auto _ : state) {
        j.window->show_experiment_details(j.long_row);
        QCoreApplication::processEvents();
        state.PauseTiming();
        Journal::settle(120);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WorkspaceDetails300Lines)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
