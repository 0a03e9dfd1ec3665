/*
 * Builds the page that creates or edits one experiment — title, optional date, description,
 * parameters, notes and attachments — and writes it through the shared Database. The constructor
 * builds the form inside a scroll area and, for an existing id, fills it through load_experiment.
 * The import commands fill text fields from INF or spectrometer files; a spectrometer import first
 * saves a new experiment so the spectra have an id to belong to. Attachments are copied into the
 * attachments folder at once, but are held in current_attachments_ until save_experiment writes
 * the row. store_new_attachments then records each one, may rename it, and for a server journal
 * stores its bytes.
 */
#include "experiment_editor.h"

#include "attachment_files.h"
#include "console.h"
#include "dialogs.h"
#include "experiment_import.h"
#include "guard.h"
#include "import_filters.h"
#include "journal_paths.h"
#include "metadata.h"
#include "window_frame.h"
#include "spectrometer_importer.h"
#include "user_errors.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace veltrano::gui {

namespace {

// The hidden bar of a text area or list, which passes its state on to a bar
// that stands in a grid column of its own; that bar scrolls the area back.
class MirroredScrollBar : public QScrollBar {
public:
    // The hidden bar follows the shown one: dragging the shown bar sets the hidden bar's value,
    // and that scrolls the area.
    explicit MirroredScrollBar(QScrollBar* shown) : QScrollBar(Qt::Vertical), shown_(shown)
    {
        connect(shown, &QScrollBar::valueChanged, this, &QScrollBar::setValue);
    }

protected:
    void sliderChange(SliderChange change) override
    {
        // After the base class has handled a range, step or value change, that change is copied to
        // the shown bar. When the shown bar sets the same value back, setValue changes nothing and
        // emits nothing, so the two bars do not loop.
        QScrollBar::sliderChange(change);
        if (!shown_)
            return;
        shown_->setRange(minimum(), maximum());
        shown_->setPageStep(pageStep());
        shown_->setSingleStep(singleStep());
        shown_->setValue(value());
    }

private:
    // Becomes null if the shown bar is deleted first, and sliderChange then does nothing.
    QPointer<QScrollBar> shown_;
};

QScrollBar* scrollbar_for(QAbstractScrollArea* area, QWidget* parent)
{
    // The shown bar is parented to the form so the caller can place it in the grid. The area takes
    // ownership of the mirrored bar it is given.
    auto* shown = new QScrollBar(Qt::Vertical, parent);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBar(new MirroredScrollBar(shown));
    return shown;
}

QHBoxLayout* padded(QWidget* widget, int left, int top, int right, int bottom)
{
    auto* box = new QHBoxLayout;
    box->setContentsMargins(left, top, right, bottom);
    box->setSpacing(0);
    box->addWidget(widget);
    return box;
}

int characters_wide(const QWidget* widget, int characters)
{
    // Width of a number of "0" digits plus 12 pixels. With a 7-pixel digit, 50 characters give
    // 362.
    return characters * QFontMetrics(widget->font()).horizontalAdvance(QLatin1Char('0')) + 12;
}

void set_lines_high(QPlainTextEdit* text, int lines)
{
    const QFontMetrics metrics(text->font());
    const int margins = text->contentsMargins().top() + text->contentsMargins().bottom();
    // Line spacing × lines, plus two document margins, the top and bottom contents margins and 2
    // pixels.
    text->setFixedHeight(lines * metrics.lineSpacing() + 2 * int(text->document()->documentMargin()) + margins + 2);
}

// Appends after two line breaks to a field with text, else puts the note first.
void add_note(QPlainTextEdit* field, const QString& note)
{
    QTextCursor cursor(field->document());
    // Whitespace-only text counts as empty. The note is then inserted at the very start, before
    // that whitespace.
    if (field->toPlainText().trimmed().isEmpty()) {
        cursor.movePosition(QTextCursor::Start);
        cursor.insertText(note);
    } else {
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral("\n\n") + note);
    }
}

QString without_extension(const QString& file_name)
{
    return file_name.left(file_name.size() - extension_of(file_name).size());
}

QString same_path_form(const QString& path)
{
    // Folds separators and "." or ".." segments, so two spellings of one file compare equal. For
    // example, "a/./b//c.txt" and "a/b/c.txt" give the same form.
    const QString form = QDir::cleanPath(QDir::fromNativeSeparators(path));
#ifdef _WIN32
    // Names that differ only in letter case are one file there.
    return form.toCaseFolded();
#else
    return form;
#endif
}

