#include "spectrum_panel.h"

#include "database.h"
#include "dialogs.h"
#include "analysis/csv_export.h"
#include "analysis/double_integration.h"
#include "guard.h"
#include "integration_window.h"
#include "journal_paths.h"
#include "qcp.h"
#include "plot_options.h"
#include "spectrum_plot.h"
#include "units.h"
#include "window_frame.h"
#include "user_errors.h"
#include "workspace_style.h"

#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace veltrano::gui {

namespace {

const QString FALLBACK_COLOR = QStringLiteral("#2196F3");

// The g-factor axis and the normalization come with the experiment's record;
// the frequency is only looked for when the panel shows the g-factor axis.
plot::MeasurementDisplay measurement_of(Database& db, const DisplayState& state,
                                        std::span<const SpectrumRecord> spectra)
{
    if (!state.current_exp_id)
        return {};
    const std::optional<ExperimentRecord> record = db.get_experiment(*state.current_exp_id);
    return record ? plot::measurement_display(*record, spectra, state.current_x_axis) : plot::MeasurementDisplay{};
}

plot::PlotOptions plot_options(const DisplayState& state, const plot::MeasurementDisplay& measurement)
{
    // A colour text that is not a colour (a hand-edited record) must not cost
    // the user the plot: it is drawn in the default colour.
    const QString color = plot::parse_color(state.spectrum_color) ? state.spectrum_color : FALLBACK_COLOR;
    return plot::plot_options_for(
        {units::axis_kind_text(state.current_x_axis), state.current_x_unit, state.current_y_scale, color, {}},
        measurement);
}

// Wheel zoom and drag to pan, double click back to the automatic ranges; the
// ranges are only looked at, nothing is stored.
class ZoomablePlot : public QCustomPlot {
public:
    using QCustomPlot::QCustomPlot;

    // failure: why the spectra could not be read; the figure is emptied and says it.
    void draw(std::span<const SpectrumRecord> spectra, const DisplayState& state,
              const plot::MeasurementDisplay& measurement, const QString& failure = {})
    {
        plot::PlotOptions options = plot_options(state, measurement);
        if (!failure.isEmpty())
            options.empty_text = failure;
        plot::draw_spectra(this, spectra, options, SpectrumPanel::FIGURE_DPI);
        has_data_ = !spectra.empty();
        setInteractions(has_data_ ? QCP::iRangeDrag | QCP::iRangeZoom : QCP::Interactions());
        if (has_data_ && xAxis && yAxis) {
            x_range_ = xAxis->range();
            y_range_ = yAxis->range();
            if (QCPAxisRect* rect = axisRect()) {
                rect->setRangeDrag(Qt::Horizontal | Qt::Vertical);
                rect->setRangeZoom(Qt::Horizontal | Qt::Vertical);
                rect->setRangeDragAxes(xAxis, yAxis);
                rect->setRangeZoomAxes(xAxis, yAxis);
            }
        }
        // draw_spectra redraws a plot on screen; one off screen is drawn here
        // so that it shows the new figure when it appears.
        if (!isVisible())
            replot();
    }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        QCustomPlot::mouseDoubleClickEvent(event);
        if (!has_data_ || !xAxis || !yAxis)
            return;
        xAxis->setRange(x_range_);
        yAxis->setRange(y_range_);
        replot();
    }

private:
    bool has_data_ = false;
    QCPRange x_range_;
    QCPRange y_range_;
};

QPixmap icon_of(const IconSet& icons, const QString& key)
{
    const auto it = icons.find(key);
    return it == icons.end() ? QPixmap() : it->second;
}

// The sentence and the system's text on lines of their own, so that the
// centred text stays inside the figure.
QString unreadable_text(const std::exception& e)
{
    QString reason = describe_error(e);
    const qsizetype cut = reason.indexOf(QStringLiteral(": "));
    if (cut >= 0)
        reason.replace(cut, 2, QStringLiteral(":\n"));
    return QStringLiteral("Спектр не удалось прочитать:\n") + reason;
}

int pixels(double inches)
{
    return static_cast<int>(inches * SpectrumPanel::FIGURE_DPI);
}

}  // namespace

