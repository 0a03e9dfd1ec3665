// "Файл → Журнал…": the local file or a server, remembered per user, never a password.
#include "database.h"
#include "env_override.h"
#include "journal_choice.h"
#include "main_menu.h"
#include "navigator.h"
#include "pg_test_server.h"
#include "root_window.h"
#include "scripted_dialogs.h"
#include "store/postgres_backend.h"

#include <QDir>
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

// A schema of its own on the test server, opened as the role that must give a
// password, with libpq's own password sources out of reach.
struct PasswordJournal {
    std::unique_ptr<veltrano::testing::ServerSchema> schema;
    QString location;
    QString password;
    QTemporaryDir home;
    std::unique_ptr<EnvOverride> passfile, password_variable, service_file;

    static std::unique_ptr<PasswordJournal> open()
    {
        const auto uri = veltrano::testing::test_server_uri();
        const auto role = veltrano::testing::test_server_password_role();
        if (!uri || !role)
            return nullptr;
        auto j = std::make_unique<PasswordJournal>();
        j->schema = std::make_unique<veltrano::testing::ServerSchema>(*uri);
        veltrano::testing::server_exec(*uri, "GRANT ALL ON SCHEMA " + j->schema->name() + " TO " + role->user);
        j->location = j->schema->uri();
        j->location.replace(QStringLiteral("://veltrano@"),
                            QStringLiteral("://%1@").arg(QString::fromStdString(role->user)));
        j->password = QString::fromStdString(role->password);
        const QByteArray nowhere = QDir(j->home.path()).filePath(QStringLiteral("none")).toLocal8Bit();
        j->passfile = std::make_unique<EnvOverride>("PGPASSFILE", nowhere);
        j->password_variable = std::make_unique<EnvOverride>("PGPASSWORD", std::nullopt);
        j->service_file = std::make_unique<EnvOverride>("PGSERVICEFILE", nowhere);
        return j;
    }
};

