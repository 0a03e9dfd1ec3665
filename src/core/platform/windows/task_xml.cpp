/*
 * Builds the Task Scheduler XML of a one-off task and the bytes of its file. task_xml fills a
 * fixed template with only three values: the start boundary and the escaped command and arguments.
 * Its lines end in CRLF. task_xml_file_bytes then encodes that text as UTF-16 little-endian behind
 * a byte-order mark, matching the encoding the header declares. It is plain string work with no
 * system calls.
 */
#include "task_xml.h"

#include <QStringList>

namespace veltrano::detail {

namespace {

QString padded(int value, int width)
{
    // padded(7, 2) gives "07" and padded(987, 4) gives "0987".
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

// YYYY-MM-DDTHH:MM:00 without a zone: the task runs at that time on the
// local clock, as /SD and /ST meant.
QString start_boundary(const QDateTime& start)
{
    const QDate date = start.date();
    const QTime time = start.time();
    // Seconds are always written as 00: a time of 09:05:42 gives T09:05:00.
    return padded(date.year(), 4) + u'-' + padded(date.month(), 2) + u'-' + padded(date.day(), 2) + u'T' +
           padded(time.hour(), 2) + u':' + padded(time.minute(), 2) + QStringLiteral(":00");
}

bool allowed_in_xml(char32_t c)
{
    // The Char production of XML 1.0; U+FFFE, U+FFFF, lone surrogates and controls other than tab,
    // LF and CR fall outside it.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

QString escape_xml_text(const QString& text)
{
    QString escaped;
    // One eighth extra, for the growth of entities.
    escaped.reserve(text.size() + text.size() / 8);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        // A valid pair is copied whole, so characters beyond U+FFFF survive; a high surrogate
        // without a low one falls through to the default and is dropped.
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            escaped += c;
            escaped += text[++i];
            continue;
        }
        switch (c.unicode()) {
        case u'&': escaped += QLatin1StringView("&amp;"); break;
        case u'<': escaped += QLatin1StringView("&lt;"); break;
        case u'>': escaped += QLatin1StringView("&gt;"); break;
        case u'"': escaped += QLatin1StringView("&quot;"); break;
        case u'\'': escaped += QLatin1StringView("&apos;"); break;
        case u'\t': escaped += QLatin1StringView("&#9;"); break;
        case u'\n': escaped += QLatin1StringView("&#10;"); break;
        case u'\r': escaped += QLatin1StringView("&#13;"); break;
        default:
            // Drops what XML cannot carry at all, such as U+0001 or U+FFFE, rather than escaping
            // it.
            if (!c.isSurrogate() && allowed_in_xml(c.unicode()))
                escaped += c;
            break;
        }
    }
    return escaped;
}

QString task_xml(const QString& command, const QString& arguments, const QDateTime& start)
{
    // All other settings are fixed text.
    const QStringList lines = {
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>"),
        QStringLiteral("<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">"),
        QStringLiteral("  <Triggers>"),
        QStringLiteral("    <TimeTrigger>"),
        QStringLiteral("      <StartBoundary>") + start_boundary(start) + QStringLiteral("</StartBoundary>"),
        QStringLiteral("      <Enabled>true</Enabled>"),
        QStringLiteral("    </TimeTrigger>"),
        QStringLiteral("  </Triggers>"),
        QStringLiteral("  <Principals>"),
        QStringLiteral("    <Principal id=\"Author\">"),
        QStringLiteral("      <LogonType>InteractiveToken</LogonType>"),
        QStringLiteral("      <RunLevel>HighestAvailable</RunLevel>"),
        QStringLiteral("    </Principal>"),
        QStringLiteral("  </Principals>"),
        QStringLiteral("  <Settings>"),
        QStringLiteral("    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>"),
        QStringLiteral("    <DisallowStartIfOnBatteries>true</DisallowStartIfOnBatteries>"),
        QStringLiteral("    <StopIfGoingOnBatteries>true</StopIfGoingOnBatteries>"),
        QStringLiteral("    <AllowHardTerminate>true</AllowHardTerminate>"),
        QStringLiteral("    <StartWhenAvailable>false</StartWhenAvailable>"),
        QStringLiteral("    <AllowStartOnDemand>true</AllowStartOnDemand>"),
        QStringLiteral("    <Enabled>true</Enabled>"),
        QStringLiteral("    <Hidden>false</Hidden>"),
        QStringLiteral("    <ExecutionTimeLimit>PT72H</ExecutionTimeLimit>"),
        QStringLiteral("    <Priority>7</Priority>"),
        QStringLiteral("  </Settings>"),
        QStringLiteral("  <Actions Context=\"Author\">"),
        QStringLiteral("    <Exec>"),
        QStringLiteral("      <Command>") + escape_xml_text(command) + QStringLiteral("</Command>"),
        QStringLiteral("      <Arguments>") + escape_xml_text(arguments) + QStringLiteral("</Arguments>"),
        QStringLiteral("    </Exec>"),
        QStringLiteral("  </Actions>"),
        QStringLiteral("</Task>"),
    };
    // Ends with a CRLF of its own, so the last line is terminated like the others.
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QByteArray task_xml_file_bytes(const QString& xml)
{
    QByteArray bytes;
    // Exact size: two mark bytes plus two bytes per UTF-16 unit.
    bytes.reserve(2 + 2 * xml.size());
    // FF FE is the little-endian byte-order mark.
    bytes.append('\xFF');
    bytes.append('\xFE');
    for (const QChar c : xml) {
        // Low byte first; a surrogate pair goes out as its two units unchanged.
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

}  // namespace veltrano::detail
