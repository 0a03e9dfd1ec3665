// The header of a TXT table: its first lines searched for a timestamp and the
// measurement parameters, up to the line that ends the header.
#pragma once

#include "json.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace veltrano::detail {

struct TxtHeader {
    std::optional<QString> timestamp;
    json::Object parameters;  // the first line that yields a key wins
};

// Looks at one header line; true when it ends the header.
bool scan_header_line(QStringView line, TxtHeader& header);
// The same for a line the caller gives up: lowered in its own buffer, so a
// line of hundreds of megabytes is not copied again.
bool scan_header_line(QString&& line, TxtHeader& header);

}  // namespace veltrano::detail