// Every value the program keeps per user, in both of its settings files.
QStringList all_setting_values()
{
    QStringList values;
    for (auto* s : {new QSettings(QStringLiteral("Veltrano"), QStringLiteral("veltrano")),
                    new QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Veltrano"),
                                  QStringLiteral("Veltrano"))}) {
        for (const QString& key : s->allKeys())
            values << key + u'=' + s->value(key).toString();
        delete s;
    }
    return values;
}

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
        install_password_prompt();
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
        QTest::newRow("quoted password keyword") << "service=lab password = 'a secret'" << true;
        QTest::newRow("percent-encoded parameter name") << "postgresql://db.lab/journal?pass%77ord=secret" << true;
        QTest::newRow("key file password") << "postgresql://db.lab/journal?sslpassword=secret" << true;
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

    void password_prompt_data()
    {
        QTest::addColumn<QStringList>("answers");  // "right", "wrong", "cancel"
        QTest::addColumn<int>("prompts");
        QTest::addColumn<bool>("opened");
        QTest::newRow("right password") << QStringList{"right"} << 1 << true;
        QTest::newRow("wrong, then right") << QStringList{"wrong", "right"} << 2 << true;
        QTest::newRow("wrong twice, then right") << QStringList{"wrong", "wrong", "right"} << 3 << true;
        QTest::newRow("wrong three times") << QStringList{"wrong", "wrong", "wrong", "right"} << 3 << false;
        QTest::newRow("cancelled") << QStringList{"cancel", "right"} << 1 << false;
        QTest::newRow("wrong, then cancelled") << QStringList{"wrong", "cancel"} << 2 << false;
    }
    void password_prompt()
    {
        QFETCH(QStringList, answers);
        QFETCH(int, prompts);
        QFETCH(bool, opened);
        const auto journal = PasswordJournal::open();
        if (!journal)
            QSKIP("no PostgreSQL test server with a password role for this run");
        const QString wrong = QStringLiteral("не-тот-пароль");
        dialogs_->yes_no_answers = {true};
        dialogs_->string_answers = {journal->location};
        for (const QString& a : answers)
            dialogs_->password_answers.push_back(
                a == u"cancel" ? std::nullopt : std::optional(a == u"right" ? journal->password : wrong));
        veltrano::testing::ConsoleCapture console;

        const bool chosen = choose_journal(nullptr);

        QCOMPARE(chosen, opened);
        const auto asked = dialogs_->of_kind(QStringLiteral("ask_password"));
        QCOMPARE(int(asked.size()), prompts);
        const QUrl url(journal->location);
        for (std::size_t i = 0; i < asked.size(); ++i) {
            QVERIFY2(asked[i].text.endsWith(
                         QStringLiteral("Пароль для журнала на сервере %1/%2:").arg(url.host(), url.path().mid(1))),
                     qPrintable(asked[i].text));
            // After a refusal the prompt says why.
            QCOMPARE(asked[i].text.startsWith(u"Сервер не принял пароль: "), i > 0);
        }
        QCOMPARE(remembered(), opened ? journal->location : QString());
        if (opened) {
            // The pages' own connections reuse it without asking again.
            Database again;
            QCOMPARE(again.path(), journal->location);
            QCOMPARE(int(dialogs_->of_kind(QStringLiteral("ask_password")).size()), prompts);
        } else {
            const auto errors = dialogs_->of_kind(QStringLiteral("error"));
            QCOMPARE(errors.size(), std::size_t(1));
            QVERIFY2(errors[0].text.startsWith(u"Журнал не открыт: Не удалось подключиться к серверу журнала"),
                     qPrintable(errors[0].text));
            // Declined: a reconnect does not ask again, choosing the journal anew does.
            QVERIFY_THROWS_EXCEPTION(DatabaseError, Database(journal->location));
            QCOMPARE(int(dialogs_->of_kind(QStringLiteral("ask_password")).size()), prompts);
            dialogs_->yes_no_answers = {true};
            dialogs_->string_answers = {journal->location};
            dialogs_->password_answers = {journal->password};
            QVERIFY(choose_journal(nullptr));
            QCOMPARE(int(dialogs_->of_kind(QStringLiteral("ask_password")).size()), prompts + 1);
        }

        // Neither password is written anywhere the program writes.
        QStringList written = all_setting_values() + console.out + console.err;
        for (const auto& call : dialogs_->calls)
            if (call.kind != u"ask_password")
                written << call.text;
        written << journal->location;
        for (const QString& secret : {journal->password, wrong})
            for (const QString& text : written)
                QVERIFY2(!text.contains(secret), qPrintable(text));
    }

    void another_journal_forgets_the_password()
    {
        const auto journal = PasswordJournal::open();
        if (!journal)
            QSKIP("no PostgreSQL test server with a password role for this run");
        QTemporaryDir dir;
        dialogs_->yes_no_answers = {true, false};
        dialogs_->string_answers = {journal->location};
        dialogs_->password_answers = {journal->password};
        dialogs_->file_answers = {dir.filePath(QStringLiteral("группа.db"))};
        QVERIFY(choose_journal(nullptr));
        QVERIFY(choose_journal(nullptr));  // the local file

        dialogs_->calls.clear();
        QVERIFY_THROWS_EXCEPTION(DatabaseError, Database(journal->location));
        QCOMPARE(dialogs_->of_kind(QStringLiteral("ask_password")).size(), std::size_t(1));
    }

    void cancelled_prompt_offers_the_local_file()
    {
        const auto journal = PasswordJournal::open();
        if (!journal)
            QSKIP("no PostgreSQL test server with a password role for this run");
        QTemporaryDir dir;
        const QString old_folder = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        set_default_journal_location(journal->location);
        dialogs_->yes_no_answers = {true};
        {
            RootWindow root;
            QVERIFY(show_first_menu([&root] { return root.navigator().show_main_menu(); }) != nullptr);
        }
        QDir::setCurrent(old_folder);
        QCOMPARE(dialogs_->of_kind(QStringLiteral("ask_password")).size(), std::size_t(1));
        const auto offer = dialogs_->of_kind(QStringLiteral("yes_no"));
        QCOMPARE(offer.size(), std::size_t(1));
        QVERIFY2(offer[0].text.startsWith(u"Журнал на сервере не открыт: "), qPrintable(offer[0].text));
        QCOMPARE(default_journal_location(), LOCAL);
    }

    void without_the_prompt_only_libpq_sources_count()
    {
        const auto journal = PasswordJournal::open();
        if (!journal)
            QSKIP("no PostgreSQL test server with a password role for this run");
        store::set_password_source(nullptr);  // as in the command-line tool
        dialogs_->password_answers = {journal->password};
        QVERIFY_THROWS_EXCEPTION(DatabaseError, Database(journal->location));
        QVERIFY(dialogs_->of_kind(QStringLiteral("ask_password")).empty());

        // ~/.pgpass still opens it without a prompt.
        const QString passfile = journal->home.filePath(QStringLiteral("pgpass"));
        QFile f(passfile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("*:*:*:%1:%2\n").arg(QUrl(journal->location).userName(), journal->password).toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        const EnvOverride pgpass("PGPASSFILE", passfile.toLocal8Bit());
        Database opened(journal->location);
        QVERIFY(dialogs_->of_kind(QStringLiteral("ask_password")).empty());
    }

private:
    veltrano::testing::ScriptedDialogs* dialogs_ = nullptr;
};

QTEST_MAIN(JournalChoiceTest)
#include "test_journal_choice.moc"
