/*
 * Cuts a text to its end when it has too many characters for its field, and writes it with the
 * dots in front.
 */
#include "screens/screen_text.h"

#include "platform/codepage.h"
#include "platform/console.h"

std::string_view TailThatFits(std::string_view text, std::size_t columns, bool& shortened) {
  shortened = Utf8CharacterCount(text) > columns;
  if (!shortened) return text;
  // Three columns go to the dots: with 12 columns, a 15-character name keeps its last 9.
  return Utf8LastCharacters(text, columns > 3 ? columns - 3 : 0);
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
