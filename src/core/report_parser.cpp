/*
 * Turns spectrometer parameter data into one of two normalised key lists, an Elexsys E680 form or
 * an EMXplus form, and reads a temperature, a material and an experiment code from a measurement's
 * name and settings. parse_parameters tries a stored parameter map first. It then reads the
 * parameter text: first as INI sections, then as "key  value" or "key=value" lines, then with the
 * column rule on untrimmed lines. Anything still unmatched goes to parse_native_parameters. The
 * readers produce raw objects keyed by normalised names, which elexsys_form and emxplus_form turn
 * into fixed key orders through norm_float and norm_int. The lookup tables are built once, on
 * first use, and are not changed afterwards.
 */
#include "report_parser.h"

#include "native_parameters.h"
#include "numbers.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace veltrano::report_parser {

// Left is the normalised key, right the Elexsys parameter name. get_elexsys_from_sections compares
// the right side exactly and emits keys in this table's order, while get_elexsys_from_flat_dict
// compares it without regard to case.
const std::vector<std::pair<QString, QString>> ELEXSYS_KEYS = {
    {QStringLiteral("name"), QStringLiteral("Name")},
    {QStringLiteral("date"), QStringLiteral("Date")},
    {QStringLiteral("time"), QStringLiteral("Time")},
    {QStringLiteral("frequency"), QStringLiteral("Frequency")},
    {QStringLiteral("power"), QStringLiteral("Power")},
    {QStringLiteral("power_db"), QStringLiteral("Power in dB.")},
    {QStringLiteral("centerfield"), QStringLiteral("CenterField")},
    {QStringLiteral("sweepwidth"), QStringLiteral("SweepWidth")},
    {QStringLiteral("gain"), QStringLiteral("Gain")},
    {QStringLiteral("npoint"), QStringLiteral("Npoint")},
    {QStringLiteral("time_of_sweep"), QStringLiteral("Time of sweep")},
    {QStringLiteral("number_of_scan"), QStringLiteral("Number of Scan")},
    {QStringLiteral("modulation"), QStringLiteral("Modulation")},
    {QStringLiteral("xnam"), QStringLiteral("XNAM")},
    {QStringLiteral("xmin"), QStringLiteral("XMIN")},
    {QStringLiteral("xwid"), QStringLiteral("XWID")},
};

namespace {

// One normalised EMXplus key, with the phrases whose presence in a parameter name selects it.
struct EmxRow {
    QString key;
    std::vector<QString> phrases;  // lower-cased
};

// First row whose phrase occurs in a key wins, so the order matters.
const std::vector<EmxRow>& emx_phrases()
{
    // Built on the first call only. The phrases are lower-cased here so normalize_emx_key can find
    // them in a lower-cased key by plain substring search.
    static const std::vector<EmxRow> rows = [] {
        // Within a row the phrases are alternatives: a key reading just "Microwave frequency
        // (GHz)" contains the second frequency phrase and maps to frequency.
        const std::vector<std::pair<const char*, std::vector<const char*>>> table = {
            {"date", {"Date and time of acquisition", "Date and time"}},
            {"comments", {"Comments"}},
            {"centerfield", {"ER032M center field (Gauss)", "ER032M center field"}},
            {"sweepwidth", {"ER032M sweep width (Gauss)"}},
            {"frequency", {"Microwave frequency (GHz)(-1 means no input made)", "Microwave frequency (GHz)"}},
            {"power_db", {"Microwave power (dB)(-1 means no input made)", "Microwave power (dB)"}},
            {"gain", {"ER023M receiver gain (dB)"}},
            {"npoint", {"Resolution of ER023M spectra"}},
            {"modulation", {"ER023M modulation amplitude (Gauss)"}},
            {"temperature", {"Temperature (-1 means not set by software)"}},
        };
        std::vector<EmxRow> lowered;
        for (const auto& [key, phrases] : table) {
            EmxRow row{QString::fromLatin1(key), {}};
            for (const char* phrase : phrases)
                row.phrases.push_back(QString::fromLatin1(phrase).toLower());
            lowered.push_back(std::move(row));
        }
        return lowered;
    }();
    return rows;
}

// LF, VT, FF, CR, the separators 0x1C to 0x1E, NEL and the Unicode line and paragraph separators;
// split_lines ends a line at each of them.
bool is_line_break(char16_t c)
{
    switch (c) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x85:
    case 0x2028:
    case 0x2029: return true;
    default: return false;
    }
}

QStringView trimmed_end(QStringView s)
{
    // Only trailing whitespace is removed, so leading indentation stays part of the line that
    // column_cut scans from its second character.
    qsizetype n = s.size();
    while (n > 0 && s[n - 1].isSpace())
        --n;
    return s.left(n);
}

