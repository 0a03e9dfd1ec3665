/*
 * Qt Test suite that drives AttachmentsPanel against a real Database in a per-test work folder and
 * checks the rows it shows and what its buttons do. init builds a fresh database, one experiment
 * and a panel, and routes file: URLs to open_url so opening a file lands in opened_. Each test
 * stores attachment records through attach, refreshes with show, finds rows and buttons by object
 * name and text, and clicks them through click. It then checks the dialogs recorded by the
 * scripted dialogs fixture, the files on disk and the stored records. The two server tests run
 * only when a PostgreSQL URI is given.
 */
#include "attachments_panel.h"
#include "database.h"
#include "page_fixture.h"
#include "page_helpers.h"
#include "pg_test_server.h"
#include "scripted_dialogs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QtTest>

#include <sys/stat.h>

using namespace veltrano;
using namespace veltrano::gui;

using veltrano::testing::flush_deletes;

namespace {

// Parent folders are created first so nested targets such as copy/12_report.pdf can be written.
// Truncate makes a longer existing file shrink to the new bytes. On failure QVERIFY returns from
// this helper and marks the test failed, but the caller keeps running.
void write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A missing file yields a marker rather than empty bytes, so it never compares equal to expected
// content.
QByteArray read_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// The panel's widgets, found by their names.
QLabel* heading(AttachmentsPanel* panel)
{
    return panel->findChild<QLabel*>(QStringLiteral("AttachmentsHeading"));
}
// Holds "Нет вложений." or one row per attachment.
QWidget* content_area(AttachmentsPanel* panel)
{
    return panel->findChild<QWidget*>(QStringLiteral("AttachmentsContent"));
}

// The rows of the content area, top to bottom.
QList<QWidget*> rows(AttachmentsPanel* panel)
{
    // Only direct children named AttachmentFrame that are not hidden count as rows.
    QList<QWidget*> found;
    for (QWidget* w : content_area(panel)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->objectName() == QStringLiteral("AttachmentFrame") && !w->isHidden())
            found << w;
    // Rows are sorted by y so that index 0 is the topmost row, whatever order findChildren gives.
    std::sort(found.begin(), found.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    return found;
}

// The visible texts of the content area's labels.
QStringList content_texts(AttachmentsPanel* panel)
{
    QStringList texts;
    // The search is recursive, so the texts include every row's name label as well as the
    // empty-list message.
    for (QLabel* label : content_area(panel)->findChildren<QLabel*>())
        if (!label->isHidden())
            texts << label->text();
    return texts;
}

// A tooltip's text as it reads, without the break chances it adds.
QString shown_tooltip(const QString& tooltip)
{
    // Parsing the tooltip as HTML undoes its escaping, so a name containing <b> or & reads back
    // exactly as stored.
    return QTextDocumentFragment::fromHtml(tooltip).toPlainText().remove(QChar(0x200B));
}

// Returns the first push button whose text matches exactly, or nullptr; callers QVERIFY the
// result.
QPushButton* button(QWidget* row, const QString& text)
{
    for (QPushButton* b : row->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

}  // namespace

// PageFixture supplies work_, dialogs_, set_up_work_dir and tear_down_page, which every slot
// between init and cleanup relies on.
class AttachmentsPanelTest : public QObject, testing::PageFixture {
    Q_OBJECT

public:
    // Every URL the panel asks the system to open, in click order; it is cleared in init.
    QList<QUrl> opened_;

public Q_SLOTS:
    // Registered by name in init as the handler for file URLs, so it must stay a slot.
    void open_url(const QUrl& url) { opened_ << url; }

private:
    // The panel receives this same shared database, so records added here are what it lists.
    std::shared_ptr<Database> db_;
    std::unique_ptr<AttachmentsPanel> panel_;
    // The experiment whose attachments attach adds and show displays; tests may switch it.
    std::int64_t experiment_ = 0;

    // A stored attachment as the editor makes it: a copy in the attachments folder.
    std::int64_t attach(const QString& name, const QByteArray& bytes, bool keep_file = true)
    {
        // The stored path is relative, and tests resolve it against the work folder. With
        // keep_file false only the record is made, which is how missing files are simulated.
        const QString path = QStringLiteral("attachments/") + name;
        if (keep_file)
            write_file(path, bytes);
        // The extension is the last suffix, so 12_data.tar.gz gives gz and 12_notes gives an empty
        // one. The record id is returned for later checks.
        return db_->add_attachment(experiment_, path, QFileInfo(name).suffix(), name);
    }

    void show()
    {
        panel_->update_attachments_view(experiment_);
        // Deferred deletions are flushed right after the refresh, so rows the refresh dropped are
        // settled before anything is counted.
        flush_deletes();
    }

    void click(int row, const QString& text)
    {
        QList<QWidget*> found = rows(panel_.get());
        // An index past the last row fails here instead of indexing out of range.
        QVERIFY(row < found.size());
        QPushButton* b = button(found[row], text);
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton);
        // Flushed again because a click such as a delete rebuilds the list.
        flush_deletes();
    }

    QString only_error()
    {
        // Only a single box titled Ошибка counts. Otherwise a marker such as "<2 error boxes>" is
        // returned, which fails any startsWith or equality check and shows the count.
        const auto errors = dialogs_->of_kind(QStringLiteral("error"));
        if (errors.size() != 1 || errors[0].title != QStringLiteral("Ошибка"))
            return QStringLiteral("<%1 error boxes>").arg(errors.size());
        return errors[0].text;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(set_up_work_dir());
        db_ = std::make_shared<Database>(QStringLiteral("experiments.db"));
        experiment_ = db_->create_experiment(QStringLiteral("Образец"));
        // Open and download get null pixmaps and delete gets a red 16×16 one. This lets tests tell
        // a button that received an icon from one that did not.
        IconSet icons{{QStringLiteral("open_sp"), QPixmap()}, {QStringLiteral("download_sp"), QPixmap()}};
        QPixmap red(16, 16);
        red.fill(Qt::red);
        icons[QStringLiteral("delete")] = red;
        panel_ = std::make_unique<AttachmentsPanel>(db_, icons);
        // A fixed 600-pixel width gives the elision test a known space to fill.
        panel_->resize(600, 300);
        opened_.clear();
        // Opening a file goes to open_url instead of a real viewer.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open_url");
    }

    void cleanup()
    {
        // The handler is unset before this object's state goes. The panel is destroyed and its
        // pending deletions flushed before the database reference is dropped and the work folder
        // torn down.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        panel_.reset();
        flush_deletes();
        db_.reset();
        tear_down_page();
    }

    void heading_and_style_names()
    {
        // Checks the object names the panel exposes and the heading's font.
        QCOMPARE(panel_->objectName(), QStringLiteral("AttachmentsFrame"));
        QCOMPARE(content_area(panel_.get())->objectName(), QStringLiteral("AttachmentsContent"));
        QCOMPARE(heading(panel_.get())->text(), QStringLiteral("Вложения:"));
        QCOMPARE(heading(panel_.get())->font().family(), QStringLiteral("Arial"));
        QCOMPARE(heading(panel_.get())->font().pointSize(), 11);
        QVERIFY(heading(panel_.get())->font().bold());
        // Empty until the first refresh.
        QVERIFY(content_texts(panel_.get()).isEmpty());
    }

    void without_attachments()
    {
        show();
        QCOMPARE(content_texts(panel_.get()), QStringList{QStringLiteral("Нет вложений.")});
        QVERIFY(rows(panel_.get()).isEmpty());
    }

    void one_row_per_attachment_in_store_order()
    {
        attach(QStringLiteral("12_report.pdf"), "pdf");
        attach(QStringLiteral("12_notes"), "notes");
        // A path written on Windows.
        db_->add_attachment(experiment_, QStringLiteral("attachments\\12_win.txt"));
        show();
        const QList<QWidget*> found = rows(panel_.get());
        QCOMPARE(found.size(), 3);
        QStringList labels;
        for (QWidget* row : found) {
            labels << row->findChild<QLabel*>()->text();
            QVERIFY(button(row, QStringLiteral("Открыть")) && button(row, QStringLiteral("Скачать")));
            // Icon left of the text only where it loaded.
            QVERIFY(button(row, QStringLiteral("Открыть"))->icon().isNull());
            QVERIFY(!button(row, QStringLiteral("Удалить"))->icon().isNull());
        }
        QCOMPARE(labels, (QStringList{QStringLiteral("• 12_report.pdf"), QStringLiteral("• 12_notes"),
                                      QStringLiteral("• 12_win.txt")}));
        QVERIFY(!content_texts(panel_.get()).contains(QStringLiteral("Нет вложений.")));

        // Another experiment's list replaces this one.
        experiment_ = db_->create_experiment(QStringLiteral("Другой"));
        show();
        QCOMPARE(content_texts(panel_.get()), QStringList{QStringLiteral("Нет вложений.")});
    }

    void names_are_plain_text()
    {
        // The name holds font markup; the row must show it as literal characters.
        attach(QStringLiteral("12_<font color=red size=6>SPOOF.exe"), "spoof");
        show();
        const QList<QWidget*> found = rows(panel_.get());
        QCOMPARE(found.size(), 1);
        auto* label = found.front()->findChild<QLabel*>();
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), QStringLiteral("• 12_<font color=red size=6>SPOOF.exe"));
    }

