// Intensity normalization: the factors an EPR intensity is divided by to
// compare measurements taken with other settings, each read from the
// experiment's stored parameters in whatever vocabulary they came.
#pragma once

#include "g_factor.h"

#include <QString>
#include <QStringList>

#include <array>

namespace veltrano::analysis {

enum class NormalizationFactor { Scans, Gain, Power, ConversionTime };

inline constexpr std::array<NormalizationFactor, 4> NORMALIZATION_FACTORS = {
    NormalizationFactor::Scans, NormalizationFactor::Gain, NormalizationFactor::Power,
    NormalizationFactor::ConversionTime};

// "scans", "gain", "power", "conversion_time": the stored names.
QString factor_text(NormalizationFactor factor);
std::optional<NormalizationFactor> factor_from_text(QStringView text);
// Every stored name, in the order above.
QStringList factor_texts();

// The divisors of one experiment, by factor, each with the reason when it is
// absent: the number of scans (none when the data are already averaged),
// the receiver gain as a linear factor (10^(dB/20) from decibels), the square
// root of the microwave power in mW, and the conversion time in ms.
struct NormalizationFactors {
    std::array<Lookup, 4> factors;
    const Lookup& operator[](NormalizationFactor factor) const { return factors[static_cast<std::size_t>(factor)]; }
};

NormalizationFactors normalization_factors(const std::optional<QString>& parameters_text,
                                           const std::optional<json::Object>& measurement_params);

// What the chosen names (stored text, unknown names ignored) do to the
// intensity: the product of the chosen factors that are present, and whether
// any was applied.
struct NormalizationDivisor {
    double divisor = 1.0;
    bool applied = false;
};
NormalizationDivisor normalization_divisor(const NormalizationFactors& factors, const QStringList& chosen);

}  // namespace veltrano::analysis
