/*
 * Checks, through QtTest, how the main window sizes and places itself. It covers the size the
 * window takes when un-maximised for a given screen area, its minimum size, geometry kept in an
 * INI file in the fixture's work directory, where child windows open, how they are fitted to the
 * screen, and how Qt's own message boxes lay out short texts. PageFixture supplies root_, work_
 * and the dialogs. set_up_page and tear_down_page run around every test, so no test sees another's
 * window or settings.
 */
#include "dialogs.h"
#include "navigator.h"
#include "page_fixture.h"
#include "page_helpers.h"
#include "root_window.h"
#include "workspace_page.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QtTest>

using namespace veltrano;
using namespace veltrano::gui;

using veltrano::testing::flush_deletes;

// QObject with Q_OBJECT so QtTest finds the private slots as test functions; PageFixture is mixed
// in for the window, the work directory and the dialogs.
class RootWindowTest : public QObject, testing::PageFixture {
    Q_OBJECT

    std::unique_ptr<QSettings> settings() const
    {
        // A new QSettings on the same file each call, so a test can read back what the window
        // wrote after that window has been destroyed.
        return std::make_unique<QSettings>(work_->filePath(QStringLiteral("window.ini")), QSettings::IniFormat);
    }

private Q_SLOTS:
    // QtTest runs init before and cleanup after every test function, so each test gets a fresh
    // fixture; a failing set_up_page fails the test that follows.
    void init() { QVERIFY(set_up_page()); }
    void cleanup() { tear_down_page(); }

    // Un-maximised, the window has a size to work in, and it never gets smaller than
    // the size at which nothing of a page is cut.
    void restore_and_minimum_sizes()
    {
        // One screen area and the size the window is expected to take there when un-maximised.
        struct Case {
            QSize available;
            QSize restored;
        };
        // At 1920x1040 the result is 1280x800. At 1366x728 only the width is capped at 1280 and
        // the height keeps 728. At 1024x600, smaller than 1280x800 both ways, the whole area is
        // used.
        const Case cases[] = {
            {{1920, 1040}, {1280, 800}},
            {{1366, 728}, {1280, 728}},
            {{1024, 600}, {1024, 600}},
        };
        for (const Case& c : cases)
            QCOMPARE(RootWindow::restore_size(c.available), c.restored);

        // Opening the workspace maximises the window; flush_deletes lets the deferred deletion of
        // the replaced page run before the geometry is read.
        root_->navigator().show_workspace();
        flush_deletes();
        QVERIFY(root_->isMaximized());
        const QRect available = root_->screen()->availableGeometry();
        // normalGeometry is what the window returns to when un-maximised: it must equal
        // restore_size for this screen and have its centre inside the screen's area.
        QCOMPARE(root_->normalGeometry().size(), RootWindow::restore_size(available.size()));
        QVERIFY(available.contains(root_->normalGeometry().center()));
        // Asking for 400x200 is raised to the minimum size, which the expected value caps at the
        // screen's area for screens smaller than the minimum.
        root_->showNormal();
        root_->resize(400, 200);
        QCOMPARE(root_->size(), QSize(std::min(RootWindow::MINIMUM_WIDTH, available.width()),
                                      std::min(RootWindow::MINIMUM_HEIGHT, available.height())));
    }

    // The geometry of the last run comes back at the next start; nothing is written without settings.
    void geometry_is_remembered_between_starts()
    {
        // After the window is destroyed (reset, then the deferred deletes), the file must hold
        // window/geometry.
        root_->remember_geometry(settings());
        root_->showNormal();
        root_->setGeometry(60, 70, 1100, 700);
        QCoreApplication::processEvents();
        root_.reset();
        flush_deletes();
        QVERIFY(settings()->contains(QStringLiteral("window/geometry")));

        // A new window without settings must not take the stored size; only after
        // remember_geometry does its normal geometry come back as 1100x700.
        open_root();
        QVERIFY(root_->size() != QSize(1100, 700));
        root_->remember_geometry(settings());
        root_->showNormal();
        QCOMPARE(root_->normalGeometry().size(), QSize(1100, 700));
    }