    // A name far wider than the pane gives way in the middle; every row keeps its
    // buttons in view and in one column, and the tooltip holds the whole name as text.
    void long_names_are_elided_and_buttons_stay_visible()
    {
        // The repeated piece is 19 characters, so 20 copies give 380. left(297) plus the "12_"
        // prefix makes 300. The piece's <b> and & also check that the tooltip is escaped.
        const QString long_name = QStringLiteral("12_") + QStringLiteral("спектр_<b>длинный&_").repeated(20).left(297);
        QCOMPARE(long_name.size(), 300);
        struct Case {
            QString name;
            bool elided;
        };
        const Case cases[] = {{long_name, true}, {QStringLiteral("12_b.txt"), false}};
        for (const Case& c : cases)
            attach(c.name, "x", false);  // the row is all that is looked at; no file system takes 300 characters
        // The panel is shown and events processed so the layout assigns real widths before any
        // eliding is measured.
        panel_->show();
        show();
        QCoreApplication::processEvents();

        const QList<QWidget*> found = rows(panel_.get());
        QCOMPARE(found.size(), 2);
        // Holds the first row's open-button x; every later row must match it, which keeps the
        // buttons in one column.
        std::optional<int> open_x;
        for (int i = 0; i < 2; ++i) {
            const Case& c = cases[i];
            auto* label = found[i]->findChild<QLabel*>(QStringLiteral("AttachmentName"));
            QVERIFY(label);
            const QString full = QStringLiteral("• ") + c.name;
            // Text that differs from the full "• name" counts as elided; the short name must stay
            // whole.
            QCOMPARE(label->text() != full, c.elided);
            if (c.elided) {
                // The middle gives way: the start and the end of the name stay.
                QVERIFY2(label->text().size() < full.size(), qPrintable(label->text()));
                QVERIFY2(label->text().startsWith(QStringLiteral("• 12_")),
                         qPrintable(label->text() + QString::number(label->width())));
                // The last two characters of the name must survive eliding.
                QVERIFY(label->text().endsWith(full.right(2)));
                // Either the single ellipsis character or three full stops is accepted.
                QVERIFY(label->text().contains(QChar(0x2026)) || label->text().contains(QStringLiteral("...")));
            }
            QCOMPARE(shown_tooltip(label->toolTip()), full);
            for (const QString& text :
                 {QStringLiteral("Открыть"), QStringLiteral("Скачать"), QStringLiteral("Удалить")}) {
                QPushButton* b = button(found[i], text);
                QVERIFY(b && b->isVisible());
                // Each button's rectangle is mapped into panel coordinates and must lie wholly
                // inside the panel.
                const QRect in_panel(b->mapTo(panel_.get(), QPoint(0, 0)), b->size());
                QVERIFY2(panel_->rect().contains(in_panel), qPrintable(text));
                // The width must be at least the size hint, so the button text is not squeezed.
                QVERIFY(b->width() >= b->sizeHint().width());
            }
            const int x = button(found[i], QStringLiteral("Открыть"))->mapTo(panel_.get(), QPoint(0, 0)).x();
            if (open_x)
                QCOMPARE(x, *open_x);
            open_x = x;
        }
        // The stored path is the whole name.
        QCOMPARE(db_->get_attachments(experiment_).front().file_path, QStringLiteral("attachments/") + long_name);
    }

