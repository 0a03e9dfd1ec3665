#include "txt_reader.h"

#include "number_fields.h"
#include "text_decoding.h"
#include "text_lines.h"
#include "txt_header.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

namespace veltrano {

namespace detail {

namespace {

constexpr const char* NO_POINTS = "No valid data points found in file";
constexpr int HEADER_LINES = 50;

// More numbers than this on one line are no spectrum's columns: the file is
// most likely not a spectrum at all.
constexpr std::size_t MOST_COLUMNS = 16;

// Lines with more than MOST_COLUMNS numbers, and their numbers that were
// not taken (all but the pair).
struct LongLines {
    std::size_t lines = 0;
    std::size_t passed_over = 0;
};

template <typename Char>
bool is_separator(Char c)
{
    return c == ',' || c == ';' || is_space(c);
}

// Whether [p, e) has at least `wanted` pieces. It gives up as soon as the
// characters left are too few for the pieces still wanted, which for the rest
// of an ordinary line is after its first piece or two.
template <typename Char>
bool has_pieces(const Char* p, const Char* e, std::ptrdiff_t wanted)
{
    while (wanted > 0) {
        // A piece and the separator before it take two characters at least.
        if (e - p < 2 * wanted - 1)
            return false;
        while (p < e && is_separator(*p))
            ++p;
        if (p == e)
            return false;
        while (p < e && !is_separator(*p))
            ++p;
        --wanted;
    }
    return true;
}

// The numbers of a data line [p, e) that may have more than MOST_COLUMNS.
template <typename Char>
void count_long_line(const Char* p, const Char* e, LongLines& long_lines)
{
    std::size_t numbers = 0;
    std::size_t piece = 0;
    bool pair = true;
    while (p < e) {
        while (p < e && is_separator(*p))
            ++p;
        if (p == e)
            break;
        const Char* b = p;
        while (p < e && !is_separator(*p))
            ++p;
        const bool number = to_number(b, p).has_value();
        numbers += number;
        if (piece++ < 2)
            pair = pair && number;
    }
    if (numbers > MOST_COLUMNS) {
        ++long_lines.lines;
        long_lines.passed_over += numbers - (pair ? 2 : 0);
    }
}

// Every line: trimmed, skipped when empty or a comment, cut at runs of
// whitespace, commas and semicolons; the first two pieces make the pair.
template <typename Char>
void scan_data(const Char* p, const Char* end, Points& points, LongLines& long_lines)
{
    while (p < end) {
        while (p < end && !is_line_end(*p) && is_space(*p))
            ++p;
        const Char* const line = p;
        const bool data_line = p < end && !is_line_end(*p) && *p != '#';
        if (data_line) {
            const Char* x_begin = p;
            while (p < end && !is_separator(*p))
                ++p;
            const Char* x_end = p;
            if (p < end && !is_line_end(*p)) {
                while (p < end && !is_line_end(*p) && is_separator(*p))
                    ++p;
                const Char* y_begin = p;
                while (p < end && !is_separator(*p))
                    ++p;
                if (y_begin != p) {
                    if (const auto x = to_number(x_begin, x_end)) {
                        if (const auto y = to_number(y_begin, p))
                            points.push_back({*x, *y});
                    }
                }
            }
        }
        // Only a line whose rest has the pieces of too many numbers is read again.
        const Char* const e = find_line_end(p, end);
        if (data_line && has_pieces(p, e, static_cast<std::ptrdiff_t>(MOST_COLUMNS - 1)))
            count_long_line(line, e, long_lines);
        p = skip_line_end(e, end);
    }
}

// One line of the alternative format: cut at commas, else at semicolons.
template <typename Char>
void alternative_line(const Char* b, const Char* e, Points& points)
{
    Char cut = ',';
    const Char* first = std::find(b, e, Char(','));
    if (first == e) {
        cut = ';';
        first = std::find(b, e, Char(';'));
        if (first == e)
            return;
    }
    const Char* x_begin = b;
    const Char* x_end = first;
    const Char* y_begin = first + 1;
    const Char* y_end = std::find(y_begin, e, cut);
    trim(x_begin, x_end);
    trim(y_begin, y_end);
    if (const auto x = to_number(x_begin, x_end)) {
        if (const auto y = to_number(y_begin, y_end))
            points.push_back({*x, *y});
    }
}

template <typename Char>
void parse_alternative(const Char* p, const Char* end, Points& points)
{
    while (p < end) {
        const Char* e = find_line_end(p, end);
        alternative_line(p, e, points);
        p = skip_line_end(e, end);
    }
}

bool is_ascii_span(const char* b, const char* e)
{
    return detail::is_ascii(QByteArrayView(b, e - b));
}

// Header lines on bytes are checked to be ASCII first.
bool scan_line(const char* b, const char* e, TxtHeader& header)
{
    return scan_ascii_header_line(QLatin1StringView(b, e - b), header);
}

bool scan_line(const char16_t* b, const char16_t* e, TxtHeader& header)
{
    return scan_header_line(view_of(b, e), header);
}

constexpr std::ptrdiff_t CHUNK = 256 * 1024;
// Data at least this large are read in two halves at once.
constexpr std::ptrdiff_t TWO_PARTS = 4 * 1024 * 1024;

// The data lines of [p, end), a chunk at a time; chunks end at line starts.
// On bytes it gives up (false) at a chunk outside ASCII; each chunk is checked
// just ahead of its scan, so that it is still in cache when it is scanned. The
// first chunk tells how densely the pairs lie in `expected` units of text.
// More points than a spectrum may have stop it at once, with an ImportError.
template <typename Char>
bool scan_chunks(const Char* p, const Char* end, Points& points, std::ptrdiff_t expected, LongLines& long_lines,
                 const QString& file_path)
{
    const Char* const first = p;
    while (p < end) {
        const Char* q = end - p > CHUNK ? skip_line_end(find_line_end(p + CHUNK, end), end) : end;
        if constexpr (sizeof(Char) == 1) {
            if (!is_ascii_span(p, q))
                return false;
        }
        scan_data(p, q, points, long_lines);
        check_spectrum_points(points.size(), file_path, true);
        if (p == first && q < end) {
            const double per_unit = static_cast<double>(points.size()) / static_cast<double>(q - p);
            const double wanted = per_unit * static_cast<double>(expected - (q - p)) * 1.05 + 16.0;
            points.reserve(points.size() +
                           static_cast<std::size_t>(std::min(wanted, static_cast<double>(MAX_SPECTRUM_POINTS))));
        }
        p = q;
    }
    return true;
}

// Header scan, data scan and the alternative format over the whole text. On
// bytes it gives up (false) at the first byte outside ASCII, which the caller
// then decodes.
template <typename Char>
bool read_txt_text(const Char* begin, const Char* end, ImportedData& result, std::optional<QString>& timestamp,
                   const QString& file_path)
{
    constexpr bool BYTES = sizeof(Char) == 1;
    TxtHeader header;
    const Char* data = begin;
    const Char* p = begin;
    for (int n = 0; n < HEADER_LINES && p < end; ++n) {
        const Char* e = find_line_end(p, end);
        const Char* next = skip_line_end(e, end);
        if constexpr (BYTES) {
            if (!is_ascii_span(p, next))
                return false;
        }
        if (scan_line(p, e, header)) {
            data = next;
            break;
        }
        p = next;
    }

    Points& points = result.data_points;
    LongLines long_lines;
    const std::ptrdiff_t size = end - data;
    if (size >= TWO_PARTS && std::thread::hardware_concurrency() >= 2) {
        // Lines are independent: the second half is read on another thread
        // and its points appended, the same points as one pass would give.
        const Char* const middle = skip_line_end(find_line_end(data + size / 2, end), end);
        Points tail;
        LongLines tail_long_lines;
        bool tail_ascii = true;
        std::exception_ptr tail_failure;
        const auto read_tail = [&] {
            try {
                tail_ascii = scan_chunks(middle, end, tail, end - middle, tail_long_lines, file_path);
            } catch (...) {
                tail_failure = std::current_exception();
            }
        };
        bool head_ascii = true;
        {
            std::jthread worker;
            try {
                worker = std::jthread(read_tail);
            } catch (const std::system_error&) {
                read_tail();
            }
            head_ascii = scan_chunks(data, middle, points, size, long_lines, file_path);
        }
        if (tail_failure)
            std::rethrow_exception(tail_failure);
        if (!head_ascii || !tail_ascii)
            return false;
        check_spectrum_points(points.size() + tail.size(), file_path);
        points.insert(points.end(), tail.begin(), tail.end());
        long_lines.lines += tail_long_lines.lines;
        long_lines.passed_over += tail_long_lines.passed_over;
    } else if (!scan_chunks(data, end, points, size, long_lines, file_path)) {
        return false;
    }
    // Header lines and data are checked by now.
    if (points.empty())
        parse_alternative(begin, end, points);
    if (points.capacity() > 2 * points.size() + 1024)
        points.shrink_to_fit();
    result.parameters = std::move(header.parameters);
    timestamp = std::move(header.timestamp);
    if (long_lines.lines > 0) {
        result.warnings.append(QStringLiteral("Файл %1: строк, в которых больше %2 чисел: %3. Из каждой строки "
                                              "взяты только первые два числа, пропущено чисел: %4. Возможно, "
                                              "выбран не тот файл.")
                                   .arg(file_path)
                                   .arg(MOST_COLUMNS)
                                   .arg(long_lines.lines)
                                   .arg(long_lines.passed_over));
    }
    return true;
}

}  // namespace

Points parse_alternative_format(const QStringList& lines)
{
    Points points;
    for (const QString& line : lines)
        alternative_line(units_of(line), units_of(line) + line.size(), points);
    return points;
}

}  // namespace detail

ImportedData import_txt_file(const QString& file_path)
{
    detail::FileBytes bytes;
    detail::read_file_or_throw(file_path, bytes);
    return import_txt_bytes(bytes.view(), file_path);
}

ImportedData import_txt_bytes(QByteArrayView bytes, const QString& file_path, ModifiedTimestamp modified)
{
    ImportedData result;
    std::optional<QString> timestamp;
    if (!detail::read_txt_text(bytes.data(), bytes.data() + bytes.size(), result, timestamp, file_path)) {
        result = ImportedData();
        timestamp.reset();
        const QString text = decode_utf8(bytes);
        detail::read_txt_text(detail::units_of(text), detail::units_of(text) + text.size(), result, timestamp,
                              file_path);
    }
    if (result.data_points.empty())
        throw ImportError(detail::NO_POINTS);
    result.timestamp = timestamp ? *timestamp : modified(file_path);
    result.x_axis_label = detail::SPECTRUM_X_LABEL;
    result.y_axis_label = detail::SPECTRUM_Y_LABEL;
    result.file_path = file_path;
    return result;
}

}  // namespace veltrano
