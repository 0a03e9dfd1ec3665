/*
 * Drives the workspace page through a real root window and checks what a user sees and what the
 * store holds afterwards. The free helpers in the anonymous namespace find widgets by object name
 * or type and turn model rows, marks and tooltips into plain strings. The helpers also click cells
 * at their visual centres and write files or raw SQL. WorkspaceTest gets root_, dialogs_ and the
 * work directory from PageFixture. Each case writes experiments through a short-lived Database,
 * then opens the page with open(), so the page reads what was written. Scripted dialogs stand in
 * for every message box and file chooser, so cases check the queued answers and recorded calls
 * instead of real windows.
 */
#include "attachments_panel.h"
#include "backup.h"
#include "database.h"
#include "details_view.h"
#include "display_text.h"
#include "experiment_filter_model.h"
#include "search_text.h"
#include "experiment_list_model.h"
#include "main_menu.h"
#include "workspace_page.h"
#include "navigator.h"
#include "page_fixture.h"
#include "page_helpers.h"
#include "qcp.h"
#include "report_page.h"
#include "resources.h"
#include "root_window.h"
#include "scripted_dialogs.h"
#include "store/journal_watcher.h"
#include "store_lock.h"
#include "zip_part.h"
#include "spectrum_panel.h"
#include "workspace_style.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QtTest>

#include <sqlite3.h>

#include <functional>

using namespace veltrano;
using namespace veltrano::gui;

using veltrano::testing::button_with_text;
using veltrano::testing::flush_deletes;
using veltrano::testing::zip_part;

namespace {

// The workspace's widgets, found by their names.
template <class T = QWidget>
T* named(QWidget* w, const char* name)
{
    // findChild searches all descendants, not only direct children, and returns null when no
    // object of type T carries that object name.
    return w->findChild<T*>(QString::fromLatin1(name));
}

QTreeView* list_view(WorkspacePage* w)
{
    return named<QTreeView>(w, "experiments_tree");
}
// Rows and positions here are those of the filter model behind the tree, so after a search they
// count only the matching experiments; qobject_cast gives null if the view holds another model
// type.
ExperimentFilterModel* list_rows(WorkspacePage* w)
{
    return qobject_cast<ExperimentFilterModel*>(list_view(w)->model());
}
QLineEdit* search_edit(WorkspacePage* w)
{
    return named<QLineEdit>(w, "search");
}
QPushButton* compare_button(WorkspacePage* w)
{
    // Looked up by its own object name, so it is never among the toolbar buttons, which all share
    // another name.
    return w->findChild<QPushButton*>(QStringLiteral("CompareButton"));
}

QList<QPushButton*> toolbar_buttons(WorkspacePage* w)
{
    // findChildren returns the buttons in child order; the cases read that order as left to right
    // and take the last one as the button next to the compare button.
    return w->findChildren<QPushButton*>(QStringLiteral("ToolbarButton"));
}
QLabel* status_label(WorkspacePage* w)
{
    // The status label belongs to the top-level window rather than the page, so the search starts
    // from window().
    return named<QLabel>(w->window(), "StatusLabel");
}
QWidget* left_column(WorkspacePage* w)
{
    return named(w, "LeftPanel");
}
QWidget* details_frame(WorkspacePage* w)
{
    return named(w, "DetailsFrame");
}
QScrollArea* details_canvas(WorkspacePage* w)
{
    return named<QScrollArea>(w, "details_canvas");
}
QWidget* spectrum_attachments_frame(WorkspacePage* w)
{
    return named(w, "spectrum_attachments_frame");
}
QSplitter* spectrum_attachments_splitter(WorkspacePage* w)
{
    return named<QSplitter>(w, "spectrum_attachments");
}
AttachmentsPanel* attachments_panel(WorkspacePage* w)
{
    // Found by type alone, which picks the first attachments panel under the page.
    return w->findChild<AttachmentsPanel*>();
}
QCustomPlot* spectrum_plot(WorkspacePage* w)
{
    // A two-step lookup: first the spectrum panel by type, then its plot by name inside that
    // panel.
    return named<QCustomPlot>(w->findChild<SpectrumPanel*>(), "SpectrumCanvas");
}
DetailsView* details_view(WorkspacePage* w)
{
    return w->findChild<DetailsView*>();
}
QLabel* title_label(DetailsView* d)
{
    return named<QLabel>(d, "title");
}
QPlainTextEdit* description_area(DetailsView* d)
{
    return named<QPlainTextEdit>(d, "description");
}
QPlainTextEdit* notes_area(DetailsView* d)
{
    return named<QPlainTextEdit>(d, "notes");
}
ParametersTable* parameters_table(DetailsView* d)
{
    return named<ParametersTable>(d, "parameters");
}

// Joins the mark column's display text across all filtered rows, one glyph per row. For example,
// three rows with only the middle one checked give "☐☑☐", and an empty list gives "".
QString marks(WorkspacePage* w)
{
    QString out;
    for (std::size_t i = 0; i < list_rows(w)->size(); ++i)
        out += list_rows(w)->index(int(i), ExperimentListModel::MARK_COLUMN).data().toString();
    return out;
}

// A tooltip's text as it reads, without the break chances it adds.
QString shown_tooltip(const QString& tooltip)
{
    // Tooltips may be rich text with U+200B zero-width spaces inserted as break points. Turning
    // the HTML into plain text and then removing those spaces leaves the text as a reader sees it.
    return QTextDocumentFragment::fromHtml(tooltip).toPlainText().remove(QChar(0x200B));
}

// Reads the stored titles from the records, not the cells, so the isolate marks and the date
// suffix of the display text are absent here.
QStringList row_titles(WorkspacePage* w)
{
    QStringList out;
    for (std::size_t i = 0; i < list_rows(w)->size(); ++i)
        out << list_rows(w)->record(i)->title;
    return out;
}

// A full press and release on the viewport, because visualRect gives positions in viewport
// coordinates and the page reacts to the release.
void release_at(WorkspacePage* w, const QPoint& pos)
{
    QTest::mouseClick(list_view(w)->viewport(), Qt::LeftButton, {}, pos);
}

// When the row or column is out of range, visualRect is invalid; the check fails and returns from
// this helper before any click is sent.
void click_cell(WorkspacePage* w, int row, int column)
{
    const QRect rect = list_view(w)->visualRect(list_rows(w)->index(row, column));
    QVERIFY(rect.isValid());
    release_at(w, rect.center());
}

// Runs one SQL statement on the workspace's connection (texts the store's API never writes).
void exec_sql(Database& db, const char* sql, const QString& text, std::int64_t id)
{
    // Parameter 1 is the text and parameter 2 the row id. A null QString is bound as SQL NULL,
    // which lets a case store a NULL metadata column. SQLITE_TRANSIENT makes SQLite take its own
    // copy of the bytes, so the local UTF-8 buffer may go away after binding.
    sqlite3_stmt* stmt = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db.handle(), sql, -1, &stmt, nullptr), SQLITE_OK);
    const QByteArray utf8 = text.toUtf8();
    if (text.isNull())
        sqlite3_bind_null(stmt, 1);
    else
        sqlite3_bind_text(stmt, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 2, id);
    QCOMPARE(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);
}

// Returns the path whether or not the file could be opened, so a call can be nested inside the
// call that stores the attachment; on a failed open nothing is written.
QString write_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

// Scripted dialogs that also note the status bar's text when a box appears.
class StatusNotingDialogs : public testing::ScriptedDialogs {
public:
    std::function<QString()> status;
    QStringList status_at_box;
    void show_info(QWidget* p, const QString& title, const QString& text) override
    {
        status_at_box << status();
        ScriptedDialogs::show_info(p, title, text);
    }
    void show_error(QWidget* p, const QString& title, const QString& text) override
    {
        status_at_box << status();
        ScriptedDialogs::show_error(p, title, text);
    }
};

// The visible texts of the attachments pane's labels.
QStringList content_texts(AttachmentsPanel* panel)
{
    // Only labels not explicitly hidden are collected, so a placeholder that was hidden does not
    // count as shown text.
    QStringList texts;
    for (QLabel* label : named(panel, "AttachmentsContent")->findChildren<QLabel*>())
        if (!label->isHidden())
            texts << label->text();
    return texts;
}

QColor pixel(QWidget* w, int x, int y)
{
    // grab() renders the widget into a pixmap at its current size; x and y are widget coordinates,
    // not screen ones.
    return w->grab().toImage().pixelColor(x, y);
}

}  // namespace

// Each private slot is one case, run in declaration order. Slots ending in _data feed rows to the
// slot of the same name. root_, dialogs_ and the work-directory set-up come from the PageFixture
// base.
class WorkspaceTest : public QObject, testing::PageFixture {
    Q_OBJECT

private Q_SLOTS:
    // The font is taken once, before any workspace runs, because building a workspace changes the
    // application font; init puts this one back for each case.
    void initTestCase() { default_font_ = QApplication::font(); }

    void init()
    {
        // The work directory comes first, so the database and attachment paths of the case are
        // relative to it. The style sheet and font are reset next, and the root window opens last.
        QVERIFY(set_up_work_dir());
        // Each case starts with the look of a run in which no workspace was built yet.
        qApp->setStyleSheet(QString());
        QApplication::setFont(default_font_);
        open_root();
    }

    void cleanup() { tear_down_page(); }

    // An empty store: the frame, menus and toolbar of the page, and the icon and width rules of
    // the toolbar buttons at several window sizes.
    void frame_of_a_new_database()
    {
        WorkspacePage* w = open();
        QCOMPARE(root_->windowTitle(), QStringLiteral("Veltrano"));
        QVERIFY(root_->windowState() & Qt::WindowMaximized);
        QCOMPARE(root_->centralWidget()->property("page").toString(), QStringLiteral("workspace"));
        QCOMPARE(status_label(w)->text(), QStringLiteral("Всего экспериментов: 0"));
        QCOMPARE(list_rows(w)->size(), std::size_t(0));
        // Longer than the 100 ms delay before the newest row is shown, so a pending display would
        // have run by now; with no rows the details must stay empty.
        QTest::qWait(150);
        QVERIFY(details_view(w)->is_empty());
        QVERIFY(!w->current_exp_id());

        // Menus and entries, left to right and top to bottom.
        QStringList menus;
        // Each menu becomes "Title: entry | entry" with separators written as "-"; an entry with a
        // shortcut carries it after a tab inside its text.
        for (QAction* a : root_->menuBar()->actions()) {
            QStringList entries;
            for (QAction* e : a->menu()->actions())
                entries << (e->isSeparator() ? QStringLiteral("-") : e->text());
            menus << a->text() + QStringLiteral(": ") + entries.join(QStringLiteral(" | "));
        }
        QCOMPARE(menus,
                 (QStringList{
                     QStringLiteral("Файл: Новый эксперимент\tCtrl+N | Импорт данных спектрометра | - | Выход | - | "
                                    "Резервная копия… | Журнал…"),
                     QStringLiteral("Отчёт: Создать PDF | Создать DOCX"),
                     QStringLiteral("Вид: Календарь | Сравнить спектры"),
                     QStringLiteral("Справка: О программе"),
                 }));

        QStringList toolbar;
        for (QPushButton* b : toolbar_buttons(w))
            toolbar << b->text();
        QCOMPARE(toolbar, (QStringList{QStringLiteral("Новый эксперимент"), QStringLiteral("Импорт данных"),
                                       QStringLiteral("Редактировать"), QStringLiteral("Удалить"),
                                       QStringLiteral("Создать PDF"), QStringLiteral("Создать DOCX"),
                                       QStringLiteral("Календарь"), QStringLiteral("Выход в меню")}));
        // The icon checks run only when the icon files are present under the resource directory;
        // without them the texts alone are compared above.
        if (QFile::exists(icon_path(QStringLiteral("add")))) {
            // The root opens maximized, where resize has no visible effect, so it is first
            // returned to the normal state.
            root_->showNormal();
            root_->resize(1900, 1000);
            QCoreApplication::processEvents();
            for (QPushButton* b : toolbar_buttons(w))
                QVERIFY(!b->icon().isNull() && b->iconSize().height() == 16);
            // After the eight, the compare button as wide as its content.
            QCOMPARE(compare_button(w)->text(), QStringLiteral("Сравнить спектры"));
            QVERIFY(!compare_button(w)->icon().isNull());
            QVERIFY(compare_button(w)->x() > toolbar_buttons(w).back()->x());
            // A button too narrow for icon and text shows its text alone, never cut;
            // the others keep their icons.
            for (const QSize size : {QSize(1280, 800), QSize(1366, 768), QSize(1010, 700)}) {
                root_->resize(size);
                QCoreApplication::processEvents();
                int with_icon = 0;
                for (QPushButton* b : toolbar_buttons(w)) {
                    // The text needs its advance plus 12 px. A button with an icon needs 16 px
                    // more, and an iconless button must be narrower than text plus 24, which is
                    // why it dropped the icon. For example, a 100 px advance gives 112: with an
                    // icon the width must be at least 128, and without one it must stay below 136.
                    const int text = b->fontMetrics().horizontalAdvance(b->text()) + 12;
                    QVERIFY2(b->width() >= text + (b->icon().isNull() ? 0 : 16), qPrintable(b->text()));
                    if (b->icon().isNull())
                        QVERIFY2(b->width() < text + 4 + 20, qPrintable(b->text()));
                    else
                        ++with_icon;
                }
                // At every size at least one toolbar button must keep its icon, so the rule cannot
                // be met by dropping all icons.
                QVERIFY(with_icon > 0);
            }
            // There the compare button keeps its icon alone and says what it does.
            QVERIFY(compare_button(w)->text().isEmpty());
            QVERIFY(!compare_button(w)->icon().isNull());
            QCOMPARE(compare_button(w)->toolTip(), QStringLiteral("Сравнить спектры"));
            QCOMPARE(compare_button(w)->accessibleName(), QStringLiteral("Сравнить спектры"));
            // The page loads twelve icons, each 16 by 16; the same count appears as console lines
            // when the icon folder is empty.
            QCOMPARE(w->icons().size(), std::size_t(12));
            for (const auto& [key, image] : w->icons())
                QVERIFY2(image.size() == QSize(16, 16), qPrintable(key));
        }
    }

