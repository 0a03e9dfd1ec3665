// Spectra of several experiments in one plot: each in its own colour and its
// own display settings, brought to one axis kind and unit, normalized as
// chosen, with the ratios of their stored double integrals.
#pragma once

#include "database.h"
#include "spectrum_plot.h"

#include <QWidget>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class QCheckBox;
class QCustomPlot;
class QLabel;

namespace veltrano::gui {

struct ComparedExperiment {
    ExperimentRecord experiment;
    std::vector<SpectrumRecord> spectra;
};

// Why these experiments cannot be drawn together (fewer than two, one
// without points, axes of different quantities), or nothing.
std::optional<QString> comparison_problem(std::span<const ComparedExperiment> experiments);

class ComparisonWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr double FIGURE_DPI = 100.0;
    static constexpr double FIGURE_WIDTH_IN = 10.0, FIGURE_HEIGHT_IN = 7.0;

    // The experiments must pass comparison_problem. db_path: the journal the
    // export must not overwrite.
    ComparisonWindow(std::vector<ComparedExperiment> experiments, QString db_path, QWidget* parent);
    ~ComparisonWindow() override;

    void redraw();
    // The figure written to a file the user chooses (PNG, SVG or PDF).
    void save_image();

private:
    plot::PlotOptions options() const;

    std::vector<ComparedExperiment> experiments_;
    std::vector<SpectrumRecord> rows_;  // every row with points, experiment by experiment
    QString db_path_;
    QCustomPlot* plot_ = nullptr;
    QCheckBox* peak_to_peak_ = nullptr;
    struct Curves;
    std::unique_ptr<Curves> curves_;
};

// Reads the experiments of the ids (those gone are skipped); when they
// cannot be compared, says why and opens nothing. The window is a child
// window of parent's top-level window.
ComparisonWindow* open_comparison_window(QWidget* parent, Database& db, const std::vector<std::int64_t>& ids);

}  // namespace veltrano::gui
