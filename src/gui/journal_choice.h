// Which journal the program opens: the local file (the default) or a group's
// shared journal on a PostgreSQL server, remembered per user. Passwords come
// from libpq's own sources (~/.pgpass, the service file) or, failing those,
// from a prompt whose answer lives only in memory for the session.
#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace veltrano::gui {

class MainMenu;

constexpr const char* JOURNAL_SETTING = "journal/location";

// Up to this many wrong passwords are asked again, then the connection fails.
constexpr int MAX_PASSWORD_PROMPTS = 3;

// From now on a server that wants a password nobody gave asks the user for
// it; the accepted one is kept in memory for the pages' own connections to
// the same journal and forgotten when another journal is chosen.
void install_password_prompt();

// The remembered choice becomes the journal every page opens; without one,
// "experiments.db" in the working folder as always.
void apply_saved_journal_choice();

// The menu the program starts with. When the remembered server cannot be
// opened, offers the local file for this session instead of not starting.
MainMenu* show_first_menu(const std::function<MainMenu*()>& show_main_menu);

// "Файл → Журнал…": asks for a local file or a server and checks that it opens;
// true when it was chosen (and remembered).
bool choose_journal(QWidget* parent);

namespace detail {
// Why a location may not be remembered (it carries a password), or nothing.
std::optional<QString> location_problem(const QString& location);
}  // namespace detail

}  // namespace veltrano::gui
