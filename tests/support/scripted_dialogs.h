// A dialogs double for page tests: records every call and answers from a script.
#pragma once

#include "dialogs.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

namespace veltrano::testing {

struct DialogCall {
    QString kind;  // "info", "warning", "error", "yes_no", "open_file", "save_file", "ask_string", "ask_password"
    QString title;
    QString text;  // message or prompt; for file dialogs the default extension
    std::vector<gui::FileFilter> filters;
    QString initial_file;
};

class ScriptedDialogs : public gui::Dialogs {
public:
    // Answers used in order; when a queue is empty: "no", cancel.
    std::deque<bool> yes_no_answers;
    std::deque<std::optional<QString>> file_answers;
    std::deque<std::optional<QString>> string_answers;
    std::deque<std::optional<QString>> password_answers;
    std::vector<DialogCall> calls;

    void show_info(QWidget*, const QString& title, const QString& text) override;
    void show_warning(QWidget*, const QString& title, const QString& text) override;
    void show_error(QWidget*, const QString& title, const QString& text) override;
    bool ask_yes_no(QWidget*, const QString& title, const QString& text) override;
    std::optional<QString> open_file(QWidget*, const QString& title,
                                     const std::vector<gui::FileFilter>& filters) override;
    std::optional<QString> save_file(QWidget*, const QString& title, const QString& default_extension,
                                     const std::vector<gui::FileFilter>& filters, const QString& initial_file) override;
    std::optional<QString> ask_string(QWidget*, const QString& title, const QString& prompt) override;
    std::optional<QString> ask_password(QWidget*, const QString& title, const QString& prompt) override;

    // The calls of one kind, in order.
    std::vector<DialogCall> of_kind(const QString& kind) const;
};

// Installs a fresh ScriptedDialogs as the program's dialogs and returns it.
ScriptedDialogs* install_scripted_dialogs();

// Collects console lines while alive.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    QStringList out;
    QStringList err;
};

}  // namespace veltrano::testing
