// The parameter parser and the report context on arbitrary input. The bytes up
// to the first NUL are the parameters text (and, by its first line, the
// experiment title); the bytes after it, when they parse as a JSON object, are
// the first spectrum's measurement parameters. Nothing may throw, and the
// parsed record must always have one of its three fixed shapes.
#include "report_parser.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace veltrano;
using namespace veltrano::report_parser;

namespace {

// Aborts with the parameter object written out as JSON, so the crash report shows the record that
// broke the shape.
[[noreturn]] void fail(const char* what, const json::Object& params)
{
    std::fprintf(stderr, "%s\nparams: %s\n", what, json::dump(json::Value(params)).c_str());
    std::abort();
}

// The exact keys, in order, expected when source is "elexsys680". check_keys compares them
// position by position, so the object's key order is part of the shape.
const char* const ELEXSYS_ORDER[] = {"source", "name",          "date",           "time",       "frequency",
                                     "power",  "power_db",      "centerfield",    "sweepwidth", "gain",
                                     "npoint", "time_of_sweep", "number_of_scan", "modulation", "xnam",
                                     "xmin",   "xwid"};
const char* const EMXPLUS_ORDER[] = {"source",     "comments",    "date",       "time", "frequency",
                                     "power_db",   "centerfield", "sweepwidth", "gain", "npoint",
                                     "modulation", "temperature", "xnam",       "xmin", "xwid"};

// Checks the count first: an object with 16 keys against this 17-key list fails as "wrong number
// of keys" before any name is compared.
template <std::size_t N>
void check_keys(const json::Object& params, const char* const (&order)[N])
{
    if (params.size() != N)
        fail("wrong number of keys", params);
    for (std::size_t i = 0; i < N; ++i)
        if (params[i].first != QLatin1String(order[i]))
            fail("keys out of order", params);
}

// Returns false when the key is absent, so a missing key fails the same way a wrong type does.
bool number_or_null(const json::Object& params, const char* key)
{
    const json::Value* v = json::find(params, QString::fromLatin1(key));
    return v && (v->is_null() || v->is_number());
}

// Accepts only is_int values or null, so a number such as 2.5 fails.
bool whole_or_null(const json::Object& params, const char* key)
{
    const json::Value* v = json::find(params, QString::fromLatin1(key));
    return v && (v->is_null() || v->is_int());
}

void check_shape(const json::Object& params)
{
    // An empty object is one of the three accepted shapes. Any other object must name one of the
    // two sources below.
    if (params.empty())
        return;
    const json::Value* source = json::find(params, u"source");
    if (!source || !source->is_string())
        fail("no source", params);
    if (source->as_string() == u"elexsys680") {
        check_keys(params, ELEXSYS_ORDER);
        for (const char* key :
             {"frequency", "power", "centerfield", "sweepwidth", "time_of_sweep", "modulation", "xmin", "xwid"})
            if (!number_or_null(params, key))
                fail("Elexsys number is neither number nor null", params);
        for (const char* key : {"npoint", "number_of_scan"})
            if (!whole_or_null(params, key))
                fail("Elexsys whole number is neither whole nor null", params);
        // check_keys has already proved that xnam is present, so find does not return null here.
        if (!json::find(params, u"xnam")->is_string())
            fail("xnam is not text", params);
    } else if (source->as_string() == u"emxplus") {
        check_keys(params, EMXPLUS_ORDER);
        for (const char* key : {"frequency", "centerfield", "sweepwidth", "modulation", "temperature", "xwid"})
            if (!number_or_null(params, key))
                fail("EMXplus number is neither number nor null", params);
        for (const char* key : {"gain", "npoint"})
            if (!whole_or_null(params, key))
                fail("EMXplus whole number is neither whole nor null", params);
        if (!json::find(params, u"xmin")->is_number())
            fail("EMXplus xmin is not a number", params);
        // Date and time must be null together or present together.
        if (json::find(params, u"date")->is_null() != json::find(params, u"time")->is_null())
            fail("EMXplus date and time disagree", params);
    } else {
        fail("unknown source", params);
    }
}

// Calls every formatter on every value and discards the results. What matters is only that none of
// them throws or crashes.
void exercise_formatters(const json::Object& params)
{
    for (const auto& [key, value] : params) {
        const std::optional<double> number = norm_float(value);
        format_field(number);
        format_power_scientific(number);
        strip_db(value);
        report_parser::detail::norm_int(value);
    }
    format_registered_date(params);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Without a NUL, find gives npos, and substr then takes the whole input as the text.
    const std::size_t nul = bytes.find('\0');
    const std::string_view head = bytes.substr(0, nul);
    const QString text = QString::fromUtf8(head.data(), static_cast<qsizetype>(head.size()));

    std::optional<json::Object> measurement;
    // For example, "A\0{}" gives text "A" and an empty measurement object, while "A\0[1]" or a
    // JSON parse failure leaves measurement empty.
    if (nul != std::string_view::npos) {
        try {
            json::Value value = json::parse(bytes.substr(nul + 1));
            if (value.is_object())
                measurement = std::move(value.as_object());
        } catch (const json::ParseError&) {
        }
    }

    const NormalizedParams params = parse_parameters(text, measurement);
    check_shape(params);
    // A second call on the same inputs must write out the same JSON as the first.
    if (json::dump(json::Value(parse_parameters(text, measurement))) != json::dump(json::Value(params)))
        fail("parse_parameters is not deterministic", params);
    exercise_formatters(params);

    // split_lines must leave no \n, \r or U+2028 inside any line it returns.
    for (const QString& line : split_lines(text))
        for (QChar c : line)
            if (c == u'\n' || c == u'\r' || c == QChar(0x2028))
                fail("line break inside a line", params);

    const auto [date, time] = report_parser::detail::parse_emx_date(text);
    if (date.has_value() != time.has_value())
        fail("EMX date and time disagree", params);

    const NameInfo name = parse_name(text);
    to_json(name);
    // classify_experiment gets the text in all three places, and the code it returns must be one
    // of the six listed.
    const QString code = classify_experiment(text, text, text, name.temperature_k);
    static const QStringList codes = {"odmr", "t1", "t2", "ese", "cw", "field_sweep"};
    if (!codes.contains(code))
        fail("unknown type code", params);

    ExperimentRecord experiment;
    // QStringList::value(0) gives an empty title when split_lines returns no lines.
    experiment.title = split_lines(text).value(0);
    experiment.parameters = text;
    std::vector<SpectrumRecord> spectra;
    // There is at most one spectrum, and only when a JSON object followed the NUL.
    if (measurement) {
        spectra.emplace_back();
        spectra.back().measurement_params = *measurement;
    }
    // A fixed date keeps the report context the same from run to run for the same input.
    const ReportContext context = build_report_context(experiment, spectra, QDate(2024, 3, 5));
    if (context.sample_rod.isEmpty() || context.spectrum_type_label.isEmpty() || context.spectrometer_model.isEmpty())
        fail("empty report text", params);
    // An empty temperature string passes. Otherwise every character must be a digit or '-'.
    for (QChar c : context.temperature_str)
        if (!c.isDigit() && c != u'-')
            fail("temperature is not a whole number", params);
    to_json(context);
    return 0;
}