    void open_asks_the_system_with_the_absolute_path()
    {
        attach(QStringLiteral("12_report.pdf"), "pdf");
        show();
        click(0, QStringLiteral("Открыть"));
        QCOMPARE(opened_.size(), 1);
        QVERIFY(opened_[0].isLocalFile());
        // The relative stored path reaches the system as an absolute local file URL under the work
        // folder.
        QCOMPARE(opened_[0].toLocalFile(),
                 QDir(work_->path()).absoluteFilePath(QStringLiteral("attachments/12_report.pdf")));
        // A successful open raises no dialog.
        QVERIFY(dialogs_->calls.empty());
    }

    void a_shared_journals_files_come_from_the_server()
    {
        const auto server = veltrano::testing::test_server_uri();
        if (!server)
            QSKIP("VELTRANO_TEST_PG_URI is not set: no PostgreSQL server for this run");
        veltrano::testing::ServerSchema schema(*server);
        // The panel of another PC: the file went into the server from the first one.
        panel_.reset();
        db_ = std::make_shared<Database>(schema.uri());
        experiment_ = db_->create_experiment(QStringLiteral("Образец"));
        panel_ = std::make_unique<AttachmentsPanel>(db_, IconSet{});
        // 300000 bytes of i*13 wrapped to a byte, for example i=20 gives 260, stored as 4, so the
        // content is not uniform.
        QByteArray bytes(300000, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 13);
        const QString stored = QStringLiteral("attachments/1_спектр.dat");
        const auto id = attach(QStringLiteral("1_спектр.dat"), bytes);
        // The bytes go to the server and the local copy is removed, so opening must fetch them
        // back.
        db_->store_attachment_bytes(id, stored);
        QVERIFY(QFile::remove(stored));
        show();

        click(0, QStringLiteral("Открыть"));
        QCOMPARE(opened_.size(), 1);
        QCOMPARE(opened_[0].toLocalFile(), QDir(work_->path()).absoluteFilePath(stored));
        QVERIFY(read_file(stored) == bytes);  // the local copy, under the stored relative path

        // Removed again so that download must also fetch from the server.
        QVERIFY(QFile::remove(stored));
        const QString target = QDir(work_->path()).filePath(QStringLiteral("copy.dat"));
        dialogs_->file_answers.push_back(target);
        click(0, QStringLiteral("Скачать"));
        QVERIFY(read_file(target) == bytes);
        QVERIFY(dialogs_->of_kind(QStringLiteral("error")).empty());

        // Deleting it takes the server's bytes and the local copy.
        dialogs_->yes_no_answers.push_back(true);
        click(0, QStringLiteral("Удалить"));
        QVERIFY(db_->get_attachments(experiment_).empty());
        QVERIFY(!QFileInfo::exists(stored));
        // The count query returns text, so "0" means the server's contents row went with the
        // record.
        QCOMPARE(veltrano::testing::server_query(schema.uri().toStdString(),
                                                 "SELECT count(*) FROM attachment_contents")[0][0],
                 std::string("0"));
        panel_.reset();
        db_.reset();
    }

