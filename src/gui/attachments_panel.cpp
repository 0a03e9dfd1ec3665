#include "attachments_panel.h"

#include "database.h"
#include "dialogs.h"
#include "display_text.h"
#include "guard.h"
#include "user_errors.h"
#include "workspace_style.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QSaveFile>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <system_error>

namespace veltrano::gui {

namespace {

const QString STYLE_ATTACHMENT_ROW = QStringLiteral("AttachmentFrame");

// The name of the stored copy: the last component of the stored path, which
// may have been written with either separator.
QString file_name_of(const QString& file_path)
{
    const qsizetype cut = std::max(file_path.lastIndexOf(u'/'), file_path.lastIndexOf(u'\\'));
    return file_path.mid(cut + 1);
}

// The text from the name's last full stop on; empty when there is none.
QString extension_of(const QString& file_name)
{
    const qsizetype dot = file_name.lastIndexOf(u'.');
    return dot < 0 ? QString() : file_name.mid(dot);
}

QString missing_file_text(const QString& path)
{
    const QString system = QString::fromStdString(std::make_error_code(std::errc::no_such_file_or_directory).message());
    return QStringLiteral("%1: '%2'").arg(system, path);
}

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

// Copies the stored file in pieces and replaces target only once the copy is
// complete. A pipe or a device (a journal may name one) could never end, and
// opening a pipe would wait for a writer: they are refused unopened.
void copy_whole_file(const QString& source, const QString& target)
{
    const QFileInfo info(source);
    if (!info.exists())
        fail(missing_file_text(source));
    if (!info.isFile())
        fail(QStringLiteral("это не обычный файл (канал или устройство): '%1'").arg(source));
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        fail(QStringLiteral("%1: '%2'").arg(in.errorString(), source));

    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        fail(QStringLiteral("%1: '%2'").arg(out.errorString(), target));
    constexpr qint64 CHUNK = qint64(1) << 20;
    QByteArray chunk(CHUNK, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(chunk.data(), CHUNK);
        if (got < 0)
            fail(QStringLiteral("%1: '%2'").arg(in.errorString(), source));
        if (got == 0)
            break;
        if (out.write(chunk.constData(), got) != got)
            fail(QStringLiteral("%1: '%2'").arg(out.errorString(), target));
    }
    if (!out.commit())
        fail(QStringLiteral("%1: '%2'").arg(out.errorString(), target));
}

QFont row_font(bool bold = false)
{
    return workspace_style::arial(11, bold);
}

// A file name that gives way: it asks for its whole width, and where the row
// has less it shows the middle elided, so the row's buttons stay in view. The
// whole name is always in the tooltip.
class ElidedNameLabel : public QLabel {
public:
    ElidedNameLabel(const QString& text, QWidget* parent) : QLabel(text, parent), full_(text)
    {
        // A file name is never markup: "<b>x</b>.exe" must read as it is, here and in the tooltip.
        setTextFormat(Qt::PlainText);
        setToolTip(plain_tooltip(text));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    // All names of one list ask for the widest one's width, so the buttons stand in columns.
    void set_preferred_width(int width)
    {
        preferred_width_ = width;
        updateGeometry();
    }

    QSize sizeHint() const override
    {
        const QSize full = full_size();
        return {std::max(full.width(), preferred_width_), full.height()};
    }

    QSize minimumSizeHint() const override
    {
        const QMargins m = contentsMargins();
        return {fontMetrics().horizontalAdvance(QStringLiteral("• …")) + m.left() + m.right(), full_size().height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        const int room = contentsRect().width();
        const QString shown = fontMetrics().horizontalAdvance(full_) <= room
                                  ? full_
                                  : fontMetrics().elidedText(full_, Qt::ElideMiddle, room);
        if (shown != text())
            setText(shown);
    }

private:
    QSize full_size() const
    {
        const QMargins m = contentsMargins();
        const QFontMetrics metrics = fontMetrics();
        return {metrics.horizontalAdvance(full_) + m.left() + m.right(), metrics.height() + m.top() + m.bottom()};
    }

    QString full_;
    int preferred_width_ = 0;
};

}  // namespace

AttachmentsPanel::AttachmentsPanel(std::shared_ptr<Database> db, const IconSet& icons, QWidget* parent)
    : QFrame(parent), db_(std::move(db)), icons_(icons)
{
    setObjectName(QStringLiteral("AttachmentsFrame"));
    setProperty("style", QStringLiteral("AttachmentsFrame"));
    setAttribute(Qt::WA_StyledBackground, true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    create_heading();
    create_content();
}

void AttachmentsPanel::create_heading()
{
    auto* heading = new QLabel(QStringLiteral("Вложения:"), this);
    heading->setObjectName(QStringLiteral("AttachmentsHeading"));
    heading->setFont(row_font(true));
    // Its own sheet, so that the workspace's label default does not take the bold away.
    heading->setStyleSheet(QStringLiteral(
        "QLabel { font-family: Arial; font-size: 11pt; font-weight: bold; color: black; background-color: white; }"));
    heading->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    heading->setContentsMargins(10, 5, 10, 5);
    static_cast<QVBoxLayout*>(layout())->addWidget(heading, 0);
}

void AttachmentsPanel::create_content()
{
    // Many attachments would otherwise be out of reach below the pane's edge.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("AttachmentsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background-color: white; border: 0px; }"));
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("AttachmentsContent"));
    content_->setProperty("style", QStringLiteral("AttachmentsContent"));
    content_->setAttribute(Qt::WA_StyledBackground, true);
    auto* rows = new QVBoxLayout(content_);
    // Rows: 10 px left and right, 2 above and below each.
    rows->setContentsMargins(10, 2, 10, 2);
    rows->setSpacing(4);
    rows->addStretch(1);
    scroll->setWidget(content_);
    auto* around = new QVBoxLayout;
    around->setContentsMargins(10, 5, 10, 5);
    around->addWidget(scroll);
    static_cast<QVBoxLayout*>(layout())->addLayout(around, 1);
}

AttachmentsPanel::~AttachmentsPanel() = default;

QPixmap AttachmentsPanel::icon(const QString& key) const
{
    const auto it = icons_.find(key);
    return it == icons_.end() ? QPixmap() : it->second;
}

void AttachmentsPanel::update_attachments_view(std::int64_t experiment_id)
{
    clear_rows();
    auto* rows = static_cast<QVBoxLayout*>(content_->layout());
    std::vector<AttachmentRecord> attachments;
    try {
        attachments = db_->get_attachments(experiment_id);
    } catch (const std::exception& e) {
        // Said in the pane itself, never the previous experiment's rows.
        auto* failure = new QLabel(QStringLiteral("Не удалось прочитать вложения: %1").arg(describe_error(e)),
                                   content_);
        failure->setObjectName(QStringLiteral("AttachmentsFailure"));
        failure->setTextFormat(Qt::PlainText);
        failure->setWordWrap(true);
        failure->setFont(row_font());
        rows->addWidget(failure);
        rows->addStretch(1);
        return;
    }
    if (attachments.empty()) {
        auto* none = new QLabel(QStringLiteral("Нет вложений."), content_);
        none->setObjectName(QStringLiteral("NoAttachments"));
        none->setFont(row_font());
        none->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        none->setContentsMargins(0, 3, 0, 3);  // with the rows' spacing: 10 and 5 px
        rows->addWidget(none);
    }
    std::vector<QLabel*> names;
    for (const AttachmentRecord& attachment : attachments)
        names.push_back(add_row(attachment, experiment_id));
    // The names take one width, so that the buttons of all rows stand in columns;
    // where the pane is narrower, all give way alike.
    int widest = 0;
    for (QLabel* name : names)
        widest = std::max(widest, name->sizeHint().width());
    for (QLabel* name : names)
        static_cast<ElidedNameLabel*>(name)->set_preferred_width(widest);
    rows->addStretch(1);
}

void AttachmentsPanel::clear_rows()
{
    auto* rows = static_cast<QVBoxLayout*>(content_->layout());
    while (QLayoutItem* item = rows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();  // may be the button whose click is running
        }
        delete item;
    }
}

QLabel* AttachmentsPanel::add_row(const AttachmentRecord& attachment, std::int64_t experiment_id)
{
    const QString path = attachment.file_path;
    const QString name = file_name_of(path);
    const std::int64_t id = attachment.id;

    auto* row = new QFrame(content_);
    row->setObjectName(STYLE_ATTACHMENT_ROW);
    row->setProperty("style", STYLE_ATTACHMENT_ROW);
    row->setAttribute(Qt::WA_StyledBackground, true);
    auto* parts = new QHBoxLayout(row);
    // 5 px on each side of every part.
    parts->setContentsMargins(5, 0, 5, 0);
    parts->setSpacing(10);

    auto* label = new ElidedNameLabel(QStringLiteral("• ") + name, row);
    label->setObjectName(QStringLiteral("AttachmentName"));
    label->setAccessibleName(name);
    label->setFont(row_font());
    parts->addWidget(label);

    struct Command {
        QString text;
        QString icon;
        std::function<void()> action;
    };
    const Command commands[] = {
        {QStringLiteral("Открыть"), QStringLiteral("open_sp"),
         [this, id, path] {
             fetch_from_server(id, path);
             open_attachment(path);
         }},
        {QStringLiteral("Скачать"), QStringLiteral("download_sp"),
         [this, id, path, name] {
             fetch_from_server(id, path);
             download_attachment(path, name);
         }},
        {QStringLiteral("Удалить"), QStringLiteral("delete"),
         [this, id, experiment_id] { delete_attachment(id, experiment_id); }},
    };
    for (const Command& command : commands) {
        auto* button = new QPushButton(command.text, row);
        button->setFont(row_font());
        set_button_icon(button, icon(command.icon));
        connect(button, &QPushButton::clicked, this, guarded([action = command.action](bool) { action(); }));
        parts->addWidget(button);
    }
    parts->addStretch(1);
    static_cast<QVBoxLayout*>(content_->layout())->addWidget(row);
    return label;
}

void AttachmentsPanel::fetch_from_server(std::int64_t attachment_id, const QString& file_path)
{
    // A row of a shared journal may name any path: its copy goes only into the attachments folder.
    if (!db_->is_server() || QFileInfo::exists(file_path) || !is_inside_attachments(db_->path(), file_path))
        return;
    QDir().mkpath(QFileInfo(file_path).absolutePath());
    try {
        db_->fetch_attachment_bytes(attachment_id, file_path);
    } catch (const DatabaseError&) {
        // No copy: opening it says the file is missing.
    }
}

void AttachmentsPanel::open_attachment(const QString& file_path)
{
    const QFileInfo info(file_path);
    QString error;
    if (!info.exists())
        error = missing_file_text(file_path);
    else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath())))
        error = QStringLiteral("нет приложения, которое открывает такие файлы: '%1'").arg(file_path);
    if (!error.isEmpty())
        dialogs().show_error(this, QStringLiteral("Ошибка"), QStringLiteral("Не удалось открыть файл: %1").arg(error));
}