// The decimal digit at s[i] (any script; two UTF-16 units beyond the Basic
// Multilingual Plane) and its length; -1 when there is none.
int digit_at(QStringView s, qsizetype i, int& units)
{
    // units is reset first so that a caller advancing by it never reuses a length from an earlier
    // call.
    units = 1;
    if (i >= s.size())
        return -1;
    const QChar c = s[i];
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    char32_t ucs = c.unicode();
    if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
        ucs = QChar::surrogateToUcs4(c, s[i + 1]);
        units = 2;
    }
    // The ucs > 127 test leaves ASCII to the fast path above. A surrogate pair such as U+1D7D9, a
    // double-struck one, yields 1 with units set to 2.
    if (ucs > 127 && QChar::category(ucs) == QChar::Number_DecimalDigit)
        return QChar::digitValue(ucs);
    return -1;
}

qsizetype skip_digits(QStringView s, qsizetype i)
{
    // Returns i unchanged when no digit is at i, which callers use as the signal that there is no
    // number.
    int units = 1;
    while (digit_at(s, i, units) >= 0)
        i += units;
    return i;
}

// Digits with an optional "." or "," and more digits, starting at i; the end
// of the integer digits goes to int_end. Returns i when there are no digits.
qsizetype number_end(QStringView s, qsizetype i, qsizetype& int_end)
{
    int_end = skip_digits(s, i);
    if (int_end == i)
        return i;
    // Example: "12,5 K" gives int_end 2 and returns 4. In "12. K" no digit follows the point, so 2
    // is returned and the point is not part of the number.
    if (int_end < s.size() && (s[int_end] == u'.' || s[int_end] == u',')) {
        const qsizetype k = skip_digits(s, int_end + 1);
        if (k > int_end + 1)
            return k;
    }
    return int_end;
}

bool is_word_char_at(QStringView s, qsizetype i)
{
    // Past the end counts as no word character, so a "K" that ends the text still ends a word.
    if (i >= s.size())
        return false;
    const QChar c = s[i];
    if (c == u'_')
        return true;
    char32_t ucs = c.unicode();
    if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
        ucs = QChar::surrogateToUcs4(c, s[i + 1]);
    return QChar::isLetterOrNumber(ucs);
}

// Keys keep the place of their first appearance; a later value replaces.
class PairCollector {
public:
    // Example: put(a,1), put(b,2), put(a,3) leaves [(a,3),(b,2)]. index_ maps each key to its slot
    // in pairs_.
    void put(const QString& key, const QString& value)
    {
        const auto it = index_.constFind(key);
        if (it != index_.constEnd()) {
            pairs_[*it].second = value;
        } else {
            index_.insert(key, pairs_.size());
            pairs_.emplace_back(key, value);
        }
    }
    // Moves the pairs out and leaves the vector in a moved-from state, so callers take once and
    // then drop the collector.
    Section take() { return std::move(pairs_); }
    bool empty() const { return pairs_.empty(); }

private:
    Section pairs_;
    QHash<QString, qsizetype> index_;
};

// Cut at the first run of two or more whitespace characters that begins after
// the first character and leaves at least one character behind it.
bool column_cut(QStringView line, QString& key, QString& value)
{
    const qsizetype n = line.size();
    qsizetype i = 1;
    while (i < n) {
        if (!line[i].isSpace()) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && line[j].isSpace())
            ++j;
        const qsizetype run = j - i;
        // Example: "Microwave power (dB)   20" cuts at the three blanks into key "Microwave power
        // (dB)" and value "20". A single blank never cuts, and neither does a run of exactly two
        // at the end of the line. "Comments   " with three trailing blanks gives key "Comments"
        // and an empty value.
        if (run >= 2 && (j < n || run >= 3)) {
            key = line.left(i).trimmed().toString();
            // A run that reaches the end keeps its last character as the value.
            value = line.mid(j < n ? j : j - 1).trimmed().toString();
            return true;
        }
        // The run was too short, so scanning resumes after it rather than inside it.
        i = j;
    }
    return false;
}

json::Value raw_value(const json::Object& raw, const char* key)
{
    // A missing key and a stored null both come back as null, so the form builders treat them
    // alike.
    const json::Value* v = json::find(raw, QString::fromLatin1(key));
    return v ? *v : json::Value();
}

bool is_empty_raw(const json::Value& v)
{
    return v.is_null() || (v.is_string() && v.as_string().isEmpty());
}

json::Value number_or_null(std::optional<double> d)
{
    return d ? json::Value(*d) : json::Value();
}

