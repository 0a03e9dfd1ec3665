// The report context and the number, date and label texts of the reports.
#include "report_parser.h"

#include "native_parameters.h"

#include <charconv>
#include <cmath>
#include <string>

namespace veltrano::report_parser {

namespace {

// The sample phrase put into sample_rod for ODMR experiments or when the comments mention Diamond,
// ahead of any material parsed from the name.
const QString NV_SAMPLE = QStringLiteral("алмазного образца с центрами окраски NV⁻");

// The exact decimal value of the double rounded to `decimals` places, with a
// point; nan and the infinities as nan, inf, -inf.
std::string fixed(double value, int decimals)
{
    // Answered here because to_chars can write a signed nan; the infinities go on to to_chars,
    // which writes them as inf and -inf.
    if (std::isnan(value))
        return "nan";
    // 309 integer digits plus sign, point and the 0 to 2 decimals the callers ask for stay far
    // inside 400 bytes, so result.ptr marks the end of the written text.
    char buf[400];  // the largest double has 309 integer digits
    // Fixed notation with the given precision, so fixed(1234.5678, 2) gives "1234.57" and
    // fixed(3500, 1) gives "3500.0".
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return std::string(buf, result.ptr);
}

// Every point becomes a comma; text from fixed holds at most one, so "12.5" becomes "12,5".
QString with_comma(const std::string& text)
{
    QString s = QString::fromUtf8(text);
    s.replace(u'.', u',');
    return s;
}

// Groups the integer digits in threes with a narrow no-break space: the comma
// is the decimal separator, and a plain blank would let a line break split a number.
std::string group_thousands(const std::string& text)
{
    // A leading minus is kept in front and not grouped.
    const std::size_t begin = (!text.empty() && text[0] == '-') ? 1 : 0;
    std::size_t end = text.find('.');
    if (end == std::string::npos)
        end = text.size();
    // Any non-digit in the integer part, as in "inf" or "-inf", returns the text unchanged.
    for (std::size_t i = begin; i < end; ++i)
        if (text[i] < '0' || text[i] > '9')
            return text;
    std::string out = text.substr(0, begin);
    for (std::size_t i = begin; i < end; ++i) {
        // A separator goes before a digit when the count of digits from it to the point is a
        // multiple of three: for "1234567.89", end is 7, so separators precede i=1 and i=4, giving
        // "1 234 567.89".
        if (i > begin && (end - i) % 3 == 0)
            out += "\u202F";
        out += text[i];
    }
    out += text.substr(end);
    return out;
}

// Only a stored number counts; a missing key or a numeric text gives nullopt.
std::optional<double> number_of(const NormalizedParams& params, QStringView key)
{
    const json::Value* v = json::find(params, key);
    if (v && v->is_number())
        return v->as_double();
    return std::nullopt;
}

// Any stored value is turned to text; a missing key gives an empty string.
QString text_of(const NormalizedParams& params, QStringView key)
{
    const json::Value* v = json::find(params, key);
    return v ? text_form(*v) : QString();
}

// Returns 0 to 9 for an ASCII digit or any other Unicode decimal digit, and -1 otherwise; units
// reports how many UTF-16 units the character took (2 for a surrogate pair).
int digit_value(QStringView s, qsizetype i, int& units)
{
    units = 1;
    const QChar c = s[i];
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    char32_t ucs = c.unicode();
    if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
        ucs = QChar::surrogateToUcs4(c, s[i + 1]);
        units = 2;
    }
    // ASCII was handled above, so only non-ASCII code points are checked; a lone surrogate has no
    // digit category and gives -1.
    if (ucs > 127 && QChar::category(ucs) == QChar::Number_DecimalDigit)
        return QChar::digitValue(ucs);
    return -1;
}

// A whole number as people type it: surrounding whitespace, a sign, digits with
// single underscores between them. Gives its canonical digits (any size).
std::optional<QString> whole_number_text(QStringView text)
{
    const QStringView s = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    QString digits;
    bool seen_digit = false, after_digit = false;
    int units = 1, next_units = 1;
    while (i < s.size()) {
        const int d = digit_value(s, i, units);
        if (d >= 0) {
            // Leading zeros are dropped, so "007" gives "7".
            if (!(digits.isEmpty() && d == 0))
                digits.append(QChar(u'0' + d));
            seen_digit = after_digit = true;
            i += units;
        } else if (s[i] == u'_' && after_digit && i + 1 < s.size() && digit_value(s, i + 1, next_units) >= 0) {
            after_digit = false;  // "_" only between two digits
            ++i;
        } else {
            return std::nullopt;
        }
    }
    // An empty text or a bare sign has no digit and is rejected.
    if (!seen_digit)
        return std::nullopt;
    // All zeros give "0" without a sign, so "-0" and "-000" both give "0".
    if (digits.isEmpty())
        return QStringLiteral("0");
    return negative ? QStringLiteral("-") + digits : digits;
}

// A surrogate pair counts as one; a lone surrogate also counts as one.
qsizetype code_points(const QString& text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i, ++count) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    }
    return count;
}

}  // namespace

