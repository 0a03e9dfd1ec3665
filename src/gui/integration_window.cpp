/*
 * Builds the double-integration window for one experiment. The constructor reads the experiment
 * and its spectra once and lays out three stacked plots, a settings row and a value row. It then
 * restores the stored settings and computes. Every later settings change runs recompute(), which
 * integrates the current row, shows either the value or the problem, allows saving only with a
 * value, and passes the result to draw(). save() writes the value with the settings into the
 * experiment's metadata and emits saved. Handlers are wrapped in guarded(), so an unexpected error
 * ends only that handler.
 */
#include "integration_window.h"

#include "database.h"
#include "dialogs.h"
#include "guard.h"
#include "metadata.h"
#include "qcp.h"
#include "units.h"
#include "workspace_style.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <stdexcept>

namespace veltrano::gui {

namespace {

const QColor CURVE(0x21, 0x96, 0xF3);
const QColor BASELINE(0xF4, 0x43, 0x36);
// The alpha of 60 makes the edge bands translucent over the grid.
const QColor EDGE(0xFF, 0x98, 0x00, 60);

QCustomPlot* make_plot(QWidget* parent, const char* name, const QString& title, const QString& y_label)
{
    auto* plot = new QCustomPlot(parent);
    plot->setObjectName(QString::fromLatin1(name));
    plot->setAccessibleName(title);
    plot->setMinimumSize(300, 160);
    // The new row 0 pushes the default axis rect down to row 1, so the title element sits above
    // the plot.
    plot->plotLayout()->insertRow(0);
    auto* heading = new QCPTextElement(plot, title, workspace_style::arial(11, true));
    heading->setObjectName(QStringLiteral("title"));
    plot->plotLayout()->addElement(0, 0, heading);
    plot->yAxis->setLabel(y_label);
    return plot;
}

// Multiplies every x by x_factor and every y by y_factor; y must be at least as long as x, since
// both are read at each index of x.
void add_curve(QCustomPlot* plot, const std::vector<double>& x, double x_factor, const std::vector<double>& y,
               double y_factor, const QPen& pen, const QString& name)
{
    QVector<double> keys(qsizetype(x.size())), values(qsizetype(y.size()));
    for (std::size_t i = 0; i < x.size(); ++i) {
        keys[qsizetype(i)] = x[i] * x_factor;
        values[qsizetype(i)] = y[i] * y_factor;
    }
    QCPGraph* graph = plot->addGraph();
    graph->setName(name);
    graph->setPen(pen);
    // The last argument tells QCustomPlot the keys are already sorted, so x must ascend.
    graph->setData(keys, values, true);
}

// A band over the whole height of the plot from x_from to x_to.
void mark_edge(QCustomPlot* plot, double x_from, double x_to)
{
    auto* band = new QCPItemRect(plot);
    band->setObjectName(QStringLiteral("edge"));
    // On the grid layer the band is drawn beneath the graphs of the main layer.
    band->setLayer(QStringLiteral("grid"));
    band->setPen(Qt::NoPen);
    band->setBrush(EDGE);
    // X is in plot coordinates, while y is a fraction of the axis rect from 0 to 1, so the band
    // covers the full height whatever the y range.
    band->topLeft->setTypeX(QCPItemPosition::ptPlotCoords);
    band->topLeft->setTypeY(QCPItemPosition::ptAxisRectRatio);
    band->bottomRight->setTypeX(QCPItemPosition::ptPlotCoords);
    band->bottomRight->setTypeY(QCPItemPosition::ptAxisRectRatio);
    band->topLeft->setCoords(x_from, 0.0);
    band->bottomRight->setCoords(x_to, 1.0);
}

QPen pen_of(const QColor& color, Qt::PenStyle style = Qt::SolidLine)
{
    QPen pen(color);
    pen.setWidthF(1.5);
    pen.setStyle(style);
    return pen;
}

// Names the label after its buddy with "_label", and the buddy's accessible name comes from the
// text, e.g. "Спектр:" gives "Спектр".
QLabel* label_for(QWidget* parent, const QString& text, QWidget* buddy)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(buddy->objectName() + QStringLiteral("_label"));
    label->setBuddy(buddy);
    // A field is named after its label, without the colon.
    QString name = text;
    if (name.endsWith(u':'))
        name.chop(1);
    buddy->setAccessibleName(name);
    return label;
}

}  // namespace