json::Value whole_or_null(std::optional<std::int64_t> i)
{
    return i ? json::Value(*i) : json::Value();
}

NormalizedParams elexsys_form(const json::Object& raw, bool npoint_rule)
{
    // flt and whole convert through norm_float and norm_int, so -1, empty text and text that does
    // not parse become null.
    const auto flt = [&](const char* key) { return number_or_null(norm_float(raw_value(raw, key))); };
    const auto whole = [&](const char* key) { return whole_or_null(detail::norm_int(raw_value(raw, key))); };

    NormalizedParams p;
    // Keys are appended in a fixed order with source first. Every key is present even when the raw
    // object lacks it.
    p.emplace_back(QStringLiteral("source"), json::Value(QStringLiteral("elexsys680")));
    const json::Value name = raw_value(raw, "name");
    // A missing or empty name becomes empty text rather than null.
    p.emplace_back(QStringLiteral("name"), is_empty_raw(name) ? json::Value(QString()) : name);
    // date, time, power_db and gain are passed through as stored, without numeric conversion.
    p.emplace_back(QStringLiteral("date"), raw_value(raw, "date"));
    p.emplace_back(QStringLiteral("time"), raw_value(raw, "time"));
    p.emplace_back(QStringLiteral("frequency"), flt("frequency"));
    p.emplace_back(QStringLiteral("power"), flt("power"));
    p.emplace_back(QStringLiteral("power_db"), raw_value(raw, "power_db"));
    p.emplace_back(QStringLiteral("centerfield"), flt("centerfield"));
    p.emplace_back(QStringLiteral("sweepwidth"), flt("sweepwidth"));
    p.emplace_back(QStringLiteral("gain"), raw_value(raw, "gain"));
    json::Value npoint = whole("npoint");
    // Instruments write the point count as "I:2048 S:1"; such a value means 2048.
    if (npoint_rule && text_form(raw_value(raw, "npoint")).toUpper().contains(u"S:"))
        npoint = json::Value(std::int64_t{2048});
    p.emplace_back(QStringLiteral("npoint"), npoint);
    p.emplace_back(QStringLiteral("time_of_sweep"), flt("time_of_sweep"));
    p.emplace_back(QStringLiteral("number_of_scan"), whole("number_of_scan"));
    p.emplace_back(QStringLiteral("modulation"), flt("modulation"));
    // A missing xnam becomes empty text, not null, because text_form of null is empty.
    p.emplace_back(QStringLiteral("xnam"), json::Value(text_form(raw_value(raw, "xnam")).trimmed()));
    p.emplace_back(QStringLiteral("xmin"), flt("xmin"));
    p.emplace_back(QStringLiteral("xwid"), flt("xwid"));
    return p;
}

NormalizedParams emxplus_form(const json::Object& raw, bool missing_width_is_zero)
{
    // norm keeps the optional, so centerfield and sweepwidth can feed both their own keys and
    // xmin.
    const auto norm = [&](const char* key) { return norm_float(raw_value(raw, key)); };
    const auto whole = [&](const char* key) { return whole_or_null(detail::norm_int(raw_value(raw, key))); };

    const std::optional<double> centerfield = norm("centerfield");
    const std::optional<double> sweepwidth = norm("sweepwidth");
    // The stored date becomes a display date and an HH:MM time, or two nulls when no known date
    // form matches.
    const auto [date, time] = detail::parse_emx_date(text_form(raw_value(raw, "date")));
    const json::Value comments = raw_value(raw, "comments");
    const auto text_or_null = [](const std::optional<QString>& s) { return s ? json::Value(*s) : json::Value(); };

    NormalizedParams p;
    p.emplace_back(QStringLiteral("source"), json::Value(QStringLiteral("emxplus")));
    p.emplace_back(QStringLiteral("comments"), is_empty_raw(comments) ? json::Value(QString()) : comments);
    p.emplace_back(QStringLiteral("date"), text_or_null(date));
    p.emplace_back(QStringLiteral("time"), text_or_null(time));
    p.emplace_back(QStringLiteral("frequency"), number_or_null(norm("frequency")));
    p.emplace_back(QStringLiteral("power_db"), raw_value(raw, "power_db"));
    p.emplace_back(QStringLiteral("centerfield"), number_or_null(centerfield));
    p.emplace_back(QStringLiteral("sweepwidth"), number_or_null(sweepwidth));
    p.emplace_back(QStringLiteral("gain"), whole("gain"));
    p.emplace_back(QStringLiteral("npoint"), whole("npoint"));
    p.emplace_back(QStringLiteral("modulation"), number_or_null(norm("modulation")));
    p.emplace_back(QStringLiteral("temperature"), number_or_null(norm("temperature")));
    p.emplace_back(QStringLiteral("xnam"), json::Value(QStringLiteral("Field")));
    // xmin is the left edge of the sweep: centerfield minus half the width, with a missing value
    // counted as 0. For example, 3400 G and 200 G give 3300, and a missing width gives the centre
    // itself.
    p.emplace_back(QStringLiteral("xmin"), json::Value(centerfield.value_or(0.0) - sweepwidth.value_or(0.0) / 2));
    // Without a width, text input (missing_width_is_zero true) stores 0.0, while a stored
    // parameter map stores null.
    p.emplace_back(QStringLiteral("xwid"),
                   sweepwidth ? json::Value(*sweepwidth) : (missing_width_is_zero ? json::Value(0.0) : json::Value()));
    return p;
}

