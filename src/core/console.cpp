/*
 * Sends each console line to the installed sink or, when none is set, writes it as UTF-8 with a
 * newline to stdout or stderr and flushes at once.
 */
#include "console.h"

#include <cstdio>

namespace veltrano {

namespace {

ConsoleSink& sink()
{
    // A function-local static is built on its first use.
    static ConsoleSink s;
    return s;
}

void write_line(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

}  // namespace

void console_line(const QString& text)
{
    if (sink())
        sink()(text, false);
    else
        write_line(stdout, text);
}

void console_error_line(const QString& text)
{
    if (sink())
        sink()(text, true);
    else
        write_line(stderr, text);
}

void set_console_sink(ConsoleSink s)
{
    sink() = std::move(s);
}

}  // namespace veltrano
