// Lines and character classes for the text readers, on ASCII bytes as on
// UTF-16 units: the readers scan plain ASCII files without decoding them.
#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

namespace veltrano::detail {

// Whitespace is Unicode's White_Space (all of it lies in the BMP); CR and LF
// count as whitespace too, so loops that must stay inside a line test for the
// line end first.
inline bool is_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline bool is_space(char16_t c)
{
    return c < 128 ? is_space(static_cast<char>(c)) : QChar::isSpace(static_cast<char32_t>(c));
}

// Lines end at LF, CR LF or a lone CR, and at nothing else.
template <typename Char>
bool is_line_end(Char c)
{
    return c == '\n' || c == '\r';
}

// The end of the line that starts at p.
template <typename Char>
const Char* find_line_end(const Char* p, const Char* end)
{
    while (p < end && !is_line_end(*p))
        ++p;
    return p;
}

// The start of the next line, given the end of a line (a line end or the end
// of the text).
template <typename Char>
const Char* skip_line_end(const Char* p, const Char* end)
{
    if (p == end)
        return p;
    if (*p == '\r' && p + 1 < end && p[1] == '\n')
        return p + 2;
    return p + 1;
}

template <typename Char>
void trim(const Char*& b, const Char*& e)
{
    while (b < e && is_space(*b))
        ++b;
    while (e > b && is_space(e[-1]))
        --e;
}

inline QStringView view_of(const char16_t* b, const char16_t* e)
{
    return QStringView(b, e - b);
}

inline const char16_t* units_of(const QString& text)
{
    return reinterpret_cast<const char16_t*>(text.utf16());
}

}  // namespace veltrano::detail
