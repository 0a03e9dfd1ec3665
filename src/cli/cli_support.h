// What every veltrano-cli command shares, in the program and in its drawing
// module alike: the option reader, the output lines and the way a command's
// failure becomes an exit status.
#pragma once

#include "store_records.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltrano::cli {

inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// Misuse of the command line: a short usage text, status 2.
struct UsageError {
    QString message;
};

using CommandFunction = int (*)(const QStringList& args);

void write_line(const std::string& line);
void write_error(const QString& text);

// Options of the form --name VALUE or --name=VALUE, then positional arguments;
// after "--" everything is positional. A later option replaces an earlier one.
struct Args {
    std::vector<std::pair<QString, QString>> options;
    QStringList positional;

    std::optional<QString> option(const char* name) const;
};

Args parse_args(const QStringList& args, std::initializer_list<const char*> names, qsizetype min_positional,
                qsizetype max_positional);

// The journal of --db, else the default file.
QString db_path(const Args& args);

std::int64_t experiment_id_of(const QString& text);

// An experiment of the journal and its spectrum rows, read at once and the
// journal closed again; fails with "Эксперимент N не найден".
struct StoredExperiment {
    ExperimentRecord experiment;
    std::vector<SpectrumRecord> spectra;
};
StoredExperiment read_experiment(const QString& journal, std::int64_t id);

// Runs a command and flushes its output: its own status, EXIT_USAGE with the
// problem in usage_problem on misuse, EXIT_FAILED after the error's text on stderr.
int run_command(CommandFunction run, const QStringList& args, std::optional<QString>& usage_problem);

}  // namespace veltrano::cli
