/*
 * The spectrum editor page. Fixed tables map axis kinds, colours, normalization factors and y
 * scales to the texts of the page's choice lists. SpectrumEditor builds the widgets, then fills
 * them from the experiment's stored display settings and measurement parameters, then sets itself
 * as the root window's central widget and draws once. Every later choice redraws the plot from
 * spectra read anew from db_. Saving writes the choices into the experiment's metadata; it then
 * leaves the page through back_to_experiments, which closes db_ and emits back_requested.
 */
#include "spectrum_editor.h"

#include "analysis/g_factor.h"
#include "database.h"
#include "dialogs.h"
#include "guard.h"
#include "metadata.h"
#include "plot_options.h"
#include "qcp.h"
#include "window_frame.h"
#include "spectrum_plot.h"
#include "units.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace veltrano::gui {

namespace {

// One axis kind and its text in the axis list; AXES gives the list order.
struct AxisEntry {
    units::AxisKind kind;
    const char16_t* entry;
};

// Both axis_kind_of and axis_entry_of search this table from the top; each kind and each text
// appears once, so the two lookups undo each other for these five kinds.
constexpr AxisEntry AXES[] = {
    {units::AxisKind::Wavelength, u"Интенсивность от Длины волны (нм)"},
    {units::AxisKind::MagneticField, u"Интенсивность от Магнитного поля (мТл)"},
    {units::AxisKind::MagneticFieldGauss, u"Интенсивность от Магнитного поля (Гаусс)"},
    {units::AxisKind::Time, u"Интенсивность от времени (нс)"},
    {units::AxisKind::GFactor, u"g-фактор"},
};

// A normalization factor and the label of its check box.
struct NormalizationEntry {
    analysis::NormalizationFactor factor;
    const char16_t* text;
};

// The boxes are built in this order, but each is stored under the factor's own numeric value. The
// index into normalization_boxes_ therefore follows the enum, not this table.
constexpr NormalizationEntry NORMALIZATION_BOXES[] = {
    {analysis::NormalizationFactor::Scans, u"По числу сканов"},
    {analysis::NormalizationFactor::Gain, u"По усилению приёмника"},
    {analysis::NormalizationFactor::Power, u"По √мощности СВЧ"},
    {analysis::NormalizationFactor::ConversionTime, u"По времени преобразования"},
};

// What the lists fall back to, as the unit lookups do for a kind they do not know.
constexpr units::AxisKind FALLBACK_KIND = units::AxisKind::MagneticField;

// A colour's name in the list and the colour code that is stored and drawn.
struct ColorEntry {
    const char16_t* name;
    const char* code;
};

// Each name and each code is unique, so color_code_of and color_name_of each find at most one
// entry.
constexpr ColorEntry COLORS[] = {
    {u"Черный", "#000000"},  {u"Синий", "#2196F3"},     {u"Зеленый", "#4CAF50"},
    {u"Красный", "#F44336"}, {u"Оранжевый", "#FF9800"}, {u"Фиолетовый", "#9C27B0"},
};

// Texts of the y-scale list; chosen_scale parses the current one back to a double.
constexpr const char* Y_SCALES[] = {"0.01", "0.1", "1", "10", "100", "1000"};

// The code color_code_of gives for a name not in COLORS.
const QString FALLBACK_COLOR = QString::fromLatin1(metadata::DEFAULT_COLOR);

// A read-only choice list as wide as a number of characters (counted in the
// width of "0", as other widths of the program are). In a window too narrow
// for the whole row the lists give way rather than widen the window.
class ChoiceList : public QComboBox {
public:
    // Not editable, so setCurrentText can only select one of the entries. The Maximum policy lets
    // the layout shrink the list below its hint but never grow it.
    ChoiceList(QWidget* parent, int characters) : QComboBox(parent), characters_(characters)
    {
        setEditable(false);
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }

