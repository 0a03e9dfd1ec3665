/*
 * Helpers for instrument parameter text: decoding with a Latin-1 fallback, splitting into lines,
 * lenient number reading and quote removal.
 */
#include "instrument_text.h"

#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <string>

namespace veltrano::detail {

QString decode_instrument_text(QByteArrayView bytes)
{
    // With a stateless decoder over the whole buffer, any ill-formed sequence sets hasError, and
    // the whole buffer is then read again as Latin-1, which maps each byte to one character.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

QStringList instrument_lines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\n' && c != u'\r')
            continue;
        // A final line with no terminator is added only when it is non-empty: "a\n" gives one
        // line, and "a\n\n" gives "a" and "".
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

std::optional<double> lenient_number(const QString& text)
{
    // from_chars, not strtod: the program's locale may write decimal commas.
    const std::string s = text.trimmed().left(64).toStdString();
    // from_chars reads the longest leading literal, so "9.5 GHz" gives 9.5, but it does not accept
    // '+', hence the skip.
    const char* begin = s.data();
    const char* end = s.data() + s.size();
    if (begin < end && *begin == '+')
        ++begin;
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr == begin)
        return std::nullopt;
    return value;
}

std::optional<long long> lenient_count(const QString& text)
{
    const std::optional<double> value = lenient_number(text);
    constexpr double LIMIT = 4.611686018427387904e18;  // 2^62
    // The bound keeps the cast within long long; "3.000e+000" gives 3, and "2.5" gives nothing.
    if (!value || !std::isfinite(*value) || std::fabs(*value) >= LIMIT || std::trunc(*value) != *value)
        return std::nullopt;
    return static_cast<long long>(*value);
}

QString without_quotes(const QString& value)
{
    // Only a matching pair is removed; "'a" comes back unchanged.
    if (value.size() >= 2 && value.front() == u'\'' && value.back() == u'\'')
        return value.mid(1, value.size() - 2);
    return value;
}

}  // namespace veltrano::detail