// ---- EMXplus acquisition date

enum class DateField { Day, MonthNumber, MonthName, Year, Hour, Minute, Second, Dash, Slash, Colon, Blank };

// Filled in by match_date as a pattern is matched. Each form in parse_emx_date starts from a
// fresh, zeroed set.
struct DateParts {
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
};

// Reads `count` digits at i; returns their value or -1.
int read_number(QStringView s, qsizetype& i, int count)
{
    // Reads exactly count digits. i advances only on success, so a failed read leaves the caller's
    // position as it was; for example, "7-" with count 2 gives -1.
    int value = 0, units = 1;
    qsizetype k = i;
    for (int n = 0; n < count; ++n) {
        const int d = digit_at(s, k, units);
        if (d < 0)
            return -1;
        value = value * 10 + d;
        k += units;
    }
    i = k;
    return value;
}

// Declared ahead because match_small and match_date call each other.
bool match_date(QStringView s, qsizetype i, const DateField* field, const DateField* end, DateParts& out);

// A field of one or two digits whose value must lie in [low, high].
bool match_small(QStringView s, qsizetype i, int low, int high, int& target, const DateField* next,
                 const DateField* end, DateParts& out)
{
    // Two digits are tried before one, and a choice is kept only if the rest of the pattern then
    // matches. So "1/12/2021" still reads day 1 after the two-digit read fails. A value that a
    // failed attempt wrote to target is overwritten by the next attempt.
    for (int count : {2, 1}) {
        qsizetype k = i;
        const int v = read_number(s, k, count);
        if (v >= low && v <= high) {
            target = v;
            if (match_date(s, k, next, end, out))
                return true;
        }
    }
    return false;
}

bool match_date(QStringView s, qsizetype i, const DateField* field, const DateField* end, DateParts& out)
{
    // A pattern matches only when it consumes the whole text; anything left over makes the match
    // fail.
    if (field == end)
        return i == s.size();
    const DateField* next = field + 1;
    const auto literal = [&](char16_t c) { return i < s.size() && s[i] == c && match_date(s, i + 1, next, end, out); };
    switch (*field) {
    case DateField::Dash: return literal(u'-');
    case DateField::Slash: return literal(u'/');
    case DateField::Colon: return literal(u':');
    // Blank needs at least one whitespace character and takes any number of them.
    case DateField::Blank: {
        qsizetype k = i;
        while (k < s.size() && s[k].isSpace())
            ++k;
        return k > i && match_date(s, k, next, end, out);
    }
    case DateField::Day:
        if (match_small(s, i, 1, 31, out.day, next, end, out))
            return true;
        // A blank before a single digit, as C's %e writes it.
        if (i < s.size() && s[i] == u' ') {
            // Only a single digit from 1 to 9 after one blank is taken, so " 5" reads as day 5.
            qsizetype k = i + 1;
            const int v = read_number(s, k, 1);
            if (v >= 1) {
                out.day = v;
                return match_date(s, k, next, end, out);
            }
        }
        return false;
    case DateField::MonthNumber: return match_small(s, i, 1, 12, out.month, next, end, out);
    case DateField::MonthName: {
        static const char* const names[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
        // The month name is three letters compared without regard to case, so "May" and "MAY" both
        // give 5.
        if (i + 3 > s.size())
            return false;
        const QString word = s.mid(i, 3).toString().toUpper();
        for (int m = 0; m < 12; ++m) {
            if (word == QLatin1String(names[m])) {
                out.month = m + 1;
                return match_date(s, i + 3, next, end, out);
            }
        }
        return false;
    }
    case DateField::Year: {
        qsizetype k = i;
        // Exactly four digits of any value are read. parse_emx_date rejects year 0, and QDate
        // rejects impossible days.
        const int v = read_number(s, k, 4);
        if (v < 0)
            return false;
        out.year = v;
        return match_date(s, k, next, end, out);
    }
    case DateField::Hour: return match_small(s, i, 0, 23, out.hour, next, end, out);
    case DateField::Minute: return match_small(s, i, 0, 59, out.minute, next, end, out);
    case DateField::Second: return match_small(s, i, 0, 59, out.second, next, end, out);
    }
    return false;
}

// The column rule alone, on lines that keep their trailing whitespace.
Section column_pairs_untrimmed(const QString& text)
{
    // Unlike parse_emx_lines, lines keep their trailing blanks and "=" is not looked at. A key
    // followed by three or more blanks at the end of a line therefore yields that key with an
    // empty value.
    PairCollector pairs;
    QString key, value;
    for (const QString& line : split_lines(text)) {
        if (column_cut(line, key, value))
            pairs.put(key, value);
    }
    return pairs.take();
}

}  // namespace