// One decimal with a comma and no grouping: 3500 gives "3500,0", a missing value an empty string.
QString format_field(std::optional<double> value)
{
    if (!value)
        return QString();
    return with_comma(fixed(*value, 1));
}

QString format_power_scientific(std::optional<double> value)
{
    // Zero, like a missing value, prints nothing.
    if (!value || *value == 0)
        return QString();
    const double v = *value;
    if (std::isnan(v))
        return QStringLiteral("nan");
    // Values at or above 1, and those at or below 1e-12 (negatives and minus infinity too), use
    // two decimals: 20000 gives "20 000,00" with a narrow space, -5 gives "-5,00", and inf stays
    // "inf" because group_thousands leaves non-digits alone.
    if (v >= 1 || v <= 1e-12) {
        const std::string text = fixed(v, 2);
        return with_comma(v >= 1000 ? group_thousands(text) : text);
    }
    // Between 1e-12 and 1 the exponent is the floor of log10: for 0.002, log10 is about -2.7, the
    // exponent -3 and the coefficient 2, giving "2.0·10⁻³".
    const int exponent = static_cast<int>(std::floor(std::log10(v)));
    const double coefficient = v / std::pow(10.0, exponent);
    return QString::fromLatin1(fixed(coefficient, 1)) + QStringLiteral("·10") + detail::sup(QString::number(exponent));
}

namespace detail {

QString sup(const QString& text)
{
    // Indexed by digit value; the ten superscript digits are in order 0 to 9.
    static const char16_t superscripts[] = u"⁰¹²³⁴⁵⁶⁷⁸⁹";
    QString out = text;
    for (QChar& c : out) {
        if (c >= u'0' && c <= u'9')
            c = QChar(superscripts[c.unicode() - u'0']);
        else if (c == u'-')
            c = QChar(u'⁻');
    }
    return out;
}

}  // namespace detail

// A trailing "dB" in any case is dropped with the blanks before it: "20 dB" gives "20". A bare
// "dB" leaves nothing and is returned whole, and a null value gives an empty string.
QString strip_db(const json::Value& value)
{
    if (value.is_null())
        return QString();
    const QString text = text_form(value).trimmed();
    qsizetype n = text.size();
    if (n >= 2 && (text[n - 2] == u'd' || text[n - 2] == u'D') && (text[n - 1] == u'b' || text[n - 1] == u'B')) {
        n -= 2;
        while (n > 0 && text[n - 1].isSpace())
            --n;
        const QString shortened = text.left(n).trimmed();
        if (!shortened.isEmpty())
            return shortened;
    }
    return text;
}

