/*
 * Tests the report page reached from the main menu: its experiment list with a mark column, mouse
 * handling of marks, and the save dialog for each format. It also covers writing reports, and how
 * errors from the list, the writer or damaged stored data are shown. open_page creates the
 * experiments through the menu's connection before asking the menu for reports, and marks are set
 * by clicking the mark column as a user would. Dialogs are scripted: the save dialog returns the
 * paths queued in dialogs_->file_answers, and every box is recorded. Written DOCX files are read
 * with zip_part, and their document XML is searched with paragraphs_in_style.
 */
#include "database.h"
#include "main_menu.h"
#include "navigator.h"
#include "page_fixture.h"
#include "page_helpers.h"
#include "report_page.h"
#include "resources.h"
#include "root_window.h"
#include "scripted_dialogs.h"
#include "zip_part.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QXmlStreamReader>
#include <QtTest>

#include <sqlite3.h>

using namespace veltrano;
using namespace veltrano::gui;

using veltrano::testing::button_with_text;
using veltrano::testing::flush_deletes;
using veltrano::testing::zip_part;

namespace {

QTreeWidget* experiments_of(QWidget* page)
{
    // The page's experiment list is the QTreeWidget named "experiments".
    return page->findChild<QTreeWidget*>(QStringLiteral("experiments"));
}

// A title as the list shows it: isolated from the date beside it.
QString isolated_title(const QString& title)
{
    // U+2068, the first strong isolate, and U+2069, the pop directional isolate, enclose the title
    // so its text direction cannot reorder the date beside it.
    return QChar(0x2068) + title + QChar(0x2069);
}

QString marks(QTreeWidget* tree)
{
    // Concatenates column 0 of every top-level row, top to bottom; with the second of two rows
    // marked it gives "☐☑".
    QString out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out += tree->topLevelItem(i)->text(0);
    return out;
}

// The texts of the paragraphs in the given style, in document order.
QStringList paragraphs_in_style(const QByteArray& xml, const QString& style)
{
    QStringList found;
    QXmlStreamReader reader(xml);
    QString text;
    bool in_style = false;
    // The text and the style flag reset at each w:p start. A w:pStyle inside sets the flag when
    // its w:val equals style, and every w:t adds its text. The paragraph is kept at its end only
    // if the flag is set. For <w:p><w:pPr><w:pStyle
    // w:val="Heading1"/></w:pPr><w:r><w:t>Гамма</w:t></w:r></w:p> and style Heading1, the result
    // is ["Гамма"].
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.qualifiedName() == QStringLiteral("w:p")) {
            text.clear();
            in_style = false;
        } else if (reader.isStartElement() && reader.qualifiedName() == QStringLiteral("w:pStyle")) {
            in_style = reader.attributes().value(QStringLiteral("w:val")) == style;
        } else if (reader.isStartElement() && reader.qualifiedName() == QStringLiteral("w:t")) {
            // readElementText reads up to the matching end tag, so runs split over several w:t
            // elements are joined in order.
            text += reader.readElementText();
        } else if (reader.isEndElement() && reader.qualifiedName() == QStringLiteral("w:p") && in_style) {
            found << text;
        }
    }
    return found;
}

}  // namespace