    // The style turns a text area of characters_ zeros into a whole combo box width, adding the
    // frame and the arrow. For 8 characters with a 7 px wide '0', the style starts from 56 px of
    // text. The natural height is kept.
    QSize sizeHint() const override
    {
        const QSize natural = QComboBox::sizeHint();
        const QFontMetrics metrics(font());
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const QSize text(characters_ * metrics.horizontalAdvance(QLatin1Char('0')), metrics.height());
        return {style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, this).width(), natural.height()};
    }

    // The layout may shrink a list down to 60 px, or to its hint if that is smaller. This is what
    // lets the lists give way in a narrow window.
    QSize minimumSizeHint() const override
    {
        const QSize hint = sizeHint();
        return {std::min(hint.width(), 60), hint.height()};
    }

private:
    int characters_;
};

QComboBox* choice_list(QWidget* parent, const QString& name, const QStringList& entries, int characters)
{
    auto* list = new ChoiceList(parent, characters);
    list->setObjectName(name);
    list->addItems(entries);
    return list;
}

// inner_space pads both sides of the label, which sets the unit and scale labels apart from the
// list before them.
QLabel* row_label(QWidget* parent, const QString& text, int inner_space)
{
    auto* label = new QLabel(text, parent);
    label->setContentsMargins(inner_space, 0, inner_space, 0);
    return label;
}

// The choice list's entries replaced, keeping its text when it is still one of them.
void set_entries(QComboBox* list, const QStringList& entries, const QString& fallback)
{
    // The current text is taken before clear() empties the list.
    const QString text = list->currentText();
    list->clear();
    list->addItems(entries);
    // If neither the old text nor the fallback is among the entries, indexOf gives -1 and the list
    // is left with nothing selected.
    list->setCurrentIndex(entries.contains(text) ? entries.indexOf(text) : entries.indexOf(fallback));
}

QStringList unit_names(units::AxisKind kind)
{
    QStringList names;
    // Only the display names are kept, in the map's order for the kind's text.
    for (const auto& [code, display] : units::get_x_unit_display_map(units::axis_kind_text(kind)))
        names << display;
    return names;
}

QString unit_display(units::AxisKind kind, const QString& code)
{
    return units::x_unit_to_display(units::axis_kind_text(kind), code);
}

// Numbers in tooltips as the reports write them, with a decimal comma.
QString decimal_comma(double value)
{
    // Six significant digits in 'g' format: 9.4 gives "9,4" and 0.000123456789 gives
    // "0,000123457".
    return QString::number(value, 'g', 6).replace(u'.', u',');
}

// g has no unit: the field unit stays chosen for when the axis goes back.
void show_unit_state(QComboBox* unit_list, units::AxisKind kind)
{
    // The list is disabled, not emptied, so its entries and current text survive a switch to g and
    // back.
    const bool g = kind == units::AxisKind::GFactor;
    unit_list->setEnabled(!g);
    unit_list->setToolTip(g ? QStringLiteral("У g-фактора нет единиц") : QString());
}

}  // namespace

QStringList SpectrumEditor::axis_entries()
{
    QStringList entries;
    for (const AxisEntry& axis : AXES)
        entries << QString::fromUtf16(axis.entry);
    return entries;
}

units::AxisKind SpectrumEditor::axis_kind_of(const QString& entry)
{
    for (const AxisEntry& axis : AXES)
        if (entry == QStringView(axis.entry))
            return axis.kind;
    return FALLBACK_KIND;
}

QString SpectrumEditor::axis_entry_of(units::AxisKind kind)
{
    for (const AxisEntry& axis : AXES)
        if (kind == axis.kind)
            return QString::fromUtf16(axis.entry);
    // FALLBACK_KIND is in AXES, so this recursion ends after one step.
    return axis_entry_of(FALLBACK_KIND);
}

QStringList SpectrumEditor::color_names()
{
    QStringList names;
    for (const ColorEntry& color : COLORS)
        names << QString::fromUtf16(color.name);
    return names;
}

