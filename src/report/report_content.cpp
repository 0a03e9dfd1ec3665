// The texts of a report, composed once for both writers.
#include "report_content.h"

#include "analysis/double_integration.h"
#include "metadata.h"
#include "units.h"
#include "user_errors.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace veltrano::report {

namespace {

using report_parser::NormalizedParams;

// Yields a value only for a numeric JSON entry; a missing key or a non-number value gives nullopt.
std::optional<double> number_value(const NormalizedParams& params, QStringView key)
{
    const json::Value* value = json::find(params, key);
    return value && value->is_number() ? std::optional(value->as_double()) : std::nullopt;
}

// The field range of the figure in gauss: the stored parameters' start and
// width, else what the spectra span.
std::optional<std::pair<double, double>> field_range(const NormalizedParams& params,
                                                     const std::vector<SpectrumRecord>& spectra)
{
    const std::optional<double> xmin = number_value(params, u"xmin");
    const std::optional<double> xwid = number_value(params, u"xwid");
    // The stored range is used only when the start is positive, the far end positive and the width
    // non-zero. A negative width is allowed: xmin 3500 with xwid -100 gives 3400 to 3500.
    if (xmin && xwid && *xmin > 0 && *xmin + *xwid > 0 && *xwid != 0)
        return std::pair(std::min(*xmin, *xmin + *xwid), std::max(*xmin, *xmin + *xwid));
    double lo = INFINITY;
    double hi = -INFINITY;
    for (const SpectrumRecord& spectrum : spectra) {
        for (const Point& p : spectrum.data_points) {
            // Non-finite and non-positive fields are skipped, since g is taken as a reciprocal of
            // the field.
            if (std::isfinite(p.x) && p.x > 0) {
                lo = std::min(lo, p.x);
                hi = std::max(hi, p.x);
            }
        }
    }
    // No usable points leave lo at infinity, and a single distinct field makes lo equal hi; both
    // give no range.
    if (!(lo < hi))
        return std::nullopt;
    return std::pair(lo, hi);
}

QString g_text(double g)
{
    // Four decimals with a comma separator: 2.00231 becomes 2,0023.
    return QString::number(g, 'f', 4).replace(u'.', u',');
}

// The figure sentence of a spectrum drawn against g: the g values of the
// field range, from the low field's to the high field's, as the axis reads.
QString g_figure_sentence(const report_parser::ReportContext& context, const ReportSection& section, double ghz)
{
    const std::optional<std::pair<double, double>> range = field_range(context.params, section.spectra);
    // An empty result makes collect_report keep the ordinary figure sentence.
    if (!range)
        return QString();
    const plot::CurveTransform g = plot::g_factor_transform(ghz);
    const QString axis_desc = QStringLiteral("g от %1 до %2")
                                  .arg(g_text(g.x_reciprocal / range->first), g_text(g.x_reciprocal / range->second));
    const QString sample = context.sample_rod.isEmpty() ? QStringLiteral("образца") : context.sample_rod;
    if (!context.temperature_str.isEmpty())
        return QStringLiteral("На рисунке представлен %1 %2 при температуре %3 К в диапазоне %4.")
            .arg(context.spectrum_type_label, sample, context.temperature_str, axis_desc);
    return QStringLiteral("На рисунке представлен %1 %2 в диапазоне %3.")
        .arg(context.spectrum_type_label, sample, axis_desc);
}

// Treats an explicit JSON null the same as a missing key.
const json::Value* set_value(const NormalizedParams& params, QStringView key)
{
    const json::Value* v = json::find(params, key);
    return (v && !v->is_null()) ? v : nullptr;
}

bool is_zero(const json::Value& v)
{
    return v.is_number() && v.as_double() == 0;
}

// Every decimal digit of the text, in order; the text itself when it has none.
QString digits_only(const QString& text)
{
    QString digits;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is read as one code point, so digits outside the basic plane are
        // recognised and copied whole. The loop's own ++i then adds the last unit.
        char32_t ucs = text[i].unicode();
        qsizetype units = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ucs = QChar::surrogateToUcs4(text[i], text[i + 1]);
            units = 2;
        }
        if (QChar::category(ucs) == QChar::Number_DecimalDigit)
            digits += text.mid(i, units);
        i += units - 1;
    }
    // For example "x20" gives "20", while a text with no digits comes back unchanged.
    return digits.isEmpty() ? text : digits;
}

