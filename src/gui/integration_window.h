// The double integration of one experiment's spectrum: the derivative, its
// first and running second integral with the fitted edges marked, the
// settings, the value, and saving it with the experiment.
#pragma once

#include "analysis/double_integration.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QCustomPlot;
class QDoubleSpinBox;
class QLabel;
class QPushButton;

namespace veltrano {
class Database;
struct SpectrumRecord;
}  // namespace veltrano

namespace veltrano::gui {

class IntegrationWindow : public QWidget {
    Q_OBJECT
public:
    // A window of its own (Qt::Window) owned by parent; it reads the
    // experiment and its spectra once, and its stored settings if any.
    IntegrationWindow(std::shared_ptr<Database> db, std::int64_t experiment_id, QWidget* parent);
    ~IntegrationWindow() override;

    // Stores value, unit and settings in the experiment's metadata; on a
    // failure shows the error and stores nothing.
    void save();

Q_SIGNALS:
    void saved(std::int64_t experiment_id);

private:
    void create_plots();
    void create_controls(const std::vector<std::int64_t>& row_ids);
    void recompute();
    void draw(const analysis::DoubleIntegration* result);
    const SpectrumRecord* current_row() const;
    analysis::IntegrationSettings current_settings() const;

    std::shared_ptr<Database> db_;
    std::int64_t experiment_id_ = 0;
    std::vector<SpectrumRecord> spectra_;
    QString x_unit_;  // the code the experiment's axis is shown in
    double x_factor_ = 0.1;
    QString x_label_;
    std::optional<analysis::IntegralValue> value_;

    QCustomPlot* derivative_plot_ = nullptr;
    QCustomPlot* absorption_plot_ = nullptr;
    QCustomPlot* integral_plot_ = nullptr;
    QComboBox* row_list_ = nullptr;
    QComboBox* baseline_order_ = nullptr;
    QComboBox* integral_order_ = nullptr;
    QDoubleSpinBox* edge_percent_ = nullptr;
    QLabel* value_label_ = nullptr;
    QPushButton* save_button_ = nullptr;
};

}  // namespace veltrano::gui