QString SpectrumEditor::color_code_of(const QString& name)
{
    for (const ColorEntry& color : COLORS)
        if (name == QStringView(color.name))
            return QString::fromLatin1(color.code);
    return FALLBACK_COLOR;
}

QString SpectrumEditor::color_name_of(const QString& code)
{
    for (const ColorEntry& color : COLORS)
        if (code == QLatin1String(color.code))
            return QString::fromUtf16(color.name);
    return color_name_of(FALLBACK_COLOR);
}

QStringList SpectrumEditor::y_scale_choices()
{
    QStringList choices;
    for (const char* scale : Y_SCALES)
        choices << QString::fromLatin1(scale);
    return choices;
}

QString SpectrumEditor::scale_text(double scale)
{
    // load_choices compares this text with the y-scale entries, so a stored scale must format
    // exactly like an entry to be selected without being added.
    return QString::fromStdString(json::format_double(scale));
}

SpectrumEditor::SpectrumEditor(QMainWindow* root, std::shared_ptr<Database> db, std::int64_t experiment_id)
    : root_(root), db_(std::move(db)), experiment_id_(experiment_id)
{
    root_->setWindowTitle(QStringLiteral("Редактирование спектра"));
    set_root_background(root_, QStringLiteral("white"));
    apply_window_icon(root_);

    setObjectName(QStringLiteral("SpectrumEditor"));
    setProperty("page", QStringLiteral("spectrum_editor"));
    setProperty("experiment_id", QVariant::fromValue<qlonglong>(experiment_id_));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#SpectrumEditor { background-color: white; }"));

    // load_choices needs the lists that create_widgets makes. The page becomes the central widget
    // only once it is filled.
    create_widgets();
    load_choices();
    root_->setCentralWidget(this);
    // A store that fails here leaves the page open with an empty figure.
    guarded([this] { update_plot(); })();
}

SpectrumEditor::~SpectrumEditor()
{
    // Released when the page goes away at the latest.
    if (db_)
        db_->close();
}

void SpectrumEditor::create_widgets()
{
    auto* layout = new QVBoxLayout(this);
    // 10 px around each of the three rows, as in a stack of padded rows.
    layout->setContentsMargins(10, 10, 10, 10);
    // 20 px between the figure, the controls row, the normalization group and the buttons.
    layout->setSpacing(20);
    create_figure(layout);
    create_controls(layout);
    create_normalization(layout);
    create_buttons(layout);
}

void SpectrumEditor::create_figure(QVBoxLayout* layout)
{
    auto* figure = new QCustomPlot(this);
    figure->setObjectName(QStringLiteral("SpectrumEditorCanvas"));
    // 10 × 6 in at 100 dpi gives a starting size of 1000 × 600 px; the layout decides the final
    // size.
    figure->resize(static_cast<int>(FIGURE_WIDTH_IN * FIGURE_DPI), static_cast<int>(FIGURE_HEIGHT_IN * FIGURE_DPI));
    // The controls stay whole when the window is small; the figure gives way.
    figure->setMinimumSize(200, 120);
    figure->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    figure->setBackground(Qt::white);
    plot_ = figure;
    // Stretch 1: the figure takes all the height the three fixed rows leave.
    layout->addWidget(figure, 1);
}

