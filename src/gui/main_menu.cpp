/*
 * Builds the start page into the main window and turns its buttons into signals for whatever
 * switches the pages. The constructor loads the icons and makes a Database, which it shares with a
 * ReportGenerator. It then builds a background layer, a centred white column with the title and
 * clock, and four buttons whose clicks run member functions through guarded. A cache at file level
 * keeps the scaled background across menu instances, because the menu is rebuilt on each return to
 * it. The clock re-arms itself every second through a timer tied to its label.
 */
#include "main_menu.h"

#include "console.h"
#include "database.h"
#include "dialogs.h"
#include "guard.h"
#include "image_scaling.h"
#include "report_generator.h"
#include "resources.h"
#include "user_errors.h"
#include "window_frame.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace veltrano::gui {

namespace {

// Selected by object name, so only buttons named "MenuButton" take this look, and make_button
// names every menu button that way.
const char* const MENU_BUTTON_STYLE = R"(
QPushButton#MenuButton {
    padding: 20px 40px;
    background-color: white;
    color: #2196F3;
    border: 1px solid #BBDEFB;
    border-radius: 6px;
    text-align: left;
}
QPushButton#MenuButton:hover { background-color: #E3F2FD; }
QPushButton#MenuButton:pressed { background-color: #BBDEFB; }
QPushButton#MenuButton:disabled { color: #999999; }
)";

// The menu is built anew on every return to it: the scaled background is kept
// for the next one, as long as the file and the screen size stay the same.
struct ScaledBackground {
    // File the cached image was read from.
    QString path;
    // The file's modification time when it was read; a different time forces a new read.
    QDateTime modified;
    // Size the image was scaled to, normally the screen size.
    QSize size;
    // The scaled result. It stays null until the first successful read, and a null image means the
    // cache is empty.
    QImage image;
};

ScaledBackground& scaled_background()
{
    // A function-local static: made on first use and shared by every menu for the rest of the
    // program.
    static ScaledBackground cached;
    return cached;
}

// The background at the given size; a null image after a failure, which has been reported.
QImage background_image(const QString& path, const QSize& size)
{
    ScaledBackground& cached = scaled_background();
    // Fetched on every call, so replacing the file on disk is noticed by the next menu even when
    // path and size are unchanged.
    const QDateTime modified = QFileInfo(path).lastModified();
    if (!cached.image.isNull() && cached.path == path && cached.modified == modified && cached.size == size)
        return cached.image;
    QImageReader reader(path);
    const QImage image = reader.read();
    // On failure the cache keeps what it held, so the next menu tries to read the file again and
    // reports again.
    if (image.isNull()) {
        console_line(QStringLiteral("Не удалось загрузить фон главного меню: %1").arg(reader.errorString()));
        return QImage();
    }
    // At the screen's own size the image is shown as read, in the format the pixmap takes without a conversion.
    cached = {path, modified, size, image.size() == size ? image : lanczos_scaled(image, size.width(), size.height())};
    return cached.image;
}

}  // namespace

// The steps run in order: the window is titled, maximized and given its icon; icons and database
// come before the widgets that use them; the widget becomes central only once built; and
// update_datetime runs last so the clock shows text at once rather than a second later.
MainMenu::MainMenu(QMainWindow* root) : root_(root)
{
    root_->setWindowTitle(QStringLiteral("Главное меню - Veltrano"));
    maximize_window(root_);
    base_dir_ = resource_base_dir();
    apply_window_icon(root_);
    icons_ = load_icons({QStringLiteral("experiment"), QStringLiteral("report"), QStringLiteral("calendar"),
                         QStringLiteral("exit"), QStringLiteral("save"), QStringLiteral("back")},
                        48);
    // The report generator holds a share of this same Database, so the object lives on for as long
    // as anything keeps the generator.
    db_ = std::make_shared<Database>();
    report_generator_ = std::make_shared<ReportGenerator>(db_);
    setObjectName(QStringLiteral("MainMenu"));
    setStyleSheet(QString::fromLatin1(MENU_BUTTON_STYLE));
    build_widgets();
    // The root takes ownership of this widget, and QMainWindow deletes the central widget it
    // replaces.
    root_->setCentralWidget(this);
    update_datetime();
}

