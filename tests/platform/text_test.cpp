// The text rules the whole program shares: ASCII upper-casing and the
// count of screen characters of a UTF-8 text, as tables.
#include <string>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/text.h"

TEST(TextRules, UpperCaseIsForAsciiLettersOnly) {
  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"sweepo.log", "SWEEPO.LOG", true},
      {"Sub", "sub", true},
      {"a", "b", false},
      {"ab", "abc", false},
      {"", "", true},
      {"@[`{", "@[`{", true},
      {"`", "@", false},   // the bytes around the letters keep their values
      {"{", "[", false},
      {"\xC3\xA4", "\xC3\x84", false},  // a and A with dieresis: no ASCII case
  };
  for (const Case& c : cases) EXPECT_EQ(EqualIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
  for (int byte = 0; byte < 256; ++byte) {
    char c = static_cast<char>(byte);
    char expected = byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 32) : c;
    EXPECT_EQ(UpperAscii(c), expected) << byte;
  }
}

TEST(TextRules, ScreenCharactersOfUtf8AsTheConsoleWritesThem) {
  struct Case {
    std::string text;
    std::size_t characters;
    std::size_t lastCount;
    std::string last;
  } cases[] = {
      {"", 0, 3, ""},
      {"plain.bak", 9, 3, "bak"},
      {"gr\xC3\xBC\xC3\x9F" "e", 5, 2, "\xC3\x9F" "e"},        // two-byte characters
      {"\xE2\x95\x94\xE2\x95\x90", 2, 1, "\xE2\x95\x90"},       // three-byte box lines
      {"x\xF0\x9F\x98\x80", 2, 1, "\xF0\x9F\x98\x80"},          // four bytes, one character
      {"a\x80" "b", 3, 2, "\x80" "b"},                          // a stray continuation byte is one
      {"\xC3" "b", 2, 1, "b"},                                  // a cut sequence: each byte one
      {"\xC0\xAF", 2, 1, "\xAF"},                               // an overlong form is not UTF-8
      {"\xED\xA0\x80", 3, 3, "\xED\xA0\x80"},                   // nor a surrogate
      {"abc", 3, 5, "abc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8CharacterCount(c.text), c.characters) << c.text;
    EXPECT_EQ(Utf8LastCharacters(c.text, c.lastCount), c.last) << c.text;
  }
}