class ReportPageTest : public QObject, testing::PageFixture {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QVERIFY(set_up_page());
        // A fixed window size gives the tree room for every row, so click positions taken from
        // item rectangles fall inside the viewport.
        root_->resize(1000, 700);
    }

    void cleanup() { tear_down_page(); }

    void empty_store_keeps_the_menu()
    {
        auto* menu = root_->navigator().show_main_menu();
        menu->open_reports();
        flush_deletes();
        QCOMPARE(root_->centralWidget(), menu);
        const auto infos = dialogs_->of_kind(QStringLiteral("info"));
        QCOMPARE(infos.size(), std::size_t(1));
        QCOMPARE(infos[0].title, QStringLiteral("Информация"));
        QCOMPARE(infos[0].text, QStringLiteral("Нет доступных экспериментов для создания отчета."));
    }

    // The report list selects in the #0078D4 that the calendar sets for every tree view;
    // its rows tell their whole text in a tooltip.
    void selection_as_every_tree_view()
    {
        // The calendar is built first, so its tree-view selection colour is in effect when the
        // report page is made.
        root_->navigator().show_calendar([] {});
        flush_deletes();
        ReportPage* page = open_page({QStringLiteral("Первый"), QStringLiteral("Второй")});
        QTreeWidget* tree = experiments_of(page);
        root_->show();
        tree->topLevelItem(1)->setSelected(true);
        QCoreApplication::processEvents();
        const QRect title = tree->visualItemRect(tree->topLevelItem(1));
        // The pixel is read from a grab of the viewport at the middle of the title column and the
        // row's vertical centre, away from the mark glyph in column 0.
        const QImage shot = tree->viewport()->grab().toImage();
        QCOMPARE(QColor(shot.pixel(tree->header()->sectionPosition(1) + tree->header()->sectionSize(1) / 2,
                                   title.center().y())),
                 QColor(QStringLiteral("#0078D4")));
        // Both columns' tooltips give the full column 1 text, title and date.
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 2; ++column)
                QCOMPARE(tree->topLevelItem(row)->toolTip(column), tree->topLevelItem(row)->text(1));
    }

    void page_lists_experiments_newest_first()
    {
        ReportPage* page = open_page({QStringLiteral("Первый"), QStringLiteral("Второй")});
        // The report page leaves the menu's window title in place and shows a white window
        // background.
        QCOMPARE(root_->windowTitle(), QStringLiteral("Главное меню - Veltrano"));
        QCOMPARE(root_->palette().color(QPalette::Window), QColor(Qt::white));

        auto* title = page->findChild<QLabel*>(QStringLiteral("title"));
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("Создание отчета"));
        QCOMPARE(title->font().pointSize(), 20);
        QVERIFY(title->font().bold());
        QVERIFY(page->findChild<QLabel*>(QStringLiteral("prompt")));

        QTreeWidget* tree = experiments_of(page);
        QCOMPARE(tree->columnCount(), 2);
        QCOMPARE(tree->headerItem()->text(0), QString());
        QCOMPARE(tree->headerItem()->text(1), QStringLiteral("Эксперимент"));
        // The mark column is 30 pixels wide, which is why clicks at x = 15 land in it.
        QCOMPARE(tree->header()->sectionSize(0), 30);
        QVERIFY(!tree->rootIsDecorated());
        QCOMPARE(tree->selectionMode(), QAbstractItemView::SingleSelection);

        // Every experiment was created today, so each row ends with today's ISO date in brackets.
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        QCOMPARE(tree->topLevelItemCount(), 2);
        // "Второй" was created last, so it heads the list, and every row starts unmarked.
        QCOMPARE(tree->topLevelItem(0)->text(0), ReportPage::UNCHECKED);
        QCOMPARE(tree->topLevelItem(0)->text(1),
                 isolated_title(QStringLiteral("Второй")) + QStringLiteral(" (%1)").arg(today));
        QCOMPARE(tree->topLevelItem(1)->text(1),
                 isolated_title(QStringLiteral("Первый")) + QStringLiteral(" (%1)").arg(today));

        // PDF is the format chosen when the page opens.
        QCOMPARE(report_extension(page->format_type()), QStringLiteral("pdf"));
        QVERIFY(button_with_text(page, QStringLiteral("Создать отчет")));
        QVERIFY(button_with_text(page, QStringLiteral("Назад")));
    }

    void icons_come_from_the_menu()
    {
        if (!QFile::exists(icon_path(QStringLiteral("save"))))
            QSKIP("icons were not rendered into the build tree");
        ReportPage* page = open_page({QStringLiteral("Опыт")});
        for (const char* text : {"Создать отчет", "Назад"}) {
            QPushButton* b = button_with_text(page, QString::fromUtf8(text));
            QVERIFY(!b->icon().isNull());
            QCOMPARE(b->iconSize(), QSize(48, 48));
        }
    }

    void marks_toggle_on_release_in_the_mark_column_only()
    {
        ReportPage* page = open_page({QStringLiteral("Первый"), QStringLiteral("Второй")});
        QTreeWidget* tree = experiments_of(page);
        QWidget* viewport = tree->viewport();
        QTreeWidgetItem* row = tree->topLevelItem(1);
        // 15 pixels in and 5 down from the row's top-left corner lies inside the 30-pixel mark
        // column, which columnAt confirms. The title point is 40 pixels into column 1 at the same
        // height.
        const QPoint mark = tree->visualItemRect(row).topLeft() + QPoint(15, 5);
        QVERIFY(tree->columnAt(mark.x()) == 0);
        const QPoint title(tree->header()->sectionPosition(1) + 40, mark.y());

        // The title column selects the row and leaves its mark alone.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, title);
        QCOMPARE(tree->currentItem(), row);
        QCOMPARE(marks(tree), QStringLiteral("☐☐"));

        // A press alone, or the right button, changes nothing.
        QTest::mousePress(viewport, Qt::LeftButton, {}, mark);
        QCOMPARE(marks(tree), QStringLiteral("☐☐"));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, mark);
        QCOMPARE(marks(tree), QStringLiteral("☐☑"));
        QCOMPARE(row->text(1).startsWith(isolated_title(QStringLiteral("Первый"))), true);
        QTest::mouseClick(viewport, Qt::RightButton, {}, mark);
        QCOMPARE(marks(tree), QStringLiteral("☐☑"));

        // A second full left click takes the mark off again.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, mark);
        QCOMPARE(marks(tree), QStringLiteral("☐☐"));

        // Below the last row there is nothing to mark.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(15, viewport->height() - 3));
        QCOMPARE(marks(tree), QStringLiteral("☐☐"));
    }

    void nothing_marked_warns_without_a_dialog()
    {
        ReportPage* page = open_page({QStringLiteral("Опыт")});
        // With nothing marked the page warns and stops; a save dialog would have shown up as a
        // second recorded call.
        button_with_text(page, QStringLiteral("Создать отчет"))->click();
        QCOMPARE(dialogs_->calls.size(), std::size_t(1));
        QCOMPARE(dialogs_->calls[0].kind, QStringLiteral("warning"));
        QCOMPARE(dialogs_->calls[0].title, QStringLiteral("Не выбрано"));
        QCOMPARE(dialogs_->calls[0].text, QStringLiteral("Пожалуйста, отметьте эксперимент(ы) для включения в отчет."));
    }

    void save_dialog_follows_the_format_data()
    {
        // Rows for the next slot give the save dialog's title, default extension and first filter
        // for each format. PDF is the default, and DOCX is chosen by its radio button.
        QTest::addColumn<bool>("docx");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("first_filter");
        QTest::addColumn<QString>("first_pattern");
        QTest::newRow("pdf") << false << QStringLiteral("Сохранить отчёт как PDF") << QStringLiteral(".pdf")
                             << QStringLiteral("Файлы PDF") << QStringLiteral("*.pdf");
        QTest::newRow("docx") << true << QStringLiteral("Сохранить отчёт как DOCX") << QStringLiteral(".docx")
                              << QStringLiteral("Файлы DOCX") << QStringLiteral("*.docx");
    }

    void save_dialog_follows_the_format()
    {
        QFETCH(bool, docx);
        ReportPage* page = open_page({QStringLiteral("Опыт")});
        // The row must be marked; otherwise the warning from the previous test would come instead
        // of the save dialog.
        mark_rows(page, {0});
        if (docx)
            page->findChild<QRadioButton*>(QStringLiteral("docx"))->click();
        // Cancelled: nothing else happens.
        button_with_text(page, QStringLiteral("Создать отчет"))->click();
        // No file answer is queued, so the scripted save dialog returns no path and the page must
        // stop after that single call.
        QCOMPARE(dialogs_->calls.size(), std::size_t(1));
        const testing::DialogCall& call = dialogs_->calls[0];
        QCOMPARE(call.kind, QStringLiteral("save_file"));
        QTEST(call.title, "title");
        // The dialog's text carries the default extension of the chosen format.
        QTEST(call.text, "extension");
        QCOMPARE(call.filters.size(), std::size_t(2));
        QTEST(call.filters[0].name, "first_filter");
        QTEST(call.filters[0].patterns, "first_pattern");
        QCOMPARE(call.filters[1].name, QStringLiteral("Все файлы"));
        QCOMPARE(call.filters[1].patterns, QStringLiteral("*.*"));
        // No file name is proposed, and afterwards the working directory holds no report of either
        // format.
        QVERIFY(call.initial_file.isEmpty());
        QVERIFY(
            QDir(work_->path()).entryList({QStringLiteral("*.pdf"), QStringLiteral("*.docx")}, QDir::Files).isEmpty());
    }

    void report_sections_follow_the_list_order()
    {
        // Created in this order, the list reads Гамма, Бета, Альфа, so rows 0 and 2 are Гамма and
        // Альфа.
        ReportPage* page = open_page({QStringLiteral("Альфа"), QStringLiteral("Бета"), QStringLiteral("Гамма")});
        QTreeWidget* tree = experiments_of(page);
        mark_rows(page, {0, 2});
        page->findChild<QRadioButton*>(QStringLiteral("docx"))->click();
        QCOMPARE(report_extension(page->format_type()), QStringLiteral("docx"));
        const QString path = work_->filePath(QStringLiteral("отчёт.docx"));
        // The queued path answers the save dialog, so the report is written there.
        dialogs_->file_answers.push_back(path);
        button_with_text(page, QStringLiteral("Создать отчет"))->click();

        const auto infos = dialogs_->of_kind(QStringLiteral("info"));
        QCOMPARE(infos.size(), std::size_t(1));
        QCOMPARE(infos[0].title, QStringLiteral("Успех"));
        QCOMPARE(infos[0].text, QStringLiteral("Отчёт успешно создан!\n%1").arg(path));
        QVERIFY(dialogs_->of_kind(QStringLiteral("error")).empty());

        // The title between its isolate marks.
        auto title_of = [&](int row) {
            // Takes the text before " (", then drops the leading isolate mark with mid(1) and the
            // trailing one with chopped(1).
            return tree->topLevelItem(row)->text(1).section(QStringLiteral(" ("), 0, 0).mid(1).chopped(1);
        };
        QCOMPARE(title_of(0), QStringLiteral("Гамма"));  // newest first
        const QStringList headings = paragraphs_in_style(zip_part(path, "word/document.xml"),
                                                         QStringLiteral("Heading1"));
        // The document's Heading1 paragraphs name the marked experiments in list order, Гамма then
        // Альфа, and leave out the unmarked Бета.
        QCOMPARE(headings, (QStringList{title_of(0), title_of(2)}));
        // The page stays as it was, marks included.
        QCOMPARE(root_->centralWidget(), page);
        QCOMPARE(marks(tree), QStringLiteral("☑☐☑"));
    }

    void writer_error_is_shown_and_the_page_stays()
    {
        ReportPage* page = open_page({QStringLiteral("Опыт"), QStringLiteral("Ещё")});
        mark_rows(page, {1});
        page->findChild<QRadioButton*>(QStringLiteral("docx"))->click();
        // The directory "нет" is never created, so the writer cannot open the file, and the
        // system's error text reaches the box.
        const QString path = work_->filePath(QStringLiteral("нет/отчёт.docx"));
        dialogs_->file_answers.push_back(path);
        button_with_text(page, QStringLiteral("Создать отчет"))->click();
        const auto errors = dialogs_->of_kind(QStringLiteral("error"));
        QCOMPARE(errors.size(), std::size_t(1));
        QCOMPARE(errors[0].title, QStringLiteral("Ошибка"));
        QVERIFY2(errors[0].text.startsWith(QStringLiteral("Ошибка при создании отчёта: ")), qPrintable(errors[0].text));
        QVERIFY2(errors[0].text.contains(QStringLiteral("No such file or directory")), qPrintable(errors[0].text));
        QVERIFY(dialogs_->of_kind(QStringLiteral("info")).empty());
        // No file appears, no success box is shown, and the page keeps its mark on the second row.
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(root_->centralWidget(), page);
        QCOMPARE(marks(experiments_of(page)), QStringLiteral("☐☑"));
    }

    void damaged_spectrum_names_its_experiment_and_nothing_is_written()
    {
        ReportPage* page = open_page({QStringLiteral("Целый"), QStringLiteral("Битый")});
        Database db;
        const std::vector<ExperimentRecord> all = db.get_all_experiments();
        // The list is newest first, so the front record is "Битый", matching row 0 on the page.
        const std::int64_t damaged = all.front().id;  // "Битый", the newest
        db.add_spectrometer_data(damaged, {{1.0, 2.0}});
        // The stored points are overwritten with truncated text that cannot be parsed back, so
        // only this experiment's data is damaged.
        QCOMPARE(sqlite3_exec(db.handle(), "UPDATE spectrometer_data SET data_points = '[[1, 2], [3'", nullptr, nullptr,
                              nullptr),
                 SQLITE_OK);
        // Both rows are marked. The error names the damaged experiment by id and title, and no
        // file is written, not even for "Целый".
        mark_rows(page, {0, 1});
        const QString path = work_->filePath(QStringLiteral("отчёт.pdf"));
        dialogs_->file_answers.push_back(path);
        button_with_text(page, QStringLiteral("Создать отчет"))->click();
        const auto errors = dialogs_->of_kind(QStringLiteral("error"));
        QCOMPARE(errors.size(), std::size_t(1));
        QVERIFY2(errors[0].text.startsWith(
                     QStringLiteral("Ошибка при создании отчёта: Эксперимент %1 «Битый»: Сохранённые данные повреждены")
                         .arg(damaged)),
                 qPrintable(errors[0].text));
        QVERIFY(dialogs_->of_kind(QStringLiteral("info")).empty());
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(root_->centralWidget(), page);
    }

    void unreadable_list_keeps_the_menu_and_says_why()
    {
        auto* menu = root_->navigator().show_main_menu();
        // Recreating experiments with only an id column makes the list query fail on the menu's
        // own connection.
        QCOMPARE(sqlite3_exec(menu->database()->handle(),
                              "DROP TABLE experiments; CREATE TABLE experiments (id INTEGER PRIMARY KEY)", nullptr,
                              nullptr, nullptr),
                 SQLITE_OK);
        menu->open_reports();
        flush_deletes();
        // The menu stays in place, and the box names the list it could not read, followed by the
        // journal-structure message.
        QCOMPARE(root_->centralWidget(), menu);
        const auto errors = dialogs_->of_kind(QStringLiteral("error"));
        QCOMPARE(errors.size(), std::size_t(1));
        QVERIFY2(
            errors[0].text.startsWith(QStringLiteral("Не удалось прочитать список экспериментов: Структура журнала '")),
            qPrintable(errors[0].text));
    }

    void back_returns_to_a_new_menu()
    {
        auto* menu = root_->navigator().show_main_menu();
        menu->database()->create_experiment(QStringLiteral("Опыт"));
        std::shared_ptr<Database> db = menu->database();
        menu->open_reports();
        flush_deletes();
        auto* page = qobject_cast<ReportPage*>(root_->centralWidget());
        QVERIFY(page);
        QVERIFY(db->is_open());  // the page works with the menu's connection
        button_with_text(page, QStringLiteral("Назад"))->click();
        flush_deletes();
        auto* again = qobject_cast<MainMenu*>(root_->centralWidget());
        QVERIFY(again);
        // Back builds a new menu with a new connection, and the connection the report page shared
        // with the old menu is closed.
        QVERIFY(again->database() != db);
        QVERIFY(!db->is_open());
        QVERIFY(again->database()->is_open());
    }