IntegrationWindow::IntegrationWindow(std::shared_ptr<Database> db, std::int64_t experiment_id, QWidget* parent)
    : QWidget(parent, Qt::Window), db_(std::move(db)), experiment_id_(experiment_id)
{
    setObjectName(QStringLiteral("IntegrationWindow"));
    // Closing the window deletes it, the close button included.
    setAttribute(Qt::WA_DeleteOnClose);
    // With no such experiment, metadata is empty, so the settings fall back to defaults and the
    // title shows no name.
    const std::optional<ExperimentRecord> experiment = db_->get_experiment(experiment_id_);
    spectra_ = db_->get_spectrometer_data(experiment_id_);
    const std::optional<QString> metadata_text = experiment ? experiment->metadata : std::nullopt;
    const metadata::DisplaySettings display = metadata::display_settings(metadata_text);
    x_unit_ = display.x_unit;
    // The plots run over the field unit of the value (gauss for G^2, else
    // millitesla), even when the axis is shown in tesla.
    const bool gauss = analysis::in_display_unit(1.0, x_unit_).unit == QLatin1String(analysis::UNIT_GAUSS_SQUARED);
    // Sets both the axis factor and the axis label from the chosen field unit.
    std::tie(x_factor_, x_label_) = units::get_x_unit_multiplier_and_label(
        QStringLiteral("magnetic_field"), gauss ? QStringLiteral("Gauss") : QStringLiteral("mT"));
    setWindowTitle(QStringLiteral("Двойное интегрирование — %1").arg(experiment ? experiment->title : QString()));
    setAccessibleName(windowTitle());

    // The ids feed the spectrum chooser, which is built only when there is more than one.
    std::vector<std::int64_t> row_ids;
    for (const SpectrumRecord* row : analysis::integrable_rows(spectra_))
        row_ids.push_back(row->id);

    // The layout belongs to this window; create_plots and create_controls fetch it through
    // layout(), so it must exist first, and plots are added before controls to sit above them.
    new QVBoxLayout(this);
    create_plots();
    create_controls(row_ids);

    const metadata::DoubleIntegralSettings stored = metadata::double_integral_settings(metadata_text);
    const analysis::IntegrationSettings defaults;
    // Combo indexes equal orders, because the items run from 0 upward; each stored field overrides
    // its default on its own.
    baseline_order_->setCurrentIndex(stored.baseline_order.value_or(defaults.baseline_order));
    integral_order_->setCurrentIndex(stored.integral_baseline_order.value_or(defaults.integral_baseline_order));
    // The stored fraction is shown as a percentage, e.g. 0.05 appears as 5.0 %.
    edge_percent_->setValue(100.0 * stored.edge_fraction.value_or(defaults.edge_fraction));
    // A stored spectrum id is applied only when the chooser exists and lists that id; otherwise
    // the first row stays current.
    if (stored.spectrum_id && row_list_) {
        const int index = row_list_->findData(QVariant::fromValue<qlonglong>(*stored.spectrum_id));
        if (index >= 0)
            row_list_->setCurrentIndex(index);
    }
    // Connections are made after the values are restored, so restoring does not recompute; the
    // single explicit recompute() below does.
    const auto changed = [this] { recompute(); };
    connect(baseline_order_, &QComboBox::currentIndexChanged, this, guarded([changed](int) { changed(); }));
    connect(integral_order_, &QComboBox::currentIndexChanged, this, guarded([changed](int) { changed(); }));
    connect(edge_percent_, &QDoubleSpinBox::valueChanged, this, guarded([changed](double) { changed(); }));
    if (row_list_)
        connect(row_list_, &QComboBox::currentIndexChanged, this, guarded([changed](int) { changed(); }));
    resize(900, 860);
    recompute();
}

IntegrationWindow::~IntegrationWindow() = default;

