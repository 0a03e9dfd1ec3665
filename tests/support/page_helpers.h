// Small helpers shared by the page tests.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace veltrano::testing {

// Pages are deleted once control returns to the event loop: let that happen now.
inline void flush_deletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// The first push button below page with exactly this text, or null.
inline QPushButton* button_with_text(QWidget* page, const QString& text)
{
    for (QPushButton* b : page->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The widget of this kind and object name below page, or null: tests reach a
// page's controls by name, as the user does by label.
template <class W>
W* named(const QObject* page, const char* name)
{
    return page->findChild<W*>(QString::fromLatin1(name));
}

// Whether a label below page shows exactly this text.
inline bool has_label(QWidget* page, const QString& text)
{
    for (QLabel* label : page->findChildren<QLabel*>())
        if (label->text() == text)
            return true;
    return false;
}

}  // namespace veltrano::testing