// A stored line of display settings, which the details view hides as well.
bool is_display_settings_line(const QString& line)
{
    // The bracket check comes first, so ordinary key=value lines are never handed to the JSON
    // parser.
    if (!line.startsWith(u'{') || !line.endsWith(u'}'))
        return false;
    const QByteArray bytes = line.toUtf8();
    try {
        const json::Value value = json::parse(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        if (!value.is_object())
            return false;
        // Any JSON object holding x_axis or spectrum_color counts as settings; other objects stay
        // in the parameter table.
        return json::find(value.as_object(), u"x_axis") || json::find(value.as_object(), u"spectrum_color");
    } catch (const json::ParseError&) {
        // Malformed JSON is kept as an ordinary line rather than failing the report.
        return false;
    }
}

}  // namespace

QString integral_sentence(const std::optional<QString>& metadata_text)
{
    const std::optional<metadata::DoubleIntegral> integral = metadata::double_integral(metadata_text);
    // No stored double integral gives an empty string.
    if (!integral)
        return QString();
    return QStringLiteral("Двойной интеграл спектра: ") + analysis::format_integral(integral->value, integral->unit) +
           u'.';
}

QString date_without_time(const QString& date_registered)
{
    // Cuts at the first " в ", so a registration date with a time keeps only its date part; a date
    // without one comes back whole.
    const qsizetype at = date_registered.indexOf(QStringLiteral(" в "));
    return at < 0 ? date_registered : date_registered.left(at);
}

QString conditions_paragraph(const NormalizedParams& params)
{
    using report_parser::strip_db;
    using report_parser::text_form;
    QStringList sentences;

    const json::Value* power_db_value = json::find(params, u"power_db");
    const QString power_db = power_db_value ? strip_db(*power_db_value) : QString();
    // With power set, the sentence gives watts and adds the decibels in brackets when present.
    // With only decibels, those alone are stated. With neither, no power sentence is written.
    if (const json::Value* power = set_value(params, u"power")) {
        QString sentence = QStringLiteral("Мощность СВЧ-излучения составляла ") +
                           report_parser::format_power_scientific(report_parser::norm_float(*power)) +
                           QStringLiteral(" Вт");
        if (!power_db.isEmpty())
            sentence += QStringLiteral(" (") + power_db + QStringLiteral(" дБ)");
        sentences.append(sentence + u'.');
    } else if (!power_db.isEmpty()) {
        sentences.append(QStringLiteral("Мощность СВЧ-излучения составляла ") + power_db + QStringLiteral(" дБ."));
    }
    if (const json::Value* gain = set_value(params, u"gain")) {
        sentences.append(QStringLiteral("Коэффициент усиления при измерении равнялся ") +
                         digits_only(text_form(*gain)) + QStringLiteral(" дБ."));
    }
    if (const json::Value* npoint = set_value(params, u"npoint")) {
        sentences.append(QStringLiteral("Разрешение полученного спектра: ") + text_form(*npoint) +
                         QStringLiteral(" точек."));
    }
    // A scan count of zero counts as unset and is left out.
    if (const json::Value* nscan = set_value(params, u"number_of_scan"); nscan && !is_zero(*nscan)) {
        sentences.append(QStringLiteral("Количество накоплений: ") + text_form(*nscan) + u'.');
    }
    // Sentences are joined by single spaces; with none of the parameters the paragraph is empty.
    return sentences.join(u' ');
}

std::vector<std::pair<QString, QString>> parameter_pairs(const QString& parameters_text)
{
    std::vector<std::pair<QString, QString>> pairs;
    const QStringList lines = parameters_text.split(u'\n');
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        // Blank lines and stored display-settings lines are skipped, and so are bracketed header
        // lines below.
        if (line.isEmpty() || is_display_settings_line(line))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']'))
            continue;
        // Splits at the first '=', so "a = b=c" gives key "a" and value "b=c". Lines without '='
        // or with an empty value are dropped.
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        QString value = line.mid(eq + 1).trimmed();
        if (!value.isEmpty())
            pairs.emplace_back(line.left(eq).trimmed(), std::move(value));
    }
    return pairs;
}

