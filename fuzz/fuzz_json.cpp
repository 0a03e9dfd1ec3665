// The JSON reader on arbitrary bytes: parse and parse_points must fail only with
// ParseError, and what parses must write out stably: dump(parse(dump(v))) == dump(v).
#include "json.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace veltrano;

namespace {

// Prints both dumps to stderr, then aborts, so the fuzzer records the input as a crash.
[[noreturn]] void unstable(const char* what, const std::string& first, const std::string& second)
{
    std::fprintf(stderr, "%s\nfirst:  %s\nsecond: %s\n", what, first.c_str(), second.c_str());
    std::abort();
}

// Text that fails to parse is not a finding. Anything that parses is dumped, parsed again and
// dumped again, and the two texts must match byte for byte. A ParseError on the first dump also
// aborts, because the writer produced text its own reader rejects.
void check_tree(std::string_view text)
{
    json::Value value;
    try {
        value = json::parse(text);
    } catch (const json::ParseError&) {
        return;
    }
    const std::string first = json::dump(value);
    json::Value again;
    try {
        again = json::parse(first);
    } catch (const json::ParseError& e) {
        unstable(e.what(), first, std::string());
    }
    const std::string second = json::dump(again);
    if (first != second)
        unstable("dump is not stable", first, second);
}

// Runs the same round trip through parse_points and dump_points, then requires the general reader
// to turn that dump back into identical text.
void check_points(std::string_view text)
{
    Points points;
    try {
        points = json::parse_points(text);
    } catch (const json::ParseError&) {
        return;
    }
    const std::string first = json::dump_points(points);
    std::string second;
    try {
        second = json::dump_points(json::parse_points(first));
    } catch (const json::ParseError& e) {
        unstable(e.what(), first, std::string());
    }
    if (first != second)
        unstable("points dump is not stable", first, second);
    // The general reader agrees with the fast path on what the fast path wrote.
    std::string via_tree;
    try {
        via_tree = json::dump(json::parse(first));
    } catch (const json::ParseError& e) {
        unstable(e.what(), first, std::string());
    }
    if (via_tree != first)
        unstable("points and tree dumps differ", first, via_tree);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Both checks run on every input, independently of each other.
    check_tree(text);
    check_points(text);
    return 0;
}
