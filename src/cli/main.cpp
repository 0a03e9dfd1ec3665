// veltrano-cli: the store and the importers from the command line, for scripts and tests.
#include "cli_support.h"
#include "draw_module.h"

#include "analysis/csv_export.h"
#include "analysis/double_integration.h"
#include "backup.h"
#include "database.h"
#include "experiment_import.h"
#include "file_names.h"
#include "import/text_decoding.h"
#include "json.h"
#include "metadata.h"
#include "numbers.h"
#include "report_parser.h"
#include "resources.h"
#include "spectrometer_importer.h"
#include "temp_files.h"
#include "user_errors.h"
#include "store/migrate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

using namespace veltrano;
using namespace veltrano::cli;

// One entry of COMMANDS: the name compared against the first argument, the line shown in the usage
// text, and the function handed to run_command.
struct Command {
    const char* name;
    const char* synopsis;
    CommandFunction run;
};

// The program's application object, and what a drawing command needs to
// replace it with a widget application.
struct Application {
    // argc is stored here rather than in a local, because the drawing module builds a new
    // QApplication from a pointer to it. Qt needs argc and argv to stay valid for as long as the
    // application object lives.
    int argc = 0;
    char** argv = nullptr;
    // Starts as the core application made in main; a drawing command resets it and puts a widget
    // application in its place.
    std::unique_ptr<QCoreApplication> app;
};
// Pointed at main's holder before any command runs; run_drawing reads it to fill the request.
Application* application = nullptr;

void write_json(const json::Value& value)
{
    // Each value is written as exactly one output line.
    write_line(json::dump(value));
}

// ---- files

QByteArray read_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    // The error is checked again after readAll, since a read failure partway through does not
    // throw and would otherwise give truncated bytes.
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(file.errorString().toStdString());
    return bytes;
}

// ---- commands

json::Value optional_text(const std::optional<QString>& text)
{
    // A missing text becomes a default-constructed json::Value rather than an empty string.
    return text ? json::Value(*text) : json::Value();
}

int run_list(const QStringList& argv)
{
    const Args args = parse_args(argv, {"db"}, 0, 0);
    Database db(db_path(args));
    const std::vector<ExperimentRecord> rows = db.get_all_experiments();
    // The journal is closed before any row is printed, so printing does not keep it open.
    db.close();
    for (const ExperimentRecord& r : rows) {
        const json::Object row{
            {QStringLiteral("id"), json::Value(r.id)},
            {QStringLiteral("title"), json::Value(r.title)},
            {QStringLiteral("description"), optional_text(r.description)},
            {QStringLiteral("created_date"), json::Value(r.created_date)},
            {QStringLiteral("modified_date"), json::Value(r.modified_date)},
            {QStringLiteral("parameters"), optional_text(r.parameters)},
            {QStringLiteral("notes"), optional_text(r.notes)},
            {QStringLiteral("metadata"), optional_text(r.metadata)},
        };
        write_json(json::Value(row));
    }
    return 0;
}

int run_import(const QStringList& argv)
{
    const Args args = parse_args(argv, {}, 1, 1);
    const ImportedSpectra spectra = SpectrometerImporter().import_spectra(args.positional[0]);
    // Every row is printed and flushed before any notice or warning goes to stderr, so the JSON
    // lines come out complete first.
    for (const ImportedData& row : spectra.rows)
        write_json(json::Value(to_json(row)));
    std::fflush(stdout);
    for (const QString& notice : spectra.notices + spectra.warnings)
        write_error(notice);
    return 0;
}

int run_import_inf(const QStringList& argv)
{
    const Args args = parse_args(argv, {}, 1, 1);
    write_json(json::Value(to_json(SpectrometerImporter().import_inf(args.positional[0]))));
    return 0;
}