    // A window of its own (a spectrum window) opens over the middle of the main
    // window, each next one a little apart from the one before.
    void child_windows_open_near_the_middle()
    {
        // At the origin and at minimum size, so the main window's centre is fixed; each child is a
        // Qt::Window whose parent is root_.
        root_->showNormal();
        root_->setGeometry(QRect(QPoint(0, 0), root_->minimumSize()));
        QCoreApplication::processEvents();
        QList<QPoint> centres;
        for (int i = 0; i < 2; ++i) {
            auto* window = new QWidget(root_.get(), Qt::Window);
            window->resize(300, 200);
            window->show();
            QCoreApplication::processEvents();
            QVERIFY(window->isWindow() && window->parentWidget() == root_.get());
            centres << window->geometry().center();
        }
        // The first child must be centred within 10 pixels (Manhattan length) of the main window's
        // centre; the message prints where it landed.
        QVERIFY2((centres[0] - root_->geometry().center()).manhattanLength() < 10,
                 qPrintable(QStringLiteral("%1,%2").arg(centres[0].x()).arg(centres[0].y())));
        // The second child is set apart from the first but stays within 100 pixels of the main
        // window's centre.
        QVERIFY(centres[1] != centres[0]);
        QVERIFY((centres[1] - root_->geometry().center()).manhattanLength() < 100);
    }

    // A window taller than the screen is made to fit it, title bar and bottom row included.
    void child_windows_fit_the_screen()
    {
        root_->showNormal();
        QCoreApplication::processEvents();
        const QRect available = root_->screen()->availableGeometry();
        auto* window = new QWidget(root_.get(), Qt::Window);
        // Asked for 200 pixels more width and 300 more height than the screen offers, the child
        // must end up inside the area and at least 30 pixels shorter than it, leaving room for its
        // frame.
        window->resize(available.width() + 200, available.height() + 300);
        window->show();
        QCoreApplication::processEvents();
        QVERIFY2(available.contains(window->geometry()),
                 qPrintable(QStringLiteral("%1x%2").arg(window->width()).arg(window->height())));
        QVERIFY(window->height() < available.height() - 30);
        delete window;
    }

    // A short message stands on one line: "ГГГГ-ММ-ДД" is not broken at its hyphen.
    void short_messages_stand_on_one_line()
    {
        // Real Qt message boxes replace the scripted dialogs, because the label's layout is what
        // is measured; the scripted dialogs are installed again at the end.
        set_dialogs(std::make_unique<QtDialogs>());
        const QString texts[] = {
            QStringLiteral("Неверный формат даты эксперимента. Используйте ГГГГ-ММ-ДД или оставьте поле пустым."),
            QStringLiteral("Отчёт успешно создан!\n/tmp/отчёт.pdf"),
        };
        for (const QString& text : texts) {
            bool seen = false;
            // show_error blocks in the box's modal loop, so the check runs from a timer 100 ms
            // later inside that loop and accepts the box so show_error returns.
            QTimer::singleShot(100, this, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box)
                    return;
                auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
                const QFontMetrics metrics(label->font());
                seen = true;
                // Every line must fit the label's content width, and the label must stay shorter
                // than one line more than the text has: under three line spacings for the two-line
                // text.
                for (const QString& line : text.split(u'\n'))
                    seen = seen && label->contentsRect().width() >= metrics.horizontalAdvance(line);
                seen = seen && label->height() < (text.count(u'\n') + 2) * metrics.lineSpacing();
                box->accept();
            });
            dialogs().show_error(root_.get(), QStringLiteral("Ошибка"), text);
            QVERIFY2(seen, qPrintable(text));
        }
        dialogs_ = testing::install_scripted_dialogs();
    }
};

QTEST_MAIN(RootWindowTest)
#include "test_root_window.moc"