void IntegrationWindow::create_plots()
{
    auto* column = static_cast<QVBoxLayout*>(layout());
    derivative_plot_ = make_plot(this, "derivative_plot", QStringLiteral("Первая производная"),
                                 QStringLiteral("Интенсивность (отн. ед.)"));
    absorption_plot_ = make_plot(this, "absorption_plot", QStringLiteral("Поглощение (первый интеграл)"),
                                 QStringLiteral("Первый интеграл"));
    integral_plot_ = make_plot(this, "double_integral_plot", QStringLiteral("Двойной интеграл нарастающим итогом"),
                               QStringLiteral("Двойной интеграл"));
    for (QCustomPlot* plot : {derivative_plot_, absorption_plot_, integral_plot_})
        column->addWidget(plot, 1);
}

void IntegrationWindow::create_controls(const std::vector<std::int64_t>& row_ids)
{
    auto* column = static_cast<QVBoxLayout*>(layout());
    auto* settings = new QHBoxLayout;
    // With one integrable row or none, row_list_ stays null and current_row() falls back to the
    // first row.
    if (row_ids.size() > 1) {
        row_list_ = new QComboBox(this);
        row_list_->setObjectName(QStringLiteral("spectrum_row"));
        for (const std::int64_t id : row_ids)
            row_list_->addItem(QStringLiteral("Спектр %1").arg(id), QVariant::fromValue<qlonglong>(id));
        settings->addWidget(label_for(this, QStringLiteral("Спектр:"), row_list_));
        settings->addWidget(row_list_);
        settings->addSpacing(12);
    }
    baseline_order_ = new QComboBox(this);
    baseline_order_->setObjectName(QStringLiteral("baseline_order"));
    // Item i has the text of order i, so currentIndex() can be used as the order.
    for (int order = 0; order <= analysis::MAX_BASELINE_ORDER; ++order)
        baseline_order_->addItem(QString::number(order));
    settings->addWidget(label_for(this, QStringLiteral("Порядок базовой линии производной:"), baseline_order_));
    settings->addWidget(baseline_order_);
    settings->addSpacing(12);

    integral_order_ = new QComboBox(this);
    integral_order_->setObjectName(QStringLiteral("integral_baseline_order"));
    for (int order = 0; order <= analysis::MAX_INTEGRAL_BASELINE_ORDER; ++order)
        integral_order_->addItem(QString::number(order));
    settings->addWidget(label_for(this, QStringLiteral("Порядок базовой линии интеграла:"), integral_order_));
    settings->addWidget(integral_order_);
    settings->addSpacing(12);

    edge_percent_ = new QDoubleSpinBox(this);
    edge_percent_->setObjectName(QStringLiteral("edge_percent"));
    edge_percent_->setDecimals(1);
    // The spin box is in percent: from 0.5 % up to MAX_EDGE_FRACTION times 100.
    edge_percent_->setRange(0.5, 100.0 * analysis::MAX_EDGE_FRACTION);
    edge_percent_->setSingleStep(1.0);
    edge_percent_->setSuffix(QStringLiteral(" %"));
    settings->addWidget(label_for(this, QStringLiteral("Края с каждой стороны:"), edge_percent_));
    settings->addWidget(edge_percent_);
    settings->addStretch(1);
    column->addLayout(settings);

    auto* bottom = new QHBoxLayout;
    value_label_ = new QLabel(this);
    value_label_->setObjectName(QStringLiteral("integral_value"));
    // Plain text keeps an error message from being read as rich text.
    value_label_->setTextFormat(Qt::PlainText);
    value_label_->setWordWrap(true);
    value_label_->setFont(workspace_style::arial(12, true));
    value_label_->setAccessibleName(QStringLiteral("Двойной интеграл"));
    bottom->addWidget(value_label_, 1);
    save_button_ = new QPushButton(QStringLiteral("Сохранить"), this);
    save_button_->setObjectName(QStringLiteral("save_integral"));
    save_button_->setAccessibleName(save_button_->text());
    // The clicked flag is ignored; save() reads the current state itself.
    connect(save_button_, &QPushButton::clicked, this, guarded([this](bool) { save(); }));
    bottom->addWidget(save_button_);
    auto* close_button = new QPushButton(QStringLiteral("Закрыть"), this);
    close_button->setObjectName(QStringLiteral("close_integral"));
    close_button->setAccessibleName(close_button->text());
    connect(close_button, &QPushButton::clicked, this, &QWidget::close);
    bottom->addWidget(close_button);
    column->addLayout(bottom);
}

