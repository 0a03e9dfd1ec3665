// The intensity normalization factors read from every parameter vocabulary.
#include "analysis/normalization.h"
#include "import/bes3t_descriptor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace veltrano;
using namespace veltrano::analysis;

namespace {

// Turns a UTF-8 literal into a QString, because the expected reason fragments are Cyrillic.
QString q(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Parses descriptor text in memory and returns its parameters text, the form the factor readers
// get from a BES3T import.
QString bes3t_text(const char* descriptor)
{
    const std::string bytes(descriptor);
    return parse_bes3t_descriptor(QByteArrayView(bytes.data(), qsizetype(bytes.size()))).parameters_text();
}

// A factor's expected value, or nothing with a piece of its reason.
struct Expected {
    std::optional<double> value;
    // Defaults to the empty fragment, which any reason contains, so expectations made with is()
    // need no reason.
    const char* reason = "";
};

Expected is(double value)
{
    return {value, ""};
}

Expected none(const char* reason)
{
    return {std::nullopt, reason};
}

TEST(Normalization, FactorsFromEveryVocabulary)
{
    // Gain 40 dB gives 10^(40/20) = 100. Power 0.0005 gives sqrt(0.5), because the Elexsys power
    // is read in watts and the factor is the square root of milliwatts.
    json::Object inf_row;
    inf_row.emplace_back(q("[Elexsys680par].Number of Scan"), json::Value(q("3")));
    inf_row.emplace_back(q("[Elexsys680par].Gain"), json::Value(q("40 dB")));
    inf_row.emplace_back(q("[Elexsys680par].Power"), json::Value(q("0.0005")));
    // Device keys in a row take the device.key form. 30 dB gives 10^1.5, and 0.08192 s gives
    // 81.92, conversion time being expressed in milliseconds.
    json::Object bes3t_row;
    bes3t_row.emplace_back(q("IKKF"), json::Value(q("REAL")));
    bes3t_row.emplace_back(q("XPTS"), json::Value(q("4")));
    bes3t_row.emplace_back(q("signalChannel.Gain"), json::Value(q("30 dB")));
    bes3t_row.emplace_back(q("signalChannel.ConvTime"), json::Value(q("0.08192 s")));

    // There is one expectation per factor. Gain in dB becomes 10^(dB/20), except ESP's RRG, which
    // stays linear (2.52e+004 gives 25200). Power becomes the square root of milliwatts (0,002 W
    // and 2.0 mW give sqrt 2; MP 20 gives sqrt 20). Scans are refused when SctNorm true marks the
    // data as already averaged, and come from NbScansDone when it is false.
    const struct {
        const char* name;
        std::optional<QString> text;
        std::optional<json::Object> row;
        Expected scans, gain, power, conversion_time;
    } cases[] = {
        {"Elexsys text",
         q("[Elexsys680par]\nFrequency = 9,5\nPower = 0,002\nGain = 60 dB\nNumber of Scan = 4\nConvTime = 40,96\n"),
         {},
         is(4),
         is(1000),
         is(std::sqrt(2.0)),
         is(40.96)},
        {"Elexsys row of an INF import", {}, inf_row, is(3), is(100), is(std::sqrt(0.5)), none("нет времени")},
        {"EMXplus columns, power only as attenuation",
         q("Microwave frequency (GHz)  9.4\nER023M receiver gain (dB)  40\nMicrowave power (dB)  20\n"
           "ER023M conversion time (ms)  81.92\n"),
         {},
         none("нет числа сканов"),
         is(100),
         none("нет мощности"),
         is(81.92)},
        {"BES3T standard layer, data already averaged",
         bes3t_text("#DESC\t1.2\nIKKF\tREAL\nIRFMT\tD\nXPTS\t4\n#SPL\t1.2\nAVGS\t4\nMWFQ\t9.5e9\nMWPW\t0.002\n"
                    "RCAG\t50.5\n#DSL\t1.0\n.DVC     signalChannel, 1.0\nSctNorm            true\n"
                    "ConvTime           40.96 ms\n"),
         {},
         none("уже усреднены"),
         is(std::pow(10.0, 50.5 / 20.0)),
         is(std::sqrt(2.0)),
         is(40.96)},
        {"BES3T device blocks",
         bes3t_text("#DESC\t1.2\nIKKF\tREAL\nIRFMT\tF\nXPTS\t4\n#DSL\t1.0\n.DVC     mwBridge, 1.0\n"
                    "Power              2.0 mW\n.DVC     recorder, 1.0\nNbScansDone        10\n"
                    ".DVC     signalChannel, 1.0\nSctNorm            false\nGain               45 dB\n"),
         {},
         is(10),
         is(std::pow(10.0, 45.0 / 20.0)),
         is(std::sqrt(2.0)),
         none("нет времени")},
        {"BES3T row",
         {},
         bes3t_row,
         none("нет числа сканов"),
         is(std::pow(10.0, 1.5)),
         none("нет мощности"),
         is(81.92)},
        {"ESP parameters, linear gain",
         q("DOS = Format\nJEX = field-sweep\nMF = 9.4\nMP = 2.000e+001\nRRG = 2.52e+004\nRCT = 40.96\nJSD = 8\n"
           "HCF = 3400\nHSW = 200"),
         {},
         is(8),
         is(25200),
         is(std::sqrt(20.0)),
         is(40.96)},
        {"Elexsys text aligned in columns",
         q("[Elexsys680par]\nNumber of Scan   = 2\nConvTime         = 10.24 ms\nGain             = 0 dB\n"),
         {},
         is(2),
         is(1),
         none("нет мощности"),
         is(10.24)},
        {"nothing stored",
         {},
         {},
         none("нет числа сканов"),
         none("нет усиления"),
         none("нет мощности"),
         none("нет времени")},
        {"zero and text values",
         q("[Elexsys680par]\nNumber of Scan = 0\nPower = -1e-3\nConvTime = fast\n"),
         {},
         none("недопустимо"),
         none("нет усиления"),
         none("недопустимо"),
         none("не число: «fast»")},
    };
    for (const auto& c : cases) {
        // Both sources are optional; with neither, every factor must report its own reason.
        const NormalizationFactors factors = normalization_factors(c.text, c.row);
        // Pairs each enum value with its expectation, so one loop checks all four factors.
        const std::pair<NormalizationFactor, Expected> expected[] = {
            {NormalizationFactor::Scans, c.scans},
            {NormalizationFactor::Gain, c.gain},
            {NormalizationFactor::Power, c.power},
            {NormalizationFactor::ConversionTime, c.conversion_time},
        };
        for (const auto& [factor, e] : expected) {
            // factors is indexed by the enum value itself.
            const Lookup& got = factors[factor];
            const std::string where = std::string(c.name) + ": " + factor_text(factor).toStdString();
            // ASSERT ends the test on a mismatch, so the dereference below never touches an empty
            // value.
            ASSERT_EQ(got.value.has_value(), e.value.has_value()) << where << " " << got.reason.toStdString();
            if (e.value) {
                // The tolerance is relative, 1e-9 of the expected value, because results such as
                // 10^2.525 come out of pow and may differ in the last bits.
                EXPECT_NEAR(*got.value, *e.value, 1e-9 * std::fabs(*e.value)) << where;
            }
            EXPECT_TRUE(got.reason.contains(q(e.reason))) << where << ": " << got.reason.toStdString();
            // A reason is empty exactly when the factor has a value.
            EXPECT_EQ(got.reason.isEmpty(), got.value.has_value()) << where;
        }
    }
}

TEST(Normalization, DivisorOfTheChosenFactors)
{
    // From this text, power is sqrt(4 mW) = 2 (0,004 read as watts), gain is 10^(20/20) = 10 and
    // scans are 4. Conversion time is absent.
    const NormalizationFactors factors = normalization_factors(
        q("[Elexsys680par]\nPower = 0,004\nGain = 20 dB\nNumber of Scan = 4\n"), std::nullopt);
    // chosen lists stored factor names. divisor is the product of the chosen factors that have
    // values: power, gain and scans give 2 × 10 × 4 = 80. applied says whether any factor entered
    // the product.
    const struct {
        QStringList chosen;
        double divisor;
        bool applied;
    } cases[] = {
        {{}, 1.0, false},
        {{q("scans")}, 4.0, true},
        {{q("scans"), q("gain")}, 40.0, true},
        {{q("power"), q("gain"), q("scans")}, 80.0, true},
        // An absent factor and unknown names change nothing.
        {{q("conversion_time")}, 1.0, false},
        {{q("temperature"), q("Scans")}, 1.0, false},
        {{q("temperature"), q("gain"), q("conversion_time")}, 10.0, true},
    };
    for (const auto& c : cases) {
        const NormalizationDivisor d = normalization_divisor(factors, c.chosen);
        EXPECT_NEAR(d.divisor, c.divisor, 1e-12) << c.chosen.join(u',').toStdString();
        EXPECT_EQ(d.applied, c.applied) << c.chosen.join(u',').toStdString();
    }
}

TEST(Normalization, StoredNames)
{
    // Stored names come in enum order, as these lower-case words.
    EXPECT_EQ(factor_texts(), (QStringList{q("scans"), q("gain"), q("power"), q("conversion_time")}));
    // Every factor survives a round trip through its stored name.
    for (const NormalizationFactor factor : NORMALIZATION_FACTORS)
        EXPECT_EQ(factor_from_text(factor_text(factor)), factor);
    // Matching is exact: a capital letter, the singular form, a space for the underscore and an
    // empty name are all refused.
    for (const char* other : {"", "Scans", "scan", "conversion time"})
        EXPECT_EQ(factor_from_text(q(other)), std::nullopt) << other;
}

}  // namespace