    // Anyone who may write to the shared journal may plant a row naming any
    // path: the server's bytes are never written outside the attachments folder.
    void a_shared_journals_row_outside_the_attachments_folder_is_not_fetched()
    {
        const auto server = veltrano::testing::test_server_uri();
        if (!server)
            QSKIP("VELTRANO_TEST_PG_URI is not set: no PostgreSQL server for this run");
        veltrano::testing::ServerSchema schema(*server);
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        // The attachments folder exists so the ../ path resolves to a real place just outside it.
        QVERIFY(QDir().mkpath(QStringLiteral("attachments")));
        const QString planted[] = {elsewhere.filePath(QStringLiteral("absolute.dat")),
                                   QStringLiteral("attachments/../escaped.dat")};
        panel_.reset();
        db_ = std::make_shared<Database>(schema.uri());
        experiment_ = db_->create_experiment(QStringLiteral("Образец"));
        panel_ = std::make_unique<AttachmentsPanel>(db_, IconSet{});
        // planted.dat is the source whose bytes the server stores for both planted rows.
        write_file(QStringLiteral("planted.dat"), "planted");
        for (const QString& path : planted)
            db_->store_attachment_bytes(db_->add_attachment(experiment_, path), QStringLiteral("planted.dat"));
        show();
        for (int row = 0; row < 2; ++row) {
            // Calls are cleared for each row so only_error sees only this click's box.
            dialogs_->calls.clear();
            click(row, QStringLiteral("Открыть"));
            QVERIFY(only_error().startsWith(QStringLiteral("Не удалось открыть файл")));
        }
        QVERIFY(opened_.isEmpty());
        // Neither the absolute target nor the escaped file may appear after the clicks.
        QVERIFY(!QFileInfo::exists(planted[0]));
        QVERIFY(!QFileInfo::exists(QStringLiteral("escaped.dat")));
        panel_.reset();
        db_.reset();
    }