// ---- text helpers

QStringList split_lines(const QString& text)
{
    // Example: "a\r\nb\n" gives ["a","b"], because CR LF counts as one break and a final break
    // adds no empty line. "a\n\nb" gives ["a","","b"], and empty text gives an empty list.
    QStringList lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (!is_line_break(c))
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

QString text_form(const json::Value& value)
{
    switch (value.type()) {
    // Each stored type maps to one text form. Doubles use json::format_double, and arrays and
    // objects are written out as JSON text.
    case json::Value::Type::Null: return QString();
    case json::Value::Type::Bool: return value.as_bool() ? QStringLiteral("True") : QStringLiteral("False");
    case json::Value::Type::Int: return QString::number(value.as_int());
    case json::Value::Type::Double: {
        const double d = value.as_double();
        if (std::isnan(d))
            return QStringLiteral("nan");
        if (std::isinf(d))
            return d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
        return QString::fromLatin1(json::format_double(d));
    }
    case json::Value::Type::String: return value.as_string();
    case json::Value::Type::Array:
    case json::Value::Type::Object: return QString::fromUtf8(json::dump(value));
    }
    return QString();
}

namespace detail {

QString left_chars(const QString& text, qsizetype n)
{
    // A valid surrogate pair counts as one character; a lone surrogate counts as one unit.
    qsizetype i = 0;
    for (qsizetype count = 0; count < n && i < text.size(); ++count) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            i += 2;
        else
            ++i;
    }
    return text.left(i);
}

}  // namespace detail

QString genitive_month(int month)
{
    static const char16_t* const names[] = {u"января", u"февраля", u"марта",    u"апреля",  u"мая",    u"июня",
                                            u"июля",   u"августа", u"сентября", u"октября", u"ноября", u"декабря"};
    // Months outside 1 to 12 give empty text.
    if (month < 1 || month > 12)
        return QString();
    return QString::fromUtf16(names[month - 1]);
}

// ---- numbers

std::optional<double> norm_float(const json::Value& value, std::optional<double> default_value)
{
    // The -1 test compares text, so it applies to values whose text form is exactly -1, such as
    // the int -1 or the string "-1".
    if (value.is_null())
        return default_value;
    const QString text = text_form(value).trimmed();
    if (text.isEmpty() || text == u"-1")
        return default_value;
    QString dotted = text;
    // Commas become points before parsing, so "9,4" reads as 9.4.
    dotted.replace(u',', u'.');
    const std::optional<double> parsed = parse_float_literal(dotted);
    return parsed ? parsed : default_value;
}

