/*
 * Builds the workspace's application-wide Qt style sheet and default font, plus helpers for
 * widgets that use them. style_sheet joins a fixed block of base rules with rules for named
 * styles. Each named style is matched, through named(), by object name or by the dynamic "style"
 * property, and styled_frame sets both so either form applies. install builds the sheet once and
 * applies sheet and font only when they differ from what the application already has, so repeated
 * calls cost only a comparison. status_bar_sheet and arial return local styling and need nothing
 * installed.
 */
#include "workspace_style.h"

#include <QApplication>
#include <QFont>
#include <QFrame>
#include <QStringList>

namespace veltrano::gui::workspace_style {

namespace {

// "#Name, *[style="Name"]" for each name.
QString named(std::initializer_list<const char*> names)
{
    // Two selectors per name, so a widget matches when either its object name or its "style"
    // property equals the name; e.g. {"A", "B"} gives "#A, *[style=\"A\"], #B, *[style=\"B\"]".
    QStringList selectors;
    for (const char* name : names) {
        const QString n = QString::fromLatin1(name);
        selectors << QStringLiteral("#%1").arg(n) << QStringLiteral("*[style=\"%1\"]").arg(n);
    }
    return selectors.join(QStringLiteral(", "));
}

// Rules of equal specificity: the later wins, so a pressed button under the
// pointer takes the hover colours. Pages that set their own sheet keep their
// styles: a widget's or parent's sheet is preferred to the application's.
const char* const BASE_RULES = R"(
.QFrame { background-color: white; }
QLabel { color: black; background-color: white; }
QDialog QLabel { background-color: transparent; }
QLineEdit { background-color: white; color: black; }

QPushButton { background-color: white; color: #0D47A1; border: 0px; padding: 3px 6px; }
QPushButton:disabled { background-color: #cccccc; color: #666666; }
QPushButton:pressed { background-color: #BBDEFB; color: #0D47A1; }
QPushButton:hover:enabled { background-color: #E3F2FD; color: #0D47A1; }
QDialog QPushButton { border: 1px solid #90CAF9; border-radius: 3px; padding: 4px 14px; min-width: 60px; }

QMenuBar { background-color: #f0f0f0; color: black; border: 0px; }
QMenuBar::item { background-color: transparent; color: black; padding: 4px 10px; }
QMenuBar::item:selected, QMenuBar::item:pressed { background-color: #e0e0e0; color: black; }
QMenu { background-color: #f0f0f0; color: black; border: 1px solid #c8c8c8; }
QMenu::item { background-color: transparent; color: black; padding: 5px 28px 5px 20px; }
QMenu::item:selected { background-color: #e0e0e0; color: black; }
QMenu::separator { height: 1px; background-color: #c8c8c8; margin: 4px 6px; }

QListView { background-color: white; color: black; selection-background-color: #E3F2FD; selection-color: black; }

QStatusBar { background-color: #f0f0f0; }
QStatusBar::item { border: 0px; }

QFrame#Toolbar { background-color: #f0f0f0; }
QTreeView#experiments_tree {
    background-color: white; color: black; border: 1px solid #d6d6d6;
    selection-background-color: #E3F2FD; selection-color: black;
}
QTreeView#experiments_tree::item { padding: 2px 0px; }
QTreeView#experiments_tree::item:selected { background-color: #E3F2FD; color: black; }
QTreeView#experiments_tree QHeaderView::section {
    background-color: #f0f0f0; color: black; border: 0px;
    border-bottom: 1px solid #d6d6d6; padding: 3px 6px; font-weight: bold;
}
QScrollArea#details_canvas { background-color: white; border: 1px solid #e0e0e0; }
QSplitter#spectrum_attachments::handle { background-color: #e8e8e8; }
)";

}  // namespace

QString style_sheet()
{
    // The named rules are appended after the base block, so when one of them and a base rule match
    // a widget with equal specificity, the named rule wins.
    QString sheet = QString::fromLatin1(BASE_RULES);
    sheet += named({"ToolbarButton"}) + QStringLiteral(" { padding: 2px 6px; }\n");
    sheet += named({"LeftPanel", "SearchFrame", "ListFrame"}) + QStringLiteral(" { background-color: #f5f5f5; }\n");
    sheet += named({"RightPanel", "DetailsFrame", "ScrollableFrame", "SpectrumFrame", "AttachmentsFrame",
                    "AttachmentsContent", "AttachmentFrame"}) +
             QStringLiteral(" { background-color: white; }\n");
    sheet += named({"SearchLabel"}) +
             QStringLiteral(" { background-color: #f5f5f5; color: black; font: 11pt \"Arial\"; }\n");
    sheet += named({"SectionLabel"}) +
             QStringLiteral(" { background-color: #f5f5f5; color: black; font: bold 12pt \"Arial\"; }\n");
    return sheet;
}

QFrame* styled_frame(const char* style, QWidget* parent)
{
    // The parent owns the frame when one is given; with a null parent the caller must delete it.
    auto* frame = new QFrame(parent);
    // Setting both the object name and the property lets the frame match both selector forms that
    // named() produces.
    frame->setObjectName(QString::fromLatin1(style));
    frame->setProperty("style", QString::fromLatin1(style));
    return frame;
}

QString status_bar_sheet(const QString& bg, const QString& fg)
{
    // arg(bg, fg) fills %1 and %2 in one pass; e.g. ("#FFEBEE", "black") yields a label rule with
    // that background and black text.
    return QStringLiteral("QLabel { background-color: %1; color: %2; border: 1px inset #b0b0b0; padding: 1px 4px; }")
        .arg(bg, fg);
}

QFont arial(int points, bool bold)
{
    // The family comes from FONT_FAMILY and not from the function's name; only size and weight
    // vary per call.
    QFont font(QString::fromLatin1(FONT_FAMILY), points);
    font.setBold(bold);
    return font;
}

void install()
{
    // Built once per process on the first call. Setting an application sheet makes Qt re-polish
    // widgets, so the sheet is set only when the one in force differs, for instance when something
    // else has replaced it.
    static const QString sheet = style_sheet();
    if (qApp->styleSheet() != sheet)
        qApp->setStyleSheet(sheet);
    // Same check for the font: FONT_FAMILY at FONT_POINTS replaces the application default only
    // when it differs.
    const QFont font(QString::fromLatin1(FONT_FAMILY), FONT_POINTS);
    if (QApplication::font() != font)
        QApplication::setFont(font);
}

}  // namespace veltrano::gui::workspace_style
