// Text of the spectrometers' own parameter files: UTF-8 when it is valid,
// else Latin-1 (older instrument PCs write "µs" and "°" as single bytes), cut
// into lines at LF, CR LF or a lone CR.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

namespace veltrano::detail {

QString decode_instrument_text(QByteArrayView bytes);
QStringList instrument_lines(const QString& text);

// A number as instrument files write it ("3.000e+000", "+12", "9.5 GHz"): the
// longest leading decimal literal after blanks; nothing when there is none.
std::optional<double> lenient_number(const QString& text);
// The same, as a whole number within +/- 2^62; nothing for fractions too.
std::optional<long long> lenient_count(const QString& text);

// The single quotes around a value removed ('Field' -> Field).
QString without_quotes(const QString& value);

}  // namespace veltrano::detail