namespace detail {

std::optional<std::int64_t> norm_int(const json::Value& value, std::optional<std::int64_t> default_value)
{
    // A stored whole number is exact already; going through a double would round it.
    if (value.is_int())
        return value.as_int() == -1 ? default_value : std::optional<std::int64_t>(value.as_int());
    const std::optional<double> d = norm_float(value);
    if (!d || !std::isfinite(*d))
        return default_value;
    // Other values go through norm_float and are truncated toward zero: "12,7" gives 12 and "-3.9"
    // gives -3.
    const double t = std::trunc(*d);
    // 2^63 is exact as a double; anything at or beyond it does not fit.
    if (t < -9223372036854775808.0 || t >= 9223372036854775808.0)
        return default_value;
    return static_cast<std::int64_t>(t);
}

// ---- readers

Sections parse_ini_sections(const QString& text)
{
    // Lines are trimmed. A line starting with "[" and containing "]" opens a section, and
    // key=value lines fill the current one. Lines before any section, and lines without "=", are
    // skipped.
    Sections sections;
    QHash<QString, qsizetype> section_index;
    std::vector<QHash<QString, qsizetype>> key_index;  // per section: key -> position
    qsizetype current = -1;
    for (const QString& raw_line : split_lines(text)) {
        const QString line = raw_line.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            // close > 0 holds whenever "]" is found after the leading "[", so "[]" opens a section
            // with an empty name. A "[" line with no "]" falls through and is read as a key=value
            // line.
            if (close > 0) {
                const QString name = line.mid(1, close - 1).trimmed();
                const auto it = section_index.constFind(name);
                // A repeated header clears the section's earlier keys but keeps the section in its
                // original position.
                if (it != section_index.constEnd()) {
                    current = *it;
                    sections[current].second.clear();
                    key_index[current].clear();
                } else {
                    current = sections.size();
                    section_index.insert(name, current);
                    sections.emplace_back(name, Section{});
                    key_index.emplace_back();
                }
                continue;
            }
        }
        // The split is at the first "=", so a value may itself contain "=".
        const qsizetype eq = line.indexOf(u'=');
        if (current < 0 || eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        Section& section = sections[current].second;
        // A repeated key takes the later value but keeps its first position.
        const auto found = key_index[current].constFind(key);
        if (found != key_index[current].constEnd()) {
            section[*found].second = value;
        } else {
            key_index[current].insert(key, section.size());
            section.emplace_back(key, value);
        }
    }
    return sections;
}

Section parse_emx_lines(const QString& text)
{
    // The column rule is tried before "=". So "Key = 5" with single blanks splits at "=", while
    // "Key  = 5" gives key "Key" and value "= 5".
    PairCollector pairs;
    QString key, value;
    for (const QString& raw_line : split_lines(text)) {
        const QStringView line = trimmed_end(raw_line);
        if (line.isEmpty())
            continue;
        if (column_cut(line, key, value)) {
            pairs.put(key, value);
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq >= 0)
            pairs.put(line.left(eq).trimmed().toString(), line.mid(eq + 1).trimmed().toString());
    }
    return pairs.take();
}

std::optional<json::Object> get_elexsys_from_sections(const Sections& sections)
{
    // Section names compare exactly, so only the two spellings below are recognised.
    const auto find_section = [&](QStringView name) -> const Section* {
        for (const auto& [n, section] : sections)
            if (n == name)
                return &section;
        return nullptr;
    };
    const Section* section = find_section(u"Elexsys680par");
    // The spelling with lower-case "par" is preferred. The other is used when the first is missing
    // or has no keys.
    if (!section || section->empty())
        section = find_section(u"Elexsys680Par");
    if (!section)
        return std::nullopt;
    json::Object raw;
    // Names compare case-sensitively, and the result follows ELEXSYS_KEYS order. nullopt means
    // none of the names appeared.
    for (const auto& [key, name] : ELEXSYS_KEYS) {
        for (const auto& [k, v] : *section) {
            if (k == name) {
                raw.emplace_back(key, json::Value(v));
                break;
            }
        }
    }
    if (raw.empty())
        return std::nullopt;
    return raw;
}

std::optional<json::Object> get_elexsys_from_flat_dict(const json::Object& flat)
{
    // Built on the first call only.
    static const std::vector<QString> lowered_names = [] {
        std::vector<QString> names;
        for (const auto& row : ELEXSYS_KEYS)
            names.push_back(row.second.toLower());
        return names;
    }();
    json::Object raw;
    for (const auto& [key, value] : flat) {
        // Only keys mentioning elexsys680par, in any letter case, count. The part after the first
        // dot, trimmed and lower-cased, is the parameter name, so "Elexsys680Par.Frequency" gives
        // frequency.
        if (!key.toLower().contains(u"elexsys680par"))
            continue;
        const qsizetype dot = key.indexOf(u'.');
        const QString short_key = (dot < 0 ? key : key.mid(dot + 1)).trimmed().toLower();
        for (std::size_t row = 0; row < lowered_names.size(); ++row) {
            if (short_key == lowered_names[row]) {
                // Keys follow the order of the flat map, not the table order.
                json::set(raw, ELEXSYS_KEYS[row].first, value);
                break;
            }
        }
    }
    if (raw.empty())
        return std::nullopt;
    return raw;
}

std::optional<QString> normalize_emx_key(const QString& key)
{
    // Example: "Microwave frequency (GHz)(-1 means no input made)" lowers to a text containing the
    // first frequency phrase and maps to frequency. A key containing no phrase gives nullopt.
    const QString lowered = key.trimmed().toLower();
    for (const EmxRow& row : emx_phrases()) {
        for (const QString& phrase : row.phrases) {
            if (lowered.contains(phrase))
                return row.key;
        }
    }
    return std::nullopt;
}

json::Object get_emx_from_params(const json::Object& params)
{
    json::Object raw;
    // Keys with no EMXplus phrase are dropped.
    for (const auto& [key, value] : params) {
        if (const std::optional<QString> normalized = normalize_emx_key(key))
            json::set(raw, *normalized, value);
    }
    return raw;
}

std::pair<std::optional<QString>, std::optional<QString>> parse_emx_date(const std::optional<QString>& text)
{
    if (!text)
        return {};
    const QString trimmed = text->trimmed();
    // -1 and blank text mean no date was recorded, and both give two nulls.
    if (trimmed.isEmpty() || trimmed == u"-1")
        return {};
    // Instruments append fractions or zones; only the leading date and time count.
    const QString piece = left_chars(trimmed, 19);

    using F = DateField;
    static const F by_name[] = {F::Day,  F::Dash,  F::MonthName, F::Dash,  F::Year,  F::Blank,
                                F::Hour, F::Colon, F::Minute,    F::Colon, F::Second};
    static const F by_slash[] = {F::Day,  F::Slash, F::MonthNumber, F::Slash, F::Year,  F::Blank,
                                 F::Hour, F::Colon, F::Minute,      F::Colon, F::Second};
    static const F iso[] = {F::Year, F::Dash,  F::MonthNumber, F::Dash,  F::Day,   F::Blank,
                            F::Hour, F::Colon, F::Minute,      F::Colon, F::Second};
    // The forms are tried in this order: month name, then slash (day/month/year), then ISO. The
    // first match that also passes QDate::isValid wins, so "31/02/2021 10:00:00" fails the slash
    // form and moves on. The 19-character cut keeps the slash and ISO forms whole. In the
    // month-name form it ends on the first seconds digit, which the one-digit Second still
    // matches.
    for (const auto& form : {std::begin(by_name), std::begin(by_slash), std::begin(iso)}) {
        DateParts parts;
        if (!match_date(piece, 0, form, form + 11, parts))
            continue;
        if (parts.year < 1 || !QDate::isValid(parts.year, parts.month, parts.day))
            continue;
        // Example: "07-MAY-2021 14:03:09" gives "7 мая 2021 г." and "14:03". The day is unpadded,
        // the year is padded to four digits, and seconds are dropped.
        const QString date = QStringLiteral("%1 %2 %3 г.")
                                 .arg(parts.day)
                                 .arg(genitive_month(parts.month))
                                 .arg(parts.year, 4, 10, QLatin1Char('0'));
        const QString time =
            QStringLiteral("%1:%2").arg(parts.hour, 2, 10, QLatin1Char('0')).arg(parts.minute, 2, 10, QLatin1Char('0'));
        return {date, time};
    }
    return {};
}

}  // namespace detail