// Rebuilds the integrable rows on each call. It returns null when there are none, and the first
// row when there is no chooser or the chosen id is not among them.
const SpectrumRecord* IntegrationWindow::current_row() const
{
    const std::vector<const SpectrumRecord*> rows = analysis::integrable_rows(spectra_);
    if (rows.empty())
        return nullptr;
    if (!row_list_)
        return rows.front();
    const qlonglong id = row_list_->currentData().toLongLong();
    for (const SpectrumRecord* row : rows)
        if (row->id == id)
            return row;
    return rows.front();
}

analysis::IntegrationSettings IntegrationWindow::current_settings() const
{
    analysis::IntegrationSettings settings;
    settings.baseline_order = baseline_order_->currentIndex();
    settings.integral_baseline_order = integral_order_->currentIndex();
    // Converts the percentage back to a fraction, e.g. 5.0 gives 0.05.
    settings.edge_fraction = edge_percent_->value() / 100.0;
    return settings;
}

void IntegrationWindow::recompute()
{
    // Cleared first, so a failed computation leaves no old value for save() to store.
    value_.reset();
    const SpectrumRecord* row = current_row();
    QString problem;
    std::optional<analysis::DoubleIntegration> result;
    if (!row) {
        problem = QStringLiteral("Нет спектра хотя бы из трёх точек.");
    } else {
        try {
            // Only IntegrationError is turned into a shown problem; any other exception leaves
            // recompute(), reaching guarded() for a settings change or the caller for the
            // constructor's call.
            result = analysis::integrate_double(row->data_points, current_settings());
            value_ = analysis::in_display_unit(result->value, x_unit_);
        } catch (const analysis::IntegrationError& e) {
            problem = QString::fromUtf8(e.what());
        }
    }
    if (value_) {
        value_label_->setStyleSheet(QString());
        value_label_->setText(QStringLiteral("Двойной интеграл: ") +
                              analysis::format_integral(value_->value, value_->unit));
    } else {
        value_label_->setStyleSheet(QStringLiteral("color: #C62828;"));
        value_label_->setText(QStringLiteral("Не удалось вычислить двойной интеграл: ") + problem);
    }
    // Saving is possible only while a value is shown.
    save_button_->setEnabled(value_.has_value());
    draw(result ? &*result : nullptr);
}

