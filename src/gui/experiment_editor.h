// The experiment editor page: title, date, description, parameters, notes and
// attachments of one experiment, with INF and spectrum import. Opened from the
// workspace, which is built anew when this page is left.
#pragma once

#include "database.h"
#include "icons.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QListWidget;
class QMainWindow;
class QPlainTextEdit;
class QPushButton;

namespace veltrano::gui {

// The editor's date: four-digit year 0001..9999, "-", month of one or two
// digits, "-", day of one or two digits (or a blank and one digit), naming a
// day that exists; nothing before or after. The caller trims.
bool is_valid_experiment_date(const QString& text);

class ExperimentEditor : public QWidget {
    Q_OBJECT
public:
    ExperimentEditor(QMainWindow* parent, std::shared_ptr<Database> db, std::optional<std::int64_t> experiment_id);
    ~ExperimentEditor() override;

    void load_experiment();
    void add_attachment();
    void remove_attachment();
    void clear_inf_parameters();
    void delete_spectrometer_data();
    void import_spectrometer_data();
    void import_inf_parameters();
    // True when the experiment was stored. Errors of the store and of the file
    // system are passed on to the caller.
    bool save_experiment(bool return_on_save = true);
    // "Сохранить": a save that fails says why in an error box and the page stays.
    void save_and_return();
    // "Назад": after a failed save, only once the user agrees to drop the typed text.
    void go_back();

    std::optional<std::int64_t> experiment_id() const { return experiment_id_; }
    // One entry per row of the attachment list; pending ones have no id yet.
    const std::vector<AttachmentRecord>& current_attachments() const { return current_attachments_; }

    const IconSet& icons() const { return icons_; }

Q_SIGNALS:
    // "Назад", or a save that returns.
    void back_requested();

private:
    struct EditorForm;
    // A button of the form and the operation it starts.
    struct Command {
        QString text;
        QString icon;
        void (ExperimentEditor::*action)();
    };

    void load_icons();
    // One function per region of the page, top to bottom.
    void create_widgets();
    void create_text_fields(const EditorForm& form);
    void create_parameter_fields(const EditorForm& form);
    void create_attachment_list(const EditorForm& form);
    void create_page_buttons(const EditorForm& form);
    QPushButton* make_button(const QString& text, const QString& icon_key);
    QPushButton* make_command_button(const Command& command);
    bool is_taken(const QString& path, const std::vector<QString>& stored_paths) const;
    // The steps of a save, in order. A form that cannot be stored is refused
    // with the box that says why.
    bool check_title_and_date(const QString& title, const QString& date);
    // Creates or updates the row; its id.
    std::int64_t write_experiment(const QString& title, const QString& date);
    json::Object record_to_write(const QString& date) const;
    // Pending attachments are moved beside the experiment's files and stored.
    void store_new_attachments(std::int64_t id);

    QMainWindow* root_;
    std::shared_ptr<Database> db_;
    std::optional<std::int64_t> experiment_id_;
    bool save_failed_ = false;
    IconSet icons_;
    std::vector<AttachmentRecord> current_attachments_;

    QLineEdit* title_entry_ = nullptr;
    QLineEdit* date_entry_ = nullptr;
    QPlainTextEdit* description_text_ = nullptr;
    QPlainTextEdit* parameters_text_ = nullptr;
    QPlainTextEdit* notes_text_ = nullptr;
    QListWidget* attachments_listbox_ = nullptr;
};

}  // namespace veltrano::gui
