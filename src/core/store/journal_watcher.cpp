#include "journal_watcher.h"

#include "database.h"
#include "postgres_backend.h"
#include "pq_library.h"

#include <QSocketNotifier>

#include <memory>

namespace veltrano {

using store::pq;

namespace {

using Answer = std::unique_ptr<PGresult, void (*)(PGresult*)>;

// A server that stopped answering holds the watcher no longer than a journal's own calls.
Answer run(PGconn* conn, const std::string& sql)
{
    PGresult* raw = nullptr;
    if (pq().PQsendQuery(conn, sql.c_str()))
        store::await_answer(conn, store::quiet_limit_ms(store::STATEMENT_TIMEOUT_MS), false, &raw);
    Answer r(raw, pq().PQclear);
    if (pq().PQresultStatus(r.get()) != PGRES_COMMAND_OK && pq().PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        r.reset();
    return r;
}

}  // namespace

JournalWatcher::JournalWatcher(const QString& location, QObject* parent) : QObject(parent), location_(location)
{
    retry_.setInterval(RECONNECT_INTERVAL_MS);
    connect(&retry_, &QTimer::timeout, this, &JournalWatcher::try_reconnect);
    if (!is_server_location(location))
        return;
    if (!listen())
        retry_.start();
}

JournalWatcher::~JournalWatcher()
{
    drop();
}

bool JournalWatcher::listen()
{
    try {
        conn_ = store::connect_to_server(location_, false);
    } catch (const DatabaseError&) {
        return false;
    }
    return subscribe();
}

bool JournalWatcher::subscribe()
{
    std::string schema;
    if (const Answer r = run(conn_, "SELECT current_schema()"); r && pq().PQntuples(r.get()) == 1)
        schema = pq().PQgetvalue(r.get(), 0, 0);
    const std::string channel = store::change_channel(schema);
    char* identifier = pq().PQescapeIdentifier(conn_, channel.c_str(), channel.size());
    const bool listening = identifier && run(conn_, std::string("LISTEN ") + identifier) != nullptr;
    pq().PQfreemem(identifier);
    if (!listening) {
        drop();
        return false;
    }
    notifier_ = new QSocketNotifier(static_cast<qintptr>(pq().PQsocket(conn_)), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &JournalWatcher::read_notifications);
    return true;
}

void JournalWatcher::drop()
{
    delete notifier_;
    notifier_ = nullptr;
    // A file journal's watcher never connected, and never loads libpq.
    if (conn_)
        pq().PQfinish(conn_);
    conn_ = nullptr;
}

void JournalWatcher::read_notifications()
{
    if (!pq().PQconsumeInput(conn_) || pq().PQstatus(conn_) != CONNECTION_OK) {
        const QString reason = QString::fromUtf8(pq().PQerrorMessage(conn_)).trimmed();
        drop();
        retry_.start();
        Q_EMIT connection_lost(reason);
        return;
    }
    bool changed = false;
    while (PGnotify* n = pq().PQnotifies(conn_)) {
        changed = true;
        pq().PQfreemem(n);
    }
    if (changed)
        Q_EMIT journal_changed();
}

void JournalWatcher::try_reconnect()
{
    // The attempt runs on a thread of its own, looked at on the next ticks: a
    // server out of reach holds neither the window nor its events meanwhile.
    if (!pending_) {
        pending_ = std::make_unique<store::BackgroundConnection>(location_);
        return;
    }
    if (!pending_->finished())
        return;
    bool needs_password = false;
    conn_ = pending_->take(&needs_password);
    pending_.reset();
    // A server that asks for a password is within reach: the ordinary
    // connection gives it the password held for the session.
    const bool listening = conn_ ? subscribe() : needs_password && listen();
    if (!listening)
        return;
    retry_.stop();
    Q_EMIT reconnected();
    // What changed while the connection was away is unknown: read everything again.
    Q_EMIT journal_changed();
}

}  // namespace veltrano
