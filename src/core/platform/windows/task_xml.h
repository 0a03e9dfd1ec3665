// The Task Scheduler definition of a reminder task, as `schtasks /Create /XML`
// reads it. Its Arguments element has none of the length limit of /TR. Pure
// text building, so it is built and tested on every platform.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace veltrano::detail {

// The task that starts `command` with `arguments` (one Windows command-line
// text) once at `start`, a wall-clock moment (the date and time are read as
// they stand, seconds dropped), at the highest run level the user has, while
// the user is logged on; the other settings are those schtasks gives a task
// made with /SC ONCE.
QString task_xml(const QString& command, const QString& arguments, const QDateTime& start);

// What schtasks reads: UTF-16 little-endian with a byte-order mark.
QByteArray task_xml_file_bytes(const QString& xml);

// Text for element content: "&", "<", ">" and quotes as entities, tab, CR
// and LF as character references (a parser would otherwise fold CR LF);
// characters XML 1.0 cannot carry at all (other controls, lone surrogates,
// U+FFFE, U+FFFF) are left out.
QString escape_xml_text(const QString& text);

}  // namespace veltrano::detail