void AttachmentsPanel::download_attachment(const QString& file_path, const QString& file_name)
{
    const std::optional<QString> target = dialogs().save_file(
        this, QStringLiteral("Сохранить вложение"), extension_of(file_name),
        {{QStringLiteral("All files"), QStringLiteral("*.*")}}, file_name);
    if (!target)
        return;
    try {
        copy_whole_file(file_path, *target);
    } catch (const std::exception& e) {
        dialogs().show_error(this, QStringLiteral("Ошибка"),
                             QStringLiteral("Не удалось скачать вложение: %1").arg(describe_error(e)));
        return;
    }
    dialogs().show_info(this, QStringLiteral("Успех"), QStringLiteral("Вложение сохранено:\n%1").arg(*target));
}

void AttachmentsPanel::delete_attachment(std::int64_t attachment_id, std::int64_t experiment_id)
{
    if (!dialogs().ask_yes_no(this, QStringLiteral("Подтверждение"),
                              QStringLiteral("Вы уверены, что хотите удалить это вложение?")))
        return;
    try {
        // The store removes the row first, then the file, and only inside the journal.
        db_->delete_attachment(attachment_id);
        update_attachments_view(experiment_id);
    } catch (const std::exception& e) {
        dialogs().show_error(this, QStringLiteral("Ошибка"),
                             QStringLiteral("Не удалось удалить вложение: %1").arg(describe_error(e)));
        return;
    }
    dialogs().show_info(this, QStringLiteral("Успех"), QStringLiteral("Вложение удалено."));
}

}  // namespace veltrano::gui
