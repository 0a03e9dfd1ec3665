// The ESP/WinEPR parameter file (.par): one parameter a line, the key before
// the first white space and the value after it; lines may end in CR alone.
#pragma once

#include "json.h"

#include <QByteArrayView>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace veltrano {

class EspParameters {
public:
    std::vector<std::pair<QString, QString>> entries;  // file order

    // The last value of `key` (exact letter case).
    std::optional<QString> find(QStringView key) const;
    bool has(QStringView key) const { return find(key).has_value(); }
    // The value read leniently ("3.000e+000"); nothing when absent or no number.
    std::optional<double> number(QStringView key) const;

    json::Object parameters() const;  // a later key replaces an earlier one in place
    QString parameters_text() const;  // "KEY = value" lines
};

// Never fails: empty lines are skipped.
EspParameters parse_esp_parameters(QByteArrayView bytes);

}  // namespace veltrano
