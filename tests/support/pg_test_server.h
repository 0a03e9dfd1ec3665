// The private PostgreSQL server of the tests (scripts/pg_test_server.sh): its
// URI, a fresh schema per test and raw SQL for what the store does not show.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace veltrano::testing {

// VELTRANO_TEST_PG_URI, or the file VELTRANO_TEST_PG_URI_FILE names (CTest
// sets that one; a missing file there is an error, not a skip). Absent when
// neither is set: a local run without a server.
std::optional<std::string> test_server_uri();

// The role that must give a password over TCP, as the test server script
// wrote it beside the URI file; absent without that file.
struct PasswordRole {
    std::string user;
    std::string password;
};
std::optional<PasswordRole> test_server_password_role();

// Rows as texts, "<null>" for null; throws std::runtime_error on failure.
std::vector<std::vector<std::string>> server_query(const std::string& uri, const std::string& sql);
void server_exec(const std::string& uri, const std::string& sql);

// The test server's processes stopped (SIGSTOP) for the life of this object
// and continued (SIGCONT) at its end, even when a test fails or dies: a server
// that neither answers nor closes its connections. A watchdog process
// continues them after max_seconds whatever becomes of the test. Throws
// std::runtime_error without the server's state folder (VELTRANO_TEST_PG_URI_FILE).
class FrozenServer {
public:
    explicit FrozenServer(int max_seconds = 60);
    ~FrozenServer();
    FrozenServer(const FrozenServer&) = delete;
    FrozenServer& operator=(const FrozenServer&) = delete;

    // Whether this run can freeze its server at all.
    static bool available();

private:
    std::vector<int> stopped_;
    int watchdog_ = -1;
};

// Waits (up to a minute) until no connection of the program is left on the
// server: what a frozen server was sent is done with, kept or dropped.
void wait_until_program_disconnected(const std::string& uri);

// An empty schema of its own on the test server, dropped with everything in it
// at the end; uri() opens connections whose tables land in it.
class ServerSchema {
public:
    explicit ServerSchema(std::string server_uri);
    ~ServerSchema();
    ServerSchema(const ServerSchema&) = delete;
    ServerSchema& operator=(const ServerSchema&) = delete;

    const std::string& name() const { return name_; }
    QString uri() const { return QString::fromStdString(uri_); }
    const std::string& server_uri() const { return server_uri_; }

private:
    std::string server_uri_;
    std::string name_;
    std::string uri_;
};

}  // namespace veltrano::testing
