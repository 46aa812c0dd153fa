#pragma once
#include <QString>
#include <functional>

#include "EmbeddedWB.h"

// Marks every occurrence of text in the browser's page (letter case ignored, parts of words
// too) with a yellow background in a bolder font and scrolls the last one into view. Nothing
// happens while the browser is busy, without a document or with an empty text. done, when
// given, receives the number of occurrences marked once the page has answered.
void HighlightText(platform::TEmbeddedWB* browser, const QString& text,
                   std::function<void(int)> done = {});

// The page script that does it; the text goes in as a JSON string literal, never as source.
QString HighlightScript(const QString& text);
