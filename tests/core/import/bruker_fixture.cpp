/*
 * Turns lists of numbers into Bruker data files on disk. encode packs each number, through append,
 * as one binary type in a chosen byte order. bes3t_descriptor writes descriptor text that agrees
 * with the set, deriving the channel count and, if not given, XPTS. write_bes3t writes the
 * descriptor, the data and any axis files under one stem, and write_esp does the same for a
 * parameter text and a spectrum file. Every file goes through write_file, which throws
 * std::runtime_error unless all bytes are written.
 */
#include "bruker_fixture.h"

#include <QFile>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace bruker_fixture {

namespace {

// Copies the value's bytes and emits them reversed when the wanted order differs from the
// machine's: swap is true when big-endian is wanted on a little-endian machine, and when
// little-endian is wanted on a big-endian one.
template <typename T>
void append(std::string& out, T value, bool big_endian)
{
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    const bool swap = big_endian == (std::endian::native == std::endian::little);
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out += static_cast<char>(bytes[swap ? sizeof(T) - 1 - i : i]);
}

// std::to_chars writes the shortest text that reads back to the same double, with no locale, so
// 0.003 comes out as 0.003 and never with a comma.
std::string number_text(double value)
{
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

// With a nonzero type, that letter is written once per item, so kinds REAL,CPLX with 'I' give I,I.
// With type 0 the items themselves are joined, giving REAL,CPLX.
std::string joined(const std::vector<std::string>& items, char type)
{
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += ',';
        out += type ? std::string(1, type) : items[i];
    }
    return out;
}

}  // namespace

// Each number is converted by a plain cast, so it must already fit the target type exactly. An
// unknown type letter throws std::invalid_argument.
std::string encode(const std::vector<double>& numbers, char type, bool big_endian)
{
    std::string out;
    for (const double v : numbers) {
        switch (type) {
        case 'C': append(out, static_cast<std::int8_t>(v), big_endian); break;
        case 'S': append(out, static_cast<std::int16_t>(v), big_endian); break;
        case 'I': append(out, static_cast<std::int32_t>(v), big_endian); break;
        case 'F': append(out, static_cast<float>(v), big_endian); break;
        case 'D': append(out, v, big_endian); break;
        default: throw std::invalid_argument("number type");
        }
    }
    return out;
}

std::string bes3t_descriptor(const Bes3tSet& set)
{
    // A CPLX kind stores two numbers per point, so REAL,CPLX makes three channels.
    std::size_t channels = 0;
    bool complex = false;
    for (const std::string& kind : set.ikkf) {
        channels += kind == "CPLX" ? 2 : 1;
        complex = complex || kind == "CPLX";
    }
    const long long slices = set.ypts * set.zpts;
    // Without an explicit XPTS, the count is derived: 12 numbers, one channel and 3 slices give 4
    // points.
    const long long xpts = set.xpts ? set.xpts : static_cast<long long>(set.numbers.size() / channels / slices);
    std::string d = "#DESC\t1.2 * DESCRIPTOR INFORMATION ***********************\n"
                    "*\n*\tDataset Type and Format:\n*\n";
    // Leaving BSEQ out lets a test check the default byte order.
    if (set.write_bseq)
        d += std::string("BSEQ\t") + (set.big_endian ? "BIG" : "LIT") + "\n";
    d += "IKKF\t" + joined(set.ikkf, 0) + "\n";
    // IGD when explicit x values go to the .XGF file, otherwise IDX for a linear axis.
    d += "XTYP\t" + std::string(set.x_values.empty() ? "IDX" : "IGD") + "\n";
    if (slices > 1)
        d += "YTYP\t" + std::string(set.y_values.empty() ? "IDX" : "IGD") + "\n";
    d += "IRFMT\t" + joined(set.ikkf, set.irfmt) + "\n";
    // The imaginary type is written the same as the real one.
    if (complex)
        d += "IIFMT\t" + joined(set.ikkf, set.irfmt) + "\n";
    d += "XPTS\t" + std::to_string(xpts) + "\n";
    if (set.ypts != 1)
        d += "YPTS\t" + std::to_string(set.ypts) + "\n";
    if (set.zpts != 1)
        d += "ZPTS\t" + std::to_string(set.zpts) + "\n";
    d += "XMIN\t" + number_text(set.xmin) + "\nXWID\t" + number_text(set.xwid) + "\n";
    if (!set.x_values.empty())
        d += std::string("XFMT\t") + set.xfmt + "\n";
    // The y axis is written only with YPTS, running from 0 to YPTS − 1 in mW, so the second slice
    // lies at 1 mW.
    if (set.ypts != 1)
        d += "YMIN\t0\nYWID\t" + std::to_string(set.ypts - 1) + "\nYNAM\t'Power'\nYUNI\t'mW'\nYFMT\tD\n";
    d += "*\n*\tDocumentational Text:\n*\n";
    d += "TITL\t'Fixture sample'\nIRNAM\t'Intensity'\nIINAM\t'Imag'\n";
    d += "XNAM\t'" + set.xnam + "'\nIRUNI\t''\nXUNI\t'" + set.xuni + "'\n";
    // extra follows the standard lines, so a key repeated there comes after its first value.
    d += set.extra;
    // The #MHL header line is added only when there is history text.
    if (!set.mhl.empty())
        d += "#MHL\t1.0 * MANIPULATION HISTORY LAYER by BRUKER CORPORATION\n" + set.mhl;
    return d;
}

void write_file(const QString& path, const std::string& bytes)
{
    QFile file(path);
    // Fails alike on an open error and on a short write.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
        throw std::runtime_error("cannot write " + path.toStdString());
}

QString write_bes3t(const QString& dir, const QString& stem, const Bes3tSet& set, const QString& dsc_ext,
                    const QString& dta_ext)
{
    const QString base = dir + u'/' + stem;
    write_file(base + dsc_ext, bes3t_descriptor(set));
    write_file(base + dta_ext, encode(set.numbers, set.irfmt, set.big_endian));
    // The .XGF uses the set's xfmt, while a .YGF is always written as doubles.
    if (!set.x_values.empty())
        write_file(base + QStringLiteral(".XGF"), encode(set.x_values, set.xfmt, set.big_endian));
    if (!set.y_values.empty())
        write_file(base + QStringLiteral(".YGF"), encode(set.y_values, 'D', set.big_endian));
    return base + dsc_ext;
}

std::string esp_parameters(const EspSet& set)
{
    std::string text;
    // Only the WinEPR form starts with a DOS line.
    if (set.winepr)
        text += "DOS  Format" + set.line_end;
    for (const auto& [key, value] : set.par)
        text += key + " " + value + set.line_end;
    return text;
}

QString write_esp(const QString& dir, const QString& stem, const EspSet& set)
{
    const QString base = dir + u'/' + stem;
    write_file(base + QStringLiteral(".par"), esp_parameters(set));
    // WinEPR spectra are float32 little-endian; ESP spectra are int32 big-endian.
    write_file(base + QStringLiteral(".spc"), encode(set.numbers, set.winepr ? 'F' : 'I', !set.winepr));
    return base + QStringLiteral(".spc");
}

}  // namespace bruker_fixture
