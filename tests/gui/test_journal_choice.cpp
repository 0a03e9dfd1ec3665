// "Файл → Журнал…": the local file or a server, remembered per user, never a password.
#include "database.h"
#include "journal_choice.h"
#include "pg_test_server.h"
#include "scripted_dialogs.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

using namespace veltrano;
using namespace veltrano::gui;

namespace {

QSettings settings()
{
    return QSettings(QStringLiteral("Veltrano"), QStringLiteral("veltrano"));
}

QString remembered()
{
    return settings().value(QString::fromLatin1(JOURNAL_SETTING)).toString();
}

const QString LOCAL = QString::fromLatin1(Database::DEFAULT_PATH);

}  // namespace

class JournalChoiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        settings().remove(QString::fromLatin1(JOURNAL_SETTING));
        set_default_journal_location(LOCAL);
        dialogs_ = veltrano::testing::install_scripted_dialogs();
    }

    void cleanup()
    {
        settings().remove(QString::fromLatin1(JOURNAL_SETTING));
        set_default_journal_location(LOCAL);
    }

    void passwords_are_never_remembered_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("refused");
        QTest::newRow("password in the URI") << "postgresql://lab:secret@db.lab/journal" << true;
        QTest::newRow("password as a URI parameter") << "postgres://db.lab/journal?password=secret" << true;
        QTest::newRow("password keyword") << "host=db.lab password=secret" << true;
        QTest::newRow("user without password") << "postgresql://lab@db.lab/journal?sslmode=verify-full" << false;
        QTest::newRow("service") << "service=lab" << false;
        QTest::newRow("file path") << "/home/lab/experiments.db" << false;
        QTest::newRow("file named after a password") << "password-notes.db" << false;
    }
    void passwords_are_never_remembered()
    {
        QFETCH(QString, location);
        QFETCH(bool, refused);
        QCOMPARE(detail::location_problem(location).has_value(), refused);

        // Neither chosen nor taken from a settings file edited by hand.
        settings().setValue(QString::fromLatin1(JOURNAL_SETTING), location);
        apply_saved_journal_choice();
        QCOMPARE(default_journal_location(), refused ? LOCAL : location);
    }

    void choice_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("answer");  // what the user types or picks; "<server>" is the test server
        QTest::addColumn<QString>("complaint");  // kind and start of the message, empty when accepted
        QTest::newRow("server with a password") << true << "postgresql://lab:secret@127.0.0.1/journal"
                                                << "warning:В адресе журнала есть пароль";
        QTest::newRow("file path given as a server") << true << "experiments.db"
                                                     << "error:Адрес сервера начинается с postgresql://";
        QTest::newRow("server that refuses") << true << "postgresql://127.0.0.1:1/journal"
                                             << "error:Журнал не открыт: Не удалось подключиться";
        QTest::newRow("file that is no journal") << false << "<junk>"
                                                 << "error:Журнал не открыт: ";
        QTest::newRow("local file") << false << "<file>"
                                    << "";
        QTest::newRow("the group's server") << true << "<server>"
                                            << "";
    }
    void choice()
    {
        QFETCH(bool, server);
        QFETCH(QString, answer);
        QFETCH(QString, complaint);
        QTemporaryDir dir;
        std::unique_ptr<veltrano::testing::ServerSchema> schema;
        if (answer == u"<server>") {
            const auto uri = veltrano::testing::test_server_uri();
            if (!uri)
                QSKIP("VELTRANO_TEST_PG_URI is not set: no PostgreSQL server for this run");
            schema = std::make_unique<veltrano::testing::ServerSchema>(*uri);
            answer = schema->uri();
        } else if (answer == u"<file>") {
            answer = dir.filePath(QStringLiteral("группа.db"));
        } else if (answer == u"<junk>") {
            answer = dir.filePath(QStringLiteral("junk.db"));
            QFile junk(answer);
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write(QByteArray(4096, 'x'));
        }
        dialogs_->yes_no_answers = {server};
        (server ? dialogs_->string_answers : dialogs_->file_answers) = {answer};

        const bool chosen = choose_journal(nullptr);

        QCOMPARE(chosen, complaint.isEmpty());
        QCOMPARE(remembered(), chosen ? answer : QString());
        QCOMPARE(default_journal_location(), chosen ? answer : LOCAL);
        QStringList complaints;
        for (const auto& call : dialogs_->calls)
            if (call.kind == u"warning" || call.kind == u"error")
                complaints << call.kind + u':' + call.text;
        if (chosen) {
            QVERIFY2(complaints.isEmpty(), qPrintable(complaints.join(u'\n')));
            Database opened;  // every page opens the chosen journal from now on
            QCOMPARE(opened.path(), answer);
        } else {
            QCOMPARE(complaints.size(), 1);
            QVERIFY2(complaints[0].startsWith(complaint), qPrintable(complaints[0]));
        }
    }

    void cancelling_changes_nothing()
    {
        for (const bool server : {true, false}) {
            dialogs_->calls.clear();
            dialogs_->yes_no_answers = {server};
            QVERIFY(!choose_journal(nullptr));
            // The question and the cancelled prompt or file dialog, nothing after them.
            QCOMPARE(dialogs_->calls.size(), std::size_t(2));
            QCOMPARE(dialogs_->calls[1].kind, server ? QStringLiteral("ask_string") : QStringLiteral("open_file"));
        }
        QVERIFY(remembered().isEmpty());
        QCOMPARE(default_journal_location(), LOCAL);
    }

private:
    veltrano::testing::ScriptedDialogs* dialogs_ = nullptr;
};

QTEST_MAIN(JournalChoiceTest)
#include "test_journal_choice.moc"