SpectrumPanel::SpectrumPanel(std::shared_ptr<Database> db, const IconSet& icons, std::function<DisplayState()> state,
                             std::function<void()> on_edit_spectrum, QWidget* parent)
    : QFrame(parent), db_(std::move(db)), state_(std::move(state)), on_edit_spectrum_(std::move(on_edit_spectrum))
{
    setObjectName(QStringLiteral("SpectrumFrame"));
    setProperty("style", QStringLiteral("SpectrumFrame"));
    setAttribute(Qt::WA_StyledBackground, true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    create_figure();
    create_buttons(icons);
}

void SpectrumPanel::create_figure()
{
    auto* figure = new ZoomablePlot(this);
    figure->setObjectName(QStringLiteral("SpectrumCanvas"));
    figure->resize(pixels(PANEL_WIDTH_IN), pixels(PANEL_HEIGHT_IN));
    figure->setMinimumSize(120, 80);
    figure->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Empty until an experiment is shown: no axes, just the white figure.
    figure->plotLayout()->clear();
    figure->xAxis = figure->yAxis = figure->xAxis2 = figure->yAxis2 = nullptr;
    figure->setBackground(Qt::white);
    plot_ = figure;
    static_cast<QVBoxLayout*>(layout())->addWidget(figure, 1);
}

void SpectrumPanel::create_buttons(const IconSet& icons)
{
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("SpectrumButtons"));
    auto* grid = new QGridLayout(row);
    // 5 px around the row plus 2 px on each side of every button.
    grid->setContentsMargins(7, 2, 7, 2);
    grid->setHorizontalSpacing(4);
    struct Command {
        QString text;
        QString name;
        QString icon;
        std::function<void()> action;
    };
    const Command commands[] = {
        {QStringLiteral("Открыть спектр"), QStringLiteral("open_spectrum"), QStringLiteral("open_sp"),
         [this] { open_spectrum(); }},
        {QStringLiteral("Изменить спектр"), QStringLiteral("edit_spectrum"), QStringLiteral("edit_sp"),
         [this] {
             if (on_edit_spectrum_)
                 on_edit_spectrum_();
         }},
        {QStringLiteral("Скачать спектр PNG"), QStringLiteral("save_spectrum_png"), QStringLiteral("download_sp"),
         [this] { save_spectrum_png(); }},
        {QStringLiteral("Двойное интегрирование"), QStringLiteral("integrate_spectrum"), QString(),
         [this] { open_integration(); }},
        {QStringLiteral("Экспорт CSV"), QStringLiteral("export_csv"), QString(), [this] { export_csv(); }},
    };
    const QFont font = workspace_style::arial(11);
    int column = 0;
    for (const Command& command : commands) {
        auto* button = new QPushButton(command.text, row);
        button->setObjectName(command.name);
        button->setAccessibleName(command.text);
        set_button_icon(button, icon_of(icons, command.icon));
        button->setFont(font);
        keep_text_whole(button);
        // Equal columns: the column width does not depend on the text.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // Three to a row: the analysis commands go under the first three.
        grid->addWidget(button, column / 3, column % 3);
        grid->setColumnStretch(column % 3, 1);
        connect(button, &QPushButton::clicked, this, guarded([action = command.action](bool) { action(); }));
        ++column;
        if (command.name == u"integrate_spectrum")
            integrate_button_ = button;
    }
    // Enabled once a spectrum that can be integrated is shown.
    integrate_button_->setEnabled(false);
    static_cast<QVBoxLayout*>(layout())->addWidget(row, 0);
}

SpectrumPanel::~SpectrumPanel() = default;

void SpectrumPanel::plot_spectra(std::span<const SpectrumRecord> spectra)
{
    const DisplayState state = state_();
    static_cast<ZoomablePlot*>(plot_)->draw(spectra, state, measurement_of(*db_, state, spectra));
}

void SpectrumPanel::update_spectrum_view(std::optional<std::int64_t> experiment_id)
{
    if (!experiment_id)
        experiment_id = state_().current_exp_id;
    if (!experiment_id)
        return;
    // Never the previous experiment's plot under this one's name.
    std::vector<SpectrumRecord> spectra;
    try {
        spectra = db_->get_spectrometer_data(*experiment_id);
    } catch (const std::exception& e) {
        static_cast<ZoomablePlot*>(plot_)->draw({}, state_(), {}, unreadable_text(e));
        return;
    }
    plot_spectra(spectra);

    const std::optional<ExperimentRecord> experiment = db_->get_experiment(*experiment_id);
    const std::optional<QString> reason = experiment ? analysis::not_integrable_reason(state_().current_x_axis,
                                                                                       *experiment, spectra)
                                                     : std::optional<QString>(QStringLiteral("Эксперимент не найден."));
    integrate_button_->setEnabled(!reason);
    integrate_button_->setToolTip(
        reason.value_or(QStringLiteral("Базовая линия, первый и второй интеграл первой производной спектра ЭПР")));
}

