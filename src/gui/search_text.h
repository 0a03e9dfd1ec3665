// How the experiment search compares texts.
#pragma once

#include <QString>

namespace veltrano::gui {

// The full Unicode lower case of a text (a capital sigma that ends a word
// becomes the final sigma), with a fast path for the Latin and Cyrillic
// letters that titles are made of: the search lowers every title and
// description of the list at each refresh.
QString lower_for_search(const QString& text);

}  // namespace veltrano::gui