MainMenu::~MainMenu() = default;

void MainMenu::build_widgets()
{
    // White is set on the root, and through the palette with autofill on this widget, so no part
    // of the page is left unpainted where the background image does not reach.
    set_root_background(root_, QStringLiteral("white"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    // Created before the layout as the first child, then lowered, so every later child draws over
    // it.
    create_background();

    auto* outer = new QGridLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QFrame(this);
    content->setObjectName(QStringLiteral("content"));
    content->setStyleSheet(QStringLiteral("QFrame#content { background-color: white; }"));
    // Given a single grid cell with AlignCenter, the content frame keeps its own size and sits in
    // the middle of the page. The background label lies outside the layout underneath it.
    outer->addWidget(content, 0, 0, Qt::AlignCenter);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(30, 0, 30, 0);
    column->setSpacing(0);
    create_title_and_clock(content, column);
    create_buttons(content, column);
}

// Covers the window from its top-left corner, scaled to the screen.
void MainMenu::create_background()
{
    const QString background = asset_path(QStringLiteral("main_window.png"));
    if (!QFileInfo::exists(background))
        return;
    // Uses the root's own screen when it has one, then the primary screen, then a fixed 1920×1080
    // when no screen is known.
    QScreen* screen = root_->screen() ? root_->screen() : QGuiApplication::primaryScreen();
    const QSize size = screen ? screen->size() : QSize(1920, 1080);
    const QImage image = background_image(background, size);
    if (image.isNull())
        return;
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("background"));
    label->setPixmap(QPixmap::fromImage(image));
    // The label is outside any layout, so its geometry is set by hand from the top-left corner. In
    // a window smaller than the screen, the image is cut at the right and bottom.
    label->setGeometry(0, 0, size.width(), size.height());
    label->lower();
}

void MainMenu::create_title_and_clock(QFrame* content, QVBoxLayout* column)
{
    auto* title = new QLabel(QStringLiteral("Главное меню"), content);
    title->setObjectName(QStringLiteral("title"));
    QFont title_font(QStringLiteral("Arial"), 24);
    title_font.setBold(true);
    title->setFont(title_font);
    title->setStyleSheet(QStringLiteral("color: #2196F3; background-color: white;"));
    title->setAlignment(Qt::AlignCenter);
    // The column has zero spacing, so these gaps are the only ones: 30 above and below the title,
    // and 10 around the clock.
    column->addSpacing(30);
    column->addWidget(title);
    column->addSpacing(30);

    // Held in a QPointer, which turns null once the label is deleted with the menu;
    // update_datetime checks for that.
    clock_label_ = new QLabel(content);
    clock_label_->setObjectName(QStringLiteral("clock"));
    clock_label_->setFont(QFont(QStringLiteral("Arial"), 20));
    clock_label_->setStyleSheet(QStringLiteral("color: #2196F3; background-color: white;"));
    clock_label_->setAlignment(Qt::AlignCenter);
    column->addSpacing(10);
    column->addWidget(clock_label_);
    column->addSpacing(10);
}

void MainMenu::create_buttons(QFrame* content, QVBoxLayout* column)
{
    auto* buttons = new QFrame(content);
    buttons->setStyleSheet(QStringLiteral("background-color: white;"));
    auto* button_column = new QVBoxLayout(buttons);
    button_column->setContentsMargins(0, 30, 0, 30);
    button_column->setSpacing(0);
    // Each entry ties a text and an icon key to a member function without arguments, so all four
    // buttons are connected the same way.
    struct Entry {
        const char* text;
        const char* icon;
        void (MainMenu::*action)();
    };
    const Entry entries[] = {
        {"Эксперименты", "experiment", &MainMenu::open_experiments},
        {"Отчеты", "report", &MainMenu::open_reports},
        {"Календарь", "calendar", &MainMenu::open_calendar},
        {"Выход", "exit", &MainMenu::exit_application},
    };
    for (const auto& e : entries) {
        QPushButton* button = make_button(QString::fromUtf8(e.text), QString::fromLatin1(e.icon));
        // The member pointer is copied so that each lambda captures its own entry's action. With
        // this as the connection context, the slot stops once the menu is destroyed.
        auto action = e.action;
        connect(button, &QPushButton::clicked, this, guarded([this, action](bool) { (this->*action)(); }));
        // Each button has its own layout with 10 pixels above and below, which leaves 20 between
        // neighbours. The button frame adds 30 at the top and bottom of the column.
        auto* holder = new QVBoxLayout();
        holder->setContentsMargins(0, 10, 0, 10);
        holder->addWidget(button);
        button_column->addLayout(holder);
    }
    column->addWidget(buttons);
}

QPushButton* MainMenu::make_button(const QString& text, const QString& icon_key)
{
    auto* button = new QPushButton(text);
    button->setObjectName(QStringLiteral("MenuButton"));
    button->setFont(QFont(QStringLiteral("Arial"), 20));
    button->setCursor(Qt::PointingHandCursor);
    const auto it = icons_.find(icon_key);
    // A key missing from the icon set gives a null pixmap, which set_button_icon receives as is
    // and which adds no width below.
    const QPixmap image = it != icons_.end() ? it->second : QPixmap();
    set_button_icon(button, image);
    // Room for 18 average characters of text, plus the image and the inner spacing.
    const QFontMetrics metrics(button->font());
    // Example: with an average character width of 11 pixels and a 48-pixel icon, the width is
    // 18×11+80 = 278, then 278+48+8 = 334.
    int width = 18 * metrics.averageCharWidth() + 80;
    if (!image.isNull())
        width += image.width() + 8;
    // This is only a minimum: the layout may widen the button but never makes it narrower, so each
    // label and its icon fit.
    button->setMinimumWidth(width);
    return button;
}

void MainMenu::update_datetime()
{
    // Also ends the chain of ticks once the label has been deleted.
    if (!clock_label_)
        return;
    clock_label_->setText(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy  HH:mm:ss")));
    // Tied to the label: once the menu is gone, no further tick runs.
    QTimer::singleShot(1000, clock_label_.data(), [this] { update_datetime(); });
}

void MainMenu::open_experiments()
{
    // Closed before the signal is emitted, so the connection is already shut when the receiver
    // builds the next page.
    db_->close();
    Q_EMIT experiments_requested();
}

void MainMenu::open_calendar()
{
    db_->close();
    Q_EMIT calendar_requested();
}

void MainMenu::open_reports()
{
    std::vector<ExperimentRecord> experiments;
    try {
        // A failed read shows the error and keeps the menu, with no signal emitted.
        experiments = db_->get_all_experiments();
    } catch (const std::exception& e) {
        dialogs().show_error(root_, QStringLiteral("Ошибка"),
                             QStringLiteral("Не удалось прочитать список экспериментов: %1").arg(describe_error(e)));
        return;
    }
    // An empty journal never reaches reports_requested. Unlike the other actions, this one leaves
    // the connection open, since the menu stays.
    if (experiments.empty()) {
        dialogs().show_info(root_, QStringLiteral("Информация"),
                            QStringLiteral("Нет доступных экспериментов для создания отчета."));
        return;
    }
    Q_EMIT reports_requested(experiments);
}

void MainMenu::exit_application()
{
    // Closed first, as in the other actions that leave the menu.
    db_->close();
    exit_program(root_);
}

}  // namespace veltrano::gui
