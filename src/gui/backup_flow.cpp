/*
 * Runs the backup from the menu: asks where to write the archive, then starts a QThread that calls
 * backup::create_backup while a window-modal QProgressDialog shows its progress. The worker
 * reaches the GUI only through a parentless BackupJob: it emits progressed and done, which run in
 * the GUI thread. Cancelling or destroying the dialog sets a shared atomic flag, which the
 * progress callback hands back to the backup. When done arrives, the dialog goes and the outcome
 * reaches the status callback and a message box. The job and the thread delete themselves once the
 * thread finishes.
 */
#include "backup_flow.h"

#include "backup.h"
#include "dialogs.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>

#include <atomic>
#include <exception>
#include <memory>

namespace veltrano::gui {

namespace {

// The bar runs from 0 to this, so each step is a tenth of a percent.
constexpr int PROGRESS_STEPS = 1000;

// Lives in the GUI thread; the worker only emits its signals, which Qt queues.
class BackupJob : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void progressed(int step);
    void done(bool cancelled, const QString& error);
};

}  // namespace

void run_backup_flow(const BackupRequest& request)
{
    // The suggested name carries today's date in ISO form, yyyy-MM-dd.
    const QString initial = QStringLiteral("veltrano-%1.zip").arg(QDate::currentDate().toString(Qt::ISODate));
    const std::optional<QString> chosen = dialogs().save_file(
        request.parent, QStringLiteral("Резервная копия"), QStringLiteral(".zip"),
        {{QStringLiteral("Архивы ZIP"), QStringLiteral("*.zip")}}, initial);
    // A cancelled dialog, or an empty answer, writes nothing.
    if (!chosen || chosen->isEmpty())
        return;
    // Made absolute here in the GUI thread, so the worker gets full paths and the success text
    // shows the whole path.
    const QString out = QFileInfo(*chosen).absoluteFilePath();
    const QString db_path = QFileInfo(request.db_path).absoluteFilePath();
    const QString attachments = backup::attachments_dir_for(db_path);

    auto* progress = new QProgressDialog(QStringLiteral("Создание резервной копии…"), QStringLiteral("Отмена"), 0,
                                         PROGRESS_STEPS, request.parent);
    progress->setObjectName(QStringLiteral("backup_progress"));
    progress->setAccessibleName(QStringLiteral("Создание резервной копии"));
    progress->setWindowTitle(QStringLiteral("Резервная копия"));
    progress->setWindowModality(Qt::WindowModal);
    // Shown at once. With autoClose and autoReset off, reaching the maximum neither hides nor
    // resets it; the done handler removes it.
    progress->setMinimumDuration(0);
    progress->setMinimumWidth(420);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setValue(0);

    // Shared by the cancel connections, the progress callback and the quit handler, so the flag
    // lives as long as any of them, including after the dialog is gone.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto* job = new BackupJob;
    QObject::connect(progress, &QProgressDialog::canceled, job, [cancel] { cancel->store(true); });
    // Closing the parent window destroys the dialog, and that counts as a cancel too.
    QObject::connect(progress, &QObject::destroyed, job, [cancel] { cancel->store(true); });
    QPointer<QProgressDialog> shown(progress);
    // QPointer turns null once the dialog is destroyed. After a cancel, the bar is no longer
    // moved.
    QObject::connect(job, &BackupJob::progressed, job, [shown](int step) {
        if (shown && !shown->wasCanceled())
            shown->setValue(step);
    });
    const QPointer<QWidget> parent(request.parent);
    const auto on_status = request.on_status;
    // out is captured for the success text. The QPointer to the parent keeps a message box from
    // opening over a window that is gone.
    QObject::connect(job, &BackupJob::done, job, [shown, parent, on_status, out](bool cancelled, const QString& error) {
        if (shown) {
            // Gone before the box below, whose own event loop would keep it on screen.
            shown->hide();
            shown->deleteLater();
        }
        if (!parent)
            return;
        if (cancelled) {
            if (on_status)
                on_status(QStringLiteral("Резервное копирование отменено"));
        } else if (!error.isEmpty()) {
            dialogs().show_error(parent, QStringLiteral("Ошибка"),
                                 QStringLiteral("Не удалось создать резервную копию: ") + error);
        } else {
            if (on_status)
                on_status(QStringLiteral("Резервная копия сохранена: ") + QDir::toNativeSeparators(out));
            dialogs().show_info(
                parent, QStringLiteral("Успех"),
                QStringLiteral("Резервная копия сохранена в файл %1").arg(QDir::toNativeSeparators(out)));
        }
    });

    // Everything is captured by value, since the thread may run past this function's return. job
    // is used only to emit signals.
    QThread* worker = QThread::create([job, cancel, db_path, attachments, out] {
        bool cancelled = false;
        QString error;
        int last_step = -1;
        try {
            backup::create_backup(db_path, attachments, out, [&](std::int64_t done, std::int64_t total) {
                // For done 250 of total 1000 the step is 250; a total of 0 gives 0. The signal is
                // emitted only on a change, so at most 1001 times.
                const int step = total > 0 ? int(double(done) / double(total) * PROGRESS_STEPS) : 0;
                if (step != last_step) {
                    last_step = step;
                    Q_EMIT job->progressed(step);
                }
                // false asks create_backup to stop; the catch below takes the stop as a
                // BackupCancelled exception.
                return !cancel->load();
            });
        } catch (const backup::BackupCancelled&) {
            cancelled = true;
        } catch (const std::exception& e) {
            // Any other std::exception's text, read as UTF-8, is shown in the error box.
            error = QString::fromUtf8(e.what());
        }
        // Reached after success, a cancel and a std::exception alike, so the dialog is always
        // removed.
        Q_EMIT job->done(cancelled, error);
    });
    // The job outlives the page if need be; it goes with the thread.
    QObject::connect(worker, &QThread::finished, job, &QObject::deleteLater);
    // The thread object deletes itself through the event loop once its function has returned.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // Leaving the program stops the backup and waits, so that no unfinished archive stays behind.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, worker, [worker, cancel] {
        cancel->store(true);
        worker->wait();
    });
    if (on_status)
        on_status(QStringLiteral("Создание резервной копии…"));
    // Started only after all connections are made, so no signal from the worker is missed.
    worker->start();
}

}  // namespace veltrano::gui

#include "backup_flow.moc"
