/*
 * Tests for the experiment editor page, run with Qt Test: each test opens an ExperimentEditor on
 * the fixture's root window, fills its fields or calls its actions, and then checks the stored
 * records, the files under the attachments folder, the dialog calls recorded by dialogs_, and how
 * many times back_requested fired. The scripted dialogs answer from queues (file_answers,
 * string_answers, yes_no_answers) that tests fill before each action. A file dialog with no queued
 * answer acts as a cancel. The helpers read the store through short-lived Database objects of
 * their own. The page's connection is page_db_, which open() builds afresh and hands to each new
 * editor, so tests can close it or add triggers to it to make the editor's writes fail.
 */
#include "attachment_files.h"
#include "database.h"
#include "experiment_editor.h"
#include "json.h"
#include "page_fixture.h"
#include "page_helpers.h"
#include "pg_test_server.h"
#include "resources.h"
#include "root_window.h"
#include "window_frame.h"
#include "scripted_dialogs.h"
#include "spectrometer_importer.h"
#include "store_lock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QtTest>

#include <sqlite3.h>

using namespace veltrano;
using namespace veltrano::gui;

using veltrano::testing::button_with_text;
using veltrano::testing::flush_deletes;
using veltrano::testing::has_label;

namespace {

// The editor's controls.
QLineEdit* title_entry(const QWidget* page)
{
    return testing::named<QLineEdit>(page, "title_entry");
}

QLineEdit* date_entry(const QWidget* page)
{
    return testing::named<QLineEdit>(page, "date_entry");
}

QPlainTextEdit* description_text(const QWidget* page)
{
    return testing::named<QPlainTextEdit>(page, "description_text");
}

QPlainTextEdit* parameters_text(const QWidget* page)
{
    return testing::named<QPlainTextEdit>(page, "parameters_text");
}

QPlainTextEdit* notes_text(const QWidget* page)
{
    return testing::named<QPlainTextEdit>(page, "notes_text");
}

QListWidget* attachments_listbox(const QWidget* page)
{
    return testing::named<QListWidget>(page, "attachments_listbox");
}

// Makes the parent folders first, so a path such as "src/report.pdf" works in a fresh working
// directory. If the open fails, nothing is written, but the path is still returned, so the
// caller's later checks are the ones that catch it.
QString write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

// Returns an empty array when the file cannot be opened, so a missing file fails the byte
// comparison instead of stopping the test.
QByteArray read_file(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The stored path of a copy: the folder, the platform's separator, the name.
QString stored(const QString& name)
{
    // For example, stored("12_report.pdf") is "attachments", then the platform separator, then
    // "12_report.pdf". Tests compare the editor's paths with this, so the editor is expected to
    // join paths with the same separator.
    return QStringLiteral("attachments") + QDir::separator() + name;
}

// Makes the store hand out `id` to the next experiment (identifiers are never reused).
void next_experiment_id_is(std::int64_t id)
{
    // Creates id - 1 placeholder experiments and then deletes them all. For id 4 on an empty
    // store, that makes 1, 2 and 3, removes them, and the next create gets 4. For id 1 the loop
    // does nothing. This assumes the store starts empty, as each test's fixture leaves it.
    Database db;
    std::vector<std::int64_t> made;
    for (std::int64_t i = 1; i < id; ++i)
        made.push_back(db.create_experiment(QStringLiteral("заполнитель")));
    for (std::int64_t made_id : made)
        db.delete_experiment(made_id);
}

// Like attachments_of and spectra_of below, this opens a Database separate from the page's
// page_db_, reads once, and drops it on return.
std::vector<ExperimentRecord> all_experiments()
{
    Database db;
    return db.get_all_experiments();
}

std::vector<AttachmentRecord> attachments_of(std::int64_t id)
{
    Database db;
    return db.get_attachments(id);
}

std::vector<SpectrumRecord> spectra_of(std::int64_t id)
{
    Database db;
    return db.get_spectrometer_data(id);
}

// Collects the visible list rows in order. Tests set this beside entry_paths, which reads the
// editor's own records, to check that the list and the records stay aligned after adds and
// removes.
QStringList list_texts(ExperimentEditor* editor)
{
    QStringList out;
    for (int i = 0; i < attachments_listbox(editor)->count(); ++i)
        out << attachments_listbox(editor)->item(i)->text();
    return out;
}

QStringList entry_paths(ExperimentEditor* editor)
{
    QStringList out;
    for (const AttachmentRecord& entry : editor->current_attachments())
        out << entry.file_path;
    return out;
}

// A timestamp line, a blank line, and two "x y" rows. Tests expect it to import as one spectrum of
// two points, stamped 2024-03-05T14:30:00.
const QString SPECTRUM = QStringLiteral("2024-03-05 14:30:00\n\n330.5 0.012\n331.0 0.5\n");

}  // namespace

// Each private slot is one test function. PageFixture supplies root_, dialogs_ and the page set-up
// and tear-down used by init, cleanup and open.
class ExperimentEditorTest : public QObject, testing::PageFixture {
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function and before each data row, so backs_ counts only the
    // back_requested signals of the current row.
    void init()
    {
        QVERIFY(set_up_page());
        backs_ = 0;
    }

    // The page is torn down before page_db_ is released, so the editor, which shares that
    // Database, is gone first and the next test starts without this test's connection.
    void cleanup()
    {
        tear_down_page();
        page_db_.reset();
    }

    // The rows pin the accepted shape: a four-digit year from 0001, a month and a day of one or
    // two digits forming a real calendar date (leap years included), and at most one blank, only
    // before a one-digit day. Outer blanks are trimmed before the check.
    void date_check_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("short month and day") << "2024-1-5" << true;
        QTest::newRow("two-digit month and day") << "2024-01-05" << true;
        QTest::newRow("blanks around are trimmed") << "  2024-01-05 " << true;
        QTest::newRow("blank and one digit as the day") << "2024-03- 5" << true;
        QTest::newRow("leap day") << "2024-02-29" << true;
        QTest::newRow("last year") << "9999-12-31" << true;
        QTest::newRow("dotted") << "05.03.2024" << false;
        QTest::newRow("month 13") << "2024-13-01" << false;
        QTest::newRow("30 February") << "2024-02-30" << false;
        QTest::newRow("29 February of a common year") << "2023-02-29" << false;
        QTest::newRow("year 0000") << "0000-01-01" << false;
        QTest::newRow("month 0") << "2024-0-05" << false;
        QTest::newRow("day 00") << "2024-01-00" << false;
        QTest::newRow("blank and two digits") << "2024-01- 15" << false;
        QTest::newRow("blank before the month") << "2024- 1-05" << false;
        QTest::newRow("two-digit year") << "24-01-05" << false;
        QTest::newRow("three-digit month") << "2024-001-05" << false;
        QTest::newRow("text after") << "2024-01-05 10:00" << false;
        QTest::newRow("text before") << "d2024-01-05" << false;
        QTest::newRow("slashes") << "2024/01/05" << false;
    }

    // Checks is_valid_experiment_date on the trimmed text, and then the full save with the
    // untrimmed text, so the free function and the editor must agree on every row.
    void date_check()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QCOMPARE(is_valid_experiment_date(typed.trimmed()), accepted);

