// The workspace's list of a shared journal whose server stopped answering
// (its processes stopped with SIGSTOP): the window keeps working under a busy
// window, the user may cancel, and either way the wait ends with the clear text.
#include "database.h"
#include "page_fixture.h"
#include "pg_test_server.h"
#include "scripted_dialogs.h"
#include "server_wait_indicator.h"
#include "store/journal_watcher.h"
#include "store/postgres_backend.h"
#include "workspace_page.h"

#include <QAbstractItemView>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <optional>

using namespace veltrano;
using namespace veltrano::gui;

class ServerWaitIndicatorTest : public QObject, veltrano::testing::PageFixture {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        const auto uri = veltrano::testing::test_server_uri();
        if (!uri || !veltrano::testing::FrozenServer::available())
            QSKIP("no private PostgreSQL server whose processes this run may stop (VELTRANO_TEST_PG_URI_FILE)");
        QVERIFY(set_up_page());
        schema_ = std::make_unique<veltrano::testing::ServerSchema>(*uri);
        // One second for a statement: the wait ends after two.
        set_default_journal_location(schema_->uri() + QStringLiteral("%20-cstatement_timeout%3D1000"));
        Database(default_journal_location()).create_experiment(QStringLiteral("до остановки"));
        install_server_wait_indicator();
    }

    void cleanup()
    {
        tear_down_page();
        store::set_server_wait_observer(nullptr);
        set_default_journal_location(QString());
        schema_.reset();
    }

    void list_of_a_stopped_server_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("reason");
        QTest::newRow("waited out") << false << "сервер не отвечает 2 с";
        QTest::newRow("cancelled") << true << "ожидание ответа сервера прервано";
    }
    void list_of_a_stopped_server()
    {
        QFETCH(bool, cancel);
        QFETCH(QString, reason);
        auto* page = qobject_cast<WorkspacePage*>(show_page(QStringLiteral("workspace"), 0));
        QVERIFY(page);
        auto* watcher = page->findChild<JournalWatcher*>();
        QVERIFY(watcher);
        // What the page does a moment after it opens (the first experiment shown) is done before the server stops.
        QTest::qWait(500);
        dialogs_->calls.clear();

        // Seen from inside the wait: the program's own events still run.
        bool busy_shown = false;
        QTimer look;
        look.setSingleShot(true);
        connect(&look, &QTimer::timeout, this, [&] {
            auto* busy = root_->findChild<QProgressDialog*>(QStringLiteral("server_wait"));
            if (!busy)
                busy = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
            busy_shown = busy && busy->isVisible() && busy->objectName() == u"server_wait";
            if (busy_shown && cancel)
                busy->findChild<QPushButton*>()->click();
        });
        look.start(SERVER_BUSY_AFTER_MS + 400);
        {
            const veltrano::testing::FrozenServer frozen;
            // Another workplace's change, as the watcher announces it, makes the list read again.
            Q_EMIT watcher->journal_changed();
        }
        QVERIFY(busy_shown);
        QVERIFY(!QApplication::activeModalWidget());
        const auto errors = dialogs_->of_kind(QStringLiteral("error"));
        QCOMPARE(errors.size(), std::size_t(1));
        QVERIFY2(errors[0].text.contains(QStringLiteral("Связь с сервером журнала потеряна")) &&
                     errors[0].text.contains(reason),
                 qPrintable(errors[0].text));

        // Once the server answers again, the next read connects anew.
        dialogs_->calls.clear();
        Q_EMIT watcher->journal_changed();
        QVERIFY(dialogs_->of_kind(QStringLiteral("error")).empty());
        QCOMPARE(page->findChild<QAbstractItemView*>(QStringLiteral("experiments_tree"))->model()->rowCount(), 1);
    }

private:
    std::unique_ptr<veltrano::testing::ServerSchema> schema_;
};

QTEST_MAIN(ServerWaitIndicatorTest)
#include "test_server_wait_indicator.moc"
