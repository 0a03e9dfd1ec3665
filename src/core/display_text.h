// User texts as they are shown. The stored text never changes: a very long
// text is cut for display (its layout would otherwise freeze the page), and a
// text laid out beside others is isolated so that its direction marks cannot
// reorder what stands around it.
#pragma once

#include <QString>

namespace veltrano {

// Characters of a user text shown in a list row or a heading.
inline constexpr qsizetype DISPLAY_TEXT_MAX = 1000;
// Characters of a text a tooltip holds.
inline constexpr qsizetype TOOLTIP_TEXT_MAX = 5000;

// At most max characters: the start of the text and "…" after the cut, which
// never splits a surrogate pair.
QString elided_for_display(const QString& text, qsizetype max = DISPLAY_TEXT_MAX);

// The text between U+2068 FIRST STRONG ISOLATE and U+2069 POP DIRECTIONAL
// ISOLATE: a U+2069 of the text that would close this isolate early is left
// out, and isolates the text leaves open are closed before it.
QString isolated(const QString& user_text);

// Longest run without a break chance that a tooltip line holds.
inline constexpr qsizetype TOOLTIP_RUN_MAX = 80;

// A plain text as a tooltip: escaped, so never read as markup; cut to
// TOOLTIP_TEXT_MAX characters; runs longer than TOOLTIP_RUN_MAX without a
// blank get a zero-width space, where the line may wrap, so that the tooltip
// fits on the screen.
QString plain_tooltip(const QString& text);

// plain_tooltip of a text that elided_for_display(text, shown_max) cuts;
// empty when that shows all of it.
QString long_text_tooltip(const QString& text, qsizetype shown_max = DISPLAY_TEXT_MAX);

}  // namespace veltrano
