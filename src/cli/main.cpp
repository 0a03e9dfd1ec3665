// veltrano-cli: the store and the importers from the command line, for scripts and tests.
#include "database.h"
#include "json.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <exception>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

using namespace veltrano;

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// Misuse of the command line: a short usage text, status 2.
struct UsageError {
    QString message;
};

struct Command {
    const char* name;
    const char* synopsis;
    int (*run)(const QStringList& args);
};

void write_line(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

void write_error(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fputc('\n', stderr);
}

// Options of the form --name VALUE or --name=VALUE; anything else is a usage error.
struct Options {
    QString db_path = QString::fromLatin1(Database::DEFAULT_PATH);
};

Options parse_options(const QStringList& args)
{
    Options options;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == u"--db") {
            if (i + 1 >= args.size())
                throw UsageError{QStringLiteral("option --db needs a path")};
            options.db_path = args[++i];
        } else if (arg.startsWith(u"--db=")) {
            options.db_path = arg.mid(5);
        } else {
            throw UsageError{QStringLiteral("unknown option or argument: ") + arg};
        }
    }
    if (options.db_path.isEmpty())
        throw UsageError{QStringLiteral("option --db needs a path")};
    return options;
}

json::Value optional_text(const std::optional<QString>& text)
{
    return text ? json::Value(*text) : json::Value();
}

int run_list(const QStringList& args)
{
    const Options options = parse_options(args);
    Database db(options.db_path);
    const std::vector<ExperimentRecord> rows = db.get_all_experiments();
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
        write_line(json::dump(json::Value(row)));
    }
    return 0;
}

const Command COMMANDS[] = {
    {"list", "list [--db PATH]   every experiment row as one JSON line, newest first", run_list},
};

void print_usage(const QString& problem)
{
    if (!problem.isEmpty())
        write_error(QStringLiteral("veltrano-cli: ") + problem);
    write_error(QStringLiteral("usage: veltrano-cli COMMAND [OPTIONS]"));
    for (const Command& c : COMMANDS)
        write_error(QStringLiteral("  ") + QString::fromUtf8(c.synopsis));
}

}  // namespace

int main(int argc, char** argv)
{
#ifdef _WIN32
    // JSON lines are UTF-8 bytes with bare line feeds, whatever the console thinks.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.isEmpty()) {
        print_usage(QStringLiteral("missing command"));
        return EXIT_USAGE;
    }
    const QString name = args.takeFirst();
    for (const Command& c : COMMANDS) {
        if (name != QLatin1StringView(c.name))
            continue;
        try {
            const int status = c.run(args);
            std::fflush(stdout);
            return status;
        } catch (const UsageError& e) {
            print_usage(e.message);
            return EXIT_USAGE;
        } catch (const std::exception& e) {
            std::fflush(stdout);
            write_error(QString::fromUtf8(e.what()));
            return EXIT_FAILED;
        }
    }
    print_usage(QStringLiteral("unknown command: ") + name);
    return EXIT_USAGE;
}
