/*
 * Chooses, remembers and opens the journal location, and supplies passwords for server
 * connections. A chosen location is stored in per-user settings and applied at startup unless it
 * contains a password. The installed prompt first offers the password accepted last for the same
 * location, then asks the user a bounded number of times. A cancelled or exhausted location is not
 * asked about again until it is chosen anew. When a server journal fails at startup,
 * show_first_menu can fall back to the local file.
 */
#include "journal_choice.h"

#include "database.h"
#include "dialogs.h"
#include "store/postgres_backend.h"

#include <QApplication>

#include <QSettings>

namespace veltrano::gui {

namespace {

// Per user, whatever names the application was given.
QSettings journal_settings()
{
    return QSettings(QStringLiteral("Veltrano"), QStringLiteral("veltrano"));
}

// The password typed this session for the journal it opened; never written anywhere.
struct HeldPassword {
    QString location;
    QString password;
};

std::optional<HeldPassword>& held_password()
{
    // These function-local statics are shared by every prompt instance and by the free functions
    // below.
    static std::optional<HeldPassword> held;
    return held;
}

// A journal whose prompt was cancelled or given up is not asked about again
// (a reconnect timer would otherwise repeat it) until it is chosen anew.
std::optional<QString>& declined_location()
{
    static std::optional<QString> declined;
    return declined;
}

class PasswordPrompt final : public store::PasswordSource {
public:
    std::optional<QString> password(const store::PasswordRequest& request) override
    {
        // A connection opened while the prompt waits (a reconnect timer) does not ask over it.
        if (asking_ || declined_location() == request.location)
            return std::nullopt;
        std::optional<HeldPassword>& held = held_password();
        // On a first attempt, the held password is given when it belongs to the same location;
        // gave_held_ records this for the attempts that follow.
        if (request.refused == 0) {
            gave_held_ = held && held->location == request.location;
            if (gave_held_)
                return held->password;
        } else if (gave_held_ && request.refused == 1) {
            held.reset();  // changed on the server since
        }
        // The held password does not count as a prompt, e.g. after it was given, refused must
        // reach MAX_PASSWORD_PROMPTS + 1 before the location is declined.
        if (request.refused - (gave_held_ ? 1 : 0) >= MAX_PASSWORD_PROMPTS) {
            declined_location() = request.location;
            return std::nullopt;
        }
        QString prompt = QStringLiteral("Пароль для журнала на сервере %1/%2:").arg(request.host, request.database);
        if (!request.refusal.isEmpty())
            prompt = QStringLiteral("Сервер не принял пароль: %1\n\n%2").arg(request.refusal, prompt);
        // While the dialog is open, a nested request returns nothing at once.
        asking_ = true;
        std::optional<QString> answer = dialogs().ask_password(QApplication::activeWindow(),
                                                               QStringLiteral("Журнал на сервере"), prompt);
        asking_ = false;
        // A cancelled dialog declines the location, so later connections do not ask again.
        if (!answer)
            declined_location() = request.location;
        return answer;
    }

    void accepted(const store::PasswordRequest& request, const QString& password) override
    {
        // Only an accepted password is held, and acceptance lifts any decline.
        held_password() = HeldPassword{request.location, password};
        declined_location().reset();
    }

private:
    bool gave_held_ = false;
    bool asking_ = false;
};

// Another journal needs no password of the one before.
void forget_password_unless_for(const QString& location)
{
    if (held_password() && held_password()->location != location)
        held_password().reset();
}

}  // namespace

void install_password_prompt()
{
    // From here on, server connections ask this prompt for their passwords.
    store::set_password_source(std::make_shared<PasswordPrompt>());
}

namespace detail {

std::optional<QString> location_problem(const QString& location)
{
    if (location_has_password(location))
        return QStringLiteral("В адресе журнала есть пароль, а программа не записывает пароли. Уберите его из "
                              "адреса и укажите в файле ~/.pgpass или в файле служб PostgreSQL.");
    return std::nullopt;
}

}  // namespace detail

void apply_saved_journal_choice()
{
    // An absent setting reads as an empty string, which is passed on as the default location.
    const QString location = journal_settings().value(QString::fromLatin1(JOURNAL_SETTING)).toString();
    // A remembered location is never one with a password; one edited in by hand is ignored.
    if (!detail::location_problem(location))
        set_default_journal_location(location);
}

MainMenu* show_first_menu(const std::function<MainMenu*()>& show_main_menu)
{
    try {
        return show_main_menu();
    } catch (const std::exception& e) {
        // The fallback is offered only for a server journal; any other failure propagates.
        if (!is_server_location(default_journal_location()))
            throw;
        if (!dialogs().ask_yes_no(nullptr, QStringLiteral("Журнал"),
                                  QStringLiteral("Журнал на сервере не открыт: %1\n\nОткрыть файл журнала "
                                                 "experiments.db на этом компьютере?")
                                      .arg(without_password(QString::fromUtf8(e.what()), default_journal_location()))))
            throw;
    }
    set_default_journal_location(QString::fromLatin1(Database::DEFAULT_PATH));
    forget_password_unless_for(default_journal_location());
    // This second attempt is not caught, so its failure goes to the caller.
    return show_main_menu();
}

bool choose_journal(QWidget* parent)
{
    const QString title = QStringLiteral("Журнал");
    std::optional<QString> location;
    if (dialogs().ask_yes_no(parent, title,
                             QStringLiteral("Открыть общий журнал группы на сервере PostgreSQL?\n\n"
                                            "«Нет» — выбрать файл журнала на этом компьютере."))) {
        location = dialogs().ask_string(parent, QStringLiteral("Журнал на сервере"),
                                        QStringLiteral("Адрес: postgresql://сервер/база или service=имя "
                                                       "(пароль — в ~/.pgpass, в файле служб или при подключении)"));
        // Whitespace is trimmed before the address is checked.
        if (location)
            location = location->trimmed();
        if (location && !is_server_location(*location)) {
            dialogs().show_error(parent, title,
                                 QStringLiteral("Адрес сервера начинается с postgresql://, postgres:// или "
                                                "service=."));
            return false;
        }
    } else {
        location = dialogs().open_file(parent, QStringLiteral("Файл журнала"),
                                       {{QStringLiteral("Журнал Veltrano"), QStringLiteral("*.db")},
                                        {QStringLiteral("Все файлы"), QStringLiteral("*")}});
    }
    // A cancelled dialog or an empty answer changes nothing.
    if (!location || location->isEmpty())
        return false;
    if (const auto problem = detail::location_problem(*location)) {
        dialogs().show_warning(parent, title, *problem);
        return false;
    }
    // Lifting the decline lets the new choice prompt for a password.
    declined_location().reset();
    try {
        // The probe is opened only to test the location and is closed at the end of the try block.
        Database probe(*location);
    } catch (const std::exception& e) {
        dialogs().show_error(
            parent, title,
            QStringLiteral("Журнал не открыт: %1").arg(without_password(QString::fromUtf8(e.what()), *location)));
        return false;
    }
    // The location is remembered and becomes the default only after it has opened.
    journal_settings().setValue(QString::fromLatin1(JOURNAL_SETTING), *location);
    set_default_journal_location(*location);
    forget_password_unless_for(*location);
    return true;
}

}  // namespace veltrano::gui
