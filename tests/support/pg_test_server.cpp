/*
 * Reaches the tests' PostgreSQL server through libpq and through the process table. Each query
 * opens its own connection, runs one statement and closes it, so the helpers share no connection.
 * FrozenServer finds the postmaster pid through the folder file beside the URI file, collects its
 * direct children from /proc, forks a watchdog and only then stops them all; its destructor
 * continues them and reaps the watchdog. ServerSchema creates a randomly named schema and builds a
 * URI whose search_path points at it.
 */
#include "pg_test_server.h"

#include <libpq-fe.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace veltrano::testing {

namespace {

using Connection = std::unique_ptr<PGconn, void (*)(PGconn*)>;

Connection connect(const std::string& uri)
{
    // Owning the connection before the status check means the throw below still frees it through
    // PQfinish.
    Connection c(PQconnectdb(uri.c_str()), PQfinish);
    if (PQstatus(c.get()) != CONNECTION_OK)
        throw std::runtime_error("test server: " + std::string(PQerrorMessage(c.get())));
    // An empty notice processor keeps server notices, such as those DROP SCHEMA ... CASCADE sends,
    // out of the test's stderr.
    PQsetNoticeProcessor(
        c.get(), [](void*, const char*) {}, nullptr);
    return c;
}

// The postmaster's pid, from the data folder the test server script named.
std::optional<pid_t> postmaster_pid()
{
    const char* file = std::getenv("VELTRANO_TEST_PG_URI_FILE");
    if (!file || !*file)
        return std::nullopt;
    // The folder file sits beside the URI file and holds the server's state directory; the pid
    // file lies in its data subfolder.
    QFile folder(QFileInfo(QString::fromLocal8Bit(file)).dir().filePath(QStringLiteral("folder")));
    if (!folder.open(QIODevice::ReadOnly))
        return std::nullopt;
    QFile pid_file(QString::fromUtf8(folder.readAll().trimmed()) + QStringLiteral("/data/postmaster.pid"));
    if (!pid_file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    // The first line of postmaster.pid is the pid; an unparsable or non-positive value gives no
    // pid.
    const pid_t pid = static_cast<pid_t>(pid_file.readLine().trimmed().toLongLong(&ok));
    return ok && pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
}

// The server's processes: the postmaster and every process it started.
std::vector<pid_t> server_processes(pid_t postmaster)
{
    // Only direct children are found, since a process joins only when its parent pid is the
    // postmaster's.
    std::vector<pid_t> pids{postmaster};
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const pid_t pid = static_cast<pid_t>(entry.toLongLong(&numeric));
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid …": the name may hold spaces and parentheses.
        const QByteArray text = stat.readAll();
        // Cutting after the last ')' and one space skips the name whatever it holds, so fields[0]
        // is the state and fields[1] the parent pid: "812 (postgres: wal) S 800 ..." gives {"S",
        // "800", ...}.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == postmaster)
            pids.push_back(pid);
    }
    return pids;
}

}  // namespace

bool FrozenServer::available()
{
    return postmaster_pid().has_value();
}

FrozenServer::FrozenServer(int max_seconds)
{
    const std::optional<pid_t> postmaster = postmaster_pid();
    if (!postmaster)
        throw std::runtime_error("no state folder of the test server to freeze");
    const std::vector<pid_t> pids = server_processes(*postmaster);
    // Forked before anything stops: it only sleeps and signals.
    const pid_t watchdog = fork();
    if (watchdog == 0) {
        sleep(static_cast<unsigned>(max_seconds));
        for (const pid_t pid : pids)
            kill(pid, SIGCONT);
        // _exit keeps the child from running the exit handlers and static destructors it inherited
        // from the test process.
        _exit(0);
    }
    watchdog_ = static_cast<int>(watchdog);
    // Only processes that SIGSTOP reached are recorded, so the destructor continues just those.
    for (const pid_t pid : pids)
        if (kill(pid, SIGSTOP) == 0)
            stopped_.push_back(static_cast<int>(pid));
}

FrozenServer::~FrozenServer()
{
    for (const int pid : stopped_)
        kill(static_cast<pid_t>(pid), SIGCONT);
    if (watchdog_ > 0) {
        // Killed and then reaped, so no zombie watchdog outlives the object.
        kill(static_cast<pid_t>(watchdog_), SIGKILL);
        waitpid(static_cast<pid_t>(watchdog_), nullptr, 0);
    }
}

void wait_until_program_disconnected(const std::string& uri)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // Polls every 50 ms for connections named 'veltrano', returning at zero or silently after the
    // minute.
    while (server_query(uri, "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'veltrano'")[0][0] !=
               "0" &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

std::optional<std::string> test_server_uri()
{
    // The direct URI wins over the file; an empty value counts as unset.
    if (const char* uri = std::getenv("VELTRANO_TEST_PG_URI"); uri && *uri)
        return std::string(uri);
    const char* file = std::getenv("VELTRANO_TEST_PG_URI_FILE");
    if (!file || !*file)
        return std::nullopt;
    QFile f(QString::fromLocal8Bit(file));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(std::string("the test server did not start: no ") + file);
    return f.readAll().trimmed().toStdString();
}

std::optional<PasswordRole> test_server_password_role()
{
    const char* file = std::getenv("VELTRANO_TEST_PG_URI_FILE");
    if (!file || !*file)
        return std::nullopt;
    QFile f(QFileInfo(QString::fromLocal8Bit(file)).dir().filePath(QStringLiteral("password_role")));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Expects exactly "user password"; a doubled space or any third word gives a part count other
    // than two and throws.
    const QList<QByteArray> parts = f.readAll().trimmed().split(' ');
    if (parts.size() != 2)
        throw std::runtime_error("the test server wrote a password role file it cannot have meant");
    return PasswordRole{parts[0].toStdString(), parts[1].toStdString()};
}

std::vector<std::vector<std::string>> server_query(const std::string& uri, const std::string& sql)
{
    const Connection c = connect(uri);
    // PQclear frees the result on every path, the throw below included.
    std::unique_ptr<PGresult, void (*)(PGresult*)> r(PQexec(c.get(), sql.c_str()), PQclear);
    const ExecStatusType status = PQresultStatus(r.get());
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        throw std::runtime_error(PQresultErrorMessage(r.get()));
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        std::vector<std::string> row;
        for (int c = 0; c < PQnfields(r.get()); ++c)
            row.push_back(PQgetisnull(r.get(), i, c) ? "<null>" : PQgetvalue(r.get(), i, c));
        rows.push_back(row);
    }
    return rows;
}

void server_exec(const std::string& uri, const std::string& sql)
{
    server_query(uri, sql);
}

ServerSchema::ServerSchema(std::string server_uri) : server_uri_(std::move(server_uri))
{
    // The 't' keeps the name a valid identifier, since the number would start with a digit; 64
    // random bits keep parallel tests apart.
    name_ = "t" + std::to_string(QRandomGenerator::system()->generate64());
    server_exec(server_uri_, "CREATE SCHEMA " + name_);
    const char separator = server_uri_.find('?') == std::string::npos ? '?' : '&';
    uri_ = server_uri_ + separator + "options=-csearch_path%3D" + name_;
}

ServerSchema::~ServerSchema()
{
    // A destructor must not throw, so a failed drop is ignored and leaves the schema behind.
    try {
        server_exec(server_uri_, "DROP SCHEMA " + name_ + " CASCADE");
    } catch (const std::exception&) {
    }
}

}  // namespace veltrano::testing
