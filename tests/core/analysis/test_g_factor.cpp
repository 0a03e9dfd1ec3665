// The g-factor of a field position and the microwave frequency read from
// every parameter vocabulary.
#include "analysis/g_factor.h"
#include "import/bes3t_descriptor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace veltrano;
using namespace veltrano::analysis;

namespace {

// Turns a UTF-8 literal into a QString, because the expected reason fragments below are Cyrillic.
QString q(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Parses descriptor text in memory and returns the parameters text it yields, so the BES3T cases
// give microwave_frequency the same text form an import stores, not raw descriptor lines.
QString bes3t_text(const char* descriptor)
{
    const std::string bytes(descriptor);
    return parse_bes3t_descriptor(QByteArrayView(bytes.data(), qsizetype(bytes.size()))).parameters_text();
}

// Wraps one point list in a record with a fixed id of 1; the axis cases below differ only in their
// points.
SpectrumRecord spectrum(Points points)
{
    SpectrumRecord record;
    record.id = 1;
    record.data_points = std::move(points);
    return record;
}

TEST(GFactor, ConstantsGiveTheKnownFactor)
{
    // The constant turns GHz into mT per unit of g, which is Planck's constant over the Bohr
    // magneton, so g = 71.447735 × f / B. At 9.5 GHz and 338.77 mT this gives about 2.0036.
    EXPECT_NEAR(G_TIMES_MT_PER_GHZ, 71.447735, 5e-7);
}

TEST(GFactor, DpphAtXBand)
{
    // DPPH, g = 2.0036, at 9.5 GHz resonates at 338.77 mT, and back.
    EXPECT_NEAR(resonance_field_mt(9.5, 2.0036), 338.77, 0.005);
    // The inverse is checked only to 5e-5, because 338.77 mT is itself rounded to 0.01 mT.
    EXPECT_NEAR(g_factor(9.5, 338.77), 2.0036, 0.00005);
    // For g from 1.95 up to 4.3, going to the field and back must return g to 1e-12, so the two
    // functions are inverses up to rounding.
    for (const double g : {1.9504, 2.0023, 2.0512, 4.3})
        EXPECT_NEAR(g_factor(9.5, resonance_field_mt(9.5, g)), g, 1e-12) << g;
}

TEST(GFactor, FrequencyFromEveryVocabulary)
{
    // An INF import stores each parameter in the row under a key made of the bracketed section and
    // the key; this row must yield 9.7 GHz.
    json::Object inf_row;
    inf_row.emplace_back(q("[Elexsys680par].Frequency"), json::Value(q("9.7")));
    json::Object esp_row;
    // The ESP row holds the format marker and the experiment type beside MF, so the frequency has
    // to be found from the row's keys without any text.
    esp_row.emplace_back(q("spc_format"), json::Value(q("ESP")));
    esp_row.emplace_back(q("JEX"), json::Value(q("field-sweep")));
    esp_row.emplace_back(q("MF"), json::Value(q("9.41")));
    // Each case gives text, a row, or neither. A missing ghz means no frequency may be found.
    // reason is a fragment the returned reason must contain, and an empty fragment matches any
    // reason.
    const struct {
        const char* name;
        std::optional<QString> text;
        std::optional<json::Object> row;
        std::optional<double> ghz;
        const char* reason;  // a piece of it
    } cases[] = {
        {"Elexsys text, decimal comma", q("[Elexsys680par]\nFrequency = 9,5\n"), {}, 9.5, ""},
        {"Elexsys row of an INF import", {}, inf_row, 9.7, ""},
        {"EMXplus columns", q("Microwave frequency (GHz)   9.4\nER032M center field (Gauss)  3400"), {}, 9.4, ""},
        {"BES3T standard layer", bes3t_text("#DESC\t1.2\nIKKF\tREAL\nIRFMT\tD\nXPTS\t4\nMWFQ\t9.5e9\n"), {}, 9.5, ""},
        {"BES3T device block",
         bes3t_text("#DESC\t1.2\nIKKF\tREAL\nIRFMT\tD\nXPTS\t4\n#DSL\t1.0\n.DVC     mwBridge, 1.0\n"
                    "FrequencyMon       9500 MHz\n"),
         {},
         9.5,
         ""},
        {"ESP parameters", q("DOS = Format\nJEX = field-sweep\nMF = 9.46\nHCF = 3400\nHSW = 200"), {}, 9.46, ""},
        {"ESP row", {}, esp_row, 9.41, ""},
        {"with its unit", q("[Elexsys680par]\nFrequency = 9.5 GHz\n"), {}, 9.5, ""},
        {"with another unit", q("[Elexsys680par]\nFrequency = 9480 MHz\n"), {}, 9.48, ""},
        {"with a unit that is no frequency",
         q("[Elexsys680par]\nFrequency = 9.5 mT\n"),
         {},
         std::nullopt,
         "не число: «9.5 mT»"},
        {"nothing stored", {}, {}, std::nullopt, "нет частоты"},
        {"EMXplus: no input made",
         q("Microwave frequency (GHz)(-1 means no input made)   -1\n"),
         {},
         std::nullopt,
         "нет частоты"},
        {"zero", q("[Elexsys680par]\nFrequency = 0\n"), {}, std::nullopt, "положительной"},
        {"negative", q("[Elexsys680par]\nFrequency = -9.5\n"), {}, std::nullopt, "положительной"},
        {"text", q("[Elexsys680par]\nFrequency = X-band\n"), {}, std::nullopt, "не число: «X-band»"},
    };
    for (const auto& c : cases) {
        // The cases cover units (9480 MHz gives 9.48, MWFQ 9.5e9 gives 9.5, device FrequencyMon
        // 9500 MHz gives 9.5), a decimal comma (9,5 gives 9.5), and refusals of zero, negative,
        // non-numeric and wrong-unit values.
        const Lookup found = microwave_frequency(c.text, c.row);
        EXPECT_EQ(found.value.has_value(), c.ghz.has_value()) << c.name;
        // The value is compared only when both sides hold one; a difference in presence has
        // already failed on the line above.
        if (c.ghz && found.value) {
            EXPECT_NEAR(*found.value, *c.ghz, 1e-12) << c.name;
        }
        EXPECT_TRUE(found.reason.contains(q(c.reason))) << c.name << ": " << found.reason.toStdString();
        // A reason is empty exactly when a value was found, so every refusal explains itself and
        // every success carries no reason.
        EXPECT_EQ(found.reason.isEmpty(), found.value.has_value()) << c.name;
    }
}

TEST(GFactor, WhichSpectraTakeTheAxis)
{
    // Non-finite numbers for the point lists: NaN as a y value, infinity as a field.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Shared text with a 9.5 GHz frequency and a field axis name; every accepted case must return
    // exactly 9.5.
    const QString field = q("[Elexsys680par]\nFrequency = 9.5\nXNAM = Field\n");
    // rows holds one point list per spectrum. Accepted are rising or falling fields, a missing
    // axis name and empty rows beside filled ones. Refused are repeated or reversing fields, a
    // single point, a zero field, no filled rows and a time axis.
    const struct {
        const char* name;
        QString text;
        std::vector<Points> rows;
        const char* reason;  // empty: the frequency is given
    } cases[] = {
        {"rising field", field, {{{3300, 1}, {3400, 2}, {3500, 0}}}, ""},
        {"falling field", field, {{{3500, 1}, {3400, 2}, {3300, 0}}}, ""},
        {"no axis name", q("[Elexsys680par]\nFrequency = 9.5\n"), {{{3300, 1}, {3400, 2}}}, ""},
        {"a row without points beside one with", field, {{}, {{3300, 1}, {3400, 2}}}, ""},
        {"time axis", q("[Elexsys680par]\nFrequency = 9.5\nXNAM = Time\n"), {{{1, 1}, {2, 2}}}, "не по магнитному"},
        {"single point", field, {{{3400, 1}}}, "одной точки"},
        {"NaN value", field, {{{3300, 1}, {3400, nan}}}, "нечисловые"},
        {"infinite field", field, {{{3300, 1}, {inf, 1}}}, "нечисловые"},
        {"back and forth", field, {{{3300, 1}, {3400, 2}, {3350, 0}}}, "не монотонны"},
        {"repeated field", field, {{{3300, 1}, {3300, 2}}}, "не монотонны"},
        {"zero field", field, {{{0, 1}, {100, 2}}}, "не положительно"},
        {"no rows", field, {}, "Нет данных"},
        {"only empty rows", field, {{}}, "Нет данных"},
        {"no frequency", q("[Elexsys680par]\nXNAM = Field\n"), {{{3300, 1}, {3400, 2}}}, "нет частоты"},
    };
    for (const auto& c : cases) {
        std::vector<SpectrumRecord> spectra;
        for (const Points& points : c.rows)
            spectra.push_back(spectrum(points));
        const Lookup found = g_axis_frequency(c.text, spectra);
        // An empty fragment, whose first character is the terminator, marks a case where the
        // frequency must be given.
        if (*c.reason == 0) {
            // Compared for exact equality with the 9.5 written in the text.
            EXPECT_EQ(found.value, std::optional(9.5)) << c.name << ": " << found.reason.toStdString();
        } else {
            EXPECT_FALSE(found.value) << c.name;
            EXPECT_TRUE(found.reason.contains(q(c.reason))) << c.name << ": " << found.reason.toStdString();
        }
    }
}

}  // namespace