QString format_registered_date(const NormalizedParams& params)
{
    const json::Value* date_value = json::find(params, u"date");
    const json::Value* time_value = json::find(params, u"time");
    const QString date = date_value ? text_form(*date_value) : QString();
    const QString time = time_value ? text_form(*time_value) : QString();

    // Time and date from the emxplus source are joined as they stand, with no parsing.
    if (text_of(params, u"source") == u"emxplus" && !date.isEmpty() && !time.isEmpty())
        return date + QStringLiteral(" в ") + time;
    if (date.isEmpty())
        return QString();

    // Otherwise the date must be day/month/year; any other shape is returned as it came.
    const QStringList parts = date.trimmed().split(u'/');
    if (parts.size() != 3)
        return date;
    const std::optional<QString> day = whole_number_text(parts[0]);
    const std::optional<QString> month = whole_number_text(parts[1]);
    // The month is length-checked before toInt, so a very long digit run cannot overflow the
    // conversion.
    if (!day || !month || month->size() > 2)
        return date;
    const int month_number = month->toInt();
    if (month_number < 1 || month_number > 12)
        return date;
    // A two-code-point year gets the century prefix, so "5/3/24" gives day 5, the genitive name of
    // month 3 and "2024 г.".
    const QString year = code_points(parts[2]) == 2 ? QStringLiteral("20") + parts[2] : parts[2];
    const QString date_text = *day + u' ' + genitive_month(month_number) + u' ' + year + QStringLiteral(" г.");

    if (!time.isEmpty()) {
        // The time is used only when its five-character head counts five code points and holds a
        // colon: "14:30:05" gives "14:30", while "9:05" is left out.
        const QString head = detail::left_chars(time.trimmed(), 5);
        if (code_points(head) == 5 && head.contains(u':'))
            return date_text + QStringLiteral(" в ") + head;
    }
    return date_text;
}

QString axis_range_str(const NormalizedParams& /*params*/, const QString& x_axis_name, std::optional<double> start,
                       std::optional<double> width)
{
    // params is not used. For Field, the end is start plus width: start 3300 and width 200 give
    // "от 3300,0 до 3500,0 Гс"; other axes or missing values give an empty string.
    if (x_axis_name == u"Field" && start && width)
        return QStringLiteral("от %1 до %2 Гс").arg(format_field(start), format_field(*start + *width));
    if (x_axis_name == u"Time" && width)
        return QStringLiteral("от 0 до %1 нс").arg(format_field(width));
    return QString();
}

QString get_spectrum_type_label(const QString& code, const QString& x_axis_name)
{
    // A native label is looked up first and wins over the built-in codes below.
    if (const std::optional<QString> label = native_spectrum_type_label(code))
        return *label;
    if (code == u"cw")
        return QStringLiteral("спектр поглощения");
    if (code == u"odmr")
        return QStringLiteral("спектр оптически детектируемого магнитного резонанса");
    if (code == u"t1" || code == u"t2")
        return QStringLiteral("временная зависимость интенсивности сигнала");
    if (code == u"ese")
        return x_axis_name == u"Time" ? QStringLiteral("сигнал спинового эха") : QStringLiteral("спектр по полю");
    return QStringLiteral("спектр");
}

QString get_spectrometer_model(const QString& source, const QString& comments)
{
    if (const std::optional<QString> model = native_spectrometer_model(source))
        return *model;
    if (source == u"elexsys680")
        return QStringLiteral("Bruker Elexsys E680");
    if (source == u"emxplus") {
        // The Diamond test is case-sensitive.
        if (comments.contains(u"Diamond"))
            return QStringLiteral("Bruker EMXplus с резонатором для алмазных образцов");
        return QStringLiteral("Bruker EMXplus");
    }
    return QStringLiteral("спектрометр");
}

QString format_date_today(const QDate& today)
{
    if (!today.isValid())
        return QString();
    // The year is zero-padded to four digits, so year 987 prints as 0987.
    return QStringLiteral("%1 %2 %3 г.")
        .arg(today.day())
        .arg(genitive_month(today.month()))
        .arg(today.year(), 4, 10, QLatin1Char('0'));
}