    void download_copies_the_whole_file_data()
    {
        // The expected extension is a dot plus the last suffix, or empty when the name has none.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::newRow("with extension") << QStringLiteral("12_report.pdf") << QStringLiteral(".pdf");
        QTest::newRow("without extension") << QStringLiteral("12_notes") << QString();
        QTest::newRow("last full stop") << QStringLiteral("12_data.tar.gz") << QStringLiteral(".gz");
    }
    void download_copies_the_whole_file()
    {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QByteArray bytes(70000, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7);
        attach(name, bytes);
        show();
        // The target exists and is longer: it is replaced, not overwritten in part.
        const QString target = QDir(work_->path()).filePath(QStringLiteral("copy/") + name);
        // A 100000-byte target is longer than the 70000 copied bytes, so any partial overwrite
        // would leave trailing x bytes and fail the equality check.
        write_file(target, QByteArray(100000, 'x'));
        dialogs_->file_answers.push_back(target);
        click(0, QStringLiteral("Скачать"));

        const auto saves = dialogs_->of_kind(QStringLiteral("save_file"));
        QCOMPARE(saves.size(), std::size_t(1));
        QCOMPARE(saves[0].title, QStringLiteral("Сохранить вложение"));
        QCOMPARE(saves[0].initial_file, name);
        // The save dialog's text field carries the default extension.
        QCOMPARE(saves[0].text, extension);
        QCOMPARE(saves[0].filters.size(), std::size_t(1));
        QCOMPARE(saves[0].filters[0].name, QStringLiteral("All files"));
        QCOMPARE(saves[0].filters[0].patterns, QStringLiteral("*.*"));

        QVERIFY(read_file(target) == bytes);
        const auto infos = dialogs_->of_kind(QStringLiteral("info"));
        QCOMPARE(infos.size(), std::size_t(1));
        QCOMPARE(infos[0].title, QStringLiteral("Успех"));
        QCOMPARE(infos[0].text, QStringLiteral("Вложение сохранено:\n") + target);
    }

