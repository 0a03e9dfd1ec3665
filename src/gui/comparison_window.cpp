/*
 * Opens a window that overlays the spectra of several experiments on one plot.
 * open_comparison_window loads each requested experiment with its spectrometer rows and asks
 * comparison_problem whether they can share an axis; only then does it build the window. The
 * constructor settles one x axis from the first experiment, works out a curve style and transform
 * for every non-empty row into Curves, and moves those rows into rows_. options() rebuilds the
 * plot options from Curves on each call, adding unit peak-to-peak scaling when the check box is
 * set. redraw and save_image both go through options(), so the saved file matches the screen.
 */
#include "comparison_window.h"

#include "dialogs.h"
#include "guard.h"
#include "journal_paths.h"
#include "metadata.h"
#include "plot_options.h"
#include "qcp.h"
#include "units.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace veltrano::gui {

namespace {

// Colours that stay apart from each other on white, one per experiment.
constexpr const char* PALETTE[] = {"#1F77B4", "#D62728", "#2CA02C", "#FF7F0E", "#9467BD",
                                   "#8C564B", "#E377C2", "#7F7F7F", "#BCBD22", "#17BECF"};

// An x_axis text that names no known kind falls back to the magnetic-field axis.
units::AxisKind kind_of(const ComparedExperiment& e)
{
    return units::axis_kind_from_text(metadata::display_settings(e.experiment.metadata).x_axis)
        .value_or(units::AxisKind::MagneticField);
}

// The quantity an axis kind measures; the g-factor is read from a field.
QString quantity_of(units::AxisKind kind)
{
    // indexOf gives -1 when the label has no " (", and left(-1) then keeps the whole label; "X
    // (u)" gives "X".
    const QString label = units::first_x_unit(kind).label;
    return label.left(label.indexOf(QStringLiteral(" (")));
}

bool has_points(const ComparedExperiment& e)
{
    // False for an experiment with no rows as well as for one whose rows are all empty.
    return std::any_of(e.spectra.begin(), e.spectra.end(),
                       [](const SpectrumRecord& s) { return !s.data_points.empty(); });
}

QString decimal_comma(double value)
{
    // Four significant digits, with the decimal point turned into a comma: 1.23456 becomes
    // "1,235".
    return QString::number(value, 'g', 4).replace(u'.', u',');
}

// Every double integral in square gauss: the mT² of a millitesla axis are a hundred G².
std::optional<double> integral_in_gauss(const ExperimentRecord& experiment)
{
    const std::optional<metadata::DoubleIntegral> stored = metadata::double_integral(experiment.metadata);
    if (!stored)
        return std::nullopt;
    // Only the "mT^2" unit is converted; any other unit is taken as already in G². A stored 3 mT²
    // becomes 300.
    return stored->unit == u"mT^2" ? stored->value * 100.0 : stored->value;
}

// "Отношение двойных интегралов к «A»: «B» — 0,52; ...", when two or more have one.
QString integral_ratios(std::span<const ComparedExperiment> experiments)
{
    // Kept in experiment order, so the first experiment that has an integral becomes the
    // reference.
    std::vector<std::pair<QString, double>> integrals;
    for (const ComparedExperiment& e : experiments) {
        if (const std::optional<double> value = integral_in_gauss(e.experiment))
            integrals.emplace_back(e.experiment.title, *value);
    }
    // An empty result hides the ratio label in the constructor.
    if (integrals.size() < 2)
        return QString();
    const auto& [reference, base] = integrals.front();
    QStringList parts;
    for (std::size_t i = 1; i < integrals.size(); ++i) {
        // A zero reference would divide by zero, so a dash is shown instead. With a reference of
        // 200 and another integral of 104, the shown ratio is "0,52".
        const QString ratio = base != 0.0 ? decimal_comma(integrals[i].second / base) : QStringLiteral("—");
        parts << QStringLiteral("«%1» — %2").arg(integrals[i].first, ratio);
    }
    return QStringLiteral("Отношение двойных интегралов к «%1»: %2").arg(reference, parts.join(QStringLiteral("; ")));
}

// The largest minus the smallest finite value of an experiment's rows.
std::optional<double> peak_to_peak(const ComparedExperiment& e)
{
    // Starting at ±infinity lets the first finite value replace both bounds; NaN and infinite y
    // values are skipped.
    double lo = INFINITY;
    double hi = -INFINITY;
    for (const SpectrumRecord& s : e.spectra) {
        for (const Point& p : s.data_points) {
            if (std::isfinite(p.y)) {
                lo = std::min(lo, p.y);
                hi = std::max(hi, p.y);
            }
        }
    }
    // Gives no span when there are no finite points (hi stays below lo), when every value is
    // equal, or when hi - lo overflows.
    if (!(hi > lo) || !std::isfinite(hi - lo))
        return std::nullopt;
    return hi - lo;
}

}  // namespace