    // Direction marks in a title stay inside it: the list shows the title between
    // U+2068 and U+2069, whatever the title opens or closes. The stored title never changes.
    void titles_are_isolated_from_the_date()
    {
        // Each case pairs a stored title with the expected cell text before the date. An LRI left
        // open gets a PDI before the outer PDI, so it cannot swallow the date. A closed LRI keeps
        // its own PDI and still gets the outer one. A leading stray PDI is dropped, so it cannot
        // close the outer isolate early.
        const QString fsi(QChar(0x2068)), pdi(QChar(0x2069)), rlo(QChar(0x202E)), lri(QChar(0x2066));
        struct Case {
            const char* name;
            QString title;
            QString shown;
        };
        const Case cases[] = {
            {"plain", QStringLiteral("Образец"), fsi + QStringLiteral("Образец") + pdi},
            {"right-to-left override", rlo + QStringLiteral("abc"), fsi + rlo + QStringLiteral("abc") + pdi},
            {"a stray closing isolate", pdi + rlo + QStringLiteral("x"), fsi + rlo + QStringLiteral("x") + pdi},
            {"an isolate left open", lri + QStringLiteral("x"), fsi + lri + QStringLiteral("x") + pdi + pdi},
            {"a closed isolate", lri + QStringLiteral("x") + pdi, fsi + lri + QStringLiteral("x") + pdi + pdi},
        };
        {
            // The scope closes this connection before the page opens its own on the same file.
            Database db;
            for (const Case& c : cases)
                db.create_experiment(c.title);
        }
        WorkspacePage* w = open();
        const int count = int(std::size(cases));
        for (int i = 0; i < count; ++i) {
            // The list shows the newest record first, so row i holds the case created count-1-i
            // steps before the last; with five cases row 0 is the last case.
            const Case& c = cases[count - 1 - i];  // newest first
            const ExperimentRecord* record = list_rows(w)->record(std::size_t(i));
            QVERIFY(record);
            QCOMPARE(record->title, c.title);
            // The date shown in the cell is the first ten characters of the stored creation
            // timestamp.
            const QString date = record->created_date.left(10);
            QVERIFY2(list_rows(w)->index(i, 1).data().toString() == c.shown + QStringLiteral(" (%1)").arg(date),
                     c.name);
            // The tooltip, once plain, must equal the cell's display text, isolate marks and date
            // included.
            QCOMPARE(shown_tooltip(list_rows(w)->index(i, 1).data(Qt::ToolTipRole).toString()),
                     list_rows(w)->index(i, 1).data().toString());
        }
    }

    // A title of two million characters: the workspace is built, and the list and
    // the details show its start with the rest in a capped tooltip.
    void a_huge_title_is_cut_for_display_only()
    {
        // 2,000,000 / 23 + 1 = 86,957 copies of a 23-character phrase make 2,000,011 characters;
        // left() trims them to exactly two million.
        const QString huge = QStringLiteral("Очень длинное название ").repeated(2'000'000 / 23 + 1).left(2'000'000);
        {
            Database db;
            db.create_experiment(huge);
        }
        WorkspacePage* w = open();
        // Building the list and showing the first row can take longer with a title this large,
        // hence the five-second wait instead of the default.
        QTRY_VERIFY_WITH_TIMEOUT(w->current_exp_id().has_value(), 5000);
        const ExperimentRecord* record = list_rows(w)->record(0);
        QVERIFY(record);
        QCOMPARE(record->title, huge);

        const QString row = list_rows(w)->index(0, 1).data().toString();
        const QString shown_title = row.section(QStringLiteral(" ("), 0, 0);
        // The cell title is FSI, then DISPLAY_TEXT_MAX - 1 characters of the title, then an
        // ellipsis at index DISPLAY_TEXT_MAX, then PDI. That is DISPLAY_TEXT_MAX + 2 characters in
        // all.
        QCOMPARE(shown_title.size(), DISPLAY_TEXT_MAX + 2);  // with the isolate marks
        QCOMPARE(shown_title.mid(1, DISPLAY_TEXT_MAX - 1), huge.left(DISPLAY_TEXT_MAX - 1));
        QCOMPARE(shown_title.at(DISPLAY_TEXT_MAX), QChar(0x2026));

        QLabel* title = title_label(details_view(w));
        // The details title carries no isolate marks, so it is exactly DISPLAY_TEXT_MAX long, with
        // its final character replaced.
        QCOMPARE(title->text().size(), DISPLAY_TEXT_MAX);
        QVERIFY(huge.startsWith(title->text().chopped(1)));
        for (const QString& tooltip : {title->toolTip(), list_rows(w)->index(0, 1).data(Qt::ToolTipRole).toString()}) {
            const QString plain = shown_tooltip(tooltip);
            // Both tooltips, the label's and the list cell's, are capped to TOOLTIP_TEXT_MAX
            // characters once plain, holding the start of the title minus one character.
            QCOMPARE(plain.size(), TOOLTIP_TEXT_MAX);
            QCOMPARE(plain.chopped(1), huge.left(TOOLTIP_TEXT_MAX - 1));
        }
    }

    void missing_icons_leave_texts_and_console_lines()
    {
        QTemporaryDir empty;
        // Pointing the resource base at an empty directory makes every icon lookup fail; the
        // directory must outlive the page, which it does as a local of the case.
        set_resource_base_dir(empty.path());
        testing::ConsoleCapture console;
        WorkspacePage* w = open();
        const QStringList lines = console.out.filter(QStringLiteral("Иконка не найдена: "));
        // One console line per missing icon, twelve in all, each naming the full path it looked
        // for.
        QCOMPARE(lines.size(), 12);
        QVERIFY(lines.contains(QStringLiteral("Иконка не найдена: %1/icons/download_sp.png").arg(empty.path())));
        for (QPushButton* b : toolbar_buttons(w))
            QVERIFY(b->icon().isNull());
    }

    // Two stored experiments: the count in the status, newest-first order, the cell text, and the
    // 100 ms delay before the newest is shown.
    void rows_and_the_newest_shown_after_a_delay()
    {
        {
            Database db;
            db.create_experiment(QStringLiteral("Первый"));
            db.create_experiment(QStringLiteral("Второй"));
        }
        WorkspacePage* w = open();
        QCOMPARE(status_label(w)->text(), QStringLiteral("Всего экспериментов: 2"));
        QCOMPARE(row_titles(w), (QStringList{QStringLiteral("Второй"), QStringLiteral("Первый")}));
        const ExperimentRecord& newest = w->all_experiments().front();
        const QModelIndex title_cell = list_rows(w)->index(0, 1);
        // The title isolated, so that its direction marks cannot move the date.
        QCOMPARE(title_cell.data().toString(), QChar(0x2068) + QStringLiteral("Второй") + QChar(0x2069) +
                                                   QStringLiteral(" (%1)").arg(newest.created_date.left(10)));
        // The mark column starts unchecked and keeps a fixed width of 30 px.
        QCOMPARE(list_rows(w)->index(0, 0).data().toString(), QStringLiteral("☐"));
        QCOMPARE(list_view(w)->header()->sectionSize(0), 30);
        // Not at once: 100 ms later.
        QVERIFY(!w->current_exp_id());
        // Right after opening nothing is shown; the newest experiment appears once the delay ends,
        // within one second.
        QTRY_COMPARE_WITH_TIMEOUT(w->current_exp_id(), std::optional<std::int64_t>(newest.id), 1000);
        QCOMPARE(title_label(details_view(w))->text(), QStringLiteral("Второй"));
    }