    // A journal may name a pipe or a device; saving a copy says so at once
    // instead of waiting for a writer or reading forever.
    void download_refuses_pipes_and_devices()
    {
        QVERIFY(QDir().mkpath(QStringLiteral("attachments")));
        // A FIFO and a symlink to /dev/zero sit where attachment files would be, so attach records
        // them without writing a file.
        QCOMPARE(::mkfifo("attachments/12_pipe", 0600), 0);
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), QStringLiteral("attachments/12_zero")));
        attach(QStringLiteral("12_pipe"), "", false);
        attach(QStringLiteral("12_zero"), "", false);
        show();
        const QString target = QDir(work_->path()).filePath(QStringLiteral("copy.bin"));
        for (int row = 0; row < 2; ++row) {
            dialogs_->calls.clear();
            dialogs_->file_answers.push_back(target);
            click(row, QStringLiteral("Скачать"));
            QVERIFY2(only_error().startsWith(QStringLiteral("Не удалось скачать вложение: это не обычный файл")),
                     qPrintable(only_error()));
            // Refusing must not leave even an empty target behind.
            QVERIFY(!QFileInfo::exists(target));
        }
    }

    void download_cancelled_or_unwritable()
    {
        attach(QStringLiteral("12_report.pdf"), "pdf");
        show();
        // No file answer is queued, so the save dialog is the only recorded call.
        click(0, QStringLiteral("Скачать"));  // cancelled
        QCOMPARE(dialogs_->calls.size(), std::size_t(1));

        // The folder does not exist, so writing fails; no success box and no file may follow.
        const QString target = QDir(work_->path()).filePath(QStringLiteral("no/such/folder/x.pdf"));
        dialogs_->file_answers.push_back(target);
        click(0, QStringLiteral("Скачать"));
        QVERIFY2(only_error().startsWith(QStringLiteral("Не удалось скачать вложение: ")), qPrintable(only_error()));
        QVERIFY(dialogs_->of_kind(QStringLiteral("info")).empty());
        QVERIFY(!QFileInfo::exists(target));
    }

    void missing_file_open_and_download_report_errors()
    {
        attach(QStringLiteral("12_gone.txt"), {}, false);
        show();
        click(0, QStringLiteral("Открыть"));
        QVERIFY(opened_.isEmpty());
        // The message carries the system error text and the quoted stored path.
        QCOMPARE(only_error(),
                 QStringLiteral("Не удалось открыть файл: No such file or directory: 'attachments/12_gone.txt'"));

        dialogs_->calls.clear();
        const QString target = QDir(work_->path()).filePath(QStringLiteral("copy.txt"));
        dialogs_->file_answers.push_back(target);
        click(0, QStringLiteral("Скачать"));
        QCOMPARE(only_error(),
                 QStringLiteral("Не удалось скачать вложение: No such file or directory: 'attachments/12_gone.txt'"));
        QVERIFY(!QFileInfo::exists(target));
    }

    void delete_removes_file_and_record()
    {
        const std::int64_t first = attach(QStringLiteral("12_a.txt"), "a");
        attach(QStringLiteral("12_b.txt"), "b");
        show();
        dialogs_->yes_no_answers.push_back(true);
        click(0, QStringLiteral("Удалить"));

        const auto questions = dialogs_->of_kind(QStringLiteral("yes_no"));
        QCOMPARE(questions.size(), std::size_t(1));
        QCOMPARE(questions[0].title, QStringLiteral("Подтверждение"));
        QCOMPARE(questions[0].text, QStringLiteral("Вы уверены, что хотите удалить это вложение?"));
        QVERIFY(!QFileInfo::exists(QStringLiteral("attachments/12_a.txt")));
        QVERIFY(QFileInfo::exists(QStringLiteral("attachments/12_b.txt")));
        const auto left = db_->get_attachments(experiment_);
        QCOMPARE(left.size(), std::size_t(1));
        // The surviving record is the second one, and the rebuilt list shows only it.
        QVERIFY(left[0].id != first);
        QCOMPARE(rows(panel_.get()).size(), 1);
        QCOMPARE(rows(panel_.get())[0]->findChild<QLabel*>()->text(), QStringLiteral("• 12_b.txt"));
        const auto infos = dialogs_->of_kind(QStringLiteral("info"));
        QCOMPARE(infos.size(), std::size_t(1));
        QCOMPARE(infos[0].title, QStringLiteral("Успех"));
        QCOMPARE(infos[0].text, QStringLiteral("Вложение удалено."));
    }

    void deleting_a_missing_file_still_removes_the_record()
    {
        attach(QStringLiteral("12_gone.txt"), {}, false);
        show();
        dialogs_->yes_no_answers.push_back(true);
        click(0, QStringLiteral("Удалить"));
        QVERIFY(db_->get_attachments(experiment_).empty());
        // A file already gone is not an error; the record still goes and success is reported.
        QVERIFY(dialogs_->of_kind(QStringLiteral("error")).empty());
        QCOMPARE(dialogs_->of_kind(QStringLiteral("info")).size(), std::size_t(1));
        QCOMPARE(content_texts(panel_.get()), QStringList{QStringLiteral("Нет вложений.")});
    }

    void a_file_that_cannot_be_removed_goes_to_the_console_and_the_record_still_goes()
    {
        // A folder in the file's place cannot be removed as a file.
        write_file(QStringLiteral("attachments/12_folder/inner.txt"), "x");
        db_->add_attachment(experiment_, QStringLiteral("attachments/12_folder"));
        show();
        testing::ConsoleCapture console;
        dialogs_->yes_no_answers.push_back(true);
        click(0, QStringLiteral("Удалить"));
        // The failure is printed once to the console and no error box appears.
        QCOMPARE(console.out.size(), 1);
        QVERIFY2(console.out[0].startsWith(QStringLiteral("Ошибка удаления файла: ")), qPrintable(console.out[0]));
        QVERIFY(console.out[0].size() > QStringLiteral("Ошибка удаления файла: ").size());
        QVERIFY(db_->get_attachments(experiment_).empty());
        QVERIFY(dialogs_->of_kind(QStringLiteral("error")).empty());
        const auto infos = dialogs_->of_kind(QStringLiteral("info"));
        QCOMPARE(infos.size(), std::size_t(1));
        QCOMPARE(infos[0].text, QStringLiteral("Вложение удалено."));
        QCOMPARE(content_texts(panel_.get()), QStringList{QStringLiteral("Нет вложений.")});
    }

    void answering_no_changes_nothing()
    {
        attach(QStringLiteral("12_a.txt"), "a");
        show();
        // With no answer queued, the confirmation is the only call and nothing changes.
        click(0, QStringLiteral("Удалить"));  // the script answers no
        QVERIFY(QFileInfo::exists(QStringLiteral("attachments/12_a.txt")));
        QCOMPARE(db_->get_attachments(experiment_).size(), std::size_t(1));
        QCOMPARE(rows(panel_.get()).size(), 1);
        QCOMPARE(dialogs_->calls.size(), std::size_t(1));
    }

    void store_failure_while_deleting_shows_the_error_box()
    {
        attach(QStringLiteral("12_a.txt"), "a");
        show();
        // Closing the database makes the record removal fail, which must end in the error box
        // without a success box.
        db_->close();
        dialogs_->yes_no_answers.push_back(true);
        click(0, QStringLiteral("Удалить"));
        QVERIFY2(only_error().startsWith(QStringLiteral("Не удалось удалить вложение: ")), qPrintable(only_error()));
        QVERIFY(dialogs_->of_kind(QStringLiteral("info")).empty());
    }
};

// QTEST_MAIN supplies main and the application object. The moc include is needed because the
// Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(AttachmentsPanelTest)
#include "test_attachments_panel.moc"