// What the figure draws, worked out once: the common axis and one style per row.
struct ComparisonWindow::Curves {
    QString x_label;
    bool normalized = false;
    // One entry per row of rows_, in the same order as peak_to_peak; options() pairs them by
    // index.
    std::vector<plot::CurveStyle> styles;
    std::vector<std::optional<double>> peak_to_peak;  // of the row's experiment
    // Shown as the note label under the plot.
    QStringList notes;
};

// Returns the first problem found, checking the count, then data, then the axis. Axes are compared
// by the quantity they measure, not by axis kind.
std::optional<QString> comparison_problem(std::span<const ComparedExperiment> experiments)
{
    if (experiments.size() < 2)
        return QStringLiteral("Отметьте не меньше двух экспериментов.");
    for (const ComparedExperiment& e : experiments) {
        if (!has_points(e))
            return QStringLiteral("У эксперимента «%1» нет данных спектра.").arg(e.experiment.title);
    }
    const QString quantity = quantity_of(kind_of(experiments.front()));
    for (const ComparedExperiment& e : experiments.subspan(1)) {
        const QString other = quantity_of(kind_of(e));
        if (other != quantity)
            return QStringLiteral("Спектры нельзя привести к одной оси: «%1» — %2, «%3» — %4.")
                .arg(experiments.front().experiment.title, quantity, e.experiment.title, other);
    }
    return std::nullopt;
}

