// "Файл → Резервная копия…": asks where to write the backup and writes it on a
// worker thread with its own database connection, behind a progress dialog that
// can be cancelled, so the window keeps answering during a long backup.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace veltrano::gui {

struct BackupRequest {
    QWidget* parent = nullptr;
    QString db_path;  // the journal's database; its attachments folder lies beside it
    std::function<void(const QString&)> on_status;  // the status bar's text
};

void run_backup_flow(const BackupRequest& request);

}  // namespace veltrano::gui
