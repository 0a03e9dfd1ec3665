/*
 * Implements the pieces every command shares: writing lines to stdout and stderr, reading options
 * and positional arguments, choosing the journal path and the experiment id, and running a command
 * so that its failure becomes an exit status. parse_args and its helpers throw UsageError, which
 * run_command turns into EXIT_USAGE plus a message for the caller to print with the usage text.
 * Any other exception becomes one line on stderr and EXIT_FAILED. Both kinds of message pass
 * through without_passwords first, so a journal location given among the arguments loses its
 * password before it is shown.
 */
#include "cli_support.h"

#include "database.h"
#include "journal_paths.h"
#include "user_errors.h"

#include <cstdio>
#include <exception>

namespace veltrano::cli {

void write_line(const std::string& line)
{
    // The bytes are written as they are, with no encoding conversion, followed by a single line
    // feed.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

void write_error(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fputc('\n', stderr);
}

std::optional<QString> Args::option(const char* name) const
{
    // The search runs from the back, so the last occurrence wins: "--db a --db b" gives "b".
    for (auto it = options.rbegin(); it != options.rend(); ++it) {
        if (it->first == QLatin1StringView(name))
            return it->second;
    }
    return std::nullopt;
}

Args parse_args(const QStringList& args, std::initializer_list<const char*> names, qsizetype min_positional,
                qsizetype max_positional)
{
    Args parsed;
    bool options_done = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // A lone "-" and anything not starting with a hyphen are positional. After "--", every
        // argument is.
        if (options_done || arg == u"-" || !arg.startsWith(u'-')) {
            parsed.positional.append(arg);
            continue;
        }
        if (arg == u"--") {
            options_done = true;
            continue;
        }
        const qsizetype eq = arg.indexOf(u'=');
        // The name is the text between the two leading hyphens and the "=". For "--db=x", eq is 4,
        // so mid(2, 2) gives "db". A single-hyphen argument also gets a name computed, but it
        // stays unknown and is rejected.
        const QString name = arg.mid(2, eq < 0 ? -1 : eq - 2);
        bool known = arg.startsWith(u"--");
        if (known) {
            known = false;
            for (const char* n : names)
                known = known || name == QLatin1StringView(n);
        }
        if (!known)
            throw UsageError{QStringLiteral("unknown option: ") + arg};
        if (eq >= 0) {
            parsed.options.emplace_back(name, arg.mid(eq + 1));
        } else if (i + 1 < args.size()) {
            parsed.options.emplace_back(name, args[++i]);
        } else {
            throw UsageError{QStringLiteral("option --") + name + QStringLiteral(" needs a value")};
        }
    }
    if (parsed.positional.size() < min_positional)
        throw UsageError{QStringLiteral("missing argument")};
    // A negative max_positional means no upper limit. The message names the first surplus
    // argument: with a maximum of 1 and "a b", it names "b".
    if (max_positional >= 0 && parsed.positional.size() > max_positional)
        throw UsageError{QStringLiteral("unexpected argument: ") + parsed.positional[max_positional]};
    return parsed;
}

QString db_path(const Args& args)
{
    // "--db=" or "--db" followed by an empty argument gives an empty path, which is rejected. An
    // absent option falls back to DEFAULT_PATH.
    const QString path = args.option("db").value_or(QString::fromLatin1(Database::DEFAULT_PATH));
    if (path.isEmpty())
        throw UsageError{QStringLiteral("option --db needs a path")};
    return path;
}

std::int64_t experiment_id_of(const QString& text)
{
    bool ok = false;
    // Text that is not a number, or that falls outside the int64 range, leaves ok false.
    const std::int64_t id = text.toLongLong(&ok);
    if (!ok)
        throw UsageError{QStringLiteral("not an experiment id: ") + text};
    return id;
}

namespace {

// Whatever a command says about its arguments, a journal location among them
// (--db, the two of migrate, a stray one) keeps its password to itself.
QString without_passwords(QString text, const QStringList& args)
{
    for (const QString& arg : args) {
        text = without_password(text, arg);
        // For "--name=value", the part after "=" is masked as well, since the whole argument may
        // not appear in the message as it stands.
        if (const qsizetype eq = arg.indexOf(u'='); arg.startsWith(u"--") && eq > 0)
            text = without_password(text, arg.mid(eq + 1));
    }
    return text;
}

}  // namespace

int run_command(CommandFunction run, const QStringList& args, std::optional<QString>& usage_problem)
{
    try {
        const int status = run(args);
        // Output is flushed before returning, so everything the command printed is out before main
        // prints anything more.
        std::fflush(stdout);
        return status;
    } catch (const UsageError& e) {
        usage_problem = without_passwords(e.message, args);
        return EXIT_USAGE;
    } catch (const std::exception& e) {
        // Store errors in Russian with SQLite's text after them; the others are complete already.
        std::fflush(stdout);
        // stdout is flushed just above, so the error line follows whatever the command had already
        // written.
        write_error(without_passwords(describe_error(e), args));
        return EXIT_FAILED;
    }
}

StoredExperiment read_experiment(const QString& journal, std::int64_t id)
{
    Database db(journal);
    // The spectrum rows are read only once the experiment is known to exist. The journal is closed
    // before both are handed back.
    std::optional<ExperimentRecord> experiment = db.get_experiment(id);
    if (!experiment)
        throw std::runtime_error(QStringLiteral("Эксперимент %1 не найден").arg(id).toStdString());
    std::vector<SpectrumRecord> spectra = db.get_spectrometer_data(id);
    db.close();
    return {std::move(*experiment), std::move(spectra)};
}

}  // namespace veltrano::cli