void IntegrationWindow::draw(const analysis::DoubleIntegration* result)
{
    for (QCustomPlot* plot : {derivative_plot_, absorption_plot_, integral_plot_}) {
        // Clearing the items also removes the edge bands of the previous result.
        plot->clearGraphs();
        plot->clearItems();
        plot->xAxis->setLabel(x_label_);
    }
    const SpectrumRecord* row = current_row();
    // Without a result, only the raw points appear, on the derivative plot, and the other two
    // plots stay empty.
    if (!result) {
        // What there is to see of a spectrum that cannot be integrated.
        if (row) {
            std::vector<double> x, y;
            for (const Point& p : row->data_points) {
                x.push_back(p.x);
                y.push_back(p.y);
            }
            add_curve(derivative_plot_, x, x_factor_, y, 1.0, pen_of(CURVE), QStringLiteral("Производная"));
        }
    } else {
        // Absorption and double integral in the unit of the value: one field
        // unit per integration.
        const double field_unit = x_factor_ == 1.0 ? 1.0 : 0.1;
        add_curve(derivative_plot_, result->x, x_factor_, result->derivative, 1.0, pen_of(CURVE),
                  QStringLiteral("Производная"));
        add_curve(derivative_plot_, result->x, x_factor_, result->derivative_baseline, 1.0,
                  pen_of(BASELINE, Qt::DashLine), QStringLiteral("Базовая линия"));
        // Adding the baseline back shows the first integral before baseline subtraction;
        // absorption_baseline must be as long as absorption.
        std::vector<double> raw(result->absorption.size());
        for (std::size_t i = 0; i < raw.size(); ++i)
            raw[i] = result->absorption[i] + result->absorption_baseline[i];
        add_curve(absorption_plot_, result->x, x_factor_, raw, field_unit, pen_of(Qt::gray),
                  QStringLiteral("До вычитания базовой линии"));
        add_curve(absorption_plot_, result->x, x_factor_, result->absorption_baseline, field_unit,
                  pen_of(BASELINE, Qt::DashLine), QStringLiteral("Базовая линия"));
        add_curve(absorption_plot_, result->x, x_factor_, result->absorption, field_unit, pen_of(CURVE),
                  QStringLiteral("Поглощение"));
        add_curve(integral_plot_, result->x, x_factor_, result->double_integral, field_unit * field_unit, pen_of(CURVE),
                  QStringLiteral("Двойной интеграл"));
        // Both edge windows are marked on all three plots, converted to the axis unit like the
        // curves.
        for (QCustomPlot* plot : {derivative_plot_, absorption_plot_, integral_plot_}) {
            mark_edge(plot, result->left.from * x_factor_, result->left.to * x_factor_);
            mark_edge(plot, result->right.from * x_factor_, result->right.to * x_factor_);
        }
    }
    for (QCustomPlot* plot : {derivative_plot_, absorption_plot_, integral_plot_}) {
        // Axes are rescaled only after every curve is added, so each plot fits all of its curves.
        plot->rescaleAxes();
        plot->replot();
    }
}

void IntegrationWindow::save()
{
    const SpectrumRecord* row = current_row();
    // Does nothing without a computed value or a row.
    if (!value_ || !row)
        return;
    // Read now, these settings match the value, because every settings change recomputes.
    const analysis::IntegrationSettings settings = current_settings();
    try {
        // The experiment is read again so the metadata is changed from its stored state rather
        // than from the state at construction.
        const std::optional<ExperimentRecord> record = db_->get_experiment(experiment_id_);
        if (!record)
            throw std::runtime_error(QStringLiteral("эксперимент %1 не найден").arg(experiment_id_).toStdString());
        json::Object stored = metadata::for_writing(record->metadata);
        const json::Object integral{
            {QString::fromLatin1(metadata::DOUBLE_INTEGRAL_VALUE), json::Value(value_->value)},
            {QString::fromLatin1(metadata::DOUBLE_INTEGRAL_UNIT), json::Value(value_->unit)},
            {QString::fromLatin1(metadata::DOUBLE_INTEGRAL_BASELINE_ORDER), json::Value(settings.baseline_order)},
            {QString::fromLatin1(metadata::DOUBLE_INTEGRAL_EDGE_FRACTION), json::Value(settings.edge_fraction)},
            {QString::fromLatin1(metadata::DOUBLE_INTEGRAL_INTEGRAL_BASELINE_ORDER),
             json::Value(settings.integral_baseline_order)},
            {QString::fromLatin1(metadata::DOUBLE_INTEGRAL_SPECTRUM_ID), json::Value(row->id)},
        };
        // All values go under one metadata key, as a single object.
        json::set(stored, QString::fromLatin1(metadata::SPECTRUM_DOUBLE_INTEGRAL), json::Value(integral));
        ExperimentUpdate update;
        // The update carries only the metadata.
        update.metadata = std::move(stored);
        db_->update_experiment(experiment_id_, update);
    } catch (const std::exception& e) {
        dialogs().show_error(
            this, QStringLiteral("Ошибка"),
            QStringLiteral("Не удалось сохранить двойной интеграл: %1").arg(QString::fromUtf8(e.what())));
        // On failure neither the success message nor saved follows.
        return;
    }
    dialogs().show_info(this, QStringLiteral("Успех"), QStringLiteral("Двойной интеграл сохранён."));
    // Emitted only after the write has succeeded.
    Q_EMIT saved(experiment_id_);
}

}  // namespace veltrano::gui
