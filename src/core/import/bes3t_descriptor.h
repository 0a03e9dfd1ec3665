// The BES3T descriptor (.DSC): `KEY VALUE` lines in the sections #DESC, #SPL
// and #DSL (whose device blocks start with `.DVC name, version`), `*` comment
// lines, a trailing `\` joining the next line. Reading stops at #MHL, which
// only free text follows.
#pragma once

#include "json.h"

#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace veltrano {

struct Bes3tEntry {
    QString section;  // "#DESC", "#SPL", "#DSL", ... or empty before the first
    QString device;  // the .DVC block inside #DSL, else empty
    QString key;
    QString value;  // without its single quotes; joined lines parted by LF
};

class Bes3tDescriptor {
public:
    std::vector<Bes3tEntry> entries;  // file order, up to #MHL

    // The last value of `key` outside the device blocks.
    std::optional<QString> find(QStringView key) const;

    // key -> value; device entries as "device.key". A later entry replaces an
    // earlier one in place.
    json::Object parameters() const;
    // The descriptor as a parameters text: "[#DESC]" and "[.DVC name, 1.0]"
    // section lines, "KEY = value" lines; the continuation lines of a value
    // follow it indented.
    QString parameters_text() const;
};

// Never fails: lines that are no entry are skipped.
Bes3tDescriptor parse_bes3t_descriptor(QByteArrayView bytes);

}  // namespace veltrano