    void marks_toggle_in_the_mark_column_only()
    {
        // ids follow creation order, so ids[0] is A in row 2, ids[1] is B in row 1 and ids[2] is C
        // in row 0.
        const auto ids = seed({"A", "B", "C"});  // listed C, B, A
        WorkspacePage* w = open();
        QTRY_VERIFY(w->current_exp_id().has_value());

        // A release on a mark cell toggles that row's mark and also shows the row, so B becomes
        // the current experiment.
        click_cell(w, 1, 0);
        QCOMPARE(marks(w), QStringLiteral("☐☑☐"));
        QCOMPARE(w->current_exp_id(), std::optional<std::int64_t>(ids[1]));
        click_cell(w, 1, 0);
        QCOMPARE(marks(w), QStringLiteral("☐☐☐"));
        QCOMPARE(w->current_exp_id(), std::optional<std::int64_t>(ids[1]));

        // The title column shows the experiment and leaves the mark alone.
        click_cell(w, 2, 1);
        QCOMPARE(marks(w), QStringLiteral("☐☐☐"));
        QCOMPARE(w->current_exp_id(), std::optional<std::int64_t>(ids[0]));
        QCOMPARE(title_label(details_view(w))->text(), QStringLiteral("A"));

        // Below the last row: nothing.
        QTreeView* tree = list_view(w);
        const QRect last = tree->visualRect(list_rows(w)->index(2, 0));
        // Forty pixels below the last row no index is hit, so neither marks nor the shown
        // experiment change.
        release_at(w, QPoint(last.center().x(), last.bottom() + 40));
        QCOMPARE(marks(w), QStringLiteral("☐☐☐"));
        QCOMPARE(w->current_exp_id(), std::optional<std::int64_t>(ids[0]));

        // Moving the selection with the keyboard shows nothing.
        tree->setFocus();
        // The current index can move by keyboard while the shown experiment stays on the last one
        // the mouse chose.
        tree->setCurrentIndex(list_rows(w)->index(2, 1));
        QTest::keyClick(tree, Qt::Key_Up);
        QCOMPARE(tree->currentIndex().row(), 1);
        QCOMPARE(w->current_exp_id(), std::optional<std::int64_t>(ids[0]));

        // Right button: nothing.
        const QRect cell = tree->visualRect(list_rows(w)->index(0, 0));
        // A right-button click on a mark cell leaves the marks as they were.
        QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, cell.center());
        QCOMPARE(marks(w), QStringLiteral("☐☐☐"));
    }

    void marks_are_the_check_states_of_the_mark_column()
    {
        // Marks are exposed as check states: only the mark column is user-checkable, and
        // marked_rows reports filtered row positions.
        seed({"A", "B"});
        WorkspacePage* w = open();
        ExperimentFilterModel* rows = list_rows(w);
        const QModelIndex mark = rows->index(1, ExperimentListModel::MARK_COLUMN);
        QVERIFY(rows->flags(mark) & Qt::ItemIsUserCheckable);
        QVERIFY(!(rows->flags(rows->index(1, ExperimentListModel::TITLE_COLUMN)) & Qt::ItemIsUserCheckable));
        QCOMPARE(mark.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        click_cell(w, 1, 0);
        QCOMPARE(mark.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(mark.data().toString(), QStringLiteral("☑"));
        // After marking row 1 only, the marked positions are {1}.
        QCOMPARE(rows->marked_rows(), std::vector<std::size_t>{1});

        // The keyboard leaves the marks alone.
        QTreeView* tree = list_view(w);
        tree->setFocus();
        tree->setCurrentIndex(mark);
        // Space on a checkable cell would normally toggle it in a tree view; here the marks change
        // only by mouse.
        QTest::keyClick(tree, Qt::Key_Space);
        QCOMPARE(marks(w), QStringLiteral("☐☑"));
    }

    // Comparing needs at least two marked experiments that all have spectra; A and B get spectra,
    // C does not.
    void compare_spectra_needs_two_marked_experiments()
    {
        const auto ids = seed({"A", "B", "C"});  // listed C, B, A
        {
            Database db;
            db.add_spectrometer_data(ids[0], {{3300, 1}, {3400, 2}});
            db.add_spectrometer_data(ids[1], {{3300, 2}, {3400, 1}});
        }
        WorkspacePage* w = open();
        QTRY_VERIFY(w->current_exp_id().has_value());
        QAction* compare = nullptr;
        for (QAction* a : root_->menuBar()->actions()) {
            for (QAction* e : a->menu()->actions())
                if (e->text() == QStringLiteral("Сравнить спектры"))
                    compare = e;
        }
        QVERIFY(compare);
        const auto enabled = [&] { return compare->isEnabled() && compare_button(w)->isEnabled(); };
        const auto disabled = [&] { return !compare->isEnabled() && !compare_button(w)->isEnabled(); };
        // With no mark, one mark (B), two marks (B, A), A unmarked again and then marked again:
        // the menu entry and the button are on only while two are marked.
        QVERIFY(disabled());
        click_cell(w, 1, 0);
        QVERIFY(disabled());
        click_cell(w, 2, 0);
        QVERIFY(enabled());
        click_cell(w, 2, 0);
        QVERIFY(disabled());
        click_cell(w, 2, 0);
        QVERIFY(enabled());

        // The marked experiments in list order, in one child window of the root.
        QTest::mouseClick(compare_button(w), Qt::LeftButton);
        auto* window = root_->findChild<QWidget*>(QStringLiteral("ComparisonWindow"));
        QVERIFY(window);
        QVERIFY(window->isWindow() && window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Сравнение спектров"));
        auto* plot = window->findChild<QCustomPlot*>(QStringLiteral("ComparisonCanvas"));
        QVERIFY(plot);
        QCOMPARE(plot->plottableCount(), 2);
        QCOMPARE(plot->plottable(0)->name(), QStringLiteral("B"));
        QCOMPARE(plot->plottable(1)->name(), QStringLiteral("A"));
        QVERIFY(dialogs_->calls.empty());

        // A marked experiment without spectra: said why, nothing opened.
        window->close();
        flush_deletes();
        // Marking C as well gives three marks, one without spectra; the comparison is refused with
        // a warning that names C.
        click_cell(w, 0, 0);
        compare->trigger();
        QVERIFY(!root_->findChild<QWidget*>(QStringLiteral("ComparisonWindow")));
        const auto warnings = dialogs_->of_kind(QStringLiteral("warning"));
        QCOMPARE(warnings.size(), std::size_t(1));
        QCOMPARE(warnings[0].title, QStringLiteral("Сравнение спектров"));
        QCOMPARE(warnings[0].text, QStringLiteral("У эксперимента «C» нет данных спектра."));
    }

    // Rebuilding the rows, whether by a new search text or by a refresh, clears every mark.
    void rebuilds_clear_marks()
    {
        seed({"Alpha", "Beta"});
        WorkspacePage* w = open();
        click_cell(w, 0, 0);
        click_cell(w, 1, 0);
        QCOMPARE(marks(w), QStringLiteral("☑☑"));
        // "a" matches both titles, so the same two rows come back, but unmarked.
        search_edit(w)->setText(QStringLiteral("a"));
        QCOMPARE(marks(w), QStringLiteral("☐☐"));
        click_cell(w, 0, 0);
        w->refresh_experiment_list();
        QCOMPARE(marks(w), QStringLiteral("☐☐"));
    }

    // Three experiments, each with a title and a description; search is case-insensitive over
    // both. The search text is lowered whole, so a final capital sigma becomes a final sigma and
    // matches the Greek description. A trailing blank must be matched too, so "a " matches nothing
    // while "спектр " matches.
    void filter_rules_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty matches all") << QString() << QStringList{"Спектр ЭПР", "Образец A", "Noise"};
        QTest::newRow("lower-cased title") << QStringLiteral("эпр") << QStringList{"Спектр ЭПР"};
        QTest::newRow("upper-case search") << QStringLiteral("ОБРАЗЕЦ") << QStringList{"Образец A"};
        QTest::newRow("description") << QStringLiteral("кварц") << QStringList{"Noise"};
        QTest::newRow("trailing blank counts") << QStringLiteral("спектр ") << QStringList{"Спектр ЭПР"};
        QTest::newRow("blank inside only") << QStringLiteral("a ") << QStringList{};
        QTest::newRow("final sigma of the search text") << QStringLiteral("ΟΔΌΣ") << QStringList{"Образец A"};
        QTest::newRow("no match") << QStringLiteral("zzz") << QStringList{};
    }

    void filter_rules()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        {
            Database db;
            db.create_experiment(QStringLiteral("Noise"), QStringLiteral("Фон КВАРЦЕВОЙ ампулы"));
            db.create_experiment(QStringLiteral("Образец A"), QStringLiteral("οδός"));
            db.create_experiment(QStringLiteral("Спектр ЭПР"), QStringLiteral("описание"));
        }
        WorkspacePage* w = open();
        QTRY_VERIFY(w->current_exp_id().has_value());
        const auto shown = w->current_exp_id();
        // Setting "x" first makes the next setText a real change even when the row's search text
        // is empty, since setting the same text emits no change.
        search_edit(w)->setText(QStringLiteral("x"));
        search_edit(w)->setText(search);
        QCOMPARE(row_titles(w), expected);
        QCOMPARE(w->filtered_experiments().size(), std::size_t(expected.size()));
        // The filter never touches the status bar.
        QCOMPARE(status_label(w)->text(), QStringLiteral("Всего экспериментов: 3"));
        // Longer than the display delay, so the choice of shown experiment after filtering has
        // settled.
        QTest::qWait(120);
        if (expected.isEmpty()) {
            // Nothing matched: the details keep what they showed.
            QCOMPARE(w->current_exp_id(), shown);
            QVERIFY(!details_view(w)->is_empty());
        } else {
            // With matches, the first filtered row becomes the shown experiment.
            QCOMPARE(w->current_exp_id(), std::optional<std::int64_t>(w->filtered_experiments()[0].id));
        }
    }

    void search_lowering_is_full_unicode_lower_case()
    {
        // Every code point of the basic plane outside the surrogate range is set between Latin and
        // Cyrillic letters and a dash. lower_for_search must give exactly what QString::toLower
        // gives for that text, and a mismatch fails with the code point in hex.
        for (char32_t c = 0; c < 0x10000; ++c) {
            if (QChar::isSurrogate(c))
                continue;
            const QString text = QStringLiteral("Ab Ё") + QChar(char16_t(c)) + QStringLiteral("Я—z");
            if (lower_for_search(text) != text.toLower())
                QFAIL(qPrintable(QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0'))));
        }
        // Beyond the fast path: special mappings of the full table, and the
        // capital sigma, which lowers to the final sigma at the end of a word.
        const std::pair<const char16_t*, const char16_t*> full_cases[] = {
            {u"ΣΑΣ İ", u"σας i\u0307"},
            {u"ΌΣΟΣ.", u"όσος."},
            {u"ΟΔΌΣ", u"οδός"},
            {u"Σ", u"σ"},
            {u"1Σ", u"1σ"},
            {u"ΑΣΑ", u"ασα"},
            {u"ΑΣ1", u"ας1"},
            {u"ΑΣ ΣΑ", u"ας σα"},
            {u"ΑΣ'", u"ας'"},
            {u"ΑΣ'Α", u"ασ'α"},
            {u"Α'Σ", u"α'ς"},
            {u"ΑΣ\u0301", u"ας\u0301"},
            {u"Α\u00adΣ", u"α\u00adς"},
            {u"ªΣ", u"ªς"},
            {u"ΑΣⒶ", u"ασⓐ"},
            {u"ΑΣ \U0001D400", u"ας \U0001D400"},
        };
        for (const auto& [text, lower] : full_cases)
            QCOMPARE(lower_for_search(QString::fromUtf16(text)), QString::fromUtf16(lower));
        const QString lower = QStringLiteral("уже строчные");
        // Text that is already lower case comes back sharing the same buffer, so the data pointers
        // are equal.
        QCOMPARE(lower_for_search(lower).constData(), lower.constData());  // shared, not copied
    }

    // A refresh lists every experiment while the search text stays in its field.
    void refresh_shows_everything_whatever_the_search_text()
    {
        seed({"One", "Two"});
        WorkspacePage* w = open();
        search_edit(w)->setText(QStringLiteral("two"));
        QCOMPARE(row_titles(w), QStringList{"Two"});
        w->refresh_experiment_list();
        QCOMPARE(row_titles(w), (QStringList{"Two", "One"}));
        QCOMPARE(search_edit(w)->text(), QStringLiteral("two"));
    }

    // A change announced by another client of a shared journal refreshes the list and
    // keeps the experiment being read.
    void a_change_elsewhere_keeps_the_shown_experiment()
    {
        // The new experiment is written through a second connection, and the watcher's signal is
        // emitted by hand, as it would be when the journal file changes.
        const auto ids = seed({"A", "B", "C"});
        WorkspacePage* w = open();
        click_cell(w, 1, 1);
        QCOMPARE(w->current_exp_id(), std::optional<std::int64_t>(ids[1]));
        Database().create_experiment(QStringLiteral("D"));
        auto* watcher = w->findChild<JournalWatcher*>();
        QVERIFY(watcher);
        Q_EMIT watcher->journal_changed();
        // The list now has D on top, while B, chosen before the change, stays shown.
        QCOMPARE(row_titles(w), (QStringList{"D", "C", "B", "A"}));
        QCOMPARE(w->current_exp_id(), std::optional<std::int64_t>(ids[1]));
    }

    // Editing needs exactly one mark: none or two each give their own warning and leave the page
    // in place.
    void edit_needs_exactly_one_mark()
    {
        const auto ids = seed({"A", "B"});
        WorkspacePage* w = open();
        w->edit_experiment();
        click_cell(w, 0, 0);
        click_cell(w, 1, 0);
        w->edit_experiment();
        const auto warnings = dialogs_->of_kind(QStringLiteral("warning"));
        QCOMPARE(warnings.size(), std::size_t(2));
        QCOMPARE(warnings[0].title, QStringLiteral("Не выбрано"));
        QCOMPARE(warnings[0].text, QStringLiteral("Пожалуйста, выберите эксперимент для редактирования."));
        QCOMPARE(warnings[1].title, QStringLiteral("Слишком много"));
        QCOMPARE(warnings[1].text, QStringLiteral("Можно редактировать только один эксперимент за раз."));
        QCOMPARE(root_->centralWidget(), w);

        click_cell(w, 0, 0);  // only B (row 1) stays marked
        // After the last click one mark is left, on row 1, which holds ids[0]. The page's database
        // handle is kept so the case can see that leaving the page closes it.
        std::shared_ptr<Database> db = w->database();
        w->edit_experiment();
        flush_deletes();
        // Opening the editor replaces the workspace, and once deferred deletes run its connection
        // is closed.
        QVERIFY(!db->is_open());
        QWidget* page = root_->centralWidget();
        QCOMPARE(page->property("page").toString(), QStringLiteral("experiment_editor"));
        QCOMPARE(page->property("experiment_id").toLongLong(), ids[0]);
        QCOMPARE(root_->windowTitle(), QStringLiteral("Редактирование эксперимента"));
        // The editor page has no menu bar; going back builds a workspace again.
        QVERIFY(!root_->menuWidget());
        button_with_text(page, QStringLiteral("Назад"))->click();
        flush_deletes();
        QVERIFY(qobject_cast<WorkspacePage*>(root_->centralWidget()));
    }

    void double_click_acts_on_the_marks()
    {
        // Rows are C, B, A, so marking row 2 marks A, whose id is ids[0].
        const auto ids = seed({"A", "B", "C"});  // rows C, B, A
        WorkspacePage* w = open();
        click_cell(w, 2, 0);  // mark A
        QTreeView* tree = list_view(w);
        const QRect cell = tree->visualRect(list_rows(w)->index(0, 1));
        // Press, release, double click, release: as a real double click arrives.
        // The last release comes after the page was left and does nothing.
        testing::ConsoleCapture console;
        // The double click lands on C's title, yet the editor opens for the marked experiment, A.
        // The release after the page was replaced must not print errors.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, cell.center());
        flush_deletes();
        QWidget* page = root_->centralWidget();
        QCOMPARE(page->property("page").toString(), QStringLiteral("experiment_editor"));
        QCOMPARE(page->property("experiment_id").toLongLong(), ids[0]);
        QCOMPARE(console.err, QStringList{});
    }

    void delete_marked_experiments()
    {
        // Rows are D, C, B, A; ids[2] is C, which gets an attachment file and a two-point
        // spectrum.
        const auto ids = seed({"A", "B", "C", "D"});  // rows D, C, B, A
        QDir().mkpath(QStringLiteral("attachments"));
        {
            Database db;
            db.add_attachment(ids[2], write_file(QStringLiteral("attachments/c.txt"), "c"));
            db.add_spectrometer_data(ids[2], {{1.0, 2.0}, {2.0, 3.0}});
        }
        WorkspacePage* w = open();
        // Without marks the delete only asks for a mark.
        w->delete_experiment();
        QCOMPARE(dialogs_->calls.back().text, QStringLiteral("Пожалуйста, отметьте эксперимент(ы) для удаления."));

        // Rows 0 and 2 mark D and B; the scripted yes/no answers no by default, so nothing is
        // deleted and the marks stay.
        click_cell(w, 0, 0);
        click_cell(w, 2, 0);
        w->delete_experiment();  // answered no
        QCOMPARE(dialogs_->calls.back().kind, QStringLiteral("yes_no"));
        QCOMPARE(dialogs_->calls.back().title, QStringLiteral("Подтверждение удаления"));
        QCOMPARE(dialogs_->calls.back().text,
                 QStringLiteral("Вы уверены, что хотите удалить отмеченные эксперименты?"));
        QCOMPARE(w->all_experiments().size(), std::size_t(4));
        QCOMPARE(marks(w), QStringLiteral("☑☐☑☐"));

        dialogs_->yes_no_answers = {true};
        w->delete_experiment();
        // Right after deleting, the details are empty; the remaining newest, C, is shown after the
        // delay with its spectrum and files.
        QVERIFY(details_view(w)->is_empty());
        QCOMPARE(row_titles(w), (QStringList{"C", "A"}));
        QCOMPARE(status_label(w)->text(), QStringLiteral("Всего экспериментов: 2"));
        QVERIFY(!w->database()->get_experiment(ids[3]));
        QVERIFY(!w->database()->get_experiment(ids[1]));
        QTRY_COMPARE_WITH_TIMEOUT(w->current_exp_id(), std::optional<std::int64_t>(ids[2]), 1000);
        QVERIFY(spectrum_plot(w)->plottableCount() > 0);
        QVERIFY(!content_texts(attachments_panel(w)).contains(QStringLiteral("Нет вложений.")));

        // Nothing left: the panes no longer offer the shown experiment's files and spectrum.
        click_cell(w, 0, 0);
        click_cell(w, 1, 0);
        dialogs_->yes_no_answers = {true};
        w->delete_experiment();
        QTest::qWait(150);
        QCOMPARE(list_rows(w)->size(), std::size_t(0));
        QVERIFY(!w->current_exp_id());
        QCOMPARE(spectrum_plot(w)->plottableCount(), 0);
        QCOMPARE(content_texts(attachments_panel(w)), QStringList{QStringLiteral("Нет вложений.")});
    }

    void store_writes_while_another_program_holds_the_lock()
    {
        // Rows are B, A; B's attachment file must survive a failed delete and vanish with a
        // successful one.
        const auto ids = seed({"A", "B"});  // rows B, A
        QDir().mkpath(QStringLiteral("attachments"));
        const QString file = write_file(QStringLiteral("attachments/b.txt"), "b");
        {
            Database db;
            db.add_attachment(ids[1], file);
        }
        QTemporaryDir files;
        const QString txt = write_file(files.filePath(QStringLiteral("s.txt")),
                                       "Wavelength Intensity\n400 1.5\n401 2.5\n");
        WorkspacePage* w = open();
        click_cell(w, 0, 0);
        dialogs_->calls.clear();
        // The lock stands for another program holding the store, so every write of the page must
        // fail while it is held.
        testing::StoreLock lock;
        QVERIFY(lock.held());

        dialogs_->yes_no_answers = {true};
        w->delete_experiment();
        // Two calls: the confirmation, then the error naming the busy store.
        QCOMPARE(dialogs_->calls.size(), std::size_t(2));
        QCOMPARE(dialogs_->calls[1].kind, QStringLiteral("error"));
        QCOMPARE(dialogs_->calls[1].title, QStringLiteral("Ошибка"));
        QVERIFY2(dialogs_->calls[1].text.startsWith(
                     QStringLiteral("Не удалось удалить эксперимент: База данных занята другой программой")),
                 qPrintable(dialogs_->calls[1].text));
        // Nothing changed: the rows, the marks for another try, the file.
        QCOMPARE(row_titles(w), (QStringList{"B", "A"}));
        QCOMPARE(marks(w), QStringLiteral("☑☐"));
        QCOMPARE(w->database()->get_attachments(ids[1]).size(), std::size_t(1));
        QVERIFY(QFile::exists(file));

        // An import during the lock fails the same way and adds no experiment.
        dialogs_->file_answers = {txt};
        w->import_spectrometer_data();
        QCOMPARE(dialogs_->calls.back().kind, QStringLiteral("error"));
        QCOMPARE(dialogs_->calls.back().title, QStringLiteral("Ошибка импорта"));
        QVERIFY2(dialogs_->calls.back().text.startsWith(
                     QStringLiteral("Ошибка при импорте данных: База данных занята другой программой")),
                 qPrintable(dialogs_->calls.back().text));
        QCOMPARE(w->database()->get_experiment_list().size(), std::size_t(2));

        // Once the other program lets go, the same delete goes through.
        lock.release();
        dialogs_->yes_no_answers = {true};
        w->delete_experiment();
        QCOMPARE(row_titles(w), QStringList{"A"});
        QVERIFY(!QFile::exists(file));
    }

    void unreadable_journal_says_why_data()
    {
        // One row damages a table page of a full journal; the other makes a journal whose
        // experiments table lacks the columns the page reads. The reason is the expected start of
        // the error text after the common prefix.
        QTest::addColumn<bool>("damaged_page");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a journal without the columns of this program")
            << false << QStringLiteral("Структура журнала '");
        QTest::newRow("a damaged table page") << true << QStringLiteral("Файл журнала '");
    }
    void unreadable_journal_says_why()
    {
        QFETCH(bool, damaged_page);
        QFETCH(QString, reason);
        // Two hundred rows with 300-character descriptions make a file of more than two 64 KiB
        // pages. Then 2000 bytes of 0x7f are written, starting eight bytes into the second page.
        if (damaged_page) {
            Database db;
            for (int i = 0; i < 200; ++i)
                db.create_experiment(QStringLiteral("строка %1").arg(i), QString(300, u'ж'));
            db.close();
            QFile f(QStringLiteral("experiments.db"));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.size() > 2 * 65536);
            f.seek(65536 + 8);  // the second page of the journal's large pages
            f.write(QByteArray(2000, '\x7f'));
        } else {
            // A raw SQLite connection creates the table with only id and title, so the page finds
            // the table but not its columns.
            sqlite3* raw = nullptr;
            QCOMPARE(sqlite3_open("experiments.db", &raw), SQLITE_OK);
            QCOMPARE(sqlite3_exec(raw, "CREATE TABLE experiments (id INTEGER PRIMARY KEY, title TEXT)", nullptr,
                                  nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(raw);
        }
        WorkspacePage* w = open();
        QVERIFY(w);
        QCOMPARE(root_->centralWidget(), w);
        // The page still opens, shows one error naming the journal file, puts a short message in
        // the status and lists nothing.
        QCOMPARE(dialogs_->calls.size(), std::size_t(1));
        QCOMPARE(dialogs_->calls[0].kind, QStringLiteral("error"));
        const QString text = dialogs_->calls[0].text;
        QVERIFY2(text.startsWith(QStringLiteral("Не удалось прочитать список экспериментов: ") + reason),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("experiments.db")), qPrintable(text));
        QCOMPARE(status_label(w)->text(), QStringLiteral("Не удалось прочитать список экспериментов"));
        QCOMPARE(list_rows(w)->size(), std::size_t(0));
        // The way back stays open.
        w->return_to_menu();
        QVERIFY(qobject_cast<MainMenu*>(root_->centralWidget()));
    }

    void import_txt_and_inf_files()
    {
        QTemporaryDir files;
        const QString txt = write_file(files.filePath(QStringLiteral("спектр 1.txt")),
                                       "Integration time: 100\nResolution: 0.5\nMeasured 2024-03-05 14:30:00\n"
                                       "Wavelength (nm) Intensity\n400 1.5\n401 2.5\n");
        const QString inf = write_file(files.filePath(QStringLiteral("run.inf")),
                                       "[Elexsys680par]\nCenterField = 3480\n");
        WorkspacePage* w = open();
        // Each import consumes one answer in turn: a text file, an .inf file, a file that does not
        // exist, then nullopt for a cancelled chooser.
        dialogs_->file_answers = {txt, inf, files.filePath(QStringLiteral("missing.txt")), std::nullopt};

        w->import_spectrometer_data();
        const auto open_calls = dialogs_->of_kind(QStringLiteral("open_file"));
        QCOMPARE(open_calls.size(), std::size_t(1));
        QCOMPARE(open_calls[0].title, QStringLiteral("Импорт данных спектрометра"));
        // Filters are flattened to "name patterns", as shown in the chooser.
        QStringList filters;
        for (const FileFilter& f : open_calls[0].filters)
            filters << f.name + QStringLiteral(" ") + f.patterns;
        QCOMPARE(filters,
                 (QStringList{"Файлы данных *.txt *.dat *.inf *.DSC *.dsc *.DTA *.dta *.par *.PAR *.spc *.SPC",
                              "Файлы Bruker BES3T *.DSC *.dsc", "Файлы Bruker ESP/WinEPR *.par *.PAR *.spc *.SPC",
                              "Текстовые файлы *.txt", "Файлы DAT *.dat", "Файлы INF *.inf", "Все файлы *.*"}));
        QCOMPARE(dialogs_->calls.back().kind, QStringLiteral("info"));
        QCOMPARE(dialogs_->calls.back().title, QStringLiteral("Успех"));
        QCOMPARE(dialogs_->calls.back().text, QStringLiteral("Данные успешно импортированы!"));
        QCOMPARE(status_label(w)->text(), QStringLiteral("Всего экспериментов: 1"));
        // The title is built from the file name and the description from the full path. The notes
        // hold the measurement time from the file in ISO form, plus the header parameters as a
        // dict with snake_case keys. The two data lines become two points.
        const ExperimentRecord imported = *w->database()->get_experiment(w->all_experiments().front().id);
        QCOMPARE(imported.title, QStringLiteral("Импорт спектра — спектр 1.txt"));
        QCOMPARE(imported.description.value_or(QString()), QStringLiteral("Импортировано из ") + txt);
        QCOMPARE(imported.notes.value_or(QString()),
                 QStringLiteral("Время импорта: 2024-03-05T14:30:00\n"
                                "Параметры: {'integration_time': '100', 'resolution': '0.5'}"));
        QCOMPARE(imported.metadata.value_or(QString()), QStringLiteral("{}"));
        QCOMPARE(w->database()->get_spectrometer_data(imported.id).at(0).data_points.size(), std::size_t(2));
        QTRY_COMPARE_WITH_TIMEOUT(w->current_exp_id(), std::optional<std::int64_t>(imported.id), 1000);

        // An .inf file gives an experiment whose parameter keys carry their section, and one
        // spectrum with no points.
        w->import_spectrometer_data();
        const ExperimentRecord from_inf = *w->database()->get_experiment(w->all_experiments().front().id);
        QCOMPARE(from_inf.title, QStringLiteral("Импорт спектра — run.inf"));
        QVERIFY(from_inf.notes->endsWith(QStringLiteral("\nПараметры: {'[Elexsys680par].CenterField': '3480'}")));
        const auto spectra = w->database()->get_spectrometer_data(from_inf.id);
        QCOMPARE(spectra.size(), std::size_t(1));
        QVERIFY(spectra[0].data_points.empty());

        // A failure: its own box, and the list is not refreshed.
        w->update_status(QStringLiteral("vorher"));
        w->import_spectrometer_data();
        QCOMPARE(dialogs_->calls.back().kind, QStringLiteral("error"));
        QCOMPARE(dialogs_->calls.back().title, QStringLiteral("Ошибка импорта"));
        QVERIFY2(dialogs_->calls.back().text.startsWith(QStringLiteral("Ошибка при импорте данных: ")),
                 qPrintable(dialogs_->calls.back().text));
        QCOMPARE(status_label(w)->text(), QStringLiteral("vorher"));

        // Cancelled: nothing.
        const std::size_t calls = dialogs_->calls.size();
        w->import_spectrometer_data();
        QCOMPARE(dialogs_->calls.size(), calls + 1);
        QCOMPARE(w->all_experiments().size(), std::size_t(2));
    }

    // One line of 100 numbers: only the first two are read, so the import succeeds and then warns.
    // The warning counts one line over the limit of sixteen and 100 - 2 = 98 skipped numbers.
    void import_of_a_line_of_many_numbers_warns_after_the_success()
    {
        QTemporaryDir files;
        QByteArray line;
        for (int i = 1; i <= 100; ++i)
            line += QByteArray::number(i) + ' ';
        const QString txt = files.filePath(QStringLiteral("wide.txt"));
        write_file(txt, line + '\n');
        WorkspacePage* w = open();
        dialogs_->file_answers = {txt};
        w->import_spectrometer_data();
        const std::size_t n = dialogs_->calls.size();
        QVERIFY(n >= 2);
        QCOMPARE(dialogs_->calls[n - 2].kind, QStringLiteral("info"));
        QCOMPARE(dialogs_->calls[n - 1].kind, QStringLiteral("warning"));
        QCOMPARE(dialogs_->calls[n - 1].title, QStringLiteral("Предупреждение"));
        QCOMPARE(dialogs_->calls[n - 1].text,
                 QStringLiteral("Файл %1: строк, в которых больше 16 чисел: 1. Из каждой строки взяты только первые "
                                "два числа, пропущено чисел: 98. Возможно, выбран не тот файл.")
                     .arg(txt));
        // Stored as the format reads it: the first two numbers.
        const ExperimentRecord imported = *w->database()->get_experiment(w->all_experiments().front().id);
        QCOMPARE(w->database()->get_spectrometer_data(imported.id).at(0).data_points, (Points{{1, 2}}));
    }

    void import_bes3t_data_set_stores_every_row()
    {
        // A complex set of two points in mT, big-endian float64: a real and an imaginary row.
        QTemporaryDir files;
        write_file(files.filePath(QStringLiteral("cw.DSC")),
                   "#DESC\nBSEQ\tBIG\nIKKF\tCPLX\nIRFMT\tD\nIIFMT\tD\nXPTS\t2\nXMIN\t340\nXWID\t1\n"
                   "XNAM\t'Field'\nXUNI\t'mT'\n#SPL\nMWFQ\t9.5e9\n");
        QByteArray data;
        // QDataStream writes doubles big-endian by default, matching BSEQ BIG in the descriptor.
        // The four values are read as two complex points, (1, -1) and (2, -2).
        QDataStream(&data, QIODevice::WriteOnly) << 1.0 << -1.0 << 2.0 << -2.0;  // big-endian by default
        write_file(files.filePath(QStringLiteral("cw.dta")), data);
        WorkspacePage* w = open();
        dialogs_->file_answers = {files.filePath(QStringLiteral("cw.DSC"))};
        w->import_spectrometer_data();
        QCOMPARE(dialogs_->calls.back().kind, QStringLiteral("info"));
        QCOMPARE(dialogs_->calls.back().text, QStringLiteral("Данные успешно импортированы!"));
        const ExperimentRecord imported = *w->database()->get_experiment(w->all_experiments().front().id);
        // The descriptor is stored as parameters, and the axis kind and unit go into the metadata
        // JSON.
        QVERIFY(imported.parameters.value_or(QString()).startsWith(QStringLiteral("[#DESC]\nBSEQ = BIG\n")));
        QCOMPARE(imported.metadata.value_or(QString()),
                 QStringLiteral("{\"spectrum_x_axis\": \"magnetic_field\", \"spectrum_x_unit\": \"mT\"}"));
        const auto spectra = w->database()->get_spectrometer_data(imported.id);
        // A complex set stores two spectra, one for the real row and one for the imaginary row.
        // XMIN 340 and XWID 1 over two points give 340 and 341 on the axis, stored here as 3400
        // and 3410.
        QCOMPARE(spectra.size(), std::size_t(2));
        QCOMPARE(spectra[0].data_points, (Points{{3400, 1}, {3410, 2}}));
        QCOMPARE(spectra[1].data_points, (Points{{3400, -1}, {3410, -2}}));
    }

    void parameter_rows_data()
    {
        QTest::addColumn<QString>("text");
        // A row is emitted for a section or for a key with a non-empty value. Lines such as "empty
        // =", "word" or other JSON still count as later lines for the rule mark. Display-settings
        // JSON lines with x_axis or spectrum_color do not count.
        QTest::addColumn<QStringList>("expected");  // "S:line" sections, "E:key=value", "+" when a rule follows
        QTest::newRow("four lines") << QStringLiteral("[Section]\nkey = value\nempty =\nword")
                                    << QStringList{"S:[Section]+", "E:key=value+"};
        QTest::newRow("last kept line has no rule")
            << QStringLiteral("a = 1\n  b=2  \r\n") << QStringList{"E:a=1+", "E:b=2"};
        QTest::newRow("display settings line is not a kept line")
            << QStringLiteral("a = 1\n{\"x_axis\": \"time\", \"k\": 1}") << QStringList{"E:a=1"};
        QTest::newRow("spectrum_color line dropped too")
            << QStringLiteral("{\"spectrum_color\": \"#000000\"}\n[S]") << QStringList{"S:[S]+"};
        QTest::newRow("other JSON stays a kept line without a value")
            << QStringLiteral("a = 1\n{\"foo\": 1}") << QStringList{"E:a=1+"};
        QTest::newRow("JSON-looking line that does not decode")
            << QStringLiteral("{x_axis = 5}") << QStringList{"E:{x_axis=5}"};
        QTest::newRow("split at the first equals sign")
            << QStringLiteral("\tk = a = b\t\n\n\n") << QStringList{"E:k=a = b"};
        QTest::newRow("empty key stays") << QStringLiteral("= v") << QStringList{"E:=v"};
        // \x1c and \x1f, the no-break space and the em space are all trimmed as white space around
        // keys, values and sections.
        QTest::newRow("information separators are white space")
            << QStringLiteral("\x1c[S]\x1f\n\u00a0k = v\u2003") << QStringList{"S:[S]+", "E:k=v"};
        QTest::newRow("bracket alone") << QStringLiteral("[") << QStringList{};
    }

    void parameter_rows()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QStringList got;
        for (const ParameterRow& row : gui::parameter_rows(text)) {
            // Encodes each row in the column's compact form, so a whole list compares as one
            // string list.
            QString s = row.kind == ParameterRow::Kind::Section ? QStringLiteral("S:") + row.key
                                                                : QStringLiteral("E:") + row.key + u'=' + row.value;
            if (row.rule_after)
                s += u'+';
            got << s;
        }
        QCOMPARE(got, expected);
    }

    void details_content()
    {
        std::int64_t id = 0;
        {
            Database db;
            QString long_description;
            for (int i = 0; i < 30; ++i)
                long_description += QStringLiteral("строка %1\n").arg(i);
            // The title holds HTML tags to check that it is shown as plain text; the description
            // has three lines, the parameters one section and one entry, and the notes thirty
            // lines.
            id = db.create_experiment(QStringLiteral("Опыт <b>1</b>"), QStringLiteral("одна\nдве\nтри"),
                                      QStringLiteral("[Sec]\nFrequency = 9.4 GHz"), long_description);
            // The creation time is set by raw SQL with microseconds; the details show it to the
            // second, with a space in place of the T.
            exec_sql(db, "UPDATE experiments SET created_date = ? WHERE id = ?",
                     QStringLiteral("2024-03-05T14:30:07.250000"), id);
            db.create_experiment(QStringLiteral("Пустой"));
        }
        WorkspacePage* w = open();
        QCOMPARE(row_titles(w).size(), 2);
        // The two rows are found by title, because their order depends on the creation times just
        // written.
        const int row = row_titles(w).indexOf(QStringLiteral("Опыт <b>1</b>"));
        w->show_experiment_details(std::size_t(row));
        DetailsView* d = details_view(w);
        QCOMPARE(title_label(d)->text(), QStringLiteral("Опыт <b>1</b>"));
        QCOMPARE(title_label(d)->textFormat(), Qt::PlainText);
        QCOMPARE(title_label(d)->font().pointSize(), 14);
        QVERIFY(title_label(d)->font().bold());
        QCOMPARE(d->findChild<QLabel*>(QStringLiteral("created"))->text(),
                 QStringLiteral("Создано: 2024-03-05 14:30:07"));
        QVERIFY(d->findChild<QLabel*>(QStringLiteral("modified"))->text().startsWith(QStringLiteral("Изменено: 20")));
        QCOMPARE(d->findChild<QLabel*>(QStringLiteral("description_heading"))->text(), QStringLiteral("Описание:"));
        QCOMPARE(description_area(d)->toPlainText(), QStringLiteral("одна\nдве\nтри"));
        QVERIFY(description_area(d)->isReadOnly());
        // The lines property holds the height in lines: three for the description, and twenty for
        // thirty note lines, which is the cap.
        QCOMPARE(description_area(d)->property("lines").toInt(), 3);
        QCOMPARE(notes_area(d)->property("lines").toInt(), 20);
        QVERIFY(notes_area(d)->height() > description_area(d)->height());
        QCOMPARE(parameters_table(d)->rows().size(), std::size_t(2));
        // Natural width: the content is not stretched, and not narrower than the column.
        QVERIFY(d->width() >= details_canvas(w)->viewport()->width());
        QVERIFY(d->height() > notes_area(d)->geometry().bottom());

        // With exactly two rows, 1 - row is the other one, the experiment with no optional texts.
        const int empty_row = 1 - row;
        w->show_experiment_details(std::size_t(empty_row));
        // Empty description, parameters and notes leave out their areas and headings, rather than
        // showing them empty.
        QVERIFY(!description_area(d));
        QVERIFY(!parameters_table(d));
        QVERIFY(!notes_area(d));
        QVERIFY(!d->findChild<QLabel*>(QStringLiteral("description_heading")));
        QVERIFY(!d->findChild<QLabel*>(QStringLiteral("parameters_heading")));

        // A position beyond the list empties the column and keeps the state.
        const auto shown = w->current_exp_id();
        // Position 7 is past the two rows: the column empties but the shown id stays as it was.
        w->show_experiment_details(7);
        QVERIFY(d->is_empty());
        QCOMPARE(w->current_exp_id(), shown);
        QCOMPARE(DetailsView::text_area_lines(QStringLiteral("x")), 1);
    }

    void display_state_from_metadata_data()
    {
        // Each row gives the metadata text and the axis kind, unit, y scale and colour expected
        // from it. Missing, NULL, non-object and unparsable metadata all fall back to a
        // magnetic-field axis in mT, scale 1 and blue.
        QTest::addColumn<QString>("metadata");  // null text: SQL NULL
        QTest::addColumn<QString>("axis");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("color");
        const QString mf = QStringLiteral("magnetic_field");
        const QString blue = QStringLiteral("#2196F3");
        QTest::newRow("empty object") << QStringLiteral("{}") << mf << "mT" << 1.0 << blue;
        QTest::newRow("null column") << QString() << mf << "mT" << 1.0 << blue;
        QTest::newRow("array") << QStringLiteral("[1, 2]") << mf << "mT" << 1.0 << blue;
        QTest::newRow("not JSON") << QStringLiteral("spectrum_x_axis=time") << mf << "mT" << 1.0 << blue;
        // A scale given as text is parsed as a number when it can be, so "1e-3" gives 0.001, while
        // "x10" and null keep the default of 1.
        QTest::newRow("scale as exponent text")
            << QStringLiteral("{\"spectrum_y_scale\": \"1e-3\"}") << mf << "mT" << 0.001 << blue;
        QTest::newRow("scale null") << QStringLiteral("{\"spectrum_y_scale\": null}") << mf << "mT" << 1.0 << blue;
        QTest::newRow("scale bad text") << QStringLiteral("{\"spectrum_y_scale\": \"x10\"}") << mf << "mT" << 1.0
                                        << blue;
        // A time axis without a unit gets ns as its default unit.
        QTest::newRow("time kind, default unit")
            << QStringLiteral("{\"spectrum_x_axis\": \"time\", \"spectrum_color\": \"#F44336\"}") << "time"
            << "ns" << 1.0 << "#F44336";
        QTest::newRow("all four") << QStringLiteral(
                                         "{\"spectrum_x_axis\": \"magnetic_field_gauss\", \"spectrum_x_unit\": \"T\", "
                                         "\"spectrum_y_scale\": 10.0, \"spectrum_color\": \"#000000\"}")
                                  << "magnetic_field_gauss"
                                  << "T" << 10.0 << "#000000";
    }

    void display_state_from_metadata()
    {
        QFETCH(QString, metadata);
        QFETCH(QString, axis);
        QFETCH(QString, unit);
        QFETCH(double, scale);
        QFETCH(QString, color);
        {
            Database db;
            const std::int64_t id = db.create_experiment(QStringLiteral("M"));
            // A null metadata string from the row stores SQL NULL, as exec_sql binds it.
            exec_sql(db, "UPDATE experiments SET metadata = ? WHERE id = ?", metadata, id);
        }
        WorkspacePage* w = open();
        w->show_experiment_details(0);
        const DisplayState state = w->display_state();
        QCOMPARE(units::axis_kind_text(state.current_x_axis), axis);
        QCOMPARE(state.current_x_unit, unit);
        QCOMPARE(state.current_y_scale, scale);
        QCOMPARE(state.spectrum_color, color);
    }

    // Ctrl+N opens a new-experiment editor only with exactly Control held and only while the
    // workspace is the page; Shift added, or Shift alone, does nothing.
    void ctrl_n_only_while_the_workspace_is_shown()
    {
        WorkspacePage* w = open();
        QTest::keyClick(search_edit(w), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(list_view(w), Qt::Key_N, Qt::ShiftModifier);
        flush_deletes();
        QCOMPARE(root_->centralWidget(), w);

        QTest::keyClick(search_edit(w), Qt::Key_N, Qt::ControlModifier);
        flush_deletes();
        QWidget* page = root_->centralWidget();
        QCOMPARE(page->property("page").toString(), QStringLiteral("experiment_editor"));
        // A new experiment carries no experiment_id property.
        QVERIFY(!page->property("experiment_id").isValid());
        QCOMPARE(root_->windowTitle(), QStringLiteral("Новый эксперимент"));

        // Gone with the page: neither on the editor nor on the menu.
        QTest::keyClick(button_with_text(page, QStringLiteral("Назад")), Qt::Key_N, Qt::ControlModifier);
        flush_deletes();
        QCOMPARE(root_->centralWidget(), page);
        button_with_text(page, QStringLiteral("Назад"))->click();
        flush_deletes();
        auto* again = qobject_cast<WorkspacePage*>(root_->centralWidget());
        QVERIFY(again);
        again->return_to_menu();
        flush_deletes();
        auto* menu = qobject_cast<MainMenu*>(root_->centralWidget());
        QVERIFY(menu);
        QTest::keyClick(menu, Qt::Key_N, Qt::ControlModifier);
        flush_deletes();
        QCOMPARE(root_->centralWidget(), menu);
    }

    void columns_and_toolbar_keep_their_proportions()
    {
        // A title longer than the column must not widen the list column.
        seed({"Эксперимент с довольно длинным названием, которое не должно раздвигать колонку списка"});
        WorkspacePage* w = open();
        QTRY_VERIFY(w->current_exp_id().has_value());
        for (const QSize size : {QSize(1900, 1000), QSize(1010, 700), QSize(1280, 800)}) {
            root_->showNormal();
            root_->resize(size);
            QCoreApplication::processEvents();
            QTest::qWait(20);
            const int a = left_column(w)->width();
            const int b = details_frame(w)->width();
            const int c = spectrum_attachments_frame(w)->width();
            const int total = a + b + c;
            QVERIFY2(total > size.width() - 20, qPrintable(QString::number(total)));
            // The three columns take a sixth, a third and a half of their total. The tolerances
            // allow one pixel of rounding: with a total of 1890, the left column must be within
            // one pixel of 315.
            QVERIFY2(std::abs(a * 6 - total) <= 6, qPrintable(QStringLiteral("%1 of %2").arg(a).arg(total)));
            QVERIFY2(std::abs(b * 3 - total) <= 3, qPrintable(QStringLiteral("%1 of %2").arg(b).arg(total)));
            QVERIFY2(std::abs(c * 2 - total) <= 2, qPrintable(QStringLiteral("%1 of %2").arg(c).arg(total)));
            // All toolbar buttons share one width, within one pixel.
            const int first = toolbar_buttons(w).front()->width();
            for (QPushButton* button : toolbar_buttons(w))
                QVERIFY2(std::abs(button->width() - first) <= 1,
                         qPrintable(button->text() + QString::number(button->width())));
            // One row while the texts fit it, else rows of equal buttons across the width,
            // with the compare button after them.
            int in_first_row = 0;
            // Buttons whose y equals the first button's y are counted as the first row.
            for (QPushButton* button : toolbar_buttons(w))
                in_first_row += button->y() == toolbar_buttons(w).front()->y() ? 1 : 0;
            // The first row fills the width, with the compare button after it, leaving less than
            // 60 px unused.
            QVERIFY(first * in_first_row + compare_button(w)->width() > size.width() - 60);
            // The compare button's room makes 1280 px too narrow for one row of whole texts.
            QCOMPARE(in_first_row == 8, size.width() >= 1366);
            // The search entry is twenty characters wide, right of its label,
            // and narrower only where the column has no room for that.
            QLineEdit* search = search_edit(w);
            // Twenty advances of the digit zero; the maximum width may exceed that by up to 20 px
            // for the frame and margins.
            const int twenty = 20 * search->fontMetrics().horizontalAdvance(u'0');
            QVERIFY2(search->maximumWidth() >= twenty && search->maximumWidth() <= twenty + 20,
                     qPrintable(QStringLiteral("%1 for %2").arg(search->maximumWidth()).arg(twenty)));
            const auto* label = w->findChild<QLabel*>(QStringLiteral("SearchLabel"));
            // right() is x + width - 1, so right() + 1 is the label's end, and the entry starts 5
            // px after it.
            QCOMPARE(search->x(), label->geometry().right() + 1 + 5);
            // The entry may not pass 5 px before the right edge of its parent, so it takes the
            // smaller of that room and its maximum width.
            const int room = search->parentWidget()->width() - search->x() - 5;
            QCOMPARE(search->width(), std::min(room, search->maximumWidth()));
            // The two panes of the right column share its height.
            const QList<int> panes = spectrum_attachments_splitter(w)->sizes();
            // The spectrum and attachments panes split the right column's height equally, within
            // one pixel.
            QVERIFY2(std::abs(panes[0] - panes[1]) <= 1,
                     qPrintable(QStringLiteral("%1 %2").arg(panes[0]).arg(panes[1])));
        }
    }

    // Titles and dates cut by the narrow column are read whole from a row's tooltip.
    void list_rows_have_their_whole_text_as_tooltip()
    {
        seed({"Эксперимент с довольно длинным названием, которое колонка списка не вмещает"});
        WorkspacePage* w = open();
        // The mark cell and the title cell both carry the title cell's whole text, isolate marks
        // and date included.
        for (int column : {ExperimentListModel::MARK_COLUMN, ExperimentListModel::TITLE_COLUMN}) {
            const QString tip = shown_tooltip(list_rows(w)->index(0, column).data(Qt::ToolTipRole).toString());
            QCOMPARE(tip, list_rows(w)->index(0, ExperimentListModel::TITLE_COLUMN).data().toString());
            QVERIFY(tip.startsWith(QStringLiteral("\u2068Эксперимент с довольно длинным названием")) &&
                    tip.endsWith(u')'));
        }
    }

    // The dividers between the columns move, and the window keeps the shares the user chose.
    void columns_can_be_widened()
    {
        seed({"Опыт"});
        WorkspacePage* w = open();
        root_->showNormal();
        root_->resize(1280, 800);
        QCoreApplication::processEvents();
        auto* columns = named<QSplitter>(w, "columns");
        QVERIFY(columns);
        const int total = left_column(w)->width() + details_frame(w)->width() + spectrum_attachments_frame(w)->width();
        // Half, a quarter and the rest of the total, set by hand as if the dividers were dragged.
        columns->setSizes({total / 2, total / 4, total - total / 2 - total / 4});
        QCoreApplication::processEvents();
        QVERIFY(std::abs(left_column(w)->width() - total / 2) <= 2);
        root_->resize(1600, 900);
        QCoreApplication::processEvents();
        const int wider = left_column(w)->width() + details_frame(w)->width() + spectrum_attachments_frame(w)->width();
        // After widening the window the left column keeps half of the new total; doubling its
        // width allows four pixels of rounding.
        QVERIFY2(std::abs(left_column(w)->width() * 2 - wider) <= 4,
                 qPrintable(QStringLiteral("%1 of %2").arg(left_column(w)->width()).arg(wider)));
    }

    // A value too long for the column: the whole line in a tooltip, and the details scroll sideways.
    void long_parameter_values_are_reached()
    {
        // Twenty copies of the phrase, trimmed, give a value far wider than the details column at
        // 1280 by 800.
        const QString long_value = QStringLiteral("очень длинное значение ").repeated(20).trimmed();
        {
            Database db;
            db.create_experiment(QStringLiteral("Опыт"), QString(),
                                 QStringLiteral("short = 1\nlong = ") + long_value + QStringLiteral("\nother = 2"));
        }
        WorkspacePage* w = open();
        root_->showNormal();
        root_->resize(1280, 800);
        QTRY_VERIFY(parameters_table(details_view(w)));
        QCoreApplication::processEvents();
        ParametersTable* table = parameters_table(details_view(w));
        QScrollBar* sideways = details_canvas(w)->horizontalScrollBar();
        QVERIFY(sideways->isVisible());
        // The horizontal scroll range must reach the part of the table that does not fit the
        // viewport.
        QVERIFY(sideways->maximum() >= table->width() - details_canvas(w)->viewport()->width());
        struct Case {
            int row;
            QString tip;
        };
        // Only row 1 overflows, so it alone gets a tooltip, holding the whole line as "key =
        // value"; short rows have none.
        const Case cases[] = {{0, QString()}, {1, QStringLiteral("long = ") + long_value}, {2, QString()}};
        for (const Case& c : cases) {
            const QPoint at = table->grid_cell_rect(c.row, 0).center();
            QCOMPARE(table->tooltip_at(at), c.tip);
            if (c.tip.isEmpty())
                continue;
            // A real tooltip event is sent to the table, so the case checks the text the tooltip
            // actually shows, not only the value tooltip_at returns.
            QHelpEvent help(QEvent::ToolTip, at, table->mapToGlobal(at));
            QCoreApplication::sendEvent(table, &help);
            QVERIFY(QToolTip::isVisible());
            QCOMPARE(QToolTip::text(), c.tip);
        }
        // Scrolled to the end, the long value is all in view and needs no tooltip.
        sideways->setValue(sideways->maximum());
        QCoreApplication::processEvents();
        QCOMPARE(table->tooltip_at(table->grid_cell_rect(1, 0).center()), QString());
    }

    // The notes keep the height of their lines at least and take the height the column has to spare.
    void notes_grow_with_the_window()
    {
        // Two lines, the second one very long, so the text wraps into many visual lines while the
        // lines property stays 2.
        const QString notes = QStringLiteral("Время импорта: 2024-01-01T10:00:00\nПараметры: {") +
                              QStringLiteral("'ключ': 'значение', ").repeated(400) + QStringLiteral("}");
        {
            Database db;
            db.create_experiment(QStringLiteral("Импорт"), QString(), QString(), notes);
        }
        WorkspacePage* w = open();
        root_->showNormal();
        root_->resize(1000, 650);
        QTRY_VERIFY(notes_area(details_view(w)));
        QCoreApplication::processEvents();
        QPlainTextEdit* area = notes_area(details_view(w));
        QCOMPARE(area->property("lines").toInt(), 2);
        // The minimum height is the height of the area's own lines and the floor for any window
        // size.
        const int rule = area->minimumHeight();
        QVERIFY(rule > 0);
        const int small = area->height();
        QVERIFY(small >= rule);
        root_->resize(1280, 1000);
        QCoreApplication::processEvents();
        QTest::qWait(20);
        QVERIFY2(area->height() > small, qPrintable(QStringLiteral("%1 after %2").arg(area->height()).arg(small)));
        // In a taller window the notes take the spare height of the column, more than four times
        // their minimum.
        QVERIFY(area->height() > 4 * rule);
        // A short note grows no further than its text.
        {
            // A separate connection rewrites the notes to one short word; showing the row again
            // reads them back.
            Database db;
            db.update_experiment(db.get_all_experiments().front().id,
                                 {QStringLiteral("Импорт"), QString(), QString(), QStringLiteral("коротко"), {}});
        }
        w->show_experiment_details(0);
        QCoreApplication::processEvents();
        // A short note stays under three times its minimum height however much room the column
        // has.
        QVERIFY(notes_area(details_view(w))->height() < 3 * notes_area(details_view(w))->minimumHeight());
    }

    void about_box()
    {
        WorkspacePage* w = open();
        w->show_about();
        QCOMPARE(dialogs_->calls.back().kind, QStringLiteral("info"));
        QCOMPARE(dialogs_->calls.back().title, QStringLiteral("О программе"));
        // The about text is compared line by line; its last line names the journal folder, the
        // working directory, with native separators.
        QCOMPARE(dialogs_->calls.back().text.split(u'\n'),
                 (QStringList{"Veltrano", "", "Настольное приложение для ведения электронного журнала",
                              "научных экспериментов в области спектрометрии.", "", "Версия 1.0", "",
                              "Все данные хранятся локально. Подключение к интернету не требуется.", "",
                              "Папка журнала: " + QDir::toNativeSeparators(QDir::currentPath())}));
    }

    void backup_from_the_file_menu()
    {
        // One large file in a subfolder and one small file at the top of attachments must both
        // come back byte for byte after a restore.
        seed({"Первый опыт", "Второй опыт"});
        QVERIFY(QDir().mkpath(QStringLiteral("attachments/1")));
        write_file(QStringLiteral("attachments/1/спектр.bin"), QByteArray(200000, '\x5a'));
        write_file(QStringLiteral("attachments/notes.txt"), "заметки");
        WorkspacePage* w = open();
        QAction* entry = file_menu_entry(QStringLiteral("Резервная копия…"));
        QVERIFY(entry);

        // Cancelled in the file dialog: nothing starts.
        entry->trigger();
        QCOMPARE(dialogs_->of_kind(QStringLiteral("save_file")).back().title, QStringLiteral("Резервная копия"));
        // The chooser proposes a file name with a fixed prefix.
        QVERIFY(dialogs_->of_kind(QStringLiteral("save_file")).back().initial_file.startsWith(u"veltrano-"));
        QVERIFY(!root_->findChild<QProgressDialog*>(QStringLiteral("backup_progress")));

        QTemporaryDir out;
        const QString zip = out.filePath(QStringLiteral("копия.zip"));
        dialogs_->file_answers = {zip};
        // The progress dialog exists right after the trigger returns, since the copy runs on
        // another thread; QTRY waits for the success box.
        entry->trigger();
        // The work runs on its own thread behind a progress dialog; the window goes on.
        QVERIFY(root_->findChild<QProgressDialog*>(QStringLiteral("backup_progress")));
        QTRY_VERIFY(!dialogs_->of_kind(QStringLiteral("info")).empty());
        QCOMPARE(dialogs_->calls.back().title, QStringLiteral("Успех"));
        QVERIFY(dialogs_->calls.back().text.contains(QDir::toNativeSeparators(zip)));
        QVERIFY(status_label(w)->text().startsWith(u"Резервная копия сохранена: "));
        // The progress dialog goes away once the work has ended.
        QTRY_VERIFY(!root_->findChild<QProgressDialog*>(QStringLiteral("backup_progress")));

        const QString restored = out.filePath(QStringLiteral("restored"));
        // The archive is restored into a new folder and opened as a store, to read its experiments
        // newest first.
        backup::restore_backup(zip, restored);
        Database copy(restored + QStringLiteral("/experiments.db"));
        QStringList titles;
        for (const ExperimentRecord& r : copy.get_all_experiments())
            titles << r.title;
        QCOMPARE(titles, (QStringList{"Второй опыт", "Первый опыт"}));
        copy.close();
        for (const char* name : {"attachments/1/спектр.bin", "attachments/notes.txt"}) {
            QFile a(QString::fromUtf8(name)), b(restored + u'/' + QString::fromUtf8(name));
            QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
            QCOMPARE(b.readAll(), a.readAll());
        }
    }

    void backup_cancelled_in_its_progress_dialog()
    {
        seed({"Опыт"});
        QVERIFY(QDir().mkpath(QStringLiteral("attachments")));
        // Enough data that the work is still going when the dialog is cancelled.
        QByteArray noise(1 << 20, Qt::Uninitialized);
        quint32 x = 1;
        // A linear congruential recurrence fills the buffer with varied bytes, taking the top byte
        // of each step.
        for (char& c : noise)
            c = char((x = x * 1664525u + 1013904223u) >> 24);
        for (int i = 0; i < 40; ++i)
            write_file(QStringLiteral("attachments/%1.bin").arg(i), noise);
        WorkspacePage* w = open();
        QTemporaryDir out;
        const QString zip = out.filePath(QStringLiteral("copy.zip"));
        dialogs_->file_answers = {zip};
        file_menu_entry(QStringLiteral("Резервная копия…"))->trigger();
        auto* progress = root_->findChild<QProgressDialog*>(QStringLiteral("backup_progress"));
        QVERIFY(progress);
        QCOMPARE(progress->labelText(), QStringLiteral("Создание резервной копии…"));
        auto* cancel = progress->findChild<QPushButton*>();
        QCOMPARE(cancel->text(), QStringLiteral("Отмена"));
        QTest::mouseClick(cancel, Qt::LeftButton);
        // Cancelling ends with a status text and neither a success nor an error box.
        QTRY_COMPARE(status_label(w)->text(), QStringLiteral("Резервное копирование отменено"));
        QVERIFY(dialogs_->of_kind(QStringLiteral("info")).empty());
        QVERIFY(dialogs_->of_kind(QStringLiteral("error")).empty());
        QVERIFY(!QFile::exists(zip));
        // No archive and no temporary or hidden file is left in the target folder.
        QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    void report_from_the_marked_rows()
    {
        // The noting dialogs replace the fixture's before the page opens, so the page uses them;
        // the status function is set right after, before any box.
        auto* noting = new StatusNotingDialogs;
        set_dialogs(std::unique_ptr<Dialogs>(noting));
        seed({"Первый опыт", "Второй опыт", "Третий опыт"});
        WorkspacePage* w = open();
        noting->status = [w] { return status_label(w)->text(); };

        // Without marks no chooser opens, only a warning.
        w->generate_report(ReportFormat::pdf);
        QCOMPARE(noting->calls.back().kind, QStringLiteral("warning"));
        QCOMPARE(noting->calls.back().title, QStringLiteral("Не выбрано"));
        QCOMPARE(noting->calls.back().text,
                 QStringLiteral("Пожалуйста, отметьте эксперимент(ы) для включения в отчёт."));

        // Cancelled dialog: no status change.
        click_cell(w, 1, 0);
        w->generate_report(ReportFormat::pdf);
        // The save call's text carries the default suffix; DialogCallCheck flattens its filters to
        // "name patterns".
        const DialogCallCheck pdf_dialog{noting->calls.back()};
        QCOMPARE(pdf_dialog.call.kind, QStringLiteral("save_file"));
        QCOMPARE(pdf_dialog.call.title, QStringLiteral("Сохранить отчёт как PDF"));
        QCOMPARE(pdf_dialog.call.text, QStringLiteral(".pdf"));
        QCOMPARE(pdf_dialog.filters(), (QStringList{"Файлы PDF *.pdf", "Все файлы *.*"}));
        // A cancelled chooser leaves the status as the count of experiments.
        QCOMPARE(status_label(w)->text(), QStringLiteral("Всего экспериментов: 3"));

        QTemporaryDir out;
        const QString pdf_path = out.filePath(QStringLiteral("отчёт.pdf"));
        noting->file_answers = {pdf_path};
        w->generate_report(ReportFormat::pdf);
        QCOMPARE(noting->calls.back().kind, QStringLiteral("info"));
        QCOMPARE(noting->calls.back().title, QStringLiteral("Успех"));
        QCOMPARE(noting->calls.back().text, QStringLiteral("Отчёт успешно создан!\n") + pdf_path);
        // While the success box is up, the status reads as a report in progress; after the box it
        // becomes the done text.
        QCOMPARE(noting->status_at_box.back(), QStringLiteral("Создание отчёта PDF..."));
        QCOMPARE(status_label(w)->text(), QStringLiteral("Готово"));
        QVERIFY(QFileInfo(pdf_path).size() > 1000);

        // The marks refer to the filtered rows.
        search_edit(w)->setText(QStringLiteral("третий"));
        click_cell(w, 0, 0);
        const QString docx_path = out.filePath(QStringLiteral("filtered.docx"));
        noting->file_answers = {docx_path};
        w->generate_report(ReportFormat::docx);
        // The save chooser is second from last, because the success box follows it.
        const DialogCallCheck docx_dialog{noting->calls[noting->calls.size() - 2]};
        QCOMPARE(docx_dialog.call.title, QStringLiteral("Сохранить отчёт как DOCX"));
        QCOMPARE(docx_dialog.call.text, QStringLiteral(".docx"));
        QCOMPARE(docx_dialog.filters(), (QStringList{"Файлы DOCX *.docx", "Все файлы *.*"}));
        QCOMPARE(noting->status_at_box.back(), QStringLiteral("Создание отчёта DOCX..."));
        // zip_part reads the main document part out of the DOCX archive.
        const QString xml = QString::fromUtf8(zip_part(docx_path, "word/document.xml"));
        QVERIFY(xml.contains(QStringLiteral("Третий опыт")));
        QVERIFY(!xml.contains(QStringLiteral("Второй опыт")));
        QVERIFY(!xml.contains(QStringLiteral("Первый опыт")));

        // A writer error: its box, then the status.
        noting->file_answers = {out.filePath(QStringLiteral("no/such/folder/r.pdf"))};
        w->generate_report(ReportFormat::pdf);
        QCOMPARE(noting->calls.back().kind, QStringLiteral("error"));
        QCOMPARE(noting->calls.back().title, QStringLiteral("Ошибка"));
        QVERIFY2(noting->calls.back().text.startsWith(QStringLiteral("Ошибка при создании отчёта: ")),
                 qPrintable(noting->calls.back().text));
        QCOMPARE(noting->status_at_box.back(), QStringLiteral("Создание отчёта PDF..."));
        QCOMPARE(status_label(w)->text(), QStringLiteral("Ошибка при создании отчёта"));
        // After the failure the filtered row keeps its mark for another try.
        QCOMPARE(marks(w), QStringLiteral("☑"));
    }

    void edit_spectrum_needs_a_shown_experiment()
    {
        const auto ids = seed({"S"});
        WorkspacePage* w = open();
        // Before the display delay no experiment is shown, so editing the spectrum only warns.
        w->edit_spectrum();
        QCOMPARE(dialogs_->calls.back().title, QStringLiteral("Не выбрано"));
        QCOMPARE(dialogs_->calls.back().text, QStringLiteral("Пожалуйста, выберите эксперимент."));
        QCOMPARE(root_->centralWidget(), w);
        QTRY_VERIFY(w->current_exp_id().has_value());
        // Once the row is shown, the spectrum editor opens for that experiment, and its Back
        // button returns to a workspace.
        w->edit_spectrum();
        flush_deletes();
        QWidget* page = root_->centralWidget();
        QCOMPARE(page->property("page").toString(), QStringLiteral("spectrum_editor"));
        QCOMPARE(page->property("experiment_id").toLongLong(), ids[0]);
        QCOMPARE(root_->windowTitle(), QStringLiteral("Редактирование спектра"));
        button_with_text(page, QStringLiteral("Назад"))->click();
        flush_deletes();
        QVERIFY(qobject_cast<WorkspacePage*>(root_->centralWidget()));
    }

    void calendar_round_trip_builds_a_new_workspace()
    {
        // ids[1] is New, the newest; it is shown again by the new page after the calendar.
        const auto ids = seed({"Old", "New"});
        WorkspacePage* w = open();
        click_cell(w, 1, 0);
        search_edit(w)->setText(QStringLiteral("old"));
        std::shared_ptr<Database> db = w->database();
        // A guarded pointer turns null when the old page is deleted, which proves the page was
        // rebuilt rather than reused.
        QPointer<WorkspacePage> old(w);
        w->show_calendar();
        flush_deletes();
        QVERIFY(!db->is_open());
        QWidget* page = root_->centralWidget();
        QCOMPARE(page->property("page").toString(), QStringLiteral("calendar"));
        QVERIFY(!root_->menuWidget());
        // Un-maximizing on the calendar shows that the returning workspace maximizes the window
        // again.
        root_->showNormal();
        button_with_text(page, QStringLiteral("Назад"))->click();
        flush_deletes();
        auto* again = qobject_cast<WorkspacePage*>(root_->centralWidget());
        QVERIFY(again);
        QVERIFY(old.isNull());
        QVERIFY(root_->windowState() & Qt::WindowMaximized);
        QCOMPARE(root_->windowTitle(), QStringLiteral("Veltrano"));
        // The new page starts with an empty search, no marks, and the newest experiment after the
        // delay.
        QVERIFY(search_edit(again)->text().isEmpty());
        QCOMPARE(marks(again), QStringLiteral("☐☐"));
        QTRY_COMPARE_WITH_TIMEOUT(again->current_exp_id(), std::optional<std::int64_t>(ids[1]), 1000);
    }

    void delayed_display_is_dropped_when_the_page_is_left()
    {
        seed({"A"});
        WorkspacePage* w = open();
        QPointer<WorkspacePage> guard(w);
        // Leaving at once and waiting 200 ms, past the 100 ms delay: the delayed display must not
        // run on the deleted page.
        w->return_to_menu();
        QTest::qWait(200);
        flush_deletes();
        QVERIFY(guard.isNull());
        QVERIFY(qobject_cast<MainMenu*>(root_->centralWidget()));
    }

    void theme_is_the_one_light_palette()
    {
        WorkspacePage* w = open();
        // Opening the workspace sets the style sheet; applying the theme again leaves it
        // unchanged.
        const QString sheet = qApp->styleSheet();
        QVERIFY(!sheet.isEmpty());
        w->apply_theme();
        QCOMPARE(qApp->styleSheet(), sheet);
        QCOMPARE(QApplication::font().family(), QStringLiteral("Arial"));
        QCOMPARE(QApplication::font().pointSize(), 11);
        QCOMPARE(WorkspacePage::get_bg_color(), QStringLiteral("white"));
        QCOMPARE(WorkspacePage::get_fg_color(), QStringLiteral("black"));
        QCOMPARE(WorkspacePage::get_entry_bg(), QStringLiteral("white"));
        QCOMPARE(w->current_theme(), QStringLiteral("light"));

        // Named styles by object name or by the style property.
        QCOMPARE(pixel(left_column(w), 2, 2), QColor(0xf5, 0xf5, 0xf5));
        QWidget probe;
        // A plain widget with the style property set to SearchFrame gets the same colour.
        // WA_StyledBackground is needed for a bare QWidget to paint a style-sheet background.
        probe.setProperty("style", QStringLiteral("SearchFrame"));
        probe.setAttribute(Qt::WA_StyledBackground);
        probe.resize(10, 10);
        QCOMPARE(pixel(&probe, 5, 5), QColor(0xf5, 0xf5, 0xf5));

        // The status bar is recoloured by update_widgets_colors.
        w->update_widgets_colors(QStringLiteral("#123456"), QStringLiteral("#ffffff"), QStringLiteral("white"));
        QCOMPARE(pixel(status_label(w), status_label(w)->width() - 4, status_label(w)->height() / 2),
                 QColor(0x12, 0x34, 0x56));
    }

    void button_colours_by_state()
    {
        WorkspacePage* w = open();
        QWidget holder;
        auto* plain = new QPushButton(QStringLiteral("Кнопка"), &holder);
        for (QPushButton* button : {plain, toolbar_buttons(w).front()}) {
            // The button is painted into a transparent image with a chosen state, and the pixel at
            // (2, 12), just inside the left edge, gives the background colour.
            auto colour = [button](QStyle::State state) {
                QImage image(80, 24, QImage::Format_ARGB32);
                image.fill(Qt::transparent);
                QPainter painter(&image);
                QStyleOptionButton option;
                option.initFrom(button);
                option.rect = image.rect();
                option.state = state;
                button->style()->drawControl(QStyle::CE_PushButton, &option, &painter, button);
                painter.end();
                return image.pixelColor(2, 12);
            };
            // Enabled, hover, pressed, hover and pressed together, and disabled each have their
            // colour; when hover and press both hold, hover wins.
            const QStyle::State on = QStyle::State_Enabled;
            QCOMPARE(colour(on), QColor(Qt::white));
            QCOMPARE(colour(on | QStyle::State_MouseOver), QColor(0xE3, 0xF2, 0xFD));
            QCOMPARE(colour(on | QStyle::State_Sunken), QColor(0xBB, 0xDE, 0xFB));
            // Under the pointer and pressed: the hover colours win.
            QCOMPARE(colour(on | QStyle::State_MouseOver | QStyle::State_Sunken), QColor(0xE3, 0xF2, 0xFD));
            QCOMPARE(colour(QStyle::State_None), QColor(0xcc, 0xcc, 0xcc));
        }
        // Toolbar buttons also get their own text colour in the palette.
        QCOMPARE(toolbar_buttons(w).front()->palette().color(QPalette::ButtonText), QColor(0x0D, 0x47, 0xA1));
    }

    void style_governs_pages_built_afterwards_only()
    {
        {
            Database db;
            db.create_experiment(QStringLiteral("R"));
        }
        // Before any workspace: the toolkit's own look.
        auto editor_back = [this] {
            root_->navigator().show_experiment_editor(std::nullopt);
            QCoreApplication::processEvents();
            return button_with_text(root_->centralWidget(), QStringLiteral("Назад"));
        };
        QPushButton* before = editor_back();
        // Before any workspace the Back button's left edge is not white, since the workspace style
        // is not in force yet.
        QVERIFY(pixel(before, 0, before->height() / 2) != QColor(Qt::white));
        const QImage menu_button_before = menu_button_image();
        const QImage report_button_before = report_button_image();

        root_->navigator().show_workspace();
        flush_deletes();
        // The main menu replaces the workspace, but the style it set stays for pages built later.
        root_->navigator().show_main_menu();  // the workspace is left
        flush_deletes();

        QPushButton* after = editor_back();
        QCOMPARE(pixel(after, 0, after->height() / 2), QColor(Qt::white));
        // Pages with styles of their own keep them.
        QCOMPARE(menu_button_image(), menu_button_before);
        QCOMPARE(report_button_image(), report_button_before);
    }

    void due_reminders_shown_as_the_workspace_opens_and_on_each_tick()
    {
        // All three events are dated relative to now, so the case gives the same result whenever
        // it runs.
        const QDateTime now = QDateTime::currentDateTime();
        std::int64_t past = 0;
        std::int64_t soon = 0;
        {
            Database db;
            // A week ago with a 15-minute reminder is due; today with reminder 0 never reminds;
            // two days ahead with 10 minutes is not due yet.
            const QDateTime event = now.addDays(-7);
            past = db.add_calendar_event(QStringLiteral("Калибровка"), event.toString(QStringLiteral("yyyy-MM-dd")),
                                         QStringLiteral("09:30"), QStringLiteral("Эталон DPPH"), std::nullopt, 15);
            db.add_calendar_event(QStringLiteral("Без напоминания"), now.toString(QStringLiteral("yyyy-MM-dd")), {}, {},
                                  std::nullopt, 0);
            soon = db.add_calendar_event(QStringLiteral("Позже"), now.addDays(2).toString(QStringLiteral("yyyy-MM-dd")),
                                         QStringLiteral("12:00"), {}, std::nullopt, 10);
        }
        WorkspacePage* w = open();
        // Exactly one reminder box at opening, for the past event, with its title, description and
        // scheduled date and time.
        const auto boxes = dialogs_->of_kind(QStringLiteral("info"));
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].title, QStringLiteral("Напоминание"));
        QCOMPARE(boxes[0].text, QStringLiteral("Калибровка\n\nЭталон DPPH\n\nНазначено на: %1 09:30")
                                    .arg(now.addDays(-7).toString(QStringLiteral("yyyy-MM-dd"))));
        // The ticker checks reminders every minute while the page lives.
        auto* ticker = w->findChild<QTimer*>(QStringLiteral("reminder_ticker"));
        QVERIFY(ticker && ticker->isActive());
        QCOMPARE(ticker->interval(), 60'000);

        // A tick finds nothing more until another event falls due.
        QMetaObject::invokeMethod(ticker, "timeout", Qt::DirectConnection);
        QCOMPARE(dialogs_->of_kind(QStringLiteral("info")).size(), std::size_t(1));
        const QString today = now.toString(QStringLiteral("yyyy-MM-dd"));
        // An event today, without a time and with a 5-minute reminder, is due at the next tick.
        // Its empty description and time still leave the blank lines in the box text.
        w->database()->add_calendar_event(QStringLiteral("Сейчас"), today, {}, {}, std::nullopt, 5);
        QMetaObject::invokeMethod(ticker, "timeout", Qt::DirectConnection);
        QCOMPARE(dialogs_->of_kind(QStringLiteral("info")).size(), std::size_t(2));
        QVERIFY(dialogs_->of_kind(QStringLiteral("info"))[1].text.startsWith(QStringLiteral("Сейчас\n\n\n\n")));
        // Shown events are marked notified as 1; the future event and the event without a reminder
        // stay 0.
        for (const CalendarEventRecord& e : w->database()->get_calendar_events())
            QCOMPARE(e.notified.value_or(0), e.id == soon || e.reminder_minutes == 0 ? 0 : 1);
        QVERIFY(past != soon);
    }

    // Last: "Выход" stops the event loop of the process.
    void exit_entry_ends_the_program()
    {
        WorkspacePage* w = open();
        // The database handle is kept so the case can see that exiting closes it.
        std::shared_ptr<Database> db = w->database();
        QAction* exit = nullptr;
        for (QAction* menu : root_->menuBar()->actions())
            for (QAction* entry : menu->menu()->actions())
                if (entry->text() == QStringLiteral("Выход"))
                    exit = entry;
        QVERIFY(exit);
        QVERIFY(root_->isVisible());
        // Exiting hides the root, closes the store and shows no dialog.
        exit->trigger();
        QVERIFY(!root_->isVisible());
        QVERIFY(!db->is_open());
        QVERIFY(dialogs_->calls.empty());
    }

private:
    // Holds one recorded dialog call and flattens its filters the way the import case does.
    struct DialogCallCheck {
        testing::DialogCall call;
        QStringList filters() const
        {
            QStringList out;
            for (const FileFilter& f : call.filters)
                out << f.name + QStringLiteral(" ") + f.patterns;
            return out;
        }
    };

    // Looks up an entry of the File menu by exact text, accent marks and ellipsis included;
    // returns null if either is missing.
    QAction* file_menu_entry(const QString& text)
    {
        for (QAction* menu : root_->menuBar()->actions())
            if (menu->text() == QStringLiteral("Файл"))
                for (QAction* entry : menu->menu()->actions())
                    if (entry->text() == text)
                        return entry;
        return nullptr;
    }

    // Asks the navigator for a workspace and casts the new central widget, which is null if
    // another page was shown. Pending events run once afterwards; the delayed display of the
    // newest row is not waited for.
    WorkspacePage* open()
    {
        root_->navigator().show_workspace();
        auto* w = qobject_cast<WorkspacePage*>(root_->centralWidget());
        QCoreApplication::processEvents();
        return w;
    }

    // Experiments created in this order; the list shows the last one first.
    std::vector<std::int64_t> seed(std::initializer_list<const char*> titles)
    {
        Database db;
        std::vector<std::int64_t> ids;
        for (const char* t : titles)
            ids.push_back(db.create_experiment(QString::fromUtf8(t)));
        return ids;
    }

    // Goes to the main menu at a fixed size, so grabs taken at different times compare pixel for
    // pixel.
    QImage menu_button_image()
    {
        root_->navigator().show_main_menu();
        flush_deletes();
        root_->resize(1200, 900);
        QCoreApplication::processEvents();
        auto* menu = qobject_cast<MainMenu*>(root_->centralWidget());
        return menu->findChildren<QPushButton*>(QStringLiteral("MenuButton")).front()->grab().toImage();
    }

    // Opens the reports page from the main menu and grabs its first report button.
    QImage report_button_image()
    {
        root_->navigator().show_main_menu();
        flush_deletes();
        qobject_cast<MainMenu*>(root_->centralWidget())->open_reports();
        flush_deletes();
        QCoreApplication::processEvents();
        return root_->centralWidget()
            ->findChildren<QPushButton*>(QStringLiteral("ReportButton"))
            .front()
            ->grab()
            .toImage();
    }

    // The application font as it was before any workspace ran; init restores it.
    QFont default_font_;
};

// QTEST_MAIN builds the application and runs the slots. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(WorkspaceTest)
#include "test_workspace_page.moc"
