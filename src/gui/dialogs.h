// Every message box, file dialog and text prompt of the program goes through
// this interface, so that pages can be driven by scripted answers in tests.
#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace veltrano::gui {

// Loads Qt's own Russian texts (file dialogs, standard buttons, context
// menus) from Qt's translations folder or a "translations" folder beside the
// program; true when they were found.
bool install_qt_translations();

// One entry of a file dialog's type list, e.g. {"Файлы данных", "*.txt *.dat *.inf"}.
struct FileFilter {
    QString name;
    QString patterns;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;

    virtual void show_info(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void show_warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void show_error(QWidget* parent, const QString& title, const QString& text) = 0;
    // A yes/no question; true for yes.
    virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) = 0;
    // Absent when the user cancels.
    virtual std::optional<QString> open_file(QWidget* parent, const QString& title,
                                             const std::vector<FileFilter>& filters) = 0;
    // default_extension is added to a name typed without one (".pdf").
    virtual std::optional<QString> save_file(QWidget* parent, const QString& title, const QString& default_extension,
                                             const std::vector<FileFilter>& filters,
                                             const QString& initial_file = {}) = 0;
    // The one-line text prompt; absent when cancelled.
    virtual std::optional<QString> ask_string(QWidget* parent, const QString& title, const QString& prompt) = 0;
    // The same with the typed text hidden; absent when cancelled.
    virtual std::optional<QString> ask_password(QWidget* parent, const QString& title, const QString& prompt) = 0;
};

// Modal Qt dialogs.
class QtDialogs : public Dialogs {
public:
    void show_info(QWidget* parent, const QString& title, const QString& text) override;
    void show_warning(QWidget* parent, const QString& title, const QString& text) override;
    void show_error(QWidget* parent, const QString& title, const QString& text) override;
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override;
    std::optional<QString> open_file(QWidget* parent, const QString& title,
                                     const std::vector<FileFilter>& filters) override;
    std::optional<QString> save_file(QWidget* parent, const QString& title, const QString& default_extension,
                                     const std::vector<FileFilter>& filters, const QString& initial_file) override;
    std::optional<QString> ask_string(QWidget* parent, const QString& title, const QString& prompt) override;
    std::optional<QString> ask_password(QWidget* parent, const QString& title, const QString& prompt) override;
};

// The dialogs in use: Qt's unless a test installed its own.
Dialogs& dialogs();
void set_dialogs(std::unique_ptr<Dialogs> replacement);

}  // namespace veltrano::gui
