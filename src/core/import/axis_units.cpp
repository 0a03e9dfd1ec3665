/*
 * Maps a unit spelling from a file's axis to a scale factor, a display kind, a unit code and a
 * stored unit by searching a fixed table in order. A spelling that is not in the table passes
 * through with factor one.
 */
#include "axis_units.h"

#include <array>

namespace veltrano {

namespace {

// One table row: the exact spelling, the factor that takes its values to the stored unit, then the
// kind, unit code and stored unit that are copied into AxisUnit.
struct KnownUnit {
    const char16_t* spelling;
    double to_base;
    const char* kind;
    const char* code;
    const char* stored;
};

// Spellings compared with their exact letter case: "MS" is no millisecond.
constexpr std::array<KnownUnit, 15> KNOWN_UNITS{{
    {u"G", 1.0, "magnetic_field_gauss", "Gauss", "G"},
    {u"Gs", 1.0, "magnetic_field_gauss", "Gauss", "G"},
    {u"Gauss", 1.0, "magnetic_field_gauss", "Gauss", "G"},
    {u"mT", 10.0, "magnetic_field", "mT", "G"},
    {u"T", 1e4, "magnetic_field", "T", "G"},
    {u"ns", 1.0, "time", "ns", "ns"},
    {u"us", 1e3, "time", "us", "ns"},
    {u"\u00B5s", 1e3, "time", "us", "ns"},
    {u"\u03BCs", 1e3, "time", "us", "ns"},
    {u"ms", 1e6, "time", "ms", "ns"},
    {u"s", 1e9, "time", "s", "ns"},
    {u"nm", 1.0, "wavelength", "nm", "nm"},
    {u"um", 1e3, "wavelength", "um", "nm"},
    {u"\u00B5m", 1e3, "wavelength", "um", "nm"},
    {u"m", 1e9, "wavelength", "m", "nm"},
}};

}  // namespace

AxisUnit axis_unit(const QString& unit_text)
{
    // Only surrounding white space is dropped. For example, " mT " matches the mT row and gives
    // factor 10 and stored unit "G".
    const QString unit = unit_text.trimmed();
    for (const KnownUnit& known : KNOWN_UNITS) {
        if (unit == QStringView(known.spelling))
            return {known.to_base, QString::fromLatin1(known.kind), QString::fromLatin1(known.code),
                    QString::fromLatin1(known.stored)};
    }
    // An unknown unit has factor one and no kind, and its own trimmed text becomes the stored
    // unit.
    return {1.0, QString(), QString(), unit};
}

}  // namespace veltrano
