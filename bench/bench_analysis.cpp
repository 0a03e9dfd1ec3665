// Double integration of a million-point first-derivative spectrum (target
// under 20 ms), and the CSV text of the same spectrum.
#include "analysis/csv_export.h"
#include "analysis/double_integration.h"
#include "database.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

using namespace veltrano;

namespace {

constexpr std::size_t SPECTRUM_POINTS = 1'000'000;

// A cw EPR field sweep in gauss: a Gaussian derivative on a sloping baseline and noise.
const SpectrumRecord& field_sweep()
{
    static const SpectrumRecord record = [] {
        SpectrumRecord r;
        r.id = 1;
        r.data_points.reserve(SPECTRUM_POINTS);
        std::uint64_t state = 0x9e3779b97f4a7c15ull;
        for (std::size_t i = 0; i < SPECTRUM_POINTS; ++i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const double noise = static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
            const double x = 3300.0 + static_cast<double>(i) * 0.0001;
            const double d = x - 3350.0;
            r.data_points.push_back(
                {x, -2.0 * d / 16.0 * std::exp(-d * d / 16.0) * 1.5e4 + 3.0 + 0.02 * d + noise * 120.0});
        }
        return r;
    }();
    return record;
}

// The value alone, as the command line computes it; argument: the integral's baseline order.
void BM_DoubleIntegralValueMillionPoints(benchmark::State& state)
{
    const Points& points = field_sweep().data_points;
    const analysis::IntegrationSettings settings{1, static_cast<int>(state.range(0)), 0.1};
    for (auto _ : state)
        benchmark::DoNotOptimize(analysis::double_integral_value(points, settings));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * std::int64_t(points.size()));
}
BENCHMARK(BM_DoubleIntegralValueMillionPoints)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// With the six arrays the integration window draws.
void BM_DoubleIntegrationArraysMillionPoints(benchmark::State& state)
{
    const Points& points = field_sweep().data_points;
    const analysis::IntegrationSettings settings{1, static_cast<int>(state.range(0)), 0.1};
    for (auto _ : state)
        benchmark::DoNotOptimize(analysis::integrate_double(points, settings).value);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * std::int64_t(points.size()));
}
BENCHMARK(BM_DoubleIntegrationArraysMillionPoints)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_CsvTextMillionPoints(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(analysis::csv_text(field_sweep(), units::AxisKind::MagneticField).size());
}
BENCHMARK(BM_CsvTextMillionPoints)->Unit(benchmark::kMillisecond);

}  // namespace