QString error_text(const std::exception& e)
{
    return describe_error(e);
}

// A row whose contents stand in the middle of the page.
QHBoxLayout* centred_row(int top, int bottom)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, top, 0, bottom);
    row->setSpacing(0);
    // The leading stretch centres the row once the caller adds the widgets and a matching trailing
    // stretch.
    row->addStretch(1);
    return row;
}

}  // namespace

// The grid of the form: labels in column 0, fields in columns 1 and 2, the
// fields' own scroll bars in column 3.
struct ExperimentEditor::EditorForm {
    QFrame* frame;
    QGridLayout* grid;

    // The label names the field it stands beside (its buddy).
    QLabel* add_label(int row, const QString& text, bool beside_area) const
    {
        // Labels are bold 10-point Arial. A label beside a multi-line area lines up with its top;
        // any other label is centred in its row.
        QFont font(QStringLiteral("Arial"), 10);
        font.setBold(true);
        auto* label = new QLabel(text, frame);
        label->setFont(font);
        label->setContentsMargins(5, 5, 5, 5);
        grid->addWidget(label, row, 0, Qt::AlignLeft | (beside_area ? Qt::AlignTop : Qt::AlignVCenter));
        return label;
    }

    QPlainTextEdit* add_area(int row, const QString& name, int lines) const
    {
        auto* area = new QPlainTextEdit(frame);
        area->setObjectName(name);
        area->setMinimumWidth(characters_wide(area, 50));
        area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        set_lines_high(area, lines);
        QScrollBar* bar = scrollbar_for(area, frame);
        bar->setObjectName(name + QStringLiteral("_scrollbar"));
        // Scrolling goes with the field; the bar itself takes no keyboard focus.
        bar->setFocusPolicy(Qt::NoFocus);
        // The area spans columns 1–2 with no right padding, and its bar sits in column 3 with no
        // left padding, so the two meet.
        grid->addLayout(padded(area, 5, 5, 0, 5), row, 1, 1, 2);
        grid->addLayout(padded(bar, 0, 5, 5, 5), row, 3);
        return area;
    }
};

bool is_valid_experiment_date(const QString& text)
{
    // Looser than the event date: month and day may have one or two digits, and the day may also
    // be a space and one digit. So "2024-3-5" and "2024-03- 5" both pass; the space is trimmed
    // before conversion.
    static const QRegularExpression FORM(QStringLiteral("^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2}| [0-9])$"));
    const QRegularExpressionMatch match = FORM.match(text);
    if (!match.hasMatch())
        return false;
    const int year = match.captured(1).toInt();
    const int month = match.captured(2).toInt();
    const int day = match.captured(3).trimmed().toInt();
    // Year 0000 is refused explicitly; QDate judges the month and day.
    return year >= 1 && QDate(year, month, day).isValid();
}

ExperimentEditor::ExperimentEditor(QMainWindow* parent, std::shared_ptr<Database> db,
                                   std::optional<std::int64_t> experiment_id)
    : root_(parent), db_(std::move(db)), experiment_id_(experiment_id)
{
    // An id of 0 counts as no experiment, so the page opens as a new one.
    if (experiment_id_ && *experiment_id_ == 0)
        experiment_id_.reset();
    root_->setWindowTitle(experiment_id_ ? QStringLiteral("Редактирование эксперимента")
                                         : QStringLiteral("Новый эксперимент"));
    set_root_background(root_, QStringLiteral("white"));
    apply_window_icon(root_);

    setObjectName(QStringLiteral("ExperimentEditor"));
    setProperty("page", QStringLiteral("experiment_editor"));
    // The id is set as a dynamic property; write_experiment sets it again when a new experiment
    // receives its id.
    if (experiment_id_)
        setProperty("experiment_id", QVariant::fromValue<qlonglong>(*experiment_id_));
    // A white Window palette with auto-fill paints the page white without a style sheet.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    load_icons();
    try {
        // The folder is needed before add_attachment copies files into it.
        ensure_attachments_dir();
    } catch (const std::exception& e) {
        // Adding an attachment reports the problem when it matters.
        console_line(QStringLiteral("Не удалось создать папку вложений: %1").arg(error_text(e)));
    }
    create_widgets();
    root_->setCentralWidget(this);
    // Runs after the widgets exist, so it can fill them.
    if (experiment_id_)
        load_experiment();
}

