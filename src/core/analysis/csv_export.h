// Spectra as CSV files: one file per stored row, the stored points at full
// precision, each file replaced atomically.
#pragma once

#include "units.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace veltrano {
struct SpectrumRecord;
}

namespace veltrano::analysis {

// The file of each of `count` rows: the first is `path` itself, the second
// and following get " (2)", " (3)" ... before the extension.
std::vector<QString> csv_paths(const QString& path, std::size_t count);

// The whole text of one row: a header naming the axis in its stored unit
// ("Магнитное поле (Гаусс),Интенсивность (отн. ед.)"), then "x,y" per point
// in shortest round-trip form with a decimal point; lines end in "\n".
std::string csv_text(const SpectrumRecord& row, std::optional<units::AxisKind> kind);

// Writes every row to its file of csv_paths and returns the paths. Refuses a
// target that is the journal's database or a companion of it. Nothing is
// replaced unless every file was written completely; throws on failure.
std::vector<QString> export_csv(std::span<const SpectrumRecord> rows, std::optional<units::AxisKind> kind,
                                const QString& path, const QString& db_path);

}  // namespace veltrano::analysis
