// The g-factor axis of a magnetic field spectrum: g = h·ν / (μB·B), with the
// microwave frequency ν taken from the experiment's stored parameters.
#pragma once

#include "database.h"
#include "json.h"

#include <QString>

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace veltrano::analysis {

inline constexpr double PLANCK_J_S = 6.62607015e-34;
inline constexpr double BOHR_MAGNETON_J_PER_T = 9.2740100783e-24;
// g · B[mT] per GHz: h · 1e9 / (μB · 1e-3) = 71.447735…
inline constexpr double G_TIMES_MT_PER_GHZ = PLANCK_J_S * 1e9 / (BOHR_MAGNETON_J_PER_T * 1e-3);

double g_factor(double frequency_ghz, double field_mt);
double resonance_field_mt(double frequency_ghz, double g);

// A value looked up in the parameters, or the reason (Russian, for a
// tooltip or a message) why there is none.
struct Lookup {
    std::optional<double> value;
    QString reason;
};

// The microwave frequency in GHz from every vocabulary the journal reads:
// the Elexsys and EMXplus parameters (INF), then the BES3T and ESP native
// ones. Zero, negative, non-finite and text values give a reason instead.
Lookup microwave_frequency(const std::optional<QString>& parameters_text,
                           const std::optional<json::Object>& measurement_params);

// Whether the experiment's spectra can be drawn against g: its parameters
// name a field axis (or none), every row has at least two finite points, its
// field values are positive and run one way. The frequency when they can.
Lookup g_axis_frequency(const std::optional<QString>& parameters_text, std::span<const SpectrumRecord> spectra);

// The measurement parameters the parameter parsers read: the first row's.
std::optional<json::Object> first_measurement_params(std::span<const SpectrumRecord> spectra);

namespace detail {

// The last value of a raw parameter whose key (after any section or device
// prefix, trimmed) matches, from "KEY = value", "KEY value" or column lines of
// the text, else from the mapping.
std::optional<QString> raw_parameter(const std::optional<QString>& parameters_text,
                                     const std::optional<json::Object>& measurement_params,
                                     const std::function<bool(const QString& key)>& matches);

// A number at the start of a text ("40.96 ms" gives 40.96, "9,5" gives 9.5)
// and the unit after it, trimmed.
std::optional<std::pair<double, QString>> number_with_unit(const QString& text);

}  // namespace detail

}  // namespace veltrano::analysis
