// The spectrum editor page: axis kind, x unit, line colour and y scale of one
// experiment's spectrum, with a live plot; stored in the experiment's
// metadata record only when the user saves.
#pragma once

#include "analysis/normalization.h"
#include "units.h"

#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QCustomPlot;
class QMainWindow;
class QPushButton;
class QVBoxLayout;

namespace veltrano {
class Database;
struct ExperimentRecord;
}  // namespace veltrano

namespace veltrano::gui {

class SpectrumEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr double FIGURE_DPI = 100.0;
    static constexpr double FIGURE_WIDTH_IN = 10.0, FIGURE_HEIGHT_IN = 6.0;
    // Widths of the choice lists, in characters.
    static constexpr int AXIS_LIST_CHARS = 40;
    static constexpr int COLOR_LIST_CHARS = 15;
    static constexpr int UNIT_LIST_CHARS = 8;
    static constexpr int SCALE_LIST_CHARS = 8;

    // Entries of the axis list in list order, and the kind of an entry (the
    // magnetic field for any other text) or the entry of a kind.
    static QStringList axis_entries();
    static units::AxisKind axis_kind_of(const QString& entry);
    static QString axis_entry_of(units::AxisKind kind);
    // Colour names in list order; a name's code ("#2196F3" for any other
    // text) and a code's name ("Синий" for any code not in the table).
    static QStringList color_names();
    static QString color_code_of(const QString& name);
    static QString color_name_of(const QString& code);
    static QStringList y_scale_choices();
    // Shortest text that reads back to the same double, ".0" on whole values.
    static QString scale_text(double scale);

    // Builds the page into the root window; the page owns db from here on.
    SpectrumEditor(QMainWindow* root, std::shared_ptr<Database> db, std::int64_t experiment_id);
    ~SpectrumEditor() override;

    void update_plot();
    void on_axis_selected();
    void save_spectrum();
    void back_to_experiments();

    std::int64_t experiment_id() const { return experiment_id_; }

Q_SIGNALS:
    // Asked once the page has closed its connection.
    void back_requested();

private:
    // One function per region of the page, top to bottom.
    void create_widgets();
    void create_figure(QVBoxLayout* layout);
    void create_controls(QVBoxLayout* layout);
    void create_normalization(QVBoxLayout* layout);
    void create_buttons(QVBoxLayout* layout);
    void load_choices();
    // What the parameters and spectra allow: the g-factor entry and the
    // normalization boxes are enabled or say why not.
    void load_measurement(const std::optional<ExperimentRecord>& record);
    QStringList chosen_normalization() const;
    units::AxisKind chosen_kind() const;
    double chosen_scale() const;

    QMainWindow* root_;
    std::shared_ptr<Database> db_;
    std::int64_t experiment_id_;

    QCustomPlot* plot_ = nullptr;
    QComboBox* axis_list_ = nullptr;
    QComboBox* color_list_ = nullptr;
    QComboBox* unit_list_ = nullptr;
    QComboBox* scale_list_ = nullptr;
    std::array<QCheckBox*, 4> normalization_boxes_{};  // in the order of analysis::NORMALIZATION_FACTORS
    std::optional<double> frequency_ghz_;  // the g-factor axis is offered only with one
    analysis::NormalizationFactors factors_;
    QStringList stored_normalization_;
    QPushButton* save_button_ = nullptr;
    QPushButton* back_button_ = nullptr;
};

}  // namespace veltrano::gui
