#include "server_wait_indicator.h"

#include "store/postgres_backend.h"

#include <QApplication>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>

#include <memory>

namespace veltrano::gui {

namespace {

class ServerWaitIndicator final : public store::ServerWaitObserver {
public:
    bool waiting(int waited_ms) override
    {
        // Another thread's wait (a report being written) has no window to show.
        if (QThread::currentThread() != qApp->thread() || waited_ms < SERVER_BUSY_AFTER_MS)
            return true;
        if (!dialog_) {
            dialog_ = new QProgressDialog(QStringLiteral("Сервер журнала не отвечает. Ожидание ответа…"),
                                          QStringLiteral("Отмена"), 0, 0, QApplication::activeWindow());
            dialog_->setObjectName(QStringLiteral("server_wait"));
            dialog_->setAccessibleName(QStringLiteral("Ожидание ответа сервера журнала"));
            dialog_->setWindowTitle(QStringLiteral("Журнал на сервере"));
            // The pages stay out of reach: a click there would start another call on the waiting connection.
            dialog_->setWindowModality(Qt::ApplicationModal);
            dialog_->setMinimumDuration(0);
            dialog_->show();
            QApplication::setOverrideCursor(Qt::BusyCursor);
        }
        // A change notification read now would start another call on the same journal.
        QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
        return dialog_ && !dialog_->wasCanceled();
    }

    void finished() override
    {
        if (QThread::currentThread() != qApp->thread() || !dialog_)
            return;
        delete dialog_;
        QApplication::restoreOverrideCursor();
    }

private:
    QPointer<QProgressDialog> dialog_;
};

}  // namespace

void install_server_wait_indicator()
{
    store::set_server_wait_observer(std::make_shared<ServerWaitIndicator>());
}

}  // namespace veltrano::gui