ReportContext build_report_context(const ExperimentRecord& experiment, const std::vector<SpectrumRecord>& spectra,
                                   const QDate& today)
{
    ReportContext context;
    const QString text = experiment.parameters.value_or(QString()).trimmed();
    // Only the first spectrum's measurement parameters take part; with no spectra an empty object
    // is used.
    const json::Object measurement = spectra.empty() ? json::Object() : spectra.front().measurement_params;
    context.params = parse_parameters(text, measurement);
    const NormalizedParams& params = context.params;

    QString name = text_of(params, u"name");
    if (name.isEmpty())
        name = experiment.title;
    const QString comments = text_of(params, u"comments");
    QString x_axis = text_of(params, u"xnam");
    if (x_axis.isEmpty())
        x_axis = QStringLiteral("Field");
    const std::optional<double> modulation = number_of(params, u"modulation");

    const QString experiment_kind = text_of(params, u"experiment");
    const QString code = classify_experiment(name, x_axis, comments, modulation,
                                             experiment_kind.isEmpty() ? std::nullopt : std::optional(experiment_kind));
    const NameInfo name_info = parse_name(name);

    std::optional<double> temperature = name_info.temperature_k;
    // A temperature of 0 from the name counts as absent, and the stored parameter is used in its
    // place.
    if (!temperature || *temperature == 0) {
        const json::Value* stored = json::find(params, u"temperature");
        temperature = norm_float(stored ? *stored : json::Value());
    }
    // A temperature that is not a finite number is no temperature to print.
    if (temperature && std::isfinite(*temperature)) {
        // nearbyint rounds in the current rounding mode, ties to even by default, so 2.5 prints
        // "2". A value such as -0.4 rounds to -0 and would print "-0", hence the fix below.
        std::string whole = fixed(std::nearbyint(*temperature), 0);
        if (whole == "-0")
            whole = "0";
        context.temperature_str = QString::fromLatin1(whole);
    }

    // ODMR or a Diamond comment takes precedence over the material from the name; the generic word
    // is the last resort.
    if (code == u"odmr" || comments.contains(u"Diamond"))
        context.sample_rod = NV_SAMPLE;
    else if (name_info.material)
        context.sample_rod = *name_info.material;
    else
        context.sample_rod = QStringLiteral("образца");

    context.spectrometer_model = get_spectrometer_model(text_of(params, u"source"), comments);
    context.date_registered = format_registered_date(params);
    // The range reads xmin as the start and xwid as the width.
    context.axis_range = axis_range_str(params, x_axis, number_of(params, u"xmin"), number_of(params, u"xwid"));
    context.spectrum_type_label = get_spectrum_type_label(code, x_axis);
    context.format_date_today = format_date_today(today);
    return context;
}

json::Object to_json(const ReportContext& context)
{
    json::Object obj;
    // Keys go out in this fixed order, with the normalized parameters nested last under "params".
    obj.emplace_back(QStringLiteral("sample_rod"), json::Value(context.sample_rod));
    obj.emplace_back(QStringLiteral("temperature_str"), json::Value(context.temperature_str));
    obj.emplace_back(QStringLiteral("spectrometer_model"), json::Value(context.spectrometer_model));
    obj.emplace_back(QStringLiteral("date_registered"), json::Value(context.date_registered));
    obj.emplace_back(QStringLiteral("spectrum_type_label"), json::Value(context.spectrum_type_label));
    obj.emplace_back(QStringLiteral("axis_range"), json::Value(context.axis_range));
    obj.emplace_back(QStringLiteral("format_date_today"), json::Value(context.format_date_today));
    obj.emplace_back(QStringLiteral("params"), json::Value(context.params));
    return obj;
}

}  // namespace veltrano::report_parser