void SpectrumPanel::open_integration()
{
    const DisplayState state = state_();
    if (!state.current_exp_id || !integrate_button_->isEnabled())
        return;
    // A child window of the page's top-level window, as the zoom windows are.
    auto* window = new IntegrationWindow(db_, *state.current_exp_id, this->window());
    connect(window, &IntegrationWindow::saved, this, &SpectrumPanel::double_integral_saved);
    window->show();
}

void SpectrumPanel::export_csv()
{
    const DisplayState state = state_();
    if (!state.current_exp_id)
        return;
    const std::optional<QString> path = dialogs().save_file(
        this, QStringLiteral("Экспорт спектра в CSV"), QStringLiteral(".csv"),
        {{QStringLiteral("CSV files"), QStringLiteral("*.csv")}, {QStringLiteral("All files"), QStringLiteral("*.*")}});
    if (!path)
        return;
    std::vector<QString> written;
    try {
        const std::vector<SpectrumRecord> spectra = db_->get_spectrometer_data(*state.current_exp_id);
        if (spectra.empty())
            throw std::runtime_error("у эксперимента нет данных спектра");
        written = analysis::export_csv(spectra, state.current_x_axis, *path, db_->path());
    } catch (const std::exception& e) {
        dialogs().show_error(this, QStringLiteral("Ошибка"),
                             QStringLiteral("Не удалось экспортировать спектр: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    dialogs().show_info(
        this, QStringLiteral("Успех"),
        QStringLiteral("Спектр сохранён в CSV:\n%1").arg(QStringList(written.begin(), written.end()).join(u'\n')));
}

void SpectrumPanel::open_spectrum()
{
    const DisplayState state = state_();
    if (!state.current_exp_id)
        return;
    std::vector<SpectrumRecord> spectra;
    try {
        spectra = db_->get_spectrometer_data(*state.current_exp_id);
    } catch (const std::exception& e) {
        dialogs().show_error(this, QStringLiteral("Ошибка"), unreadable_text(e));
        return;
    }

    // A child window of the page's top-level window, so that leaving the page
    // closes it too.
    auto* window = new QWidget(this->window(), Qt::Window);
    window->setObjectName(QStringLiteral("SpectrumWindow"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Спектр"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* figure = new ZoomablePlot(window);
    // Laid out for the window's size before the first drawing.
    figure->resize(800, 600);
    figure->setViewport(QRect(0, 0, 800, 600));
    layout->addWidget(figure);
    window->resize(800, 600);
    figure->draw(spectra, state, measurement_of(*db_, state, spectra));
    window->show();
}

void SpectrumPanel::save_spectrum_png()
{
    const DisplayState state = state_();
    if (!state.current_exp_id)
        return;
    const std::optional<QString> path = dialogs().save_file(
        this, QStringLiteral("Сохранить спектр как PNG"), QStringLiteral(".png"),
        {{QStringLiteral("PNG files"), QStringLiteral("*.png")}, {QStringLiteral("All files"), QStringLiteral("*.*")}});
    if (!path)
        return;
    try {
        if (is_journal_file(db_->path(), *path))
            throw std::runtime_error(journal_target_text(*path).toStdString());
        const std::vector<SpectrumRecord> spectra = db_->get_spectrometer_data(*state.current_exp_id);
        plot::save_figure(*path, spectra, plot_options(state, measurement_of(*db_, state, spectra)),
                          plot::FigureSize{WINDOW_WIDTH_IN, WINDOW_HEIGHT_IN, FIGURE_DPI}, true, 0.1);
    } catch (const std::exception& e) {
        dialogs().show_error(this, QStringLiteral("Ошибка"),
                             QStringLiteral("Не удалось сохранить спектр: %1").arg(describe_write_error(*path, e)));
        return;
    }
    dialogs().show_info(this, QStringLiteral("Успех"), QStringLiteral("Спектр сохранён как PNG:\n%1").arg(*path));
}

}  // namespace veltrano::gui
