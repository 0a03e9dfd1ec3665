// Simple stand-ins for pages that are still being built: a heading and "Назад".
#include "pages.h"

#include "database.h"
#include "dialogs.h"
#include "guard.h"
#include "main_menu.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace veltrano::gui {

namespace {

// Installs the page as the root window's central widget, so QMainWindow deletes the page it
// replaces; the returned pointer is that same widget, now owned by the window.
QWidget* build_placeholder(QMainWindow* root, const QString& heading, const QString& back_text,
                           BackCallback on_back)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("PlaceholderPage"));
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(heading, page);
    QFont font(QStringLiteral("Arial"), 20);
    font.setBold(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: #2196F3;"));
    label->setAlignment(Qt::AlignCenter);
    // Stretches above the heading and below the button keep the pair centred vertically whatever
    // the window height.
    layout->addStretch();
    layout->addWidget(label);
    auto* back = new QPushButton(back_text, page);
    back->setObjectName(QStringLiteral("back"));
    back->setFont(QFont(QStringLiteral("Arial"), 14));
    // on_back is captured by value, so the slot stays valid after the caller's copy is gone; the
    // connection's context is page, so it ends when the page is destroyed.
    QObject::connect(back, &QPushButton::clicked, page, guarded([on_back](bool) { on_back(); }));
    layout->addWidget(back, 0, Qt::AlignHCenter);
    layout->addStretch();
    root->setCentralWidget(page);
    return page;
}

}  // namespace

}  // namespace veltrano::gui