ExperimentEditor::~ExperimentEditor() = default;

void ExperimentEditor::load_icons()
{
    icons_ = gui::load_icons({QStringLiteral("add"), QStringLiteral("import"), QStringLiteral("delete"),
                              QStringLiteral("save"), QStringLiteral("back")},
                             16, IconReport::failures_only);
}

QPushButton* ExperimentEditor::make_button(const QString& text, const QString& icon_key)
{
    auto* button = new QPushButton(text, this);
    // A key missing from the icon set gives a button with text only.
    const auto it = icons_.find(icon_key);
    if (it != icons_.end())
        set_button_icon(button, it->second);
    return button;
}

void ExperimentEditor::create_widgets()
{
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    // In a low window the form scrolls rather than lay its fields over each other.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("EditorScroll"));
    scroll->setAccessibleName(QStringLiteral("Форма эксперимента"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area itself takes no focus, so Tab moves straight between the fields.
    scroll->setFocusPolicy(Qt::NoFocus);
    // Created without a parent; setWidget makes the scroll area its owner.
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("EditorForm"));
    scroll->setWidget(frame);
    page->addWidget(scroll);
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setSpacing(0);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(11, 1);  // the form keeps to the top of a tall window

    // Top to bottom, which is also the order of the keyboard focus.
    const EditorForm form{frame, grid};
    create_text_fields(form);
    create_parameter_fields(form);
    // Notes are placed in row 5, between the parameter area in row 4 and the separator in row 6.
    // Rows 0–10 hold the form, and row 11 only stretches.
    QLabel* notes = form.add_label(5, QStringLiteral("Примечания:"), true);
    notes_text_ = form.add_area(5, QStringLiteral("notes_text"), 6);
    notes->setBuddy(notes_text_);
    create_attachment_list(form);
    create_page_buttons(form);
}

void ExperimentEditor::create_text_fields(const EditorForm& form)
{
    QLabel* title = form.add_label(0, QStringLiteral("Заголовок:"), false);
    title_entry_ = new QLineEdit(form.frame);
    title->setBuddy(title_entry_);
    title_entry_->setObjectName(QStringLiteral("title_entry"));
    title_entry_->setMinimumWidth(characters_wide(title_entry_, 50));
    // The title spans columns 1–2, as wide as the areas below it.
    form.grid->addLayout(padded(title_entry_, 5, 5, 5, 5), 0, 1, 1, 2);

    QLabel* date = form.add_label(1, QStringLiteral("Дата эксперимента (ГГГГ-ММ-ДД, необязательно):"), false);
    date_entry_ = new QLineEdit(form.frame);
    date->setBuddy(date_entry_);
    date_entry_->setObjectName(QStringLiteral("date_entry"));
    // Fixed at 20 digits wide. The stretch after it keeps column 1's extra width from widening the
    // field.
    date_entry_->setFixedWidth(characters_wide(date_entry_, 20));
    auto* date_box = padded(date_entry_, 5, 5, 5, 5);
    date_box->addStretch(1);
    form.grid->addLayout(date_box, 1, 1);

    QLabel* description = form.add_label(2, QStringLiteral("Описание:"), true);
    description_text_ = form.add_area(2, QStringLiteral("description_text"), 5);
    description->setBuddy(description_text_);
}

void ExperimentEditor::create_parameter_fields(const EditorForm& form)
{
    QLabel* parameters_label = form.add_label(3, QStringLiteral("Параметры:"), false);
    auto* block = new QGridLayout;
    block->setContentsMargins(0, 5, 0, 5);
    block->setSpacing(0);
    // Each Command pairs a button text and an icon key with a member function; make_command_button
    // connects the click to that function.
    const Command commands[] = {
        {QStringLiteral("Импорт INF файла"), QStringLiteral("import"), &ExperimentEditor::import_inf_parameters},
        {QStringLiteral("Импорт данных спектрометра"), QStringLiteral("import"),
         &ExperimentEditor::import_spectrometer_data},
        {QStringLiteral("Удалить данные INF"), QStringLiteral("delete"), &ExperimentEditor::clear_inf_parameters},
        {QStringLiteral("Удалить данные спектрометра"), QStringLiteral("delete"),
         &ExperimentEditor::delete_spectrometer_data},
    };
    int widest = 0;
    // The four commands form a 2×2 grid, with i / 2 as the row and i % 2 as the column. The
    // imports fill the first row and the deletions the second.
    for (int i = 0; i < 4; ++i) {
        QPushButton* button = make_command_button(commands[i]);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        block->addLayout(padded(button, 5, 2, 5, 2), i / 2, i % 2);
        // sizeHint is read after the text and icon are set, so widest is the widest natural
        // button.
        widest = std::max(widest, button->sizeHint().width());
    }
    // Two equally wide columns, whatever their texts.
    for (int column = 0; column < 2; ++column) {
        // Each column gets a minimum of widest + 10, which covers the 5-pixel padding on each side
        // of a button.
        block->setColumnMinimumWidth(column, widest + 10);
        block->setColumnStretch(column, 1);
    }
    auto* block_row = new QHBoxLayout;
    block_row->setContentsMargins(0, 0, 0, 0);
    block_row->addLayout(block);
    // The stretch after the block keeps the buttons from spreading across the whole row.
    block_row->addStretch(1);
    form.grid->addLayout(block_row, 3, 1, 1, 2);

    parameters_text_ = form.add_area(4, QStringLiteral("parameters_text"), 4);
    parameters_label->setBuddy(parameters_text_);
}

void ExperimentEditor::create_attachment_list(const EditorForm& form)
{
    auto* separator = new QFrame(form.frame);
    separator->setObjectName(QStringLiteral("separator"));
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    form.grid->addLayout(padded(separator, 0, 10, 0, 10), 6, 0, 1, 4);

    QLabel* attachments_label = form.add_label(7, QStringLiteral("Вложения:"), false);

    attachments_listbox_ = new QListWidget(form.frame);
    attachments_listbox_->setObjectName(QStringLiteral("attachments_listbox"));
    attachments_listbox_->setSelectionMode(QAbstractItemView::SingleSelection);
    attachments_label->setBuddy(attachments_listbox_);
    // A temporary item measures one row, taken as the larger of the row hint and the font height.
    // The list is then emptied and sized for five rows plus both frame edges and 2 pixels.
    attachments_listbox_->addItem(QStringLiteral("X"));
    const int row_height = std::max(attachments_listbox_->sizeHintForRow(0),
                                    QFontMetrics(attachments_listbox_->font()).height());
    attachments_listbox_->clear();
    attachments_listbox_->setFixedHeight(5 * row_height + 2 * attachments_listbox_->frameWidth() + 2);
    QScrollBar* list_bar = scrollbar_for(attachments_listbox_, form.frame);
    list_bar->setObjectName(QStringLiteral("attachments_scrollbar"));
    list_bar->setFocusPolicy(Qt::NoFocus);
    auto* list_row = padded(attachments_listbox_, 5, 5, 5, 5);
    // The list spans all four columns, so its bar goes beside it in the same row layout instead of
    // in column 3.
    list_row->addWidget(list_bar);
    form.grid->addLayout(list_row, 8, 0, 1, 4);

    auto* buttons = centred_row(5, 5);
    const Command commands[] = {
        {QStringLiteral("Добавить вложение"), QStringLiteral("add"), &ExperimentEditor::add_attachment},
        {QStringLiteral("Удалить вложение"), QStringLiteral("delete"), &ExperimentEditor::remove_attachment},
    };
    for (const Command& command : commands)
        buttons->addLayout(padded(make_command_button(command), 2, 0, 2, 0));
    buttons->addStretch(1);
    form.grid->addLayout(buttons, 9, 0, 1, 4);
}

void ExperimentEditor::create_page_buttons(const EditorForm& form)
{
    auto* bottom = centred_row(20, 20);
    QPushButton* save = make_button(QStringLiteral("Сохранить"), QStringLiteral("save"));
    QPushButton* back = make_button(QStringLiteral("Назад"), QStringLiteral("back"));
    connect(save, &QPushButton::clicked, this, guarded([this](bool) { save_and_return(); }));
    connect(back, &QPushButton::clicked, this, guarded([this](bool) { go_back(); }));
    bottom->addLayout(padded(save, 5, 0, 5, 0));
    bottom->addLayout(padded(back, 5, 0, 5, 0));
    bottom->addStretch(1);
    form.grid->addLayout(bottom, 10, 0, 1, 4);
}

QPushButton* ExperimentEditor::make_command_button(const Command& command)
{
    QPushButton* button = make_button(command.text, command.icon);
    // The member pointer is copied into the lambda, so the local commands arrays can go out of
    // scope once the buttons are built.
    connect(button, &QPushButton::clicked, this, guarded([this, action = command.action](bool) { (this->*action)(); }));
    return button;
}

void ExperimentEditor::load_experiment()
{
    if (!experiment_id_)
        return;
    const std::optional<ExperimentRecord> record = db_->get_experiment(*experiment_id_);
    // When the row no longer exists, the form is left as it is.
    if (!record)
        return;
    title_entry_->setText(record->title);
    // The date is read from the metadata record. An empty date leaves the field as it was.
    const QString date = metadata::experiment_date(record->metadata);
    if (!date.isEmpty())
        date_entry_->setText(date);
    auto fill = [](QPlainTextEdit* field, const std::optional<QString>& text) {
        if (text && !text->isEmpty())
            field->setPlainText(*text);
    };
    fill(description_text_, record->description);
    fill(parameters_text_, record->parameters);
    fill(notes_text_, record->notes);

    // The list and current_attachments_ are rebuilt together in the same order; remove_attachment
    // relies on that to map a row to its entry.
    current_attachments_ = db_->get_attachments(*experiment_id_);
    attachments_listbox_->clear();
    for (const AttachmentRecord& attachment : current_attachments_)
        attachments_listbox_->addItem(file_name_of(attachment.file_path));
}

bool ExperimentEditor::is_taken(const QString& path, const std::vector<QString>& stored_paths) const
{
    // A candidate is taken when path_exists reports a file there. Otherwise it is compared, in
    // normalised form, with the pending and loaded entries and with the stored paths. Two copies
    // added before a save therefore never get the same name.
    if (path_exists(path))
        return true;
    const QString wanted = same_path_form(path);
    const auto same = [&](const QString& other) { return same_path_form(other) == wanted; };
    return std::any_of(current_attachments_.begin(), current_attachments_.end(),
                       [&](const AttachmentRecord& entry) { return same(entry.file_path); }) ||
           std::any_of(stored_paths.begin(), stored_paths.end(), same);
}

void ExperimentEditor::add_attachment()
{
    const std::optional<QString> source = dialogs().open_file(this, QStringLiteral("Выберите вложение"),
                                                              {{QStringLiteral("Все файлы"), QStringLiteral("*.*")}});
    if (!source || source->isEmpty())
        return;
    const QString source_name = QFileInfo(*source).fileName();
    // The name is asked after the file is chosen. A cancel and an empty answer both mean unnamed,
    // and the attachment is still added.
    const std::optional<QString> name = dialogs().ask_string(this, QStringLiteral("Имя вложения"),
                                                             QStringLiteral("Введите имя вложения (необязательно):"));

    QString target;
    try {
        // A copy never replaces another: the same name attached twice, or a
        // "temp_" copy left by an editor that was left without saving.
        std::vector<QString> stored_paths;
        // For a saved experiment the stored rows are read afresh, so names used by attachments not
        // loaded here are avoided too.
        if (experiment_id_)
            for (const AttachmentRecord& stored : db_->get_attachments(*experiment_id_))
                stored_paths.push_back(stored.file_path);
        // Copies for an unsaved experiment get the "temp" prefix. store_new_attachments may move
        // them to a name from renamed_for_experiment once the id exists.
        const QString prefix = experiment_id_ ? QString::number(*experiment_id_) : QStringLiteral("temp");
        target = attachment_target(prefix, source_name,
                                   [&](const QString& path) { return is_taken(path, stored_paths); });
        // If choosing a name or copying throws, nothing is added to the list or to
        // current_attachments_.
        copy_with_times(*source, target);
    } catch (const std::exception& e) {
        dialogs().show_error(this, QStringLiteral("Ошибка"),
                             QStringLiteral("Ошибка при добавлении вложения: %1").arg(error_text(e)));
        return;
    }

    const bool named = name && !name->isEmpty();
    const QString display = named ? name->trimmed() : QString();
    // The list shows "name (file)" when a name was given and the file name otherwise. The entry
    // keeps the copy's path, the source's extension and the trimmed name.
    attachments_listbox_->addItem(named ? QStringLiteral("%1 (%2)").arg(display, source_name) : source_name);
    AttachmentRecord entry;
    entry.file_path = target;
    entry.file_type = extension_of(source_name);
    entry.description = display;
    // The entry has no row id or experiment id yet; store_new_attachments sets both.
    current_attachments_.push_back(entry);
}

void ExperimentEditor::remove_attachment()
{
    const QList<QListWidgetItem*> selected = attachments_listbox_->selectedItems();
    if (selected.isEmpty())
        return;
    const int row = attachments_listbox_->row(selected.front());
    // Only the list item and the pending entry are removed here; no file is deleted.
    delete attachments_listbox_->takeItem(row);
    if (row >= 0 && std::size_t(row) < current_attachments_.size())
        current_attachments_.erase(current_attachments_.begin() + row);
}

void ExperimentEditor::clear_inf_parameters()
{
    // Nothing is asked when the field is blank.
    if (parameters_text_->toPlainText().trimmed().isEmpty())
        return;
    if (dialogs().ask_yes_no(this, QStringLiteral("Подтверждение очистки"),
                             QStringLiteral("Вы уверены, что хотите удалить данные из поля Параметры (INF)?")))
        parameters_text_->clear();
}

void ExperimentEditor::delete_spectrometer_data()
{
    if (!experiment_id_) {
        dialogs().show_warning(
            this, QStringLiteral("Нет эксперимента"),
            QStringLiteral("Сначала сохраните эксперимент, затем можно удалять данные спектрометра."));
        return;
    }
    if (!dialogs().ask_yes_no(
            this, QStringLiteral("Подтверждение удаления"),
            QStringLiteral("Вы уверены, что хотите удалить все данные спектрометра для этого эксперимента?")))
        return;
    try {
        // Unlike the text fields, which wait for Save, spectrometer rows are deleted in the
        // database at once.
        db_->delete_spectrometer_data_for_experiment(*experiment_id_);
    } catch (const std::exception& e) {
        dialogs().show_error(this, QStringLiteral("Ошибка"),
                             QStringLiteral("Не удалось удалить данные спектрометра: %1").arg(error_text(e)));
        return;
    }
    dialogs().show_info(this, QStringLiteral("Успех"), QStringLiteral("Данные спектрометра удалены."));
}

void ExperimentEditor::import_spectrometer_data()
{
    const std::optional<QString> path = dialogs().open_file(
        this, QStringLiteral("Импорт данных спектрометра"),
        {{QStringLiteral("Файлы данных"), QStringLiteral("*.txt *.dat ") + NATIVE_DATA_PATTERNS},
         {QStringLiteral("Файлы Bruker BES3T"), BES3T_PATTERNS},
         {QStringLiteral("Файлы Bruker ESP/WinEPR"), ESP_PATTERNS},
         {QStringLiteral("Текстовые файлы"), QStringLiteral("*.txt")},
         {QStringLiteral("Файлы DAT"), QStringLiteral("*.dat")}});
    if (!path || path->isEmpty())
        return;
    const QString file_name = QFileInfo(*path).fileName();
    try {
        SpectrometerImporter importer;
        const ImportedSpectra spectra = importer.import_spectra(*path);
        // Only the first imported row is validated. It also supplies the single-row write and the
        // note's timestamp.
        const ImportedData& data = spectra.rows.front();
        if (!SpectrometerImporter::validate_data(data)) {
            dialogs().show_error(this, QStringLiteral("Ошибка импорта"), QStringLiteral("Неверный формат данных."));
            return;
        }
        // The data set's own parameters, unless the user has written some.
        if (spectra.parameters_text && parameters_text_->toPlainText().trimmed().isEmpty())
            parameters_text_->setPlainText(*spectra.parameters_text);
        // Spectrum rows need an experiment to belong to.
        if (!experiment_id_) {
            // An empty title gets one named after the file, so the required-title check in
            // save_experiment passes.
            if (title_entry_->text().isEmpty())
                title_entry_->setText(QStringLiteral("Импорт спектра — %1").arg(file_name));
            // save_experiment(false) stays on the page. When it returns false, nothing is
            // imported; a write error throws to the catch below.
            if (!save_experiment(false))
                return;
        }
        // When there is parameters text, the whole set goes through add_spectra. Otherwise only
        // the first row is written, with its own axis labels and parameters.
        if (spectra.parameters_text)
            add_spectra(*db_, *experiment_id_, spectra);
        else
            db_->add_spectrometer_data(*experiment_id_, data.data_points, data.x_axis_label, data.y_axis_label,
                                       data.parameters, data.timestamp);
        // The note goes into the notes field, which is stored only by the next save.
        add_note(notes_text_, QStringLiteral("--- Данные спектрометра импортированы ---\nФайл: %1\nДата импорта: %2")
                                  .arg(file_name, data.timestamp));
        QStringList message{QStringLiteral("Данные спектрометра успешно импортированы!")};
        message += spectra.notices;
        dialogs().show_info(this, QStringLiteral("Успех"), message.join(u'\n'));
        // Warnings appear in a box of their own after the success message.
        if (!spectra.warnings.isEmpty())
            dialogs().show_warning(this, QStringLiteral("Предупреждение"), spectra.warnings.join(u'\n'));
    } catch (const std::exception& e) {
        dialogs().show_error(this, QStringLiteral("Ошибка импорта"),
                             QStringLiteral("Ошибка при импорте данных: %1").arg(error_text(e)));
    }
}

void ExperimentEditor::import_inf_parameters()
{
    const std::optional<QString> path = dialogs().open_file(
        this, QStringLiteral("Импорт параметров из INF файла"),
        {{QStringLiteral("INF файлы"), QStringLiteral("*.inf")}, {QStringLiteral("Все файлы"), QStringLiteral("*.*")}});
    if (!path || path->isEmpty())
        return;
    const QString file_name = QFileInfo(*path).fileName();
    try {
        const ImportedData data = SpectrometerImporter().import_inf(*path);
        const QString text = data.parameters_text.value_or(QString());
        // When no parameters text was found, a warning is shown and every field is left untouched.
        if (text.isEmpty()) {
            dialogs().show_warning(this, QStringLiteral("Предупреждение"),
                                   QStringLiteral("В INF файле не найдено параметров."));
            return;
        }
        parameters_text_->setPlainText(text);
        if (title_entry_->text().trimmed().isEmpty())
            title_entry_->setText(without_extension(file_name) + title_entry_->text());
        // The INF note goes into the description, whereas the spectrometer import writes its note
        // into the notes field.
        add_note(description_text_,
                 QStringLiteral("Параметры импортированы из: %1\nДата импорта: %2").arg(file_name, data.timestamp));
        dialogs().show_info(this, QStringLiteral("Успех"),
                            QStringLiteral("Параметры из INF файла успешно импортированы!"));
    } catch (const std::exception& e) {
        dialogs().show_error(this, QStringLiteral("Ошибка импорта"),
                             QStringLiteral("Ошибка при импорте INF файла: %1").arg(error_text(e)));
    }
}

void ExperimentEditor::save_and_return()
{
    try {
        // Write errors thrown during the save land in the catch. A refused title or date, or an
        // answer to the concurrent-change question, returns false without setting save_failed_.
        save_experiment(true);
    } catch (const std::exception& e) {
        // The fields keep what was typed; "Назад" asks before it lets it go.
        save_failed_ = true;
        dialogs().show_error(this, QStringLiteral("Ошибка"),
                             QStringLiteral("Не удалось сохранить эксперимент: %1").arg(error_text(e)));
    }
}

void ExperimentEditor::go_back()
{
    if (save_failed_ &&
        !dialogs().ask_yes_no(this, QStringLiteral("Эксперимент не сохранён"),
                              QStringLiteral("Последнее сохранение не удалось, введённые данные не записаны. "
                                             "Вернуться к списку экспериментов без сохранения?")))
        return;
    Q_EMIT back_requested();
}

bool ExperimentEditor::save_experiment(bool return_on_save)
{
    const QString title = title_entry_->text().trimmed();
    const QString date = date_entry_->text().trimmed();
    if (!check_title_and_date(title, date))
        return false;
    std::int64_t id = 0;
    try {
        id = write_experiment(title, date);
    } catch (const ConcurrentChangeError&) {
        // A shared journal: someone saved this experiment after it was opened here.
        if (dialogs().ask_yes_no(this, QStringLiteral("Опыт изменён"),
                                 QStringLiteral("Этот опыт изменён на другом рабочем месте после того, как вы его "
                                                "открыли. Загрузить его заново? Ваши правки будут потеряны.\n\n"
                                                "«Нет» — остаться в редакторе: следующее сохранение запишет ваши "
                                                "правки поверх чужих."))) {
            // On yes, the fields that load_experiment fills only when non-empty are cleared first,
            // so old text does not survive the reload. The title and the attachment list are reset
            // by load_experiment itself.
            for (QPlainTextEdit* field : {description_text_, parameters_text_, notes_text_})
                field->clear();
            date_entry_->clear();
            load_experiment();
        }
        // Either answer returns false because nothing was written; after "no", the next save tries
        // again.
        return false;
    }
    // Attachments are stored after the experiment row, so a new experiment already has its id for
    // them.
    store_new_attachments(id);
    // Reset only after both the row and the attachments are written; an exception from either
    // keeps the earlier value.
    save_failed_ = false;

    if (return_on_save) {
        // The experiment is stored; a workspace that cannot be built does not undo that.
        try {
            Q_EMIT back_requested();
        } catch (...) {
        }
    }
    return true;
}

bool ExperimentEditor::check_title_and_date(const QString& title, const QString& date)
{
    if (title.isEmpty()) {
        dialogs().show_error(this, QStringLiteral("Ошибка"), QStringLiteral("Заголовок обязателен."));
        return false;
    }
    if (!date.isEmpty() && !is_valid_experiment_date(date)) {
        dialogs().show_error(
            this, QStringLiteral("Ошибка"),
            QStringLiteral("Неверный формат даты эксперимента. Используйте ГГГГ-ММ-ДД или оставьте поле пустым."));
        return false;
    }
    return true;
}

std::int64_t ExperimentEditor::write_experiment(const QString& title, const QString& date)
{
    const QString description = description_text_->toPlainText().trimmed();
    const QString parameters = parameters_text_->toPlainText().trimmed();
    const QString notes = notes_text_->toPlainText().trimmed();
    const json::Object record = record_to_write(date);

    if (experiment_id_) {
        // An update sends all five values together with the metadata record built above.
        db_->update_experiment(*experiment_id_, {title, description, parameters, notes, record});
    } else {
        // Storing the new id in experiment_id_ makes any later save from this page an update of
        // the same row.
        experiment_id_ = db_->create_experiment(title, description, parameters, notes, record);
        setProperty("experiment_id", QVariant::fromValue<qlonglong>(*experiment_id_));
    }
    return *experiment_id_;
}

json::Object ExperimentEditor::record_to_write(const QString& date) const
{
    // The whole stored record goes back, so that keys of other writers survive.
    json::Object record;
    if (experiment_id_) {
        const std::optional<ExperimentRecord> stored = db_->get_experiment(*experiment_id_);
        // An update of a row that is gone changes nothing; leaving would pass
        // that off as a save.
        if (!stored)
            throw std::runtime_error(
                QStringLiteral("Эксперимент %1 не найден").arg(*experiment_id_).toUtf8().toStdString());
        // Starts from the stored metadata, so the keys kept there are written back.
        record = metadata::for_writing(stored->metadata);
    }
    if (!date.isEmpty())
        json::set(record, QString::fromLatin1(metadata::EXPERIMENT_DATE), json::Value(date));
    return record;
}

void ExperimentEditor::store_new_attachments(std::int64_t id)
{
    std::vector<QString> stored_paths;
    // Paths already stored for this id are skipped below, so loaded entries and entries written by
    // an earlier save are not added twice.
    for (const AttachmentRecord& stored : db_->get_attachments(id))
        stored_paths.push_back(stored.file_path);
    for (AttachmentRecord& entry : current_attachments_) {
        if (std::find(stored_paths.begin(), stored_paths.end(), entry.file_path) != stored_paths.end())
            continue;
        // is_taken checks against stored_paths, which grows as each entry is stored, so a new name
        // cannot collide with one written earlier in this loop.
        const std::optional<QString> renamed = renamed_for_experiment(
            entry.file_path, id, [&](const QString& path) { return is_taken(path, stored_paths); });
        if (renamed) {
            // The file is moved only if it exists and lies inside the attachments folder. The
            // entry takes the new path either way.
            if (path_exists(entry.file_path) && is_inside_attachments(db_->path(), entry.file_path))
                move_file(entry.file_path, *renamed);
            entry.file_path = *renamed;
        }
        // An absent type or description is stored as an empty string. The row id is kept on the
        // entry, and its path is now among the stored ones, so a later save skips it.
        entry.id = db_->add_attachment(id, entry.file_path, entry.file_type.value_or(QString()),
                                       entry.description.value_or(QString()));
        entry.experiment_id = id;
        // A shared journal keeps the file itself; the local one is its cached copy.
        // What the user picked was copied into the attachments folder: a row
        // loaded from the journal that names a file elsewhere is not read.
        if (db_->is_server() && is_inside_attachments(db_->path(), entry.file_path))
            db_->store_attachment_bytes(entry.id, entry.file_path);
        // Also keeps a later entry with the same path from being stored a second time in this
        // loop.
        stored_paths.push_back(entry.file_path);
    }
}

}  // namespace veltrano::gui