// ---- entry points

NormalizedParams parse_parameters(const std::optional<QString>& parameters_text,
                                  const std::optional<json::Object>& measurement_params)
{
    // A stored parameter map is tried first. The text is read only when the map is missing, empty,
    // or yields neither form.
    if (measurement_params && !measurement_params->empty()) {
        if (const auto raw = detail::get_elexsys_from_flat_dict(*measurement_params))
            return elexsys_form(*raw, false);
        // The EMXplus test is a case-sensitive search for "ER032M" or "Microwave" in any key.
        const bool emx_candidate = std::any_of(
            measurement_params->begin(), measurement_params->end(),
            [](const auto& kv) { return kv.first.contains(u"ER032M") || kv.first.contains(u"Microwave"); });
        if (emx_candidate) {
            const json::Object raw = detail::get_emx_from_params(*measurement_params);
            if (!raw.empty())
                return emxplus_form(raw, false);
        }
    }

    // Blank text goes straight to parse_native_parameters.
    if (!parameters_text || parameters_text->trimmed().isEmpty())
        return parse_native_parameters(parameters_text, measurement_params);
    const QString text = parameters_text->trimmed();

    // INI text with an Elexsys section wins over the EMXplus line formats, and only this path
    // applies the npoint rule.
    if (const auto raw = detail::get_elexsys_from_sections(detail::parse_ini_sections(text)))
        return elexsys_form(*raw, true);

    Section pairs = detail::parse_emx_lines(text);
    // The untrimmed column rule is a last try for multi-line text in which no trimmed line gave a
    // pair.
    if (pairs.empty() && text.contains(u'\n'))
        pairs = column_pairs_untrimmed(text);
    if (!pairs.empty()) {
        json::Object flat;
        flat.reserve(pairs.size());
        for (auto& [k, v] : pairs)
            flat.emplace_back(std::move(k), json::Value(std::move(v)));
        const json::Object raw = detail::get_emx_from_params(flat);
        if (!raw.empty())
            return emxplus_form(raw, true);
    }
    return parse_native_parameters(parameters_text, measurement_params);
}

