#include "pg_test_server.h"

#include <libpq-fe.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace veltrano::testing {

namespace {

using Connection = std::unique_ptr<PGconn, void (*)(PGconn*)>;

Connection connect(const std::string& uri)
{
    Connection c(PQconnectdb(uri.c_str()), PQfinish);
    if (PQstatus(c.get()) != CONNECTION_OK)
        throw std::runtime_error("test server: " + std::string(PQerrorMessage(c.get())));
    PQsetNoticeProcessor(
        c.get(), [](void*, const char*) {}, nullptr);
    return c;
}

}  // namespace

std::optional<std::string> test_server_uri()
{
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
    const QList<QByteArray> parts = f.readAll().trimmed().split(' ');
    if (parts.size() != 2)
        throw std::runtime_error("the test server wrote a password role file it cannot have meant");
    return PasswordRole{parts[0].toStdString(), parts[1].toStdString()};
}

std::vector<std::vector<std::string>> server_query(const std::string& uri, const std::string& sql)
{
    const Connection c = connect(uri);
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
    name_ = "t" + std::to_string(QRandomGenerator::system()->generate64());
    server_exec(server_uri_, "CREATE SCHEMA " + name_);
    const char separator = server_uri_.find('?') == std::string::npos ? '?' : '&';
    uri_ = server_uri_ + separator + "options=-csearch_path%3D" + name_;
}

ServerSchema::~ServerSchema()
{
    try {
        server_exec(server_uri_, "DROP SCHEMA " + name_ + " CASCADE");
    } catch (const std::exception&) {
    }
}

}  // namespace veltrano::testing