int run_parse_parameters(const QStringList& argv)
{
    // Each option names a file. A missing option reaches parse_parameters as an empty optional.
    const Args args = parse_args(argv, {"text", "measurement-params"}, 0, 0);
    std::optional<QString> text;
    if (const auto path = args.option("text"))
        text = decode_utf8(read_file(*path));  // as the importer reads text
    std::optional<json::Object> measurement_params;
    if (const auto path = args.option("measurement-params")) {
        const QByteArray bytes = read_file(*path);
        // The file must hold a JSON object; any other JSON value ends the command with a failure,
        // not a usage error.
        json::Value value = json::parse(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        if (!value.is_object())
            throw std::runtime_error("measurement parameters are not a JSON object");
        measurement_params = std::move(value.as_object());
    }
    write_json(json::Value(report_parser::parse_parameters(text, measurement_params)));
    return 0;
}

int run_parse_name(const QStringList& argv)
{
    // The name is optional: with no argument, parse_name receives an empty optional.
    const Args args = parse_args(argv, {}, 0, 1);
    std::optional<QString> name;
    if (!args.positional.isEmpty())
        name = args.positional[0];
    write_json(json::Value(report_parser::to_json(report_parser::parse_name(name))));
    return 0;
}

int run_classify(const QStringList& argv)
{
    const Args args = parse_args(argv, {"name", "xnam", "comments", "modulation"}, 0, 0);
    std::optional<double> modulation;
    if (const auto text = args.option("modulation")) {
        // An unparseable value counts as misuse (status 2), not as a failure.
        modulation = parse_float_literal(*text);
        if (!modulation)
            throw UsageError{QStringLiteral("--modulation is not a number: ") + *text};
    }
    // Options that were not given reach classify_experiment as empty optionals.
    const QString code = report_parser::classify_experiment(args.option("name"), args.option("xnam"),
                                                            args.option("comments"), modulation);
    write_json(json::Value(code));
    return 0;
}

int run_context(const QStringList& argv)
{
    const Args args = parse_args(argv, {"db"}, 1, 1);
    bool ok = false;
    // The id is parsed here exactly as experiment_id_of parses it.
    const std::int64_t id = args.positional[0].toLongLong(&ok);
    if (!ok)
        throw UsageError{QStringLiteral("not an experiment id: ") + args.positional[0]};
    const auto [experiment, spectra] = read_experiment(db_path(args), id);
    write_json(json::Value(report_parser::to_json(report_parser::build_report_context(experiment, spectra))));
    return 0;
}

int run_add(const QStringList& argv)
{
    // At least one file is required, with no upper limit.
    const Args args = parse_args(argv, {"db"}, 1, -1);
    Database db(db_path(args));
    const SpectrometerImporter importer;
    bool failed = false;
    // Each file is imported on its own; a failure is reported and the loop moves on. For example,
    // with three files where the second fails, two ids and one error are printed and the status is
    // EXIT_FAILED.
    for (const QString& path : args.positional) {
        try {
            QStringList notices;
            QStringList warnings;
            write_line(std::to_string(import_as_new_experiment(db, importer, path, &notices, &warnings)));
            // Flushed so the new id reaches stdout before that file's notices appear on stderr.
            std::fflush(stdout);
            for (const QString& notice : notices + warnings)
                write_error(notice);
        } catch (const std::exception& e) {
            std::fflush(stdout);
            write_error(describe_error(e));
            failed = true;
        }
    }
    db.close();
    return failed ? EXIT_FAILED : 0;
}

// ---- analysis

// Every spectrum row of an experiment as CSV, one file per row; prints the files.
int run_export_csv(const QStringList& argv)
{
    const Args args = parse_args(argv, {"db"}, 2, 2);
    const std::int64_t id = experiment_id_of(args.positional[0]);
    const QString out = args.positional[1];
    const auto [experiment, spectra] = read_experiment(db_path(args), id);
    // An experiment with no spectrum rows is a failure rather than an empty export.
    if (spectra.empty())
        throw std::runtime_error(QStringLiteral("У эксперимента %1 нет данных спектра").arg(id).toStdString());
    const metadata::DisplaySettings settings = metadata::display_settings(experiment.metadata);
    // export_csv returns the paths it wrote, and each one is printed on its own line.
    for (const QString& path :
         analysis::export_csv(spectra, units::axis_kind_from_text(settings.x_axis), out, db_path(args)))
        write_line(path.toStdString());
    return 0;
}

// Gives the fallback when the option is absent. Surrounding spaces are trimmed, so " 3 " is read
// as 3; anything that is not a whole number is misuse.
int order_option(const Args& args, const char* name, int fallback)
{
    const std::optional<QString> text = args.option(name);
    if (!text)
        return fallback;
    bool ok = false;
    const int order = text->trimmed().toInt(&ok);
    if (!ok)
        throw UsageError{QStringLiteral("--%1 is not a whole number: ").arg(QLatin1String(name)) + *text};
    return order;
}

// The double integral of an experiment's first-derivative field spectrum, in
// the unit its axis is shown in; the settings saved with it unless given.
int run_integrate(const QStringList& argv)
{
    const Args args = parse_args(argv, {"db", "order", "integral-order", "edge"}, 1, 1);
    const std::int64_t id = experiment_id_of(args.positional[0]);
    const auto [experiment, spectra] = read_experiment(db_path(args), id);

    const metadata::DisplaySettings display = metadata::display_settings(experiment.metadata);
    // An empty optional means the spectrum can be integrated; otherwise the returned reason
    // becomes the failure text.
    if (const auto reason = analysis::not_integrable_reason(units::axis_kind_from_text(display.x_axis), experiment,
                                                            spectra))
        throw std::runtime_error(reason->toStdString());
    const metadata::DoubleIntegralSettings stored = metadata::double_integral_settings(experiment.metadata);
    analysis::IntegrationSettings settings;
    // The command line takes priority over the stored setting, which in turn takes priority over
    // IntegrationSettings' own default. With 2 stored and no --order, the order is 2.
    settings.baseline_order = order_option(args, "order", stored.baseline_order.value_or(settings.baseline_order));
    settings.integral_baseline_order = order_option(
        args, "integral-order", stored.integral_baseline_order.value_or(settings.integral_baseline_order));
    // The edge fraction follows the same order of priority, but it is parsed as a number rather
    // than a whole number.
    settings.edge_fraction = stored.edge_fraction.value_or(settings.edge_fraction);
    if (const auto text = args.option("edge")) {
        const std::optional<double> edge = parse_float_literal(*text);
        if (!edge)
            throw UsageError{QStringLiteral("--edge is not a number: ") + *text};
        settings.edge_fraction = *edge;
    }
    const std::vector<const SpectrumRecord*> rows = analysis::integrable_rows(spectra);
    // The first integrable row is used unless the stored spectrum_id matches one of the integrable
    // rows, in which case that row is used.
    const SpectrumRecord* row = rows.front();
    for (const SpectrumRecord* candidate : rows)
        if (stored.spectrum_id && candidate->id == *stored.spectrum_id)
            row = candidate;
    // The integral is computed on the row's points, then converted to the unit the x axis is shown
    // in.
    const analysis::IntegralValue value = analysis::in_display_unit(
        analysis::double_integral_value(row->data_points, settings), display.x_unit);
    write_json(json::Value(json::Object{{QStringLiteral("value"), json::Value(value.value)},
                                        {QStringLiteral("unit"), json::Value(value.unit)}}));
    return 0;
}

// ---- drawing, in its module

// Beside the program (the build tree, a Windows install), else in the install's
// library folder.
DrawEntry load_draw_module()
{
#ifdef _WIN32
    // The file name is completed with the platform's suffix here.
    const QString file_name = QString::fromLatin1(DRAW_MODULE_NAME) + QStringLiteral(".dll");
#else
    const QString file_name = QString::fromLatin1(DRAW_MODULE_NAME) + QStringLiteral(".so");
#endif
    const QDir program_dir(QCoreApplication::applicationDirPath());
    // The folder beside the program is tried first.
    QStringList candidates{program_dir.filePath(file_name)};
    // The build supplies a folder relative to the program. When it is empty, only the first
    // location is searched.
    if (const QString relative = QStringLiteral(VELTRANO_RELATIVE_MODULE_DIR); !relative.isEmpty())
        candidates.append(QDir::cleanPath(program_dir.filePath(relative + u'/' + file_name)));
    QString reason;
    // The first existing file whose entry point resolves is used. For a file that exists but fails
    // to resolve, its errorString is kept, and the last such one ends up in the message.
    for (const QString& path : candidates) {
        if (!QFileInfo::exists(path))
            continue;
        QLibrary module(path);
        // Stays loaded until the process ends, after the widget application it made is gone.
        module.setLoadHints(QLibrary::PreventUnloadHint);
        if (const auto entry = reinterpret_cast<DrawEntry>(module.resolve(DRAW_ENTRY_NAME)))
            return entry;
        reason = module.errorString();
    }
    // If none of the files existed, the message lists every path that was tried.
    if (reason.isEmpty())
        reason = QStringLiteral("файл не найден: %1").arg(candidates.join(QStringLiteral(", ")));
    throw std::runtime_error(
        QStringLiteral("Не удалось загрузить модуль рисования veltrano-cli: %1").arg(reason).toStdString());
}

int run_drawing(const char* command, const QStringList& argv)
{
    DrawRequest request;
    request.command = QString::fromLatin1(command);
    request.args = argv;
    // The request points into main's holder, so the module can reset the application and build a
    // new one from the same argc and argv.
    request.application = &application->app;
    request.argc = &application->argc;
    request.argv = application->argv;
    // The module is loaded only when plot or report runs, so the other commands never load it.
    const int status = load_draw_module()(&request);
    // Misuse detected inside the module is thrown again here, so main's run_command prints the
    // usage text and returns EXIT_USAGE.
    if (request.usage_problem)
        throw UsageError{*request.usage_problem};
    return status;
}

// plot and report only forward to the module under their command names.
int run_plot(const QStringList& argv)
{
    return run_drawing("plot", argv);
}

int run_report(const QStringList& argv)
{
    return run_drawing("report", argv);
}

// ---- backup

int run_backup(const QStringList& argv)
{
    const Args args = parse_args(argv, {"db"}, 1, 1);
    const QString db = db_path(args);
    backup::BackupSummary summary;
    try {
        // Any failure while writing the backup is rewrapped so the message names the output file.
        summary = backup::create_backup(db, backup::attachments_dir_for(db), args.positional[0]);
    } catch (const std::exception& e) {
        throw std::runtime_error(describe_write_error(args.positional[0], e).toStdString());
    }
    // One summary line with the database size, the number of attachment files and their total
    // size.
    write_line(QStringLiteral("%1: experiments.db (%2 bytes), %3 attachment file(s) (%4 bytes)")
                   .arg(args.positional[0])
                   .arg(summary.database_bytes)
                   .arg(summary.attachment_files)
                   .arg(summary.attachment_bytes)
                   .toStdString());
    return 0;
}

int run_restore(const QStringList& argv)
{
    const Args args = parse_args(argv, {}, 2, 2);
    // The first argument is the ZIP and the second the target folder; the summary line names the
    // folder.
    const backup::BackupSummary summary = backup::restore_backup(args.positional[0], args.positional[1]);
    write_line(QStringLiteral("%1: experiments.db (%2 bytes, integrity ok), %3 attachment file(s) (%4 bytes)")
                   .arg(args.positional[1])
                   .arg(summary.database_bytes)
                   .arg(summary.attachment_files)
                   .arg(summary.attachment_bytes)
                   .toStdString());
    return 0;
}

// ---- moving a journal

int run_migrate(const QStringList& argv)
{
    const Args args = parse_args(argv, {}, 2, 2);
    QStringList notices;
    // One line per copied table, with ", checksums ok" appended only when the copy reports
    // checksums.
    for (const store::TableCopy& copy : store::migrate_journal(args.positional[0], args.positional[1], &notices))
        write_line(QStringLiteral("%1: %2 row(s), %3 bytes%4")
                       .arg(copy.table)
                       .arg(copy.rows)
                       .arg(copy.bytes)
                       .arg(copy.checksums ? QStringLiteral(", checksums ok") : QString())
                       .toStdString());
    // The table lines are flushed before any notice is written to stderr.
    std::fflush(stdout);
    for (const QString& notice : notices)
        write_error(notice);
    return 0;
}

// Commands are matched by exact name, in this order, and their synopses appear in the usage text
// in the same order.
const Command COMMANDS[] = {
    {"list", "list [--db PATH]   every experiment row as one JSON line, newest first", run_list},
    {"import", "import FILE   the imported data of a file, one JSON line per spectrum", run_import},
    {"import-inf", "import-inf FILE   the file read as INF, whatever its extension", run_import_inf},
    {"parse-parameters",
     "parse-parameters [--text FILE] [--measurement-params FILE]   the normalised parameters of a "
     "parameters text (UTF-8) and a JSON object of measurement parameters",
     run_parse_parameters},
    {"parse-name", "parse-name [NAME]   temperature and material of a name", run_parse_name},
    {"classify", "classify [--name S] [--xnam S] [--comments S] [--modulation X]   the measurement type code",
     run_classify},
    {"context", "context [--db PATH] ID   the report context of a stored experiment", run_context},
    {"add", "add [--db PATH] FILE...   import each file as a new experiment; prints the new ids", run_add},
    {"plot", "plot [--db PATH] ID OUT   the spectrum plot of an experiment as OUT.png, OUT.svg or OUT.pdf", run_plot},
    {"export-csv",
     "export-csv [--db PATH] ID OUT   every spectrum row as a CSV file, the second and later ones named with "
     "(2), (3) ... before the extension",
     run_export_csv},
    {"integrate",
     "integrate [--db PATH] ID [--order N] [--edge FRACTION] [--integral-order N]   the double integral of a "
     "first-derivative field spectrum as JSON",
     run_integrate},
    {"report", "report [--db PATH] (--pdf OUT | --docx OUT) (--all | ID...)   the summary report", run_report},
    {"backup",
     "backup [--db PATH] OUT.zip   the database (online copy) and the attachments folder beside it, in one ZIP",
     run_backup},
    {"restore", "restore BACKUP.zip DIR   unpacks a backup into an empty folder and checks the database", run_restore},
    {"migrate",
     "migrate FROM TO   copies a whole journal between a file and a server (PATH, postgresql://... or "
     "service=NAME) into an empty target, in one transaction",
     run_migrate},
};

QStringList usage_lines()
{
    // The usage text consists of a heading, one indented synopsis per command, then the two global
    // switches.
    QStringList lines{QStringLiteral("usage: veltrano-cli COMMAND [OPTIONS]")};
    for (const Command& c : COMMANDS)
        lines << QStringLiteral("  ") + QString::fromUtf8(c.synopsis);
    lines << QStringLiteral("  --help   this text") << QStringLiteral("  --version   the program's version");
    return lines;
}

void print_usage(const QString& problem)
{
    // With a problem, it is printed first with the program's prefix. Everything goes to stderr.
    if (!problem.isEmpty())
        write_error(QStringLiteral("veltrano-cli: ") + problem);
    for (const QString& line : usage_lines())
        write_error(line);
}

}  // namespace