void SpectrumEditor::create_controls(QVBoxLayout* layout)
{
    auto* controls = new QWidget(this);
    controls->setObjectName(QStringLiteral("SpectrumControls"));
    auto* row = new QHBoxLayout(controls);
    // 5 px on either side of every control.
    row->setContentsMargins(5, 0, 5, 0);
    row->setSpacing(10);
    axis_list_ = choice_list(controls, QStringLiteral("axis_list"), axis_entries(), AXIS_LIST_CHARS);
    color_list_ = choice_list(controls, QStringLiteral("color_list"), color_names(), COLOR_LIST_CHARS);
    // The unit and scale lists start empty; load_choices fills them once the stored settings are
    // known.
    unit_list_ = choice_list(controls, QStringLiteral("unit_list"), {}, UNIT_LIST_CHARS);
    scale_list_ = choice_list(controls, QStringLiteral("scale_list"), {}, SCALE_LIST_CHARS);
    row->addWidget(row_label(controls, QStringLiteral("Изменить оси:"), 0));
    row->addWidget(axis_list_);
    row->addWidget(row_label(controls, QStringLiteral("Изменить цвет спектра:"), 0));
    row->addWidget(color_list_);
    row->addWidget(row_label(controls, QStringLiteral("Ед. X:"), 10));
    row->addWidget(unit_list_);
    row->addWidget(row_label(controls, QStringLiteral("Масштаб Y:"), 10));
    row->addWidget(scale_list_);
    // The stretch keeps the controls packed to the left.
    row->addStretch(1);
    layout->addWidget(controls, 0);

    // activated fires only on a user's choice, not on setCurrentText, so load_choices causes no
    // redraws. The axis list rebuilds the units before it draws.
    connect(axis_list_, &QComboBox::activated, this, guarded([this](int) { on_axis_selected(); }));
    for (QComboBox* list : {color_list_, unit_list_, scale_list_})
        connect(list, &QComboBox::activated, this, guarded([this](int) { update_plot(); }));
}

void SpectrumEditor::create_normalization(QVBoxLayout* layout)
{
    auto* group = new QGroupBox(QStringLiteral("Нормировка"), this);
    group->setObjectName(QStringLiteral("normalization"));
    group->setAccessibleName(group->title());
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(20);
    for (const NormalizationEntry& entry : NORMALIZATION_BOXES) {
        auto* box = new QCheckBox(QString::fromUtf16(entry.text), group);
        box->setObjectName(QStringLiteral("normalize_") + analysis::factor_text(entry.factor));
        box->setAccessibleName(box->text());
        row->addWidget(box);
        // Stored by the factor's value, the same index that load_measurement and
        // chosen_normalization use.
        normalization_boxes_[static_cast<std::size_t>(entry.factor)] = box;
        // toggled also fires on setChecked, which is why load_measurement blocks each box's
        // signals while setting it.
        connect(box, &QCheckBox::toggled, this, guarded([this](bool) { update_plot(); }));
    }
    row->addStretch(1);
    layout->addWidget(group, 0);
}

void SpectrumEditor::load_measurement(const std::optional<ExperimentRecord>& record)
{
    std::vector<SpectrumRecord> spectra;
    try {
        // A failed read leaves spectra empty; the lookups below then work from the parameters
        // alone.
        spectra = db_->get_spectrometer_data(experiment_id_);
    } catch (const std::exception&) {
        // Without spectra there is nothing to put on a g axis.
    }
    const std::optional<QString> parameters = record ? record->parameters : std::nullopt;

    // The frequency decides whether the g axis is usable. frequency_ghz_ is read later by
    // load_choices and update_plot.
    const analysis::Lookup g = analysis::g_axis_frequency(parameters, spectra);
    frequency_ghz_ = g.value;
    auto* model = qobject_cast<QStandardItemModel*>(axis_list_->model());
    const int g_index = axis_list_->findText(axis_entry_of(units::AxisKind::GFactor));
    // A disabled item of the default QStandardItemModel cannot be chosen. Its tooltip gives either
    // the frequency or the reason there is none.
    if (QStandardItem* item = model ? model->item(g_index) : nullptr) {
        item->setEnabled(g.value.has_value());
        item->setToolTip(g.value ? QStringLiteral("Частота СВЧ %1 ГГц").arg(decimal_comma(*g.value)) : g.reason);
    }

    factors_ = analysis::normalization_factors(parameters, analysis::first_measurement_params(spectra));
    for (analysis::NormalizationFactor factor : analysis::NORMALIZATION_FACTORS) {
        QCheckBox* box = normalization_boxes_[static_cast<std::size_t>(factor)];
        const analysis::Lookup& value = factors_[factor];
        // The blocker ends with each loop pass, so each box is set without calling update_plot.
        const QSignalBlocker quiet(box);
        box->setEnabled(value.value.has_value());
        // A box is checked only when a divisor exists and the stored choice names its factor.
        box->setChecked(value.value && stored_normalization_.contains(analysis::factor_text(factor)));
        box->setToolTip(value.value ? QStringLiteral("Делитель: %1").arg(decimal_comma(*value.value)) : value.reason);
    }
}

