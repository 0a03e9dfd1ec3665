// Shared by the importer's tests: readers on text in memory with a fixed
// modification time, and comparisons that print what they saw.
#pragma once

#include "spectrometer_importer.h"

#include <QByteArrayView>
#include <QString>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace import_test {

using namespace veltrano;

// Non-finite values for building expected points and axis files.
inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double INF = std::numeric_limits<double>::infinity();
using Pairs = std::vector<std::pair<const char*, const char*>>;

// Gives a constant modification time, so imported records do not depend on the file system.
inline QString fake_mtime(const QString&)
{
    return QStringLiteral("mtime");
}

inline QByteArrayView bytes_of(const std::string& s)
{
    return QByteArrayView(s.data(), static_cast<qsizetype>(s.size()));
}

// Imports text held in memory under a fixed file name, without touching disk.
inline ImportedData txt(const std::string& content)
{
    return import_txt_bytes(bytes_of(content), QStringLiteral("f.txt"), fake_mtime);
}

inline ImportedData inf(const std::string& content)
{
    return import_inf_bytes(bytes_of(content), QStringLiteral("f.inf"), fake_mtime);
}

// Returns the message of an ImportError, or "(no error)" when the action succeeds, so a missing
// refusal shows up as a wrong message. Other exceptions propagate.
inline std::string error_of(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ImportError& e) {
        return e.what();
    }
    return "(no error)";
}

// Points compared with NaN equal to NaN and the sign of zero ignored.
inline bool same_points(const Points& a, const Points& b)
{
    if (a.size() != b.size())
        return false;
    // x == y already counts -0.0 and 0.0 as equal; the isnan branch makes two NaNs equal.
    const auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same(a[i].x, b[i].x) || !same(a[i].y, b[i].y))
            return false;
    }
    return true;
}

inline std::string describe(const Points& points)
{
    std::string s;
    for (const Point& p : points)
        s += "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") ";
    return s;
}

inline std::string describe(const json::Object& obj)
{
    return json::dump(json::Value(obj));
}

// Builds a JSON object of string values, keeping the given key order.
inline json::Object object_of(const Pairs& pairs)
{
    json::Object obj;
    for (const auto& [k, v] : pairs)
        obj.emplace_back(QString::fromUtf8(k), json::Value(QString::fromUtf8(v)));
    return obj;
}

}  // namespace import_test
