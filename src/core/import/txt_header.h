// The header of a TXT table: its first lines searched for a timestamp and the
// measurement parameters, up to the line that ends the header.
#pragma once

#include "json.h"

#include <QLatin1StringView>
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
// The same for a line of ASCII bytes, read where it lies: a line of hundreds
// of megabytes is never widened to UTF-16.
bool scan_ascii_header_line(QLatin1StringView line, TxtHeader& header);

}  // namespace veltrano::detail