QStringList SpectrumEditor::chosen_normalization() const
{
    QStringList chosen;
    for (analysis::NormalizationFactor factor : analysis::NORMALIZATION_FACTORS) {
        const QCheckBox* box = normalization_boxes_[static_cast<std::size_t>(factor)];
        const QString name = analysis::factor_text(factor);
        // A stored choice whose parameter is gone now stays stored.
        if (box->isEnabled() ? box->isChecked() : stored_normalization_.contains(name))
            chosen << name;
    }
    return chosen;
}

void SpectrumEditor::create_buttons(QVBoxLayout* layout)
{
    auto* buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("SpectrumEditorButtons"));
    auto* button_row = new QHBoxLayout(buttons);
    button_row->setContentsMargins(5, 0, 5, 0);
    save_button_ = new QPushButton(QStringLiteral("Сохранить спектр"), buttons);
    save_button_->setObjectName(QStringLiteral("save"));
    back_button_ = new QPushButton(QStringLiteral("Назад"), buttons);
    back_button_->setObjectName(QStringLiteral("back"));
    button_row->addWidget(save_button_);
    button_row->addStretch(1);
    button_row->addWidget(back_button_);
    layout->addWidget(buttons, 0);

    connect(save_button_, &QPushButton::clicked, this, guarded([this](bool) { save_spectrum(); }));
    connect(back_button_, &QPushButton::clicked, this, guarded([this](bool) { back_to_experiments(); }));
}

void SpectrumEditor::load_choices()
{
    metadata::DisplaySettings settings;  // all four defaults, the unit "mT"
    std::optional<ExperimentRecord> record;
    try {
        record = db_->get_experiment(experiment_id_);
        if (record)
            settings = metadata::display_settings(record->metadata);
    } catch (const std::exception&) {
        // An experiment that cannot be read opens with the defaults.
    }
    // Kept so that chosen_normalization can keep stored choices whose boxes end up disabled.
    stored_normalization_ = settings.normalization;
    // This must come before the kind check below, which reads the frequency_ghz_ that
    // load_measurement sets.
    load_measurement(record);

    // A stored text that is no kind reads as the fallback kind in the axis list
    // and in every unit lookup alike; a g-factor axis the spectra no longer
    // allow, as the field it is drawn in then.
    units::AxisKind kind = units::axis_kind_from_text(settings.x_axis).value_or(FALLBACK_KIND);
    if (kind == units::AxisKind::GFactor && !frequency_ghz_)
        kind = FALLBACK_KIND;
    axis_list_->setCurrentText(axis_entry_of(kind));
    color_list_->setCurrentText(color_name_of(settings.color));
    // The unit list is filled for the kind actually shown. The stored unit code is then selected
    // through its display name.
    unit_list_->addItems(unit_names(kind));
    unit_list_->setCurrentText(unit_display(kind, settings.x_unit));
    // A stored scale outside the choices is offered again as a seventh entry.
    QStringList scales = y_scale_choices();
    const QString scale = scale_text(settings.y_scale);
    // A stored scale that matches no entry is appended so that it stays selectable.
    if (!scales.contains(scale))
        scales << scale;
    scale_list_->addItems(scales);
    scale_list_->setCurrentText(scale);
    show_unit_state(unit_list_, kind);
}

