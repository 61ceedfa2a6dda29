#pragma once

#include "ui/text_document_reader.h"

#include <cstdint>
#include <span>

namespace orvantel {

// lineBreaksOf() for a text still in UTF-8: the same answer, without its UTF-16 form.
LineBreaks lineBreaksOfUtf8(std::span<const std::uint8_t> text);

// The length of the line break (in bytes) that ends just before byte `at` of `text`, or 0: the
// same characters QTextCursor::insertText() turns into a block boundary, "\r\n" as one. A "\r" just
// before `at` ends no line when "\n" follows it.
int utf8BreakEndingAt(std::span<const std::uint8_t> text, std::size_t at);

} // namespace orvantel
