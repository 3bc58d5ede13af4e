#include "screens/screen_text.h"

#include "platform/console.h"

std::string_view TailThatFits(std::string_view text, std::size_t columns, bool& shortened) {
  std::size_t characters = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  shortened = characters > columns;
  if (!shortened) return text;
  std::size_t keep = columns > 3 ? columns - 3 : 0;
  std::size_t start = text.size();
  std::size_t kept = 0;
  while (start > 0 && kept < keep) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) ++kept;
  }
  return text.substr(start);
}

void WriteTextThatFits(std::string_view text, std::size_t columns, int width) {
  bool shortened = false;
  std::string_view tail = TailThatFits(text, columns, shortened);
  if (shortened) {
    WriteText("...");
    WriteText(tail);
  } else {
    WriteText(text, width);
  }
}