        // A new editor for each row: open() clears the previous page and starts a fresh
        // connection.
        ExperimentEditor* editor = open(std::nullopt);
        title_entry(editor)->setText(QStringLiteral("Опыт"));
        date_entry(editor)->setText(typed);
        save(editor);
        const auto experiments = all_experiments();
        if (accepted) {
            QVERIFY(dialogs_->calls.empty());
            QCOMPARE(backs_, 1);
            QCOMPARE(experiments.size(), std::size_t(1));
            // Stored as typed, only trimmed.
            QCOMPARE(experiments[0].metadata.value_or(QString()),
                     QStringLiteral("{\"experiment_date\": \"%1\"}").arg(typed.trimmed()));
        } else {
            // A refused date shows exactly one error box, does not leave the page, and stores
            // nothing at all, not even a row without a date.
            QCOMPARE(dialogs_->calls.size(), std::size_t(1));
            QCOMPARE(dialogs_->calls[0].kind, QStringLiteral("error"));
            QCOMPARE(dialogs_->calls[0].title, QStringLiteral("Ошибка"));
            QCOMPARE(dialogs_->calls[0].text, QStringLiteral("Неверный формат даты эксперимента. Используйте "
                                                             "ГГГГ-ММ-ДД или оставьте поле пустым."));
            QCOMPARE(backs_, 0);
            QVERIFY(experiments.empty());
        }
    }

    void blank_title_stores_nothing_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << "  \t ";
    }

    // A title of only blanks counts as empty. The save stops at the title message, the editor
    // stays as the central widget, and no row is created.
    void blank_title_stores_nothing()
    {
        QFETCH(QString, title);
        ExperimentEditor* editor = open(std::nullopt);
        title_entry(editor)->setText(title);
        date_entry(editor)->setText(QStringLiteral("нет"));  // the title is checked first
        save(editor);
        QCOMPARE(dialogs_->calls.size(), std::size_t(1));
        QCOMPARE(dialogs_->calls[0].title, QStringLiteral("Ошибка"));
        QCOMPARE(dialogs_->calls[0].text, QStringLiteral("Заголовок обязателен."));
        QCOMPARE(backs_, 0);
        QCOMPARE(root_->centralWidget(), editor);
        QVERIFY(all_experiments().empty());
    }

    // Opening a new editor is expected to create the attachments folder in the working directory.
    // The labels and buttons are found by their visible texts.
    void new_experiment_saved_trimmed_then_returns()
    {
        ExperimentEditor* editor = open(std::nullopt);
        QCOMPARE(root_->windowTitle(), QStringLiteral("Новый эксперимент"));
        QVERIFY(QFileInfo(QStringLiteral("attachments")).isDir());
        for (const char* label : {"Заголовок:", "Дата эксперимента (ГГГГ-ММ-ДД, необязательно):", "Описание:",
                                  "Параметры:", "Примечания:", "Вложения:"})
            QVERIFY2(has_label(editor, QString::fromUtf8(label)), label);
        for (const char* text :
             {"Импорт INF файла", "Импорт данных спектрометра", "Удалить данные INF", "Удалить данные спектрометра",
              "Добавить вложение", "Удалить вложение", "Сохранить", "Назад"})
            QVERIFY2(button_with_text(editor, QString::fromUtf8(text)), text);

        // Every field is trimmed at both ends before storing, and inner line breaks stay. For
        // example, "  [Sec]\nA = 1\n\n" is stored as "[Sec]\nA = 1". An empty date field gives the
        // metadata "{}".
        title_entry(editor)->setText(QStringLiteral("  ЭПР образца  "));
        description_text(editor)->setPlainText(QStringLiteral("\n  описание \n"));
        parameters_text(editor)->setPlainText(QStringLiteral("  [Sec]\nA = 1\n\n"));
        notes_text(editor)->setPlainText(QStringLiteral(" заметки"));
        save(editor);
        QCOMPARE(backs_, 1);
        const auto experiments = all_experiments();
        QCOMPARE(experiments.size(), std::size_t(1));
        QCOMPARE(experiments[0].title, QStringLiteral("ЭПР образца"));
        QCOMPARE(experiments[0].description.value_or(QString()), QStringLiteral("описание"));
        QCOMPARE(experiments[0].parameters.value_or(QString()), QStringLiteral("[Sec]\nA = 1"));
        QCOMPARE(experiments[0].notes.value_or(QString()), QStringLiteral("заметки"));
        QCOMPARE(experiments[0].metadata.value_or(QString()), QStringLiteral("{}"));
    }

    // The second attachment is stored with a literal backslash, whatever the platform, to check
    // that names are shown the same way for either separator.
    void existing_experiment_loaded_and_updated()
    {
        std::int64_t id = 0;
        {
            Database db;
            id = db.create_experiment(QStringLiteral("Старый"), QStringLiteral("Описание"), QString(),
                                      QStringLiteral("Заметки"),
                                      json::Object{{QStringLiteral("experiment_date"), json::Value("2024-3-5")}});
            db.add_attachment(id, stored(QStringLiteral("%1_a.pdf").arg(id)), QStringLiteral(".pdf"),
                              QStringLiteral("Отчёт"));
            db.add_attachment(id, QStringLiteral("attachments\\%1_b.txt").arg(id), QStringLiteral(".txt"));
        }
        ExperimentEditor* editor = open(id);
        QCOMPARE(root_->windowTitle(), QStringLiteral("Редактирование эксперимента"));
        QCOMPARE(title_entry(editor)->text(), QStringLiteral("Старый"));
        // The stored date comes back exactly as stored, without being padded to two digits.
        QCOMPARE(date_entry(editor)->text(), QStringLiteral("2024-3-5"));
        QCOMPARE(description_text(editor)->toPlainText(), QStringLiteral("Описание"));
        QCOMPARE(parameters_text(editor)->toPlainText(), QString());
        QCOMPARE(notes_text(editor)->toPlainText(), QStringLiteral("Заметки"));
        // The copies' names with their prefixes, whichever separator was stored.
        QCOMPARE(list_texts(editor),
                 (QStringList{QStringLiteral("%1_a.pdf").arg(id), QStringLiteral("%1_b.txt").arg(id)}));
        QCOMPARE(editor->current_attachments().size(), std::size_t(2));

        title_entry(editor)->setText(QStringLiteral("Новый"));
        notes_text(editor)->clear();
        save(editor);
        QCOMPARE(backs_, 1);
        const auto experiments = all_experiments();
        QCOMPARE(experiments.size(), std::size_t(1));
        QCOMPARE(experiments[0].title, QStringLiteral("Новый"));
        // A cleared notes field is stored as an empty value: value_or("?") yields an empty string,
        // not "?".
        QCOMPARE(experiments[0].notes.value_or(QStringLiteral("?")), QString());
        // Stored attachments are not registered a second time.
        QCOMPARE(attachments_of(id).size(), std::size_t(2));

        // An id the store does not know leaves the form empty.
        editor = open(id + 100);
        QCOMPARE(title_entry(editor)->text(), QString());
        QCOMPARE(attachments_listbox(editor)->count(), 0);
    }

    void metadata_record_kept_whole()
    {
        std::int64_t id = 0;
        {
            Database db;
            id = db.create_experiment(QStringLiteral("Спектр"));
            db.update_experiment(id, {std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                      json::Object{{QStringLiteral("spectrum_x_axis"), json::Value("time")},
                                                   {QStringLiteral("experiment_date"), json::Value("2024-03-05")},
                                                   {QStringLiteral("spectrum_y_scale"), json::Value(10.0)},
                                                   {QStringLiteral("чужой_ключ"), json::Array{json::Value(1)}}}});
        }
        ExperimentEditor* editor = open(id);
        date_entry(editor)->setText(QStringLiteral("2024-3-6"));
        save(editor);
        QString expected = QStringLiteral("{\"spectrum_x_axis\": \"time\", \"experiment_date\": \"2024-3-6\", "
                                          "\"spectrum_y_scale\": 10.0, \"\\u0447\\u0443\\u0436\\u043e\\u0439_"
                                          "\\u043a\\u043b\\u044e\\u0447\": [1]}");
        QCOMPARE(all_experiments()[0].metadata.value_or(QString()), expected);

        // An empty date field leaves the stored date alone.
        editor = open(id);
        date_entry(editor)->clear();
        save(editor);
        QCOMPARE(all_experiments()[0].metadata.value_or(QString()), expected);

        // A record that is not an object is replaced by one holding only the date.
        {
            Database db;
            // Writes the column directly through SQLite so that the stored metadata is a JSON
            // array rather than an object.
            QCOMPARE(sqlite3_exec(db.handle(), "UPDATE experiments SET metadata = '[1, 2]'", nullptr, nullptr, nullptr),
                     SQLITE_OK);
        }
        editor = open(id);
        // A record that is not an object yields no date in the form.
        QCOMPARE(date_entry(editor)->text(), QString());
        date_entry(editor)->setText(QStringLiteral("2025-01-02"));
        save(editor);
        QCOMPARE(all_experiments()[0].metadata.value_or(QString()),
                 QStringLiteral("{\"experiment_date\": \"2025-01-02\"}"));
    }

    // copied_as is the name of the copy right after it is added. registered_as is the name after
    // the save. A new experiment's copies carry "temp_" until the save gives them the id. A stored
    // experiment's copies get the id at once, and only the first "temp_" is swapped, so a new
    // "temp_data.txt" goes from "temp_temp_data.txt" to "7_temp_data.txt". A name without an
    // extension is registered with an empty type.
    void temp_copies_take_the_id_on_save_data()
    {
        QTest::addColumn<QString>("source_name");
        QTest::addColumn<bool>("existing");
        QTest::addColumn<qlonglong>("id");
        QTest::addColumn<QString>("copied_as");
        QTest::addColumn<QString>("registered_as");
        QTest::addColumn<QString>("type");
        QTest::newRow("new, report.pdf") << "report.pdf" << false << 12LL << "temp_report.pdf"
                                         << "12_report.pdf"
                                         << ".pdf";
        QTest::newRow("new, template.xlsx") << "template.xlsx" << false << 7LL << "temp_template.xlsx"
                                            << "7_template.xlsx"
                                            << ".xlsx";
        QTest::newRow("existing, temp_data.txt") << "temp_data.txt" << true << 7LL << "7_temp_data.txt"
                                                 << "7_temp_data.txt"
                                                 << ".txt";
        QTest::newRow("new, temp_data.txt") << "temp_data.txt" << false << 7LL << "temp_temp_data.txt"
                                            << "7_temp_data.txt"
                                            << ".txt";
        QTest::newRow("new, no extension") << "README" << false << 3LL << "temp_README"
                                           << "3_README"
                                           << "";
    }

    void temp_copies_take_the_id_on_save()
    {
        QFETCH(QString, source_name);
        QFETCH(bool, existing);
        QFETCH(qlonglong, id);
        QFETCH(QString, copied_as);
        QFETCH(QString, registered_as);
        QFETCH(QString, type);

        // The id the save will get is fixed in advance, so the expected "<id>_" names are known
        // before the save runs.
        next_experiment_id_is(id);
        if (existing) {
            Database db;
            QCOMPARE(db.create_experiment(QStringLiteral("Есть")), std::int64_t(id));
        }
        const QString source = write_file(QStringLiteral("src/") + source_name, "content");
        ExperimentEditor* editor = open(existing ? std::optional<std::int64_t>(id) : std::nullopt);
        title_entry(editor)->setText(QStringLiteral("Опыт"));
        dialogs_->file_answers.push_back(QDir::current().absoluteFilePath(source));
        // The blanks around the name show that the description is trimmed before it is registered.
        dialogs_->string_answers.push_back(QStringLiteral("  Мой файл "));
        editor->add_attachment();
        QCOMPARE(entry_paths(editor), QStringList{stored(copied_as)});
        QCOMPARE(read_file(stored(copied_as)), QByteArray("content"));

        save(editor);
        QCOMPARE(backs_, 1);
        const auto records = attachments_of(id);
        QCOMPARE(records.size(), std::size_t(1));
        QCOMPARE(records[0].file_path, stored(registered_as));
        QCOMPARE(records[0].file_type.value_or(QStringLiteral("?")), type);
        QCOMPARE(records[0].description.value_or(QStringLiteral("?")), QStringLiteral("Мой файл"));
        QCOMPARE(read_file(stored(registered_as)), QByteArray("content"));
        // After the save the temporary name is gone, so the copy was moved to its new name, not
        // copied again.
        if (copied_as != registered_as)
            QVERIFY(!QFile::exists(stored(copied_as)));
        QVERIFY(QFile::exists(source));  // the chosen file itself is never touched
    }

    // Checks four things: a cancelled pick, the name prompt's answers, that each copy gets a
    // unique "temp_" name and keeps its file metadata, and which entries survive removal and the
    // save.
    void add_attachment_copies_names_and_lists()
    {
        next_experiment_id_is(4);
        const QString source = write_file(QStringLiteral("src/report.pdf"), "pdf bytes");
        {
            QFile f(source);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // A fixed old time and unusual permission bits make any copy that took fresh values
            // differ from the source.
            QVERIFY(f.setFileTime(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)), QFileDevice::FileModificationTime));
        }
        QVERIFY(QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        const QString chosen = QDir::current().absoluteFilePath(source);

        ExperimentEditor* editor = open(std::nullopt);
        // Cancelled file dialog: nothing, not even the prompt.
        editor->add_attachment();
        QCOMPARE(dialogs_->calls.size(), std::size_t(1));
        QCOMPARE(dialogs_->calls[0].title, QStringLiteral("Выберите вложение"));
        QCOMPARE(dialogs_->calls[0].filters.size(), std::size_t(1));
        QCOMPARE(dialogs_->calls[0].filters[0].name, QStringLiteral("Все файлы"));
        QCOMPARE(dialogs_->calls[0].filters[0].patterns, QStringLiteral("*.*"));
        QCOMPARE(attachments_listbox(editor)->count(), 0);

        // A name, a cancelled prompt, a name of blanks.
        const std::optional<QString> names[] = {QStringLiteral("  Итоговый отчёт "), std::nullopt,
                                                QStringLiteral("   ")};
        // Three picks of the same file: a name, a cancelled name prompt, and a name of blanks.
        for (const auto& name : names) {
            dialogs_->file_answers.push_back(chosen);
            dialogs_->string_answers.push_back(name);
            editor->add_attachment();
        }
        const auto prompts = dialogs_->of_kind(QStringLiteral("ask_string"));
        QCOMPARE(prompts.size(), std::size_t(3));
        QCOMPARE(prompts[0].title, QStringLiteral("Имя вложения"));
        QCOMPARE(prompts[0].text, QStringLiteral("Введите имя вложения (необязательно):"));
        // A given name is shown as "name (file)". A cancelled prompt shows the file name alone. A
        // name of blanks is trimmed to empty but still shown in the "name (file)" form, hence "
        // (report.pdf)". Both of the last two are kept with an empty description.
        QCOMPARE(list_texts(editor), (QStringList{QStringLiteral("Итоговый отчёт (report.pdf)"),
                                                  QStringLiteral("report.pdf"), QStringLiteral(" (report.pdf)")}));
        // Each copy under a name of its own.
        QCOMPARE(entry_paths(editor),
                 (QStringList{stored(QStringLiteral("temp_report.pdf")), stored(QStringLiteral("temp_report (2).pdf")),
                              stored(QStringLiteral("temp_report (3).pdf"))}));
        QCOMPARE(editor->current_attachments()[0].description.value_or(QString()), QStringLiteral("Итоговый отчёт"));
        QCOMPARE(editor->current_attachments()[1].description.value_or(QStringLiteral("?")), QString());
        QCOMPARE(editor->current_attachments()[2].description.value_or(QStringLiteral("?")), QString());
        for (const AttachmentRecord& entry : editor->current_attachments()) {
            QCOMPARE(entry.file_type.value_or(QString()), QStringLiteral(".pdf"));
            // Copied with its modification time and permission bits.
            const QFileInfo copy(entry.file_path);
            QCOMPARE(copy.lastModified(), QFileInfo(source).lastModified());
            QCOMPARE(copy.permissions(), QFileInfo(source).permissions());
        }

        // Nothing selected: nothing removed.
        attachments_listbox(editor)->clearSelection();
        editor->remove_attachment();
        QCOMPARE(attachments_listbox(editor)->count(), 3);
        attachments_listbox(editor)->setCurrentRow(1);
        editor->remove_attachment();
        QCOMPARE(list_texts(editor),
                 (QStringList{QStringLiteral("Итоговый отчёт (report.pdf)"), QStringLiteral(" (report.pdf)")}));
        QCOMPARE(entry_paths(editor), (QStringList{stored(QStringLiteral("temp_report.pdf")),
                                                   stored(QStringLiteral("temp_report (3).pdf"))}));
        // Removing an entry drops it from the list and the records, but its copy stays on disk.
        QVERIFY(QFile::exists(stored(QStringLiteral("temp_report (2).pdf"))));  // the copy stays

        title_entry(editor)->setText(QStringLiteral("С вложениями"));
        save(editor);
        const auto records = attachments_of(4);
        QCOMPARE(records.size(), std::size_t(2));
        // On save, the remaining copies swap "temp_" for "4_" and keep their " (n)" suffixes, so
        // "temp_report (3).pdf" becomes "4_report (3).pdf".
        QCOMPARE(records[0].file_path, stored(QStringLiteral("4_report.pdf")));
        QCOMPARE(records[1].file_path, stored(QStringLiteral("4_report (3).pdf")));
        QCOMPARE(records[0].description.value_or(QString()), QStringLiteral("Итоговый отчёт"));
    }

    // A pick of a file that does not exist leads to one error box. Its text carries the system's
    // reason and the chosen path. Nothing is listed or recorded, and the attachments folder stays
    // empty.
    void attachment_copy_failure_shows_its_error()
    {
        ExperimentEditor* editor = open(std::nullopt);
        const QString missing = QDir::current().absoluteFilePath(QStringLiteral("нет/файла.pdf"));
        dialogs_->file_answers.push_back(missing);
        editor->add_attachment();
        const auto errors = dialogs_->of_kind(QStringLiteral("error"));
        QCOMPARE(errors.size(), std::size_t(1));
        QCOMPARE(errors[0].title, QStringLiteral("Ошибка"));
        QVERIFY2(
            errors[0].text.startsWith(QStringLiteral("Ошибка при добавлении вложения: No such file or directory: '")),
            qPrintable(errors[0].text));
        QVERIFY(errors[0].text.contains(missing));
        QCOMPARE(attachments_listbox(editor)->count(), 0);
        QVERIFY(editor->current_attachments().empty());
        QVERIFY(QDir(QStringLiteral("attachments")).isEmpty());
    }

    // Shows that names in use are avoided at both steps. The abandoned "temp_report.pdf" pushes
    // the first copy to " (2)". At save, the stray "3_report (2).pdf" pushes that copy to
    // "3_report (2) (2).pdf", because the suffix rule applies to the whole stem "report (2)".
    // Neither pre-existing file is changed.
    void taken_names_are_never_overwritten()
    {
        // A copy left by an editor that was left with "Назад", and a stray file
        // under the name the save would move to.
        next_experiment_id_is(3);
        write_file(stored(QStringLiteral("temp_report.pdf")), "abandoned");
        write_file(stored(QStringLiteral("3_report (2).pdf")), "stray");
        write_file(QStringLiteral("one/report.pdf"), "first");
        write_file(QStringLiteral("two/report.pdf"), "second");

        ExperimentEditor* editor = open(std::nullopt);
        title_entry(editor)->setText(QStringLiteral("Два отчёта"));
        // Two different files with the same name, so the names can only be told apart by their
        // suffixes.
        for (const char* dir : {"one", "two"}) {
            const QString source = QStringLiteral("%1/report.pdf").arg(QLatin1String(dir));
            dialogs_->file_answers.push_back(QDir::current().absoluteFilePath(source));
            editor->add_attachment();
        }
        QCOMPARE(entry_paths(editor), (QStringList{stored(QStringLiteral("temp_report (2).pdf")),
                                                   stored(QStringLiteral("temp_report (3).pdf"))}));
        QCOMPARE(read_file(stored(QStringLiteral("temp_report.pdf"))), QByteArray("abandoned"));

        save(editor);
        const auto records = attachments_of(3);
        QCOMPARE(records.size(), std::size_t(2));
        QCOMPARE(records[0].file_path, stored(QStringLiteral("3_report (2) (2).pdf")));
        QCOMPARE(records[1].file_path, stored(QStringLiteral("3_report (3).pdf")));
        QCOMPARE(read_file(records[0].file_path), QByteArray("first"));
        QCOMPARE(read_file(records[1].file_path), QByteArray("second"));
        QCOMPARE(read_file(stored(QStringLiteral("3_report (2).pdf"))), QByteArray("stray"));
        QCOMPARE(read_file(stored(QStringLiteral("temp_report.pdf"))), QByteArray("abandoned"));

        // On an existing experiment a registered copy whose file is gone still holds its name.
        {
            Database db;
            db.add_attachment(3, stored(QStringLiteral("3_gone.txt")), QStringLiteral(".txt"));
        }
        write_file(QStringLiteral("src/gone.txt"), "again");
        editor = open(3);
        dialogs_->file_answers.push_back(QDir::current().absoluteFilePath(QStringLiteral("src/gone.txt")));
        editor->add_attachment();
        QCOMPARE(editor->current_attachments().back().file_path, stored(QStringLiteral("3_gone (2).txt")));
    }

    // free_path joins the prefix and the name. When that is taken, it inserts " (n)" before the
    // last extension, starting at 2 and counting up. A leading dot does not start an extension, so
    // ".bashrc" becomes "h_.bashrc (2)".
    void free_names_keep_the_extension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << "a.pdf" << QStringList{} << "h_a.pdf";
        QTest::newRow("second") << "a.pdf" << QStringList{"h_a.pdf"} << "h_a (2).pdf";
        QTest::newRow("third") << "a.pdf" << QStringList{"h_a.pdf", "h_a (2).pdf"} << "h_a (3).pdf";
        QTest::newRow("last extension only") << "a.tar.gz" << QStringList{"h_a.tar.gz"} << "h_a.tar (2).gz";
        QTest::newRow("leading dot is no extension") << ".bashrc" << QStringList{"h_.bashrc"} << "h_.bashrc (2)";
        QTest::newRow("no extension") << "README" << QStringList{"h_README"} << "h_README (2)";
    }

    void free_names_keep_the_extension()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, taken);
        QFETCH(QString, expected);
        // The taken-test is a predicate, here membership in the row's list, so the naming rule is
        // checked without touching the disk.
        QCOMPARE(free_path(QStringLiteral("h_"), name, [&](const QString& p) { return taken.contains(p); }), expected);
    }

    // Only a lowercase "temp_" at the start of the file name is replaced by "<id>_", and only
    // once. The folder and its separator are kept. Names already carrying an id, "tempreport"
    // without the underscore, and "Temp_" give nullopt, meaning no rename.
    void renaming_rule()
    {
        const PathTaken none = [](const QString&) { return false; };
        QCOMPARE(renamed_for_experiment(QStringLiteral("attachments/temp_report.pdf"), 12, none),
                 std::optional<QString>(QStringLiteral("attachments/12_report.pdf")));
        QCOMPARE(renamed_for_experiment(QStringLiteral("attachments\\temp_temp_x"), 7, none),
                 std::optional<QString>(QStringLiteral("attachments\\7_temp_x")));
        QCOMPARE(renamed_for_experiment(QStringLiteral("attachments/7_temp_data.txt"), 7, none), std::nullopt);
        QCOMPARE(renamed_for_experiment(QStringLiteral("attachments/tempreport.pdf"), 7, none), std::nullopt);
        QCOMPARE(renamed_for_experiment(QStringLiteral("attachments/Temp_report.pdf"), 7, none), std::nullopt);
    }

    // Removing a stored attachment changes only the form. The save does not unregister it, its
    // file stays, and reopening the experiment lists it again.
    void removed_stored_attachment_stays_registered()
    {
        std::int64_t id = 0;
        {
            Database db;
            id = db.create_experiment(QStringLiteral("Опыт"));
            db.add_attachment(id, stored(QStringLiteral("%1_a.txt").arg(id)), QStringLiteral(".txt"));
        }
        write_file(stored(QStringLiteral("%1_a.txt").arg(id)), "a");
        ExperimentEditor* editor = open(id);
        attachments_listbox(editor)->setCurrentRow(0);
        editor->remove_attachment();
        QCOMPARE(attachments_listbox(editor)->count(), 0);
        save(editor);
        QCOMPARE(attachments_of(id).size(), std::size_t(1));
        QVERIFY(QFile::exists(stored(QStringLiteral("%1_a.txt").arg(id))));
        editor = open(id);
        QCOMPARE(list_texts(editor), QStringList{QStringLiteral("%1_a.txt").arg(id)});
    }

    // "Назад" after a clean start leaves without a question and stores nothing, and the temporary
    // copy made for the unsaved experiment stays on disk.
    void back_keeps_copies_and_stores_nothing()
    {
        write_file(QStringLiteral("src/data.csv"), "1,2");
        ExperimentEditor* editor = open(std::nullopt);
        title_entry(editor)->setText(QStringLiteral("Не сохранён"));
        dialogs_->file_answers.push_back(QDir::current().absoluteFilePath(QStringLiteral("src/data.csv")));
        editor->add_attachment();
        button_with_text(editor, QStringLiteral("Назад"))->click();
        QCOMPARE(backs_, 1);
        QVERIFY(all_experiments().empty());
        QCOMPARE(read_file(stored(QStringLiteral("temp_data.csv"))), QByteArray("1,2"));
        QCOMPARE(dialogs_->of_kind(QStringLiteral("yes_no")).size(), std::size_t(0));
    }

    // A field holding only whitespace is left as it is, without a question. Otherwise the answers
    // are taken from the queue in order: "no" keeps the text, then "yes" clears it.
    void clear_inf_parameters_asks_first()
    {
        ExperimentEditor* editor = open(std::nullopt);
        parameters_text(editor)->setPlainText(QStringLiteral(" \n\t"));
        editor->clear_inf_parameters();
        QVERIFY(dialogs_->calls.empty());
        QCOMPARE(parameters_text(editor)->toPlainText(), QStringLiteral(" \n\t"));

        parameters_text(editor)->setPlainText(QStringLiteral("A = 1"));
        dialogs_->yes_no_answers = {false, true};
        editor->clear_inf_parameters();
        QCOMPARE(parameters_text(editor)->toPlainText(), QStringLiteral("A = 1"));
        editor->clear_inf_parameters();
        QCOMPARE(parameters_text(editor)->toPlainText(), QString());
        const auto questions = dialogs_->of_kind(QStringLiteral("yes_no"));
        QCOMPARE(questions.size(), std::size_t(2));
        QCOMPARE(questions[0].title, QStringLiteral("Подтверждение очистки"));
        QCOMPARE(questions[0].text, QStringLiteral("Вы уверены, что хотите удалить данные из поля Параметры (INF)?"));
    }

    // On an unsaved experiment there is nothing to delete, so only a warning appears. On a stored
    // one, "no" keeps both spectrum rows and "yes" deletes them at once.
    void delete_spectrometer_data_asks_and_deletes_at_once()
    {
        ExperimentEditor* editor = open(std::nullopt);
        editor->delete_spectrometer_data();
        QCOMPARE(dialogs_->calls.size(), std::size_t(1));
        QCOMPARE(dialogs_->calls[0].kind, QStringLiteral("warning"));
        QCOMPARE(dialogs_->calls[0].title, QStringLiteral("Нет эксперимента"));
        QCOMPARE(dialogs_->calls[0].text,
                 QStringLiteral("Сначала сохраните эксперимент, затем можно удалять данные спектрометра."));

        std::int64_t id = 0;
        {
            Database db;
            id = db.create_experiment(QStringLiteral("Спектры"));
            db.add_spectrometer_data(id, {{1.0, 2.0}});
            db.add_spectrometer_data(id, {{3.0, 4.0}});
        }
        editor = open(id);
        dialogs_->calls.clear();
        dialogs_->yes_no_answers = {false, true};
        editor->delete_spectrometer_data();
        QCOMPARE(spectra_of(id).size(), std::size_t(2));
        editor->delete_spectrometer_data();
        QVERIFY(spectra_of(id).empty());  // without waiting for a save
        // The record holds two questions and a success box, which is why the success box is at
        // index 2.
        QCOMPARE(dialogs_->calls.size(), std::size_t(3));
        QCOMPARE(dialogs_->calls[0].title, QStringLiteral("Подтверждение удаления"));
        QCOMPARE(dialogs_->calls[0].text,
                 QStringLiteral("Вы уверены, что хотите удалить все данные спектрометра для этого эксперимента?"));
        QCOMPARE(dialogs_->calls[2].kind, QStringLiteral("info"));
        QCOMPARE(dialogs_->calls[2].title, QStringLiteral("Успех"));
        QCOMPARE(dialogs_->calls[2].text, QStringLiteral("Данные спектрометра удалены."));

        // A failing store shows its error.
        page_db_->close();
        dialogs_->calls.clear();
        dialogs_->yes_no_answers = {true};
        editor->delete_spectrometer_data();
        QCOMPARE(dialogs_->calls.back().kind, QStringLiteral("error"));
        QVERIFY(dialogs_->calls.back().text.startsWith(QStringLiteral("Не удалось удалить данные спектрометра: ")));
    }

    // The first line holds 40 comma-separated numbers. The import keeps the first two as the point
    // (1, 2), counts the other 38 as skipped, and reports them in a warning shown after the
    // success box. The "5 6" line gives the second point.
    void spectrum_import_of_a_line_of_many_numbers_warns_after_the_success()
    {
        QByteArray line;
        for (int i = 1; i <= 40; ++i)
            line += QByteArray::number(i) + ',';
        const QString path = write_file(QDir::current().absoluteFilePath(QStringLiteral("wide.txt")), line + "\n5 6\n");
        ExperimentEditor* editor = open(std::nullopt);
        dialogs_->file_answers.push_back(path);
        editor->import_spectrometer_data();
        const std::size_t n = dialogs_->calls.size();
        QVERIFY(n >= 2);
        QCOMPARE(dialogs_->calls[n - 2].kind, QStringLiteral("info"));
        QCOMPARE(dialogs_->calls[n - 2].title, QStringLiteral("Успех"));
        QCOMPARE(dialogs_->calls[n - 1].kind, QStringLiteral("warning"));
        QCOMPARE(dialogs_->calls[n - 1].title, QStringLiteral("Предупреждение"));
        QVERIFY2(dialogs_->calls[n - 1].text.contains(QStringLiteral("строк, в которых больше 16 чисел: 1. ")),
                 qPrintable(dialogs_->calls[n - 1].text));
        QVERIFY2(dialogs_->calls[n - 1].text.contains(QStringLiteral("пропущено чисел: 38.")),
                 qPrintable(dialogs_->calls[n - 1].text));
        const auto experiments = all_experiments();
        QCOMPARE(experiments.size(), std::size_t(1));
        QCOMPARE(spectra_of(experiments[0].id).at(0).data_points, (Points{{1, 2}, {5, 6}}));
    }

    // An empty title is replaced by the import's title built from the file name. A title of one's
    // own is only trimmed.
    void spectrum_import_into_new_experiment_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("stored_title");
        QTest::newRow("empty title") << ""
                                     << "Импорт спектра — spec.txt";
        QTest::newRow("own title") << " Мой спектр "
                                   << "Мой спектр";
    }

    // Importing into a new experiment saves it automatically without leaving the page. It adds a
    // spectrum row and appends a note to the notes field, but the note reaches the store only with
    // the next real save.
    void spectrum_import_into_new_experiment()
    {
        QFETCH(QString, title);
        QFETCH(QString, stored_title);
        write_file(QStringLiteral("spec.txt"), SPECTRUM.toUtf8());
        ExperimentEditor* editor = open(std::nullopt);
        title_entry(editor)->setText(title);
        dialogs_->file_answers.push_back(QDir::current().absoluteFilePath(QStringLiteral("spec.txt")));
        editor->import_spectrometer_data();

        const auto opens = dialogs_->of_kind(QStringLiteral("open_file"));
        QCOMPARE(opens[0].title, QStringLiteral("Импорт данных спектрометра"));
        // Five filters, in this order: all supported data types first, then each format family,
        // then plain text and DAT.
        QCOMPARE(opens[0].filters.size(), std::size_t(5));
        QCOMPARE(opens[0].filters[0].name, QStringLiteral("Файлы данных"));
        QCOMPARE(opens[0].filters[0].patterns,
                 QStringLiteral("*.txt *.dat *.DSC *.dsc *.DTA *.dta *.par *.PAR *.spc *.SPC"));
        QCOMPARE(opens[0].filters[1].name, QStringLiteral("Файлы Bruker BES3T"));
        QCOMPARE(opens[0].filters[1].patterns, QStringLiteral("*.DSC *.dsc"));
        QCOMPARE(opens[0].filters[2].name, QStringLiteral("Файлы Bruker ESP/WinEPR"));
        QCOMPARE(opens[0].filters[2].patterns, QStringLiteral("*.par *.PAR *.spc *.SPC"));
        QCOMPARE(opens[0].filters[3].name, QStringLiteral("Текстовые файлы"));
        QCOMPARE(opens[0].filters[3].patterns, QStringLiteral("*.txt"));
        QCOMPARE(opens[0].filters[4].name, QStringLiteral("Файлы DAT"));
        QCOMPARE(opens[0].filters[4].patterns, QStringLiteral("*.dat"));
        QCOMPARE(dialogs_->calls.back().kind, QStringLiteral("info"));
        QCOMPARE(dialogs_->calls.back().title, QStringLiteral("Успех"));
        QCOMPARE(dialogs_->calls.back().text, QStringLiteral("Данные спектрометра успешно импортированы!"));

        // Saved without leaving: the editor stays, its window title too.
        QCOMPARE(backs_, 0);
        QCOMPARE(root_->centralWidget(), editor);
        QCOMPARE(root_->windowTitle(), QStringLiteral("Новый эксперимент"));
        auto experiments = all_experiments();
        QCOMPARE(experiments.size(), std::size_t(1));
        QCOMPARE(experiments[0].title, stored_title);
        QCOMPARE(editor->experiment_id(), std::optional<std::int64_t>(experiments[0].id));
        const auto spectra = spectra_of(experiments[0].id);
        QCOMPARE(spectra.size(), std::size_t(1));
        QCOMPARE(spectra[0].data_points.size(), std::size_t(2));
        QCOMPARE(spectra[0].x_axis_label.value_or(QString()), QStringLiteral("Wavelength (nm)"));
        QCOMPARE(spectra[0].y_axis_label.value_or(QString()), QStringLiteral("Intensity"));
        // The file's first-line timestamp is stored in ISO form, with "T" between the date and the
        // time.
        QCOMPARE(spectra[0].timestamp.value_or(QString()), QStringLiteral("2024-03-05T14:30:00"));
        const QString note = QStringLiteral("--- Данные спектрометра импортированы ---\nФайл: spec.txt\n"
                                            "Дата импорта: 2024-03-05T14:30:00");
        QCOMPARE(notes_text(editor)->toPlainText(), note);
        QCOMPARE(experiments[0].notes.value_or(QString()), QString());  // the note waits for a save

        // A second import adds a second row and a second note; the experiment is not created again.
        dialogs_->file_answers.push_back(QDir::current().absoluteFilePath(QStringLiteral("spec.txt")));
        editor->import_spectrometer_data();
        QCOMPARE(all_experiments().size(), std::size_t(1));
        QCOMPARE(spectra_of(experiments[0].id).size(), std::size_t(2));
        QCOMPARE(notes_text(editor)->toPlainText(), note + QStringLiteral("\n\n") + note);
        save(editor);
        QCOMPARE(backs_, 1);
        experiments = all_experiments();
        QCOMPARE(experiments.size(), std::size_t(1));
        QCOMPARE(experiments[0].notes.value_or(QString()), note + QStringLiteral("\n\n") + note);
    }

    // The .spc file holds four floats that alternate between the two parts of each point: (1, -1)
    // and (2, -2). They become two spectrum rows: one from the first values, one from the second,
    // both with x at 3000 and 3010.
    void data_set_import_stores_every_row_and_fills_empty_parameters()
    {
        // ESP/WinEPR: a complex set (JSS 0x10) of two points, little-endian float32.
        write_file(QStringLiteral("esp.par"), "DOS  Format\r\nJSS 16\r\nANZ 4\r\nGST 3000\r\nGSI 10\r\n");
        QByteArray data;
        // Written as 4-byte little-endian floats. SinglePrecision makes the stream write each
        // double as a float.
        QDataStream stream(&data, QIODevice::WriteOnly);
        stream.setByteOrder(QDataStream::LittleEndian);
        stream.setFloatingPointPrecision(QDataStream::SinglePrecision);
        stream << 1.0 << -1.0 << 2.0 << -2.0;
        write_file(QStringLiteral("esp.spc"), data);
        ExperimentEditor* editor = open(std::nullopt);
        dialogs_->file_answers.push_back(QDir::current().absoluteFilePath(QStringLiteral("esp.spc")));
        editor->import_spectrometer_data();
        QCOMPARE(dialogs_->calls.back().text, QStringLiteral("Данные спектрометра успешно импортированы!"));
        const QString parameters = parameters_text(editor)->toPlainText();
        // The .par lines come back as "key = value" lines in file order. Because the field was
        // empty, they fill it, and the automatic save stores them.
        QVERIFY2(parameters.startsWith(QStringLiteral("DOS = Format\nJSS = 16\n")), qPrintable(parameters));
        const auto experiments = all_experiments();
        QCOMPARE(experiments.size(), std::size_t(1));
        QCOMPARE(experiments[0].parameters.value_or(QString()), parameters);
        QCOMPARE(experiments[0].metadata.value_or(QString()),
                 QStringLiteral("{\"spectrum_x_axis\": \"magnetic_field_gauss\", \"spectrum_x_unit\": \"Gauss\"}"));
        const auto spectra = spectra_of(experiments[0].id);
        QCOMPARE(spectra.size(), std::size_t(2));
        QCOMPARE(spectra[0].data_points, (Points{{3000, 1}, {3010, 2}}));
        QCOMPARE(spectra[1].data_points, (Points{{3000, -1}, {3010, -2}}));

        // Parameters the user wrote stay.
        parameters_text(editor)->setPlainText(QStringLiteral("own = text"));
        dialogs_->file_answers.push_back(QDir::current().absoluteFilePath(QStringLiteral("esp.par")));
        editor->import_spectrometer_data();
        QCOMPARE(parameters_text(editor)->toPlainText(), QStringLiteral("own = text"));
        QCOMPARE(spectra_of(experiments[0].id).size(), std::size_t(4));
    }

    // The automatic save checks the date only when it must create the experiment. For a new
    // experiment an invalid date stops the import after the save's own error box. The calls are
    // the file dialog and that box, and nothing is stored.
    void spectrum_import_checks_the_date_of_a_new_experiment_only()
    {
        write_file(QStringLiteral("spec.txt"), SPECTRUM.toUtf8());
        ExperimentEditor* editor = open(std::nullopt);
        date_entry(editor)->setText(QStringLiteral("05.03.2024"));
        dialogs_->file_answers.push_back(QDir::current().absoluteFilePath(QStringLiteral("spec.txt")));
        editor->import_spectrometer_data();
        // The save's own message, and nothing after it.
        QCOMPARE(dialogs_->calls.size(), std::size_t(2));
        QCOMPARE(dialogs_->calls[1].kind, QStringLiteral("error"));
        QCOMPARE(dialogs_->calls[1].text, QStringLiteral("Неверный формат даты эксперимента. Используйте ГГГГ-ММ-ДД "
                                                         "или оставьте поле пустым."));
        QVERIFY(all_experiments().empty());
        QCOMPARE(notes_text(editor)->toPlainText(), QString());
        // The title was filled in all the same.
        QCOMPARE(title_entry(editor)->text(), QStringLiteral("Импорт спектра — spec.txt"));

        // For a stored experiment the same invalid date is not checked. The import succeeds, and
        // its note follows the existing notes after a blank line.
        std::int64_t id = 0;
        {
            Database db;
            id = db.create_experiment(QStringLiteral("Был"));
        }
        editor = open(id);
        date_entry(editor)->setText(QStringLiteral("05.03.2024"));
        notes_text(editor)->setPlainText(QStringLiteral("прежние"));
        dialogs_->calls.clear();
        dialogs_->file_answers.push_back(QDir::current().absoluteFilePath(QStringLiteral("spec.txt")));
        editor->import_spectrometer_data();
        QCOMPARE(dialogs_->calls.back().kind, QStringLiteral("info"));
        QCOMPARE(spectra_of(id).size(), std::size_t(1));
        QVERIFY(notes_text(editor)->toPlainText().startsWith(QStringLiteral("прежние\n\n--- Данные")));
    }

    // Each failure shows the import's error box, with the reason after a fixed prefix. The
    // cancelled pick leaves only the file dialog call.
    void spectrum_import_failures()
    {
        write_file(QStringLiteral("data.csv"), "1,2\n");
        write_file(QStringLiteral("empty.txt"), "# nothing\n");
        ExperimentEditor* editor = open(std::nullopt);
        editor->import_spectrometer_data();  // cancelled
        QCOMPARE(dialogs_->calls.size(), std::size_t(1));

        const std::pair<const char*, QString> cases[] = {
            {"data.csv", QStringLiteral("Unsupported file format: .csv")},
            {"empty.txt", QStringLiteral("No valid data points found in file")},
        };
        for (const auto& [file, reason] : cases) {
            dialogs_->file_answers.push_back(QDir::current().absoluteFilePath(QString::fromLatin1(file)));
            editor->import_spectrometer_data();
            QCOMPARE(dialogs_->calls.back().kind, QStringLiteral("error"));
            QCOMPARE(dialogs_->calls.back().title, QStringLiteral("Ошибка импорта"));
            QCOMPARE(dialogs_->calls.back().text, QStringLiteral("Ошибка при импорте данных: ") + reason);
        }
        // Both failing files were refused before the automatic save, so no experiment was created.
        QVERIFY(all_experiments().empty());  // refused before the automatic save

        // A store failure in the automatic save ends in the import's box.
        write_file(QStringLiteral("spec.txt"), SPECTRUM.toUtf8());
        // With the connection closed, the automatic save fails. Its error is shown in the import's
        // box, and the page stays.
        page_db_->close();
        dialogs_->file_answers.push_back(QDir::current().absoluteFilePath(QStringLiteral("spec.txt")));
        editor->import_spectrometer_data();
        QCOMPARE(dialogs_->calls.back().title, QStringLiteral("Ошибка импорта"));
        QVERIFY(dialogs_->calls.back().text.startsWith(QStringLiteral("Ошибка при импорте данных: ")));
        QCOMPARE(backs_, 0);
    }

    // A title that is empty or blank is filled from the file name without its last extension. The
    // blank title of two spaces ends as "run_5  ". A description that is not blank gets the import
    // note after a blank line. A blank one gets the note in front of its own text, as the
    // expression in inf_import builds it.
    void inf_import_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("new_title");
        QTest::addColumn<QString>("new_description_start");
        QTest::newRow("empty title") << "run_5.inf"
                                     << ""
                                     << ""
                                     << "run_5"
                                     << "";
        QTest::newRow("blank title") << "run_5.inf"
                                     << "  "
                                     << "  "
                                     << "run_5  "
                                     << "";
        QTest::newRow("own title") << "run_5.inf"
                                   << "Моё"
                                   << "было"
                                   << "Моё"
                                   << "было\n\n";
        QTest::newRow("any extension") << "params.tar.txt"
                                       << ""
                                       << ""
                                       << "params.tar"
                                       << "";
    }

    void inf_import()
    {
        QFETCH(QString, file);
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(QString, new_title);
        QFETCH(QString, new_description_start);
        // "SweepWidth=200" comes back as "SweepWidth = 200", the trailing newline is dropped, and
        // the old "старые" text is replaced.
        write_file(file, "[Elexsys680par]\nCenterField = 3480\nSweepWidth=200\n");
        ExperimentEditor* editor = open(std::nullopt);
        title_entry(editor)->setText(title);
        description_text(editor)->setPlainText(description);
        parameters_text(editor)->setPlainText(QStringLiteral("старые"));
        dialogs_->file_answers.push_back(QDir::current().absoluteFilePath(file));
        editor->import_inf_parameters();

        const auto opens = dialogs_->of_kind(QStringLiteral("open_file"));
        QCOMPARE(opens[0].title, QStringLiteral("Импорт параметров из INF файла"));
        QCOMPARE(opens[0].filters.size(), std::size_t(2));
        QCOMPARE(opens[0].filters[0].name, QStringLiteral("INF файлы"));
        QCOMPARE(opens[0].filters[0].patterns, QStringLiteral("*.inf"));
        QCOMPARE(opens[0].filters[1].name, QStringLiteral("Все файлы"));
        QCOMPARE(opens[0].filters[1].patterns, QStringLiteral("*.*"));
        QCOMPARE(dialogs_->calls.back().title, QStringLiteral("Успех"));
        QCOMPARE(dialogs_->calls.back().text, QStringLiteral("Параметры из INF файла успешно импортированы!"));

        QCOMPARE(parameters_text(editor)->toPlainText(),
                 QStringLiteral("[Elexsys680par]\nCenterField = 3480\nSweepWidth = 200"));
        QCOMPARE(title_entry(editor)->text(), new_title);
        // The note's date is the file's modification time in the form given by
        // file_modification_timestamp, so the test builds the same text.
        const QString stamp = file_modification_timestamp(file);
        const QString note = QStringLiteral("Параметры импортированы из: %1\nДата импорта: %2").arg(file, stamp);
        QCOMPARE(description_text(editor)->toPlainText(),
                 new_description_start + note + (new_description_start.isEmpty() ? description : QString()));
        // An INF import changes only the form, unlike a spectrum import, so no experiment is
        // created before a save.
        QVERIFY(all_experiments().empty());  // nothing stored before a save
    }

    // A file without any "key = value" line gives a warning and leaves every field as it was. A
    // file that does not exist gives an import error, also with the fields untouched.
    void inf_import_without_parameters_or_file()
    {
        write_file(QStringLiteral("empty.inf"), "single\n\n");
        ExperimentEditor* editor = open(std::nullopt);
        parameters_text(editor)->setPlainText(QStringLiteral("старые"));
        dialogs_->file_answers.push_back(QDir::current().absoluteFilePath(QStringLiteral("empty.inf")));
        editor->import_inf_parameters();
        QCOMPARE(dialogs_->calls.back().kind, QStringLiteral("warning"));
        QCOMPARE(dialogs_->calls.back().title, QStringLiteral("Предупреждение"));
        QCOMPARE(dialogs_->calls.back().text, QStringLiteral("В INF файле не найдено параметров."));
        QCOMPARE(parameters_text(editor)->toPlainText(), QStringLiteral("старые"));
        QCOMPARE(title_entry(editor)->text(), QString());
        QCOMPARE(description_text(editor)->toPlainText(), QString());

        dialogs_->file_answers.push_back(QDir::current().absoluteFilePath(QStringLiteral("missing.inf")));
        editor->import_inf_parameters();
        QCOMPARE(dialogs_->calls.back().kind, QStringLiteral("error"));
        QCOMPARE(dialogs_->calls.back().title, QStringLiteral("Ошибка импорта"));
        QVERIFY(dialogs_->calls.back().text.startsWith(QStringLiteral("Ошибка при импорте INF файла: ")));
        QCOMPARE(parameters_text(editor)->toPlainText(), QStringLiteral("старые"));
    }

    // The TEMP trigger exists only on the page's connection. It refuses the attachment insert
    // after the experiment row was already written, so the save fails halfway.
    void store_failure_in_save_shows_an_error_box()
    {
        next_experiment_id_is(5);
        write_file(QStringLiteral("src/a.txt"), "a");
        ExperimentEditor* editor = open(std::nullopt);
        title_entry(editor)->setText(QStringLiteral("Сбой"));
        dialogs_->file_answers.push_back(QDir::current().absoluteFilePath(QStringLiteral("src/a.txt")));
        editor->add_attachment();
        QCOMPARE(sqlite3_exec(page_db_->handle(),
                              "CREATE TEMP TRIGGER refuse_attachment BEFORE INSERT ON attachments "
                              "BEGIN SELECT RAISE(ABORT, 'disk is full'); END",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        save(editor);
        QCOMPARE(dialogs_->calls.back().kind, QStringLiteral("error"));
        QCOMPARE(dialogs_->calls.back().title, QStringLiteral("Ошибка"));
        // The store's message is wrapped twice: first in the store's own refusal text, then in the
        // save's prefix.
        QCOMPARE(dialogs_->calls.back().text,
                 QStringLiteral("Не удалось сохранить эксперимент: Журнал отклонил запись: disk is full"));
        QCOMPARE(backs_, 0);
        QCOMPARE(root_->centralWidget(), editor);
        // The experiment row stays, and the editor now edits it.
        QCOMPARE(all_experiments().size(), std::size_t(1));
        // The editor keeps the id of the row it just created, so the retry below updates that row
        // instead of creating a second one.
        QCOMPARE(editor->experiment_id(), std::optional<std::int64_t>(5));
        QVERIFY(attachments_of(5).empty());

        QCOMPARE(sqlite3_exec(page_db_->handle(), "DROP TRIGGER refuse_attachment", nullptr, nullptr, nullptr),
                 SQLITE_OK);
        // With the trigger dropped, the same editor registers the attachment under the id-based
        // name and finishes with a back.
        save(editor);
        QCOMPARE(backs_, 1);
        QCOMPARE(all_experiments().size(), std::size_t(1));
        const auto records = attachments_of(5);
        QCOMPARE(records.size(), std::size_t(1));
        QCOMPARE(records[0].file_path, stored(QStringLiteral("5_a.txt")));
        QCOMPARE(read_file(records[0].file_path), QByteArray("a"));
    }

    // The row is deleted through another connection after the editor has loaded it. The save
    // reports that it was not found, does not recreate the row, and keeps the page open.
    void save_of_an_experiment_deleted_elsewhere_stays_open()
    {
        std::int64_t id = 0;
        {
            Database db;
            id = db.create_experiment(QStringLiteral("Опыт"));
        }
        ExperimentEditor* editor = open(id);
        {
            Database db;
            db.delete_experiment(id);
        }
        title_entry(editor)->setText(QStringLiteral("Правка"));
        save(editor);
        // Not passed off as saved: the failure in a box, the editor stays.
        QCOMPARE(dialogs_->calls.size(), std::size_t(1));
        QCOMPARE(dialogs_->calls[0].kind, QStringLiteral("error"));
        QCOMPARE(dialogs_->calls[0].text,
                 QStringLiteral("Не удалось сохранить эксперимент: Эксперимент %1 не найден").arg(id));
        QCOMPARE(backs_, 0);
        QCOMPARE(root_->centralWidget(), editor);
        QVERIFY(all_experiments().empty());
    }

    void save_while_another_program_holds_the_lock_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("leave");
        QTest::newRow("new experiment, stay and save again") << false << false;
        QTest::newRow("stored experiment, stay and save again") << true << false;
        QTest::newRow("stored experiment, leave without saving") << true << true;
    }
    // While StoreLock holds the store, the save must fail without changing the form, the editor's
    // id or any stored row. Even modified_date stays the same.
    void save_while_another_program_holds_the_lock()
    {
        QFETCH(bool, existing);
        QFETCH(bool, leave);
        std::optional<std::int64_t> id;
        if (existing) {
            Database db;
            id = db.create_experiment(QStringLiteral("Как было"), QStringLiteral("старое описание"));
        }
        const std::vector<ExperimentRecord> before = all_experiments();
        ExperimentEditor* editor = open(id);
        const QStringList typed{QStringLiteral("Новое название"), QStringLiteral("описание, которое нельзя терять"),
                                QStringLiteral("заметки")};
        title_entry(editor)->setText(typed[0]);
        description_text(editor)->setPlainText(typed[1]);
        notes_text(editor)->setPlainText(typed[2]);
        // The lambda captures the editor pointer, which stays valid as long as that editor is the
        // root's central widget.
        const auto form = [editor] {
            return QStringList{title_entry(editor)->text(), description_text(editor)->toPlainText(),
                               notes_text(editor)->toPlainText()};
        };
        {
            // The lock lives only inside this block, so it is released before the "Назад" step and
            // the retry.
            testing::StoreLock lock;
            QVERIFY(lock.held());
            save(editor);
        }
        QCOMPARE(dialogs_->calls.size(), std::size_t(1));
        QCOMPARE(dialogs_->calls[0].kind, QStringLiteral("error"));
        QCOMPARE(dialogs_->calls[0].title, QStringLiteral("Ошибка"));
        const QString text = dialogs_->calls[0].text;
        QVERIFY2(
            text.startsWith(QStringLiteral("Не удалось сохранить эксперимент: База данных занята другой программой")),
            qPrintable(text));
        // The message ends with SQLite's own "database is locked" text.
        QVERIFY2(text.endsWith(QStringLiteral(": database is locked")), qPrintable(text));
        QCOMPARE(backs_, 0);
        QCOMPARE(root_->centralWidget(), editor);
        QCOMPARE(form(), typed);
        QCOMPARE(editor->experiment_id(), id);
        // Nothing of the form reached the store.
        const std::vector<ExperimentRecord> after = all_experiments();
        QCOMPARE(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            QCOMPARE(after[i].title, before[i].title);
            QCOMPARE(after[i].description, before[i].description);
            QCOMPARE(after[i].modified_date, before[i].modified_date);
        }

        // "Назад" asks before the typed text is let go.
        dialogs_->yes_no_answers = {leave};
        button_with_text(editor, QStringLiteral("Назад"))->click();
        QCOMPARE(dialogs_->calls.back().kind, QStringLiteral("yes_no"));
        QCOMPARE(dialogs_->calls.back().title, QStringLiteral("Эксперимент не сохранён"));
        if (leave) {
            QCOMPARE(backs_, 1);
            QCOMPARE(all_experiments().size(), before.size());
            return;
        }
        QCOMPARE(backs_, 0);
        QCOMPARE(form(), typed);
        // With the lock gone the same form is stored.
        save(editor);
        QCOMPARE(backs_, 1);
        const std::vector<ExperimentRecord> stored = all_experiments();
        QCOMPARE(stored.size(), std::size_t(1));
        QCOMPARE(stored[0].title, typed[0]);
        QCOMPARE(stored[0].description.value_or(QString()), typed[1]);
        QCOMPARE(stored[0].notes.value_or(QString()), typed[2]);
    }

    // Needs a server given by VELTRANO_TEST_PG_URI; without one the test is skipped. Every
    // Database() opened here connects to the server schema, so the editor's connection and "other"
    // are two clients of one journal.
    void save_over_a_newer_change_offers_a_reload()
    {
        const auto server = veltrano::testing::test_server_uri();
        if (!server)
            QSKIP("VELTRANO_TEST_PG_URI is not set: no PostgreSQL server for this run");
        // A shared journal: the editor and "another workplace" are two clients of one server.
        veltrano::testing::ServerSchema schema(*server);
        set_default_journal_location(schema.uri());
        // Acts as a scope guard. The deleter restores the default journal location on any exit,
        // including an early return from a failed QCOMPARE. The pointer is only a non-null value,
        // so that unique_ptr calls the deleter.
        const std::unique_ptr<void, void (*)(void*)> local_again(
            this, [](void*) { set_default_journal_location(QString::fromLatin1(Database::DEFAULT_PATH)); });
        // The same scenario twice: first answering "reload", then answering "keep".
        for (const bool reload : {true, false}) {
            const auto id = Database().create_experiment(QStringLiteral("Опыт"));
            ExperimentEditor* editor = open(id);
            notes_text(editor)->setPlainText(QStringLiteral("мои заметки"));
            {
                Database other;
                ExperimentUpdate update;
                update.title = QStringLiteral("Чужой заголовок");
                update.description = QStringLiteral("чужое описание");
                other.update_experiment(id, update);
            }
            dialogs_->calls.clear();
            dialogs_->yes_no_answers = {reload};
            backs_ = 0;
            // The other client changed the row after the editor loaded it. The save asks "Опыт
            // изменён" once and writes nothing over that change.
            save(editor);
            // Nothing written over the other change; the editor stays and says why.
            QCOMPARE(dialogs_->of_kind(QStringLiteral("yes_no")).size(), std::size_t(1));
            QCOMPARE(dialogs_->of_kind(QStringLiteral("yes_no"))[0].title, QStringLiteral("Опыт изменён"));
            QCOMPARE(backs_, 0);
            QCOMPARE(root_->centralWidget(), editor);
            auto stored = *Database().get_experiment(id);
            QCOMPARE(stored.title, QStringLiteral("Чужой заголовок"));
            QCOMPARE(stored.notes, QString());
            // Reloading replaces the whole form with the stored row, so the user's notes are
            // dropped from the form as well.
            if (reload) {
                QCOMPARE(title_entry(editor)->text(), QStringLiteral("Чужой заголовок"));
                QCOMPARE(description_text(editor)->toPlainText(), QStringLiteral("чужое описание"));
                QCOMPARE(notes_text(editor)->toPlainText(), QString());
                continue;
            }
            // Kept, the user's text goes in with the next save, knowingly.
            QCOMPARE(title_entry(editor)->text(), QStringLiteral("Опыт"));
            save(editor);
            QCOMPARE(backs_, 1);
            stored = *Database().get_experiment(id);
            QCOMPARE(stored.title, QStringLiteral("Опыт"));
            QCOMPARE(stored.notes, QStringLiteral("мои заметки"));
        }
    }

    // The window is shown and exposed so that layout sets real sizes; before that the scroll bars'
    // ranges would not reflect the text. Forty lines overflow the notes area.
    void text_areas_scroll_with_their_bars()
    {
        ExperimentEditor* editor = open(std::nullopt);
        root_->resize(1000, 800);
        root_->show();
        QVERIFY(QTest::qWaitForWindowExposed(root_.get()));
        auto* bar = editor->findChild<QScrollBar*>(QStringLiteral("notes_text_scrollbar"));
        QVERIFY(bar);
        QCOMPARE(bar->maximum(), 0);
        QStringList lines;
        for (int i = 0; i < 40; ++i)
            lines << QStringLiteral("строка %1").arg(i);
        notes_text(editor)->setPlainText(lines.join(u'\n'));
        QCoreApplication::processEvents();
        QVERIFY(bar->maximum() > 0);
        // Moving the separate named bar scrolls the text's own vertical bar to the same value. The
        // block under the top-left corner being past the first line shows that the view moved.
        bar->setValue(bar->maximum());
        QCOMPARE(notes_text(editor)->verticalScrollBar()->value(), bar->maximum());
        QVERIFY(notes_text(editor)->cursorForPosition(QPoint(5, 5)).blockNumber() > 0);
        // Every multi-line field and the list stand beside a bar of their own.
        for (const char* name : {"description_text_scrollbar", "parameters_text_scrollbar", "attachments_scrollbar"})
            QVERIFY2(editor->findChild<QScrollBar*>(QString::fromLatin1(name))->isVisible(), name);
    }

    // The icon folder holds a valid save.png, an unreadable back.png, and no other icon. Exactly
    // one console line appears, for back.png. Missing icons produce nothing, and save.png is used
    // at 16 by 16.
    void icons_missing_are_silent_unreadable_reported()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("icons"));
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(dir.filePath(QStringLiteral("icons/save.png"))));
        write_file(dir.filePath(QStringLiteral("icons/back.png")), "not an image");
        set_resource_base_dir(dir.path());
        testing::ConsoleCapture console;
        ExperimentEditor* editor = open(std::nullopt);
        QCOMPARE(console.out.size(), 1);
        QVERIFY(console.out[0].startsWith(QStringLiteral("Ошибка загрузки иконки back.png: ")));
        QCOMPARE(editor->icons().at(QStringLiteral("save")).size(), QSize(16, 16));
        QVERIFY(!button_with_text(editor, QStringLiteral("Сохранить"))->icon().isNull());
        QVERIFY(button_with_text(editor, QStringLiteral("Назад"))->icon().isNull());
        QVERIFY(button_with_text(editor, QStringLiteral("Добавить вложение"))->icon().isNull());
    }

private:
    // Clearing the root and flushing deferred deletes removes the previous editor and its share of
    // the old Database before a new one is made. The new editor shares page_db_, and each
    // back_requested adds one to backs_.
    ExperimentEditor* open(std::optional<std::int64_t> id)
    {
        clear_root(root_.get());
        flush_deletes();
        page_db_ = std::make_shared<Database>();
        auto* editor = new ExperimentEditor(root_.get(), page_db_, id);
        connect(editor, &ExperimentEditor::back_requested, this, [this] { ++backs_; });
        // In debug builds this checks that a stored experiment's id is also readable as the
        // editor's experiment_id property.
        if (editor && id && *id)
            Q_ASSERT(editor->property("experiment_id").toLongLong() == *id);
        return editor;
    }

    // Clicks the button found by its text, so each save takes the same path as a user's click.
    static void save(ExperimentEditor* editor) { button_with_text(editor, QStringLiteral("Сохранить"))->click(); }

    // The test's share of the editor's connection. Tests close it or add triggers to it to make
    // the editor's own writes fail.
    std::shared_ptr<Database> page_db_;
    int backs_ = 0;
};

// The generated main creates the application and runs every private slot, with its data rows. The
// .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(ExperimentEditorTest)
#include "test_experiment_editor.moc"