ReportContent collect_report(Database& db, const std::vector<std::int64_t>& experiment_ids,
                             const QString& current_x_axis)
{
    ReportContent content;
    for (const std::int64_t id : experiment_ids) {
        // Ids with no stored experiment are skipped silently, so there can be fewer sections than
        // ids.
        std::optional<ExperimentRecord> experiment = db.get_experiment(id);
        if (!experiment)
            continue;
        ReportSection section;
        // A failure names the experiment whose data it met.
        for_experiment(id, experiment->title, [&] {
            section.spectra = db.get_spectrometer_data(id);
            section.context = report_parser::build_report_context(*experiment, section.spectra);
        });
        section.experiment = std::move(*experiment);
        content.sections.push_back(std::move(section));
    }
    // With no sections nothing is composed: the title, introduction and closing lines stay empty.
    if (content.sections.empty())
        return content;

    QStringList dates;
    for (const ReportSection& section : content.sections) {
        if (!section.context.date_registered.isEmpty())
            dates.append(date_without_time(section.context.date_registered));
    }
    // The first section's formatted date serves as today's date for the whole report.
    compose_front_matter(content, content.sections.front().context.format_date_today,
                         static_cast<int>(content.sections.size()), dates);

    int idx = 0;
    for (ReportSection& section : content.sections) {
        ++idx;
        const report_parser::ReportContext& context = section.context;
        const QString dr_short = date_without_time(context.date_registered);
        section.heading = section.experiment.title;
        if (!dr_short.isEmpty())
            section.heading += QStringLiteral(" (") + dr_short + u')';
        // The page is idx + 1, counting the title page and then one page per section: section 3 is
        // listed at page 4.
        section.toc_entry = toc_entry_text(idx, section.heading, idx + 1);
        section.instrument_sentence = QStringLiteral("Измерения выполнены на спектрометре ") +
                                      context.spectrometer_model + u'.';
        if (!context.date_registered.isEmpty()) {
            section.registration_sentence = QStringLiteral("Экспериментальные данные зарегистрированы ") +
                                            context.date_registered;
            // A date without a time ends in "г.", which ends the sentence too.
            if (!section.registration_sentence.endsWith(u'.'))
                section.registration_sentence += u'.';
        }
        section.conditions = conditions_paragraph(context.params);
        section.parameter_pairs = parameter_pairs(section.experiment.parameters.value_or(QString()));
        section.display = resolve_display_settings(section.experiment.metadata, current_x_axis);
        section.display.measurement = plot::measurement_display(
            section.experiment, section.spectra,
            section.display.axis_kind ? units::axis_kind_from_text(*section.display.axis_kind) : std::nullopt);
        section.figure_sentence = figure_sentence(context, section.display);
        section.integral_sentence = integral_sentence(section.experiment.metadata);
        const std::optional<double> ghz = section.display.measurement.frequency_ghz;
        // The g sentence replaces the figure sentence only when the shown axis is g-factor, a
        // frequency was found and a field range exists.
        if (section.display.axis_kind == units::axis_kind_text(units::AxisKind::GFactor) && ghz) {
            if (const QString g_sentence = g_figure_sentence(context, section, *ghz); !g_sentence.isEmpty())
                section.figure_sentence = g_sentence;
        }
    }
    return content;
}

void compose_front_matter(ReportContent& content, const QString& today_str, int n_experiments, const QStringList& dates)
{
    content.today_str = today_str;
    content.n_experiments = n_experiments;
    const QString n = QString::number(content.n_experiments);
    content.title = QStringLiteral("Отчёт от ") + content.today_str + QStringLiteral(" по результатам ") + n +
                    QStringLiteral(" экспериментов");
    content.introduction = QStringLiteral("Данный отчёт был сформирован по ") + n + QStringLiteral(" экспериментам");
    // Sections without a registration date add no date; with none at all, the introduction ends
    // after the count.
    if (!dates.isEmpty())
        content.introduction += QStringLiteral(", выполненным ") + dates.join(QStringLiteral(", "));
    // A list that ends in "г." already ends the sentence; a second point would read "г..".
    if (!content.introduction.endsWith(u'.'))
        content.introduction += u'.';
    // Three closing lines, the last repeating the report date.
    content.closing_lines = {QStringLiteral("Отчёт сформирован автоматически приложением"),
                             QStringLiteral("«Veltrano»."), QStringLiteral("Дата формирования: ") + content.today_str};
}

QString toc_entry_text(int idx, const QString& heading, int page)
{
    // toc_entry_text(2, "A", 3) gives "2. A — стр. 3".
    return QString::number(idx) + QStringLiteral(". ") + heading + QStringLiteral(" — стр. ") + QString::number(page);
}

}  // namespace veltrano::report
