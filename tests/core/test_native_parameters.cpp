// The BES3T and ESP/WinEPR vocabularies of the parameter parser and the
// report context they give.
#include "import/bes3t_descriptor.h"
#include "native_parameters.h"
#include "report_parser.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// Lets gtest print QString values as quoted text in failure messages instead of raw bytes.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace veltrano;
using namespace veltrano::report_parser;

namespace {

// A descriptor with the standard, device-specific and manipulation layers. Some parameters appear
// in two layers, such as modulation in B0MA and ModAmp, so the expected values show which one
// wins.
const char* const BES3T_DESCRIPTOR =
    "#DESC\t1.2 * DESCRIPTOR INFORMATION\n"
    "BSEQ\tBIG\nIKKF\tREAL\nXTYP\tIDX\nIRFMT\tD\nXPTS\t1024\nXMIN\t343.0\nXWID\t10.0\n"
    "TITL\t'NV T=77K'\nXNAM\t'Field'\nXUNI\t'mT'\n"
    "#SPL\t1.2 * STANDARD PARAMETER LAYER\n"
    "OPER\txuser\nDATE\t05/12/21\nTIME\t14:32:10\nEXPT\tCW\nAVGS\t4\n"
    "MWFQ\t9.5e9\nMWPW\t0.002\nA1CT\t0.348\nA1SW\t0.01\nRCAG\t60.0\nB0MA\t0.0001\nSTMP\t295\n"
    "#DSL\t1.0 * DEVICE SPECIFIC LAYER\n"
    ".DVC     mwBridge, 1.0\nPowerAtten         20.0 dB\n"
    ".DVC     signalChannel, 1.0\nSctNorm            true\nModAmp             0.50 G\n"
    "#MHL\t1.0 * MANIPULATION HISTORY LAYER\n";

// The descriptor only through its device blocks, which carry units.
const char* const BES3T_DEVICES =
    "#DESC\t1.2\nIKKF\tREAL\nIRFMT\tF\nXPTS\t2048\nXNAM\t'Time'\nXUNI\t'us'\nXMIN\t0\nXWID\t2.5\n"
    "#DSL\t1.0\n.DVC     fieldCtrl, 1.0\nCenterField        348.0 mT\nSweepWidth         100 G\n"
    ".DVC     mwBridge, 1.0\nPower              2.0 mW\nFrequencyMon       9500 MHz\n"
    ".DVC     recorder, 1.0\nNbScansDone        10\nSweepTime          30 s\n"
    ".DVC     signalChannel, 1.0\nModAmp             0.50 G\nGain               45 dB\n"
    ".DVC     tempCtrl, 1.0\nTemperature        10.5 K\n";

// Parses the descriptor and returns the parameters text that would be stored for the experiment,
// which is what parse_parameters reads.
QString stored_text(const char* descriptor)
{
    const std::string bytes(descriptor);
    return parse_bes3t_descriptor(QByteArrayView(bytes.data(), qsizetype(bytes.size()))).parameters_text();
}

json::Value value_of(const json::Object& p, const char* key)
{
    const json::Value* v = json::find(p, QString::fromLatin1(key));
    // A missing key becomes the string "(absent)", so it can never compare equal to an expected
    // value, not even null.
    return v ? *v : json::Value(QStringLiteral("(absent)"));
}

TEST(NativeParameters, Bes3tVocabulary)
{
    const struct {
        const char* name;
        std::optional<QString> text;
        std::vector<std::pair<const char*, json::Value>> expected;
    } cases[] = {
        {"standard layer, stored text",
         stored_text(BES3T_DESCRIPTOR),
         {{"source", json::Value(QStringLiteral("bes3t"))},
          {"name", json::Value(QStringLiteral("NV T=77K"))},
          {"operator", json::Value(QStringLiteral("xuser"))},
          {"date", json::Value(QStringLiteral("12/05/21"))},
          {"time", json::Value(QStringLiteral("14:32:10"))},
          {"frequency", json::Value(9.5)},
          {"power", json::Value(0.002)},
          {"power_db", json::Value(QStringLiteral("20.0 dB"))},
          {"centerfield", json::Value(3480.0)},
          {"sweepwidth", json::Value(100.0)},
          {"gain", json::Value(std::int64_t{60})},
          {"npoint", json::Value(std::int64_t{1024})},
          {"number_of_scan", json::Value(std::int64_t{4})},
          {"modulation", json::Value(1.0)},
          {"temperature", json::Value(295.0)},
          {"xnam", json::Value(QStringLiteral("Field"))},
          {"xmin", json::Value(3430.0)},
          {"xwid", json::Value(100.0)},
          {"experiment", json::Value(QStringLiteral("CW"))},
          {"sct_norm", json::Value(QStringLiteral("true"))}}},
        {"the descriptor file's own text",
         QString::fromUtf8(BES3T_DESCRIPTOR),
         {{"source", json::Value(QStringLiteral("bes3t"))}, {"centerfield", json::Value(3480.0)}}},
        {"device entries with their units",
         stored_text(BES3T_DEVICES),
         {{"centerfield", json::Value(3480.0)},
          {"sweepwidth", json::Value(100.0)},
          {"power", json::Value(0.002)},
          {"frequency", json::Value(9.5)},
          {"number_of_scan", json::Value(std::int64_t{10})},
          {"time_of_sweep", json::Value(0.5)},
          {"modulation", json::Value(0.5)},
          {"gain", json::Value(std::int64_t{45})},
          {"temperature", json::Value(10.5)},
          {"xnam", json::Value(QStringLiteral("Time"))},
          {"xwid", json::Value(2500.0)},
          {"date", json::Value()}}},
    };
    for (const auto& c : cases) {
        const NormalizedParams p = parse_parameters(c.text, std::nullopt);
        for (const auto& [key, expected] : c.expected)
            EXPECT_EQ(json::dump(value_of(p, key)), json::dump(expected)) << c.name << ": " << key;
    }
}

TEST(NativeParameters, EspVocabulary)
{
    // JDA 03/05/2021 comes back as 05/03/2021. MP 2.000e+001 becomes 0.02, and xmin is HCF minus
    // half of HSW: 3400 - 200/2 = 3300. With no point count the npoint expected is 1024.
    const QString text = QStringLiteral("DOS = Format\nJEX = field-sweep\nJCO = Diamond NV\nJON = op\n"
                                        "JDA = 03/05/2021\nJTM = 14:32\nMF = 9.4\nMP = 2.000e+001\nHCF = 3400\n"
                                        "HSW = 200\nJSD = 8\nRMA = 2\nTE = 77\nspc_format = WinEPR");
    const NormalizedParams p = parse_parameters(text, std::nullopt);
    const std::vector<std::pair<const char*, json::Value>> expected = {
        {"source", json::Value(QStringLiteral("esp"))},
        {"comments", json::Value(QStringLiteral("Diamond NV"))},
        {"operator", json::Value(QStringLiteral("op"))},
        {"date", json::Value(QStringLiteral("05/03/2021"))},
        {"frequency", json::Value(9.4)},
        {"power", json::Value(0.02)},
        {"gain", json::Value(std::int64_t{86})},  // the default receiver gain 2e4
        {"npoint", json::Value(std::int64_t{1024})},
        {"number_of_scan", json::Value(std::int64_t{8})},
        {"centerfield", json::Value(3400.0)},
        {"xmin", json::Value(3300.0)},
        {"xwid", json::Value(200.0)},
        {"xnam", json::Value(QStringLiteral("Field"))},
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(json::dump(value_of(p, key)), json::dump(value)) << key;

    // The measurement parameters of a stored row serve when the text is empty.
    json::Object row;
    row.emplace_back(QStringLiteral("JEX"), json::Value(QStringLiteral("ENDOR")));
    row.emplace_back(QStringLiteral("spc_format"), json::Value(QStringLiteral("ESP")));
    row.emplace_back(QStringLiteral("RRG"), json::Value(QStringLiteral("1.0e+002")));
    const NormalizedParams from_row = parse_parameters(QString(), row);
    EXPECT_EQ(json::dump(value_of(from_row, "gain")), "40");
    EXPECT_EQ(json::dump(value_of(from_row, "xnam")), "\"RF\"");
}

TEST(NativeParameters, OtherTextsAreNotTaken)
{
    // Lines that merely look like either format must not be tagged bes3t or esp.
    for (const char* text : {"XPTS 5", "MF 9.5\nHCF 3400", "Comments = x", "[Elexsys680par]\nName = T1"}) {
        const NormalizedParams p = parse_parameters(QString::fromUtf8(text), std::nullopt);
        const QString source = p.empty() ? QString() : json::find(p, u"source")->as_string();
        EXPECT_NE(source, QStringLiteral("bes3t")) << text;
        EXPECT_NE(source, QStringLiteral("esp")) << text;
    }
}

TEST(NativeParameters, ClassificationAndReportContext)
{
    // The last argument, the experiment type, decides over the axis name: ENDOR with a Field axis
    // gives endor, and time-sweep gives time_sweep. field-sweep or no type with a Field axis gives
    // cw.
    EXPECT_EQ(classify_experiment(QStringLiteral("x"), QStringLiteral("Field"), {}, 1.0, QStringLiteral("ENDOR")),
              QStringLiteral("endor"));
    EXPECT_EQ(classify_experiment({}, QStringLiteral("Time"), {}, {}, QStringLiteral("time-sweep")),
              QStringLiteral("time_sweep"));
    EXPECT_EQ(classify_experiment({}, QStringLiteral("Field"), {}, 1.0, QStringLiteral("field-sweep")),
              QStringLiteral("cw"));
    EXPECT_EQ(classify_experiment({}, QStringLiteral("Field"), {}, 1.0), QStringLiteral("cw"));

    ExperimentRecord bes3t;
    bes3t.title = QStringLiteral("Импорт спектра — nv.DSC");
    bes3t.parameters = stored_text(BES3T_DESCRIPTOR);
    const ReportContext context = build_report_context(bes3t, {}, QDate(2024, 3, 5));
    // The descriptor's DATE and TIME become the registered date, with seconds dropped. The axis
    // range runs from XMIN to XMIN plus XWID in gauss, 3430,0 to 3530,0 with a decimal comma. The
    // temperature 77 comes from the title in TITL, not STMP 295.
    EXPECT_EQ(context.spectrometer_model, QStringLiteral("Bruker (данные Xepr, формат BES3T)"));
    EXPECT_EQ(context.date_registered, QStringLiteral("12 мая 2021 г. в 14:32"));
    EXPECT_EQ(context.axis_range, QStringLiteral("от 3430,0 до 3530,0 Гс"));
    EXPECT_EQ(context.temperature_str, QStringLiteral("77"));  // from the name first
    EXPECT_EQ(context.spectrum_type_label, QStringLiteral("спектр поглощения"));

    ExperimentRecord endor;
    endor.title = QStringLiteral("ENDOR");
    endor.parameters = QStringLiteral("JEX = ENDOR\nMF = 9.5\nTE = 20\nJSD = 1");
    const ReportContext endor_context = build_report_context(endor, {}, QDate(2024, 3, 5));
    // An ESP text gives the ESP/EMX model, the ENDOR label from JEX, and the temperature from TE
    // when the title holds none.
    EXPECT_EQ(endor_context.spectrometer_model, QStringLiteral("Bruker ESP/EMX (формат ESP/WinEPR)"));
    EXPECT_EQ(endor_context.spectrum_type_label, QStringLiteral("спектр двойного электронно-ядерного резонанса"));
    EXPECT_EQ(endor_context.temperature_str, QStringLiteral("20"));
}

}  // namespace
