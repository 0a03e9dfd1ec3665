// Tells when another client of a shared journal adds, changes or deletes an
// experiment: a connection of its own that listens for the server's
// notifications, read as soon as its socket has data. A file journal has no
// other clients to hear from, and the watcher stays silent.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

struct pg_conn;
class QSocketNotifier;

namespace veltrano {

namespace store {
class BackgroundConnection;
}

class JournalWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int RECONNECT_INTERVAL_MS = 2000;

    explicit JournalWatcher(const QString& location, QObject* parent = nullptr);
    ~JournalWatcher() override;

    bool is_listening() const { return notifier_ != nullptr; }

Q_SIGNALS:
    void journal_changed();
    // The server went away; the watcher tries again every few seconds.
    void connection_lost(const QString& message);
    void reconnected();

private:
    bool listen();
    bool subscribe();
    void drop();
    void read_notifications();
    void try_reconnect();

    QString location_;
    pg_conn* conn_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    QTimer retry_;
    std::unique_ptr<store::BackgroundConnection> pending_;
};

}  // namespace veltrano