NameInfo parse_name(const std::optional<QString>& name)
{
    // An empty or missing name leaves both fields null.
    NameInfo info;
    if (!name || name->isEmpty())
        return info;
    const QStringView s = *name;
    const qsizetype n = s.size();

    std::optional<QString> number;
    // "T" at the start of a word, then "=" and blanks, then the number.
    for (qsizetype p = 0; p < n && !number; ++p) {
        // Example: "NV T= 77,5" finds the T after a blank, skips "= ", reads "77,5" and gives
        // 77.5. A "T" inside a word, such as in "ST", is ignored.
        if ((s[p] != u'T' && s[p] != u't') || (p > 0 && !s[p - 1].isSpace()))
            continue;
        qsizetype q = p + 1;
        while (q < n && (s[q] == u'=' || s[q].isSpace()))
            ++q;
        qsizetype int_end = 0;
        const qsizetype end = number_end(s, q, int_end);
        if (end > q)
            number = s.mid(q, end - q).toString();
    }
    // Otherwise a number followed by K that ends a word.
    for (qsizetype p = 0; p < n && !number;) {
        qsizetype int_end = 0;
        const qsizetype end = number_end(s, p, int_end);
        if (end == p) {
            ++p;
            continue;
        }
        qsizetype q = end;
        while (q < n && s[q].isSpace())
            ++q;
        // Example: "SiC 300 K" matches 300, while "300Kelvin" does not, because a word character
        // follows the K.
        if (q < n && (s[q] == u'K' || s[q] == u'k') && !is_word_char_at(s, q + 1)) {
            number = s.mid(p, end - p).toString();
            break;
        }
        // Starting later inside the same digit run ends at the same place.
        p = int_end;
    }
    if (number) {
        number->replace(u',', u'.');
        info.temperature_k = parse_float_literal(*number);
    }

    // Hyphens become blanks so "6H-SiC" matches "6H SIC". The 6H test runs on the original name
    // and is case-sensitive, and SiC is checked before diamond.
    QString spaced = *name;
    spaced.replace(u'-', u' ');
    const QString upper = spaced.toUpper();
    const bool six_h = name->contains(u"6H");
    if (upper.contains(u"6H SIC"))
        info.material = QStringLiteral("6H-SiC");
    else if (upper.contains(u"SIC"))
        info.material = six_h ? QStringLiteral("6H-SiC") : QStringLiteral("SiC");
    else if (upper.contains(u"DIAMOND"))
        info.material = six_h ? QStringLiteral("6H-SiC") : QStringLiteral("алмазный образец с центрами окраски NV⁻");
    return info;
}

json::Object to_json(const NameInfo& info)
{
    // Both keys are always present, null when the value is absent.
    json::Object obj;
    obj.emplace_back(QStringLiteral("temperature_k"), number_or_null(info.temperature_k));
    obj.emplace_back(QStringLiteral("material"), info.material ? json::Value(*info.material) : json::Value());
    return obj;
}

QString classify_experiment(const std::optional<QString>& name, const std::optional<QString>& x_axis_name,
                            const std::optional<QString>& comments, std::optional<double> modulation,
                            const std::optional<QString>& experiment)
{
    // A code from the named experiment kind overrides every rule below.
    if (const std::optional<QString> code = classify_by_experiment(experiment))
        return *code;
    // Name and comments compare without regard to case. The axis name is trimmed but compared
    // case-sensitively, so only "Time" and "Field" count.
    const QString n = name.value_or(QString()).toUpper();
    const QString c = comments.value_or(QString()).toUpper();
    const QString x = x_axis_name.value_or(QString()).trimmed();
    // The rules apply in order and the first match wins. A name "T2 ESE" with axis "Time" gives
    // t2, and with another axis gives ese. On a Field axis, modulation above 0 gives cw and none
    // or 0 gives field_sweep. A negative modulation on Field meets neither rule and ends at cw.
    if (c.contains(u"ODMR") || c.contains(u"DIAMOND"))
        return QStringLiteral("odmr");
    if (n.contains(u"T1") && x == u"Time")
        return QStringLiteral("t1");
    if (n.contains(u"T2") && x == u"Time")
        return QStringLiteral("t2");
    if (n.contains(u"ESE"))
        return QStringLiteral("ese");
    if (modulation && *modulation > 0 && x == u"Field")
        return QStringLiteral("cw");
    if (x == u"Field" && (!modulation || *modulation == 0))
        return QStringLiteral("field_sweep");
    if (x == u"Time")
        return QStringLiteral("ese");
    return QStringLiteral("cw");
}

}  // namespace veltrano::report_parser