units::AxisKind SpectrumEditor::chosen_kind() const
{
    return axis_kind_of(axis_list_->currentText());
}

double SpectrumEditor::chosen_scale() const
{
    // Text that does not parse as a decimal gives a scale of 1.
    return metadata::parse_decimal(scale_list_->currentText()).value_or(1.0);
}

void SpectrumEditor::update_plot()
{
    const QString kind = units::axis_kind_text(chosen_kind());
    // Converts the shown unit name back to its code for the chosen kind.
    const QString unit = units::x_unit_from_display(kind, unit_list_->currentText());
    const double scale = chosen_scale();

    plot::MeasurementDisplay measurement;
    measurement.frequency_ghz = frequency_ghz_;
    // The divisor uses every chosen factor, including stored ones whose boxes are disabled.
    measurement.normalization = analysis::normalization_divisor(factors_, chosen_normalization());
    const plot::PlotOptions options = plot::plot_options_for(
        {kind, unit, scale, color_code_of(color_list_->currentText()), chosen_normalization()}, measurement);

    // The spectra are reread on every redraw. A store error propagates to the guarded caller and
    // leaves the old figure in place.
    const std::vector<SpectrumRecord> spectra = db_->get_spectrometer_data(experiment_id_);
    plot::draw_spectra(plot_, spectra, options, FIGURE_DPI);
    // draw_spectra redraws a plot on screen; one not yet shown is drawn here.
    if (!plot_->isVisible())
        plot_->replot();
}

void SpectrumEditor::on_axis_selected()
{
    const units::AxisKind kind = chosen_kind();
    // The old unit stays when the new kind still offers it; otherwise the kind's default unit is
    // selected.
    set_entries(unit_list_, unit_names(kind), unit_display(kind, units::default_x_unit(kind)));
    show_unit_state(unit_list_, kind);
    update_plot();
}

void SpectrumEditor::save_spectrum()
{
    const QString kind = units::axis_kind_text(chosen_kind());
    const QString color = color_code_of(color_list_->currentText());
    const QString unit = units::x_unit_from_display(kind, unit_list_->currentText());
    const double scale = chosen_scale();

    // Reread so the update starts from the record's current metadata rather than from what the
    // page loaded.
    const std::optional<ExperimentRecord> record = db_->get_experiment(experiment_id_);
    // An update of a row that is gone changes nothing: no success to report.
    if (!record)
        throw std::runtime_error(QStringLiteral("Эксперимент %1 не найден").arg(experiment_id_).toUtf8().toStdString());
    json::Object stored = metadata::for_writing(record->metadata);
    json::set(stored, QString::fromLatin1(metadata::SPECTRUM_X_AXIS), kind);
    json::set(stored, QString::fromLatin1(metadata::SPECTRUM_COLOR), color);
    json::set(stored, QString::fromLatin1(metadata::SPECTRUM_X_UNIT), unit);
    json::set(stored, QString::fromLatin1(metadata::SPECTRUM_Y_SCALE), scale);
    // Normalization is written through its own helper, given the chosen names and the full list of
    // factor texts.
    metadata::set_normalization(stored, chosen_normalization(), analysis::factor_texts());
    ExperimentUpdate update;
    update.metadata = std::move(stored);
    // Only metadata is filled in, so the update carries nothing but the metadata.
    db_->update_experiment(experiment_id_, update);

    // The success message and the return to the list come only after update_experiment returns; a
    // throw above skips both.
    dialogs().show_info(this, QStringLiteral("Успех"), QStringLiteral("Настройки спектра сохранены!"));
    back_to_experiments();
}

void SpectrumEditor::back_to_experiments()
{
    // The page's connection is closed before back_requested is emitted, as the signal's comment
    // promises its receivers.
    if (db_)
        db_->close();
    Q_EMIT back_requested();
}

}  // namespace veltrano::gui
