/*
 * Every dialog method first appends a DialogCall with its kind and arguments, then answers from
 * the front of its own queue, falling back to false or nullopt once that queue is empty. open_file
 * and save_file consume the same file_answers queue, so a test scripts their answers in the order
 * the dialogs appear. install_scripted_dialogs gives ownership to gui::set_dialogs and keeps a raw
 * pointer for the test. ConsoleCapture routes console lines into its two lists while it lives.
 */
#include "scripted_dialogs.h"

#include "console.h"

namespace veltrano::testing {

void ScriptedDialogs::show_info(QWidget*, const QString& title, const QString& text)
{
    // The show_ methods only record, since they have nothing to answer.
    calls.push_back({QStringLiteral("info"), title, text, {}, {}});
}

void ScriptedDialogs::show_warning(QWidget*, const QString& title, const QString& text)
{
    calls.push_back({QStringLiteral("warning"), title, text, {}, {}});
}

void ScriptedDialogs::show_error(QWidget*, const QString& title, const QString& text)
{
    calls.push_back({QStringLiteral("error"), title, text, {}, {}});
}

bool ScriptedDialogs::ask_yes_no(QWidget*, const QString& title, const QString& text)
{
    calls.push_back({QStringLiteral("yes_no"), title, text, {}, {}});
    // An empty queue answers "no" rather than failing, so an unscripted question declines.
    if (yes_no_answers.empty())
        return false;
    const bool answer = yes_no_answers.front();
    yes_no_answers.pop_front();
    return answer;
}

std::optional<QString> ScriptedDialogs::open_file(QWidget*, const QString& title,
                                                  const std::vector<gui::FileFilter>& filters)
{
    // The text field stays empty for open_file, which has no default extension.
    calls.push_back({QStringLiteral("open_file"), title, {}, filters, {}});
    if (file_answers.empty())
        return std::nullopt;
    // A queued nullopt is a scripted cancel; unlike the empty-queue fallback it is consumed.
    auto answer = file_answers.front();
    file_answers.pop_front();
    return answer;
}

std::optional<QString> ScriptedDialogs::save_file(QWidget*, const QString& title, const QString& default_extension,
                                                  const std::vector<gui::FileFilter>& filters,
                                                  const QString& initial_file)
{
    calls.push_back({QStringLiteral("save_file"), title, default_extension, filters, initial_file});
    if (file_answers.empty())
        return std::nullopt;
    auto answer = file_answers.front();
    file_answers.pop_front();
    return answer;
}

std::optional<QString> ScriptedDialogs::ask_string(QWidget*, const QString& title, const QString& prompt)
{
    calls.push_back({QStringLiteral("ask_string"), title, prompt, {}, {}});
    if (string_answers.empty())
        return std::nullopt;
    auto answer = string_answers.front();
    string_answers.pop_front();
    return answer;
}

std::optional<QString> ScriptedDialogs::ask_password(QWidget*, const QString& title, const QString& prompt)
{
    calls.push_back({QStringLiteral("ask_password"), title, prompt, {}, {}});
    if (password_answers.empty())
        return std::nullopt;
    auto answer = password_answers.front();
    password_answers.pop_front();
    return answer;
}

// Returns copies, so dialog calls made later don't change the list a test already holds.
std::vector<DialogCall> ScriptedDialogs::of_kind(const QString& kind) const
{
    std::vector<DialogCall> result;
    for (const auto& c : calls)
        if (c.kind == kind)
            result.push_back(c);
    return result;
}

ScriptedDialogs* install_scripted_dialogs()
{
    auto owned = std::make_unique<ScriptedDialogs>();
    // Taken before the move, because owned is empty afterwards.
    ScriptedDialogs* raw = owned.get();
    gui::set_dialogs(std::move(owned));
    return raw;
}

ConsoleCapture::ConsoleCapture()
{
    // The sink captures this, so it must be removed before the lists are destroyed; error lines go
    // to err, all others to out.
    set_console_sink([this](const QString& line, bool is_error) { (is_error ? err : out) << line; });
}

ConsoleCapture::~ConsoleCapture()
{
    // Installs an empty sink, so nothing left refers to this object.
    set_console_sink({});
}

}  // namespace veltrano::testing
