// Texts written into screen fields narrower than they may be: a long path
// or name shows its end, with "..." in front, so that a field keeps its
// columns. The log and every file operation keep the text whole.
#pragma once

#include <cstddef>
#include <string_view>

// The last `columns` characters of a text that does not fit them, with "..."
// in front; the text itself when it fits. Characters are UTF-8 sequences.
// `shortened` tells whether "..." must be written before the returned tail.
std::string_view TailThatFits(std::string_view text, std::size_t columns, bool& shortened);
// Writes `text` right-aligned in `width` when it fits `columns` characters,
// else "..." and its end in exactly `columns`.
void WriteTextThatFits(std::string_view text, std::size_t columns, int width = 0);