private:
    ReportPage* open_page(const QStringList& titles)
    {
        auto* menu = root_->navigator().show_main_menu();
        // Distinct creation times, so that the newest-first order is certain.
        for (const QString& t : titles) {
            // Titles go through the menu's connection, which the report page then uses; the 5 ms
            // wait gives each title a later creation time than the one before.
            menu->database()->create_experiment(t);
            QTest::qWait(5);
        }
        // With no titles the menu stays and this returns null, as in empty_store_keeps_the_menu.
        menu->open_reports();
        flush_deletes();
        auto* page = qobject_cast<ReportPage*>(root_->centralWidget());
        // Showing the window and processing events gives the tree real geometry, which
        // visualItemRect and the pixel grabs rely on.
        if (page) {
            root_->show();
            QCoreApplication::processEvents();
        }
        return page;
    }

    // Each listed row gets one left click at x = 15, inside the mark column, at the row's vertical
    // centre. A click toggles the mark, so listing a row twice would leave it unmarked.
    void mark_rows(ReportPage* page, std::initializer_list<int> rows)
    {
        QTreeWidget* tree = experiments_of(page);
        for (int r : rows) {
            const QRect rect = tree->visualItemRect(tree->topLevelItem(r));
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(15, rect.center().y()));
        }
    }
};

QTEST_MAIN(ReportPageTest)
#include "test_report_page.moc"
