// The lower pane of the workspace's right column: the shown experiment's
// attached files, each with open, save-a-copy and delete.
#pragma once

#include "icons.h"

#include <QFrame>

#include <cstdint>
#include <memory>

class QLabel;

namespace veltrano {
class Database;
struct AttachmentRecord;
}  // namespace veltrano

namespace veltrano::gui {

class AttachmentsPanel : public QFrame {
    Q_OBJECT
public:
    AttachmentsPanel(std::shared_ptr<Database> db, const IconSet& icons, QWidget* parent = nullptr);
    ~AttachmentsPanel() override;

    // Rebuilds the list from the store.
    void update_attachments_view(std::int64_t experiment_id);
    // file_path as stored: relative to the working directory.
    void open_attachment(const QString& file_path);
    void download_attachment(const QString& file_path, const QString& file_name);
    void delete_attachment(std::int64_t attachment_id, std::int64_t experiment_id);

private:
    // A shared journal's file comes from the server into the local copy its
    // stored path names, unless that copy is there already.
    void fetch_from_server(std::int64_t attachment_id, const QString& file_path);
    void create_heading();
    void create_content();
    void clear_rows();
    // One strip: the name and its three buttons; returns the name's label.
    QLabel* add_row(const AttachmentRecord& attachment, std::int64_t experiment_id);
    QPixmap icon(const QString& key) const;

    std::shared_ptr<Database> db_;
    IconSet icons_;
    // Holds "Нет вложений." or one row per attachment.
    QWidget* content_ = nullptr;
};

}  // namespace veltrano::gui