int main(int argc, char** argv)
{
#ifdef _WIN32
    // JSON lines are UTF-8 bytes with bare line feeds, whatever the console thinks.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    // The holder lives in main's frame for the whole run, so the pointers handed to the drawing
    // module stay valid throughout.
    Application holder{argc, argv, nullptr};
    // The core application is built on the holder's own argc, not on main's parameter, because Qt
    // keeps a reference to argc.
    holder.app = std::make_unique<QCoreApplication>(holder.argc, holder.argv);
    application = &holder;
    // Leftovers from earlier runs are removed before any command runs.
    temp_files::remove_stale_dirs();
    backup::remove_stale_work(QDir::currentPath());
#ifdef _WIN32
    // On Windows the arguments come from QCoreApplication, and the program name is dropped.
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
#else
    // By their bytes: a file name that is not UTF-8 still names its file.
    QStringList args;
    for (int i = 1; i < holder.argc; ++i)
        args.append(decode_file_name(QByteArrayView(holder.argv[i])));
#endif
    // Calling the program with no arguments at all is misuse, status 2.
    if (args.isEmpty()) {
        print_usage(QStringLiteral("missing command"));
        return EXIT_USAGE;
    }
    // The first argument names the command; the rest are passed to it unchanged.
    const QString name = args.takeFirst();
    // --version and --help are recognised only in the command position. Help goes to stdout with
    // status 0, unlike the usage text printed on misuse.
    if (name == u"--version") {
        write_line(QStringLiteral("veltrano-cli %1").arg(program_version()).toStdString());
        return 0;
    }
    if (name == u"--help") {
        for (const QString& line : usage_lines())
            write_line(line.toStdString());
        return 0;
    }
    for (const Command& c : COMMANDS) {
        if (name != QLatin1StringView(c.name))
            continue;
        std::optional<QString> usage_problem;
        const int status = run_command(c.run, args, usage_problem);
        // The usage text is printed after the command has returned and its output has been
        // flushed.
        if (usage_problem)
            print_usage(*usage_problem);
        return status;
    }
    // The unmatched name is shown through masked_location rather than as it was typed.
    print_usage(QStringLiteral("unknown command: ") + masked_location(name));
    return EXIT_USAGE;
}