// The constructor reads experiments_.front(), so it needs at least one experiment;
// open_comparison_window only builds it after comparison_problem has passed.
ComparisonWindow::ComparisonWindow(std::vector<ComparedExperiment> experiments, QString db_path, QWidget* parent)
    : QWidget(parent, Qt::Window), experiments_(std::move(experiments)), db_path_(std::move(db_path)),
      curves_(std::make_unique<Curves>())
{
    setObjectName(QStringLiteral("ComparisonWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Сравнение спектров"));

    // The first experiment's axis kind and unit for all; the g-factor only
    // when every experiment has a frequency, else the field.
    const metadata::DisplaySettings first = metadata::display_settings(experiments_.front().experiment.metadata);
    // The first experiment without a frequency switches the kind to field and adds the only note.
    // Experiments after it are measured with the field kind.
    units::AxisKind kind = kind_of(experiments_.front());
    std::vector<plot::MeasurementDisplay> measurements;
    for (const ComparedExperiment& e : experiments_) {
        measurements.push_back(plot::measurement_display(e.experiment, e.spectra, kind));
        if (kind == units::AxisKind::GFactor && !measurements.back().frequency_ghz) {
            curves_->notes << QStringLiteral("Ось g-фактора недоступна для «%1»: спектры показаны по полю.")
                                  .arg(e.experiment.title);
            kind = units::AxisKind::MagneticField;
        }
    }
    const std::optional<units::XUnit> chosen = units::find_x_unit(kind, first.x_unit);
    // Uses the first experiment's unit when it exists for the final kind, otherwise that kind's
    // default unit.
    const units::XUnit unit = chosen ? *chosen : *units::find_x_unit(kind, units::default_x_unit(kind));
    curves_->x_label = kind == units::AxisKind::GFactor ? plot::G_FACTOR_LABEL : unit.label;

    for (std::size_t i = 0; i < experiments_.size(); ++i) {
        ComparedExperiment& e = experiments_[i];
        const metadata::DisplaySettings settings = metadata::display_settings(e.experiment.metadata);
        const plot::MeasurementDisplay& measurement = measurements[i];
        // Dereferencing frequency_ghz is safe here: the kind is still the g-factor only if every
        // experiment had a frequency.
        plot::CurveTransform transform = kind == units::AxisKind::GFactor
                                             ? plot::g_factor_transform(*measurement.frequency_ghz)
                                             : plot::CurveTransform{unit.factor, 0.0, 1.0};
        // With y_scale 2 and a normalization divisor of 4, the curve is drawn at half height.
        transform.y_factor = settings.y_scale / measurement.normalization.divisor;
        curves_->normalized = curves_->normalized || measurement.normalization.applied;
        const std::optional<double> span = peak_to_peak(e);
        // Counts only non-empty rows, so the second drawn row of an experiment gets the name
        // "Title (2)".
        int shown = 0;
        for (SpectrumRecord& row : e.spectra) {
            if (row.data_points.empty())
                continue;
            ++shown;
            const QString name = shown == 1 ? e.experiment.title
                                            : QStringLiteral("%1 (%2)").arg(e.experiment.title).arg(shown);
            // The colour follows the experiment, not the row. After ten experiments the palette
            // wraps, so the eleventh reuses the first colour.
            curves_->styles.push_back({name, QColor(QString::fromLatin1(PALETTE[i % std::size(PALETTE)])), transform});
            curves_->peak_to_peak.push_back(span);
            // The rows are moved out and spectra is cleared, so experiments_ keeps only the
            // records. integral_ratios below reads only those.
            rows_.push_back(std::move(row));
        }
        e.spectra.clear();
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    auto* figure = new QCustomPlot(this);
    figure->setObjectName(QStringLiteral("ComparisonCanvas"));
    figure->setAccessibleName(QStringLiteral("Сравнение спектров"));
    figure->setMinimumSize(200, 120);
    const int width = static_cast<int>(FIGURE_WIDTH_IN * FIGURE_DPI);
    // The figure gets 85% of the window height that is set below, leaving room for the labels and
    // the button row.
    const int height = static_cast<int>(FIGURE_HEIGHT_IN * FIGURE_DPI * 0.85);
    figure->resize(width, height);
    figure->setViewport(QRect(0, 0, width, height));
    figure->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    plot_ = figure;
    layout->addWidget(figure, 1);

    auto* note = new QLabel(curves_->notes.join(u'\n'), this);
    note->setObjectName(QStringLiteral("ComparisonNote"));
    note->setAccessibleName(QStringLiteral("Примечание"));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    // The label is hidden when no experiment lost the g-factor axis.
    note->setVisible(!curves_->notes.isEmpty());
    layout->addWidget(note);

    const QString ratios = integral_ratios(std::span<const ComparedExperiment>(experiments_));
    auto* ratio_label = new QLabel(ratios, this);
    ratio_label->setObjectName(QStringLiteral("DoubleIntegralRatios"));
    ratio_label->setAccessibleName(QStringLiteral("Отношение двойных интегралов"));
    ratio_label->setTextFormat(Qt::PlainText);
    ratio_label->setWordWrap(true);
    ratio_label->setVisible(!ratios.isEmpty());
    layout->addWidget(ratio_label);

    auto* row = new QHBoxLayout;
    peak_to_peak_ = new QCheckBox(QStringLiteral("Масштабировать к единичному размаху"), this);
    peak_to_peak_->setObjectName(QStringLiteral("unit_peak_to_peak"));
    peak_to_peak_->setAccessibleName(peak_to_peak_->text());
    auto* save = new QPushButton(QStringLiteral("Сохранить изображение"), this);
    save->setObjectName(QStringLiteral("save_comparison"));
    save->setAccessibleName(save->text());
    row->addWidget(peak_to_peak_);
    row->addStretch(1);
    row->addWidget(save);
    layout->addLayout(row);

    // A toggle rebuilds the options, switching between unit-span and scaled intensities.
    connect(peak_to_peak_, &QCheckBox::toggled, this, guarded([this](bool) { redraw(); }));
    connect(save, &QPushButton::clicked, this, guarded([this](bool) { save_image(); }));

    resize(width, static_cast<int>(FIGURE_HEIGHT_IN * FIGURE_DPI));
    // Drawn into the plot only: the canvas paints it once it has its size on screen.
    plot::draw_spectra(plot_, rows_, options(), FIGURE_DPI);
}

ComparisonWindow::~ComparisonWindow() = default;

plot::PlotOptions ComparisonWindow::options() const
{
    plot::PlotOptions options;
    options.title = QStringLiteral("Сравнение спектров");
    // Lines of one pixel: ten of them overlap less, and a thin line is drawn
    // without outlining a wide one point by point.
    options.line_width_pt = 72.0 / FIGURE_DPI;
    options.x_label = curves_->x_label;
    options.curves = curves_->styles;
    const bool unit_span = peak_to_peak_ && peak_to_peak_->isChecked();
    if (unit_span) {
        // Scale and normalization cancel out of a curve brought to a span of one.
        for (std::size_t i = 0; i < options.curves.size(); ++i) {
            // Rows whose experiment has no finite span keep their scale and normalization.
            if (const std::optional<double> span = curves_->peak_to_peak[i])
                options.curves[i].transform.y_factor = 1.0 / *span;
        }
        options.y_label = QStringLiteral("Интенсивность (размах = 1)");
    } else {
        // Without unit scaling, the y label notes normalization if any experiment applied it.
        options.y_label = units::get_y_label(1.0);
        if (curves_->normalized)
            options.y_label = plot::normalized_y_label(options.y_label);
    }
    // All curves share one axis kind, so the first curve's reciprocal transform decides whether
    // the x axis runs backwards, as the g-factor axis does.
    if (!options.curves.empty())
        options.x_reversed = options.curves.front().transform.x_reciprocal != 0.0;
    return options;
}

void ComparisonWindow::redraw()
{
    plot::draw_spectra(plot_, rows_, options(), FIGURE_DPI);
    // A visible canvas repaints itself; a hidden one is replotted here so its content is current.
    if (!plot_->isVisible())
        plot_->replot();
}

void ComparisonWindow::save_image()
{
    const std::optional<QString> path = dialogs().save_file(this, QStringLiteral("Сохранить сравнение спектров"),
                                                            QStringLiteral(".png"),
                                                            {{QStringLiteral("PNG files"), QStringLiteral("*.png")},
                                                             {QStringLiteral("SVG files"), QStringLiteral("*.svg")},
                                                             {QStringLiteral("PDF files"), QStringLiteral("*.pdf")},
                                                             {QStringLiteral("All files"), QStringLiteral("*.*")}});
    if (!path)
        return;
    try {
        // Refuses to write over the database's journal file. Throwing sends that case through the
        // same error dialog as a failed save.
        if (is_journal_file(db_path_, *path))
            throw std::runtime_error(journal_target_text(*path).toStdString());
        // Uses the same options as the screen, so the check box also affects the saved image.
        plot::save_figure(*path, rows_, options(), plot::FigureSize{FIGURE_WIDTH_IN, FIGURE_HEIGHT_IN, FIGURE_DPI},
                          true, 0.1);
    } catch (const std::exception& e) {
        dialogs().show_error(this, QStringLiteral("Ошибка"),
                             QStringLiteral("Не удалось сохранить сравнение: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    dialogs().show_info(this, QStringLiteral("Успех"), QStringLiteral("Сравнение сохранено:\n%1").arg(*path));
}

ComparisonWindow* open_comparison_window(QWidget* parent, Database& db, const std::vector<std::int64_t>& ids)
{
    std::vector<ComparedExperiment> experiments;
    // Ids with no experiment are skipped silently. If that leaves fewer than two,
    // comparison_problem reports it.
    for (const std::int64_t id : ids) {
        std::optional<ExperimentRecord> experiment = db.get_experiment(id);
        if (!experiment)
            continue;
        experiments.push_back({std::move(*experiment), db.get_spectrometer_data(id)});
    }
    if (const std::optional<QString> problem = comparison_problem(experiments)) {
        dialogs().show_warning(parent, QStringLiteral("Сравнение спектров"), *problem);
        return nullptr;
    }
    // Parented to the caller's top-level window. The database path goes with it so that saving can
    // avoid the journal file.
    auto* window = new ComparisonWindow(std::move(experiments), db.path(), parent ? parent->window() : nullptr);
    window->show();
    return window;
}

}  // namespace veltrano::gui
