// The upper pane of the workspace's right column: the shown experiment's
// spectra, zoom windows of their own and the image export.
#pragma once

#include "icons.h"
#include "workspace_state.h"

#include <QFrame>

#include <functional>
#include <memory>
#include <span>

class QCustomPlot;

namespace veltrano {
class Database;
struct SpectrumRecord;
}  // namespace veltrano

namespace veltrano::gui {

class SpectrumPanel : public QFrame {
    Q_OBJECT
public:
    // Nominal figure sizes in inches at FIGURE_DPI; on screen the canvases
    // follow their pane or window, and fonts keep their point sizes.
    static constexpr double FIGURE_DPI = 100.0;
    static constexpr double PANEL_WIDTH_IN = 7.0, PANEL_HEIGHT_IN = 4.0;
    static constexpr double WINDOW_WIDTH_IN = 10.0, WINDOW_HEIGHT_IN = 7.0;

    // state: the workspace's display state, read at every drawing;
    // on_edit_spectrum: what "Изменить спектр" does.
    SpectrumPanel(std::shared_ptr<Database> db, const IconSet& icons, std::function<DisplayState()> state,
                  std::function<void()> on_edit_spectrum, QWidget* parent = nullptr);
    ~SpectrumPanel() override;

    // Without an id, the state's current experiment; with neither, the figure
    // keeps what it shows.
    void update_spectrum_view(std::optional<std::int64_t> experiment_id = std::nullopt);
    // A new window with the current experiment's plot as it is now.
    void open_spectrum();
    // The current experiment's plot written to a file the user chooses.
    void save_spectrum_png();

    // The double integration window of the current experiment, when its
    // spectrum is a first-derivative field spectrum.
    void open_integration();
    // Every spectrum row of the current experiment as CSV files.
    void export_csv();

    // Draws the given rows into the panel in the current display settings.
    void plot_spectra(std::span<const SpectrumRecord> spectra);

Q_SIGNALS:
    // The integration window stored a double integral for this experiment.
    void double_integral_saved(std::int64_t experiment_id);

private:
    void create_figure();
    void create_buttons(const IconSet& icons);

    std::shared_ptr<Database> db_;
    std::function<DisplayState()> state_;
    std::function<void()> on_edit_spectrum_;
    QCustomPlot* plot_ = nullptr;
    QWidget* integrate_button_ = nullptr;
};

}  // namespace veltrano::gui
