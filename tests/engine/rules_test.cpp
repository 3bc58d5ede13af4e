// The pure rules of the cleanup engine: filespec expansion and matching,
// file age, the elapsed-time text and the shortening of long paths.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "engine/age.h"
#include "engine/counters.h"
#include "engine/matching.h"
#include "params/parameter_block.h"
#include "screens/screen_text.h"
// Spelled from the source folder: the Windows tests build this file too.
#include "tests/support/expected_texts.h"

namespace {

std::string Pattern(const MatchPattern& p) { return std::string(p.Chars, FixedNameSize); }

struct ExpandCase {
  const char* filespec;
  const char* pattern;
};

TEST(ExpandFilespec, WorkedExamples) {
  const ExpandCase cases[] = {
      {"*.BAK", "????????.BAK"},  {"*.SIK", "????????.SIK"},        {"*.~??", "????????.~??"},
      {"A*.B*", "A???????.B??"},  {"A*B.TXT", "A???????.TXT"},      {"README", "README      "},
      {"ABC*", "ABC?????????"},   {"X.*", "X       .???"},          {"*.B", "????????.B  "},
      {"C:\\X\\A*.BAK", "A???????.BAK"}, {"ABCDEFGHIJ", "ABCDEFGH    "}, {"*", "????????????"},
  };
  for (const auto& c : cases) EXPECT_EQ(Pattern(ExpandFilespec(c.filespec)), c.pattern) << c.filespec;
}

struct MatchCase {
  const char* filespec;
  const char* name;
  bool matches;
};

TEST(MatchName, FixedFormRules) {
  const MatchCase cases[] = {
      {"ABC*", "ABC", true},           {"ABC*", "ABC.TXT", true},     {"ABC*", "ABCDEF.DOC", true},
      {"ABC*", "XABC.TXT", false},     {"*.B*", "X.B", true},         {"*.B*", "X.BAK", true},
      {"*.B*", "X.B1", true},          {"*.B*", "X", false},           // no extension
      {"README", "README", true},      {"README", "README.TXT", false},
      {"C:\\X\\A*.BAK", "ABC.BAK", true},
      {"*.B?", "X.B", true},           {"*.B?", "X.BA", true},        {"*.B?", "X.BAK", false},
      {"X.*", "X", false},             {"X.*", "X.A", true},           {"*.BAK", "abc.bak", true},  // found names upper-cased
      {"*.BAK", "ABC.BA", false},      {"*.~??", "FILE.~1", true},     {"*.~??", "FILE.~AB", true},
      {"????????.???", "A.B", true},   {"*.*", "NOEXT", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchName(c.name, ExpandFilespec(c.filespec)), c.matches) << c.filespec << " vs " << c.name;
}

TEST(MatchName, NamesLongerThanEightThreeAreMatchedWhole) {
  const MatchCase cases[] = {
      {"*.BAK", "IMPORTANT.BAKERY", false},  // cutting would have matched
      {"*.BAK", "notes.txt.bak", true},      // the extension begins at the last dot
      {"*.BAK", "Report.BAK", true},         {"*.BAK", "averylongname.bak", true},
      {"*.BAK", "averylongname.bakx", false},
      {"ABCDEFGH", "ABCDEFGHIJ", false},     {"ABC*", "abcdefghijkl.tar.gz", true},  // any extension
      {"ABC*", "xabcdefghijk", false},       {"*.~??", "document.txt.~1", true},
      {"*.~??", "document.txt.~123", false}, {"*.B?", "archive.tar.b", true},
      {"README", "README.TXT.OLD", false},   {"*", "something.very.long", true},
      {"A?.BAK", "AB.C.BAK", false},         {"*.BAK", "LONGNAMEWITHOUTDOT", false},
      // One character past a part's room makes the name long: matched whole.
      {"REPORT01.TXT", "REPORT01X.TXT", false}, {"REPORT01.TXT", "report01.txt", true},
      {"REPORT0?.TXT", "REPORT01X.TXT", false}, {"REPORT01.TXT", "REPORT01.TXTX", false},
      {"REPORT01", "REPORT01X", false},         {"REPORT0\x8E.TXT", "report0\xC3\xA4x.txt", false},
      {"REPORT0\x8E.TXT", "report0\xC3\xA4.txt", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchName(c.name, ExpandFilespec(c.filespec)), c.matches) << c.filespec << " vs " << c.name;
}

// On names that fit 8.3 the whole-name rule and the fixed form agree, so
// every short name is decided as the fixed form decides it.
TEST(MatchName, PreparedFormAgreesWithFixedComparison) {
  const char* filespecs[] = {"*.BAK", "A*.B*", "README", "ABC*", "X.*", "*.B?", "?B.~??", "*", "A?C.T*"};
  const char* names[] = {"A.B", "AB.BAK", "README", "ABC", "ABCD.TXT", "X.B", "X", "ABC.T", "ZB.~1", "Q.BA", "A1C.TXT"};
  for (const char* filespec : filespecs) {
    MatchPattern pattern = ExpandFilespec(filespec);
    for (const char* name : names) {
      char fixed[FixedNameSize];
      FixedName(name, fixed);
      bool expected = true;
      for (std::size_t k = 0; k < FixedNameSize; ++k)
        if (pattern.Chars[k] != '?' && pattern.Chars[k] != fixed[k]) expected = false;
      EXPECT_EQ(MatchName(name, pattern), expected) << filespec << " vs " << name;
    }
  }
}

// A filespec that does not fit 8.3 is a pattern of the whole name, never
// cut, against short and long names alike.
TEST(MatchName, FilespecsBeyondTheFixedFormMatchTheWholeName) {
  const MatchCase cases[] = {
      {"*.CPP~", "main.cpp~", true},       {"*.CPP~", "main.cpp", false},      // cut, it took main.cpp
      {"REPORT_V2.C", "report_v2.c", true}, {"REPORT_V2.C", "report_v.c", false},
      {"*.JPG~", "photo.jpg~", true},       {"*.JPG~", "photo.jpg", false},
      {"*.???~", "a.txt~", true},           {"*.???~", "a.txt", false},         {"*.???~", "a.tx~", false},
      {"*~", "Makefile~", true},            {"*~", "main.cpp~", true},          {"*~", "~x", false},
      {"#*#", "#notes.txt#", true},         {"#*#", "#", false},                {"#*#", "##", true},
      {"#*#", "#a#b", false},               {"*.ORIG", "a.b.orig", true},       {"*.ORIG", "x.origin", false},
      {"*X.BAK", "ABX.BAK", true},          {"*X.BAK", "ABC.BAK", false},       {"*X.BAK", "x.y.x.bak", true},
      {"A*B.TXT", "AXYZ.TXT", false},       {"A*B.TXT", "AB.TXT", true},        {"A*B.TXT", "aXb.txt", true},
      {"????????X", "12345678X", true},     {"????????X", "1234567X", false},   {"????????X", "a.b.c.d.X", true},
      {"ABCDEFGHIJ", "ABCDEFGHIJ", true},   {"ABCDEFGHIJ", "ABCDEFGH", false},  {"ABCDEFGHIJ", "ABCDEFGHIJK", false},
      {"*.TEMP", "x.temp", true},           {"*.TEMP", "x.tempo", false},       {"*.TEMP", "x.tmp", false},
      {"*A*A*", "bab", false},              {"*A*A*", "aa", true},              {"*.*.*", "a.b", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchName(c.name, ExpandFilespec(c.filespec)), c.matches) << c.filespec << " vs " << c.name;
}

// Characters, not bytes, in upper case on both sides: a filespec holds PC
// codes (0x84 a-umlaut, 0x8E A-umlaut, 0x82 e-acute, 0xE0 alpha), a name
// UTF-8; a byte that is not UTF-8 is a character no letter equals.
TEST(MatchName, ComparesCharactersOfBothSides) {
  const MatchCase cases[] = {
      {"*.?\x84", "x.a\xC3\xA4", true},       // x.aä
      {"*.?\x84", "X.A\xC3\x84", true},       // X.AÄ
      {"*.?\x84", "x.\xC3\xA4", false},       // x.ä: '?' wants a position before it
      {"*.?\x84", "x.a\xC4\x84", false},      // x.aĄ holds the byte 0x84
      {"*.?\x84", "x.\xC4\x84", false},       // x.Ą
      {"*.?\x84", "x.\xC3\xA4\xC3\xA4", true},  // x.ää: '?' is one character, not one byte
      {"\x8E*", "\xC3\xA4rger.txt", true},    // Ä* takes ärger.txt
      {"*\x82.TXT", "caf\xC3\xA9.txt", true}, {"*\x82.TXT", "CAF\xC3\x89.TXT", true},
      {"*\x82.TXT", "cafe.txt", false},       {"\xE0*", "\xCE\x91lpha", true},  // alpha against Greek capital
      {"?.BAK", "\xFF.bak", true},            {"?.BAK", "\xC3.bak", true},      // one byte not UTF-8: one character
      {"\x84.BAK", "\xC3.bak", false},        {"\x84.BAK", "\x84.bak", false},
      {"*~", "caf\xC3\xA9~", true},           {"???~", "\xC3\xA4\xC3\xA4\xC3\xA4~", true},
      {"??.BAK", "\xE2\x82\xAC\xE2\x82\xAC.bak", true},  // €€.bak fits 8.3 in characters
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchName(c.name, ExpandFilespec(c.filespec)), c.matches) << c.filespec << " vs " << c.name;
}

// Upper case is Unicode's simple mapping, also for the letters whose upper
// case is that of a PC letter without being its pair: dotless i and long s
// are I and S, the Greek symbol forms their capitals, f-hook (0x9F) has its
// capital outside the PC's set.
TEST(MatchName, UpperCaseIsUnicodesSimpleMapping) {
  const MatchCase cases[] = {
      {"FI*.TXT", "f\xC4\xB1le.txt", true},     // fıle.txt
      {"S*~", "\xC5\xBF" "ave~", true},         // ſave~
      {"\x9F*", "\xC6\x91oo", true},            // Ƒoo against ƒ*
      {"\x9F*", "\xC6\x92oo", true},            // ƒoo
      {"\xE9*", "\xCF\x91x", true},             // ϑx against Θ*
      {"\xE8*", "\xCF\x95x", true},             // ϕx against Φ*
      {"\xE3*", "\xCF\x96x", true},             // ϖx against π*
      {"\xEE*", "\xCF\xB5x", true},             // ϵx against ε*
      {"\xE6*", "\xCE\xBCx", true},             // μx against µ*
      {"\xE1*", "\xE1\xBA\x9E", false},         // ß has no simple upper case: not ẞ
      {"K*", "\xE2\x84\xAAx", false},           // the Kelvin sign is a capital of its own
      {"\xE9*", "\xCE\xB8x", true},             // θx
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchName(c.name, ExpandFilespec(c.filespec)), c.matches) << c.filespec << " vs " << c.name;
}

// A name holding a blank is no 8.3 name: it is matched whole.
TEST(MatchName, NamesWithBlanksAreNeverEightThree) {
  const MatchCase cases[] = {
      {"README", "README ", false}, {"X.BAK", "x .bak", false}, {"X.BAK", "x.bak ", false},
      {"*.BAK", "my file.bak", true}, {"*.B?", "a b.b", true},  {"*", "a b", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchName(c.name, ExpandFilespec(c.filespec)), c.matches) << c.filespec << " vs \"" << c.name << '"';
}

// A name is read eight bytes at a time: dots, blanks, letters next to the
// letter ranges and bytes above ASCII at the start, the end and across those
// words, in names of every length up to three words.
TEST(MatchName, NamesAreReadWholeWhateverTheirLength) {
  const MatchCase cases[] = {
      {"*.BAK", "abcdefg.bak", true},        {"*.BAK", "abcdefgh.bak", true},
      {"*.BAK", "abcdefghijklmno.bak", true}, {"*.BAK", "abcdefghijklmnop.bak", true},
      {"*.BAK", "abcdefgh.bak.txt", false},  {"*.BAK", "abcdefghijklmnop.ba", false},
      {"*.BAK", "abcdefghijklmnopqrstuvw.bak", true}, {"*.BAK", "abcdefghijklmnopqrstuvw.baj", false},
      {"ABCDEFGH.B", "abcdefgh.b", true},    {"ABCDEFGH.B", "abcdefgh.b ", false},  // a blank in the second word
      {"*{`@[.TXT", "x{`@[.txt", true},      {"*{`@[.TXT", "x[@`{.txt", false},
      {"*{`@[.TXT", "abcdefghij{`@[.txt", true},
      {"*.B\x8EK", "archivename.b\xC3\xA4k", true}, {"*.B\x8EK", "archivename.bak", false},
      {"*.B\x8EK", "abcdefghij.b\xC3\xA4k", true},  {"ABCDEFG\x8E", "abcdefg\xC3\xA4", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchName(c.name, ExpandFilespec(c.filespec)), c.matches) << c.filespec << " vs \"" << c.name << '"';
}

// The quick look at a name's end finds its last dot in words of eight
// bytes: every place of one or two dots, in names of every length up to
// three words.
TEST(FindNameEnd, FindsTheLastDotWhateverTheLength) {
  for (std::size_t length = 0; length <= 24; ++length) {
    for (std::size_t first = 0; first <= length; ++first) {
      for (std::size_t second = first; second <= length; ++second) {
        std::string name(length, 'a');
        if (first < length) name[first] = '.';
        if (second < length) name[second] = '.';
        NameEnd end;
        FindNameEnd(name, end);
        std::size_t dot = name.rfind('.');
        EXPECT_EQ(end.HasDot, dot != std::string::npos) << '"' << name << '"';
        EXPECT_EQ(end.ExtensionStart, dot == std::string::npos ? length : dot + 1) << '"' << name << '"';
      }
    }
  }
}

TEST(FitsFixedForm, Rules) {
  struct {
    const char* filespec;
    bool fits;
  } cases[] = {{"*.BAK", true},      {"A*.B?K", true},     {"*.~??", true},      {"README", true},
               {"ABC*", true},       {"*.B*", true},       {"12345678.123", true}, {"C:\\X.Y\\*.BAK", true},
               {"*.CPP~", false},    {"REPORT_V2.C", false}, {"*~", false},      {"#*#", false},
               {"*X.BAK", false},    {"A*B.TXT", false},   {"*.B*K", false},     {"A.B.C", false},
               {"123456789", false}, {"**", false},        {"*.???~", false}};
  for (const auto& c : cases) EXPECT_EQ(FitsFixedForm(c.filespec), c.fits) << c.filespec;
}

TEST(IsValidFilespec, Rules) {
  struct {
    std::string_view text;
    bool valid;
  } cases[] = {{"", true},           {"*.*", false},          {"*", false},         {"????????.???", false},
               {"*.BAK", true},      {"abc.tmp", true},       {"???*.??X", true},   {"1234567890123", false},
               {"123456789012", true}, {"....", false},
               // Whatever stands in front, a name of wildcards alone selects every file.
               {"**", false},        {"*?*", false},          {"*.**", false},      {"A:*", false},
               {"\\*.*", false},     {"C:\\*.*", false},      {"C:\\X\\", false},   {"A:", false},
               // A blank, or a code that shows as one, never passes.
               {"*.??? ", false},    {" ", false},            {"A B", false},       {"*.\xFF", false},
               {std::string_view("*.B\0K", 5), false},
               // Patterns of the whole name.
               {"*bak", true},       {"*~", true},            {"A*B.TXT", true},    {"*.B*K", true},
               {"#*#", true},        {"*.cpp~", true},        {"*.orig", true},     {"????????X", true},
               {"A*.B?K", true},     {"*.~??", true},         {"C:\\X*Y\\*.BAK", true}, {"*.?\x84", true}};
  for (const auto& c : cases) EXPECT_EQ(IsValidFilespec(c.text), c.valid) << '"' << c.text << '"';
}

// Found names are upper-cased on every path: a name of ASCII bytes in words
// of eight (a letter at each end of the alphabet at each place of a word, in
// short and long names), a name with a character above ASCII, and the quick
// look at a name's end; the bytes next to the letters stay as they are.
TEST(MatchName, EveryLetterOfANameIsUpperCased) {
  const MatchCase cases[] = {
      {"*.ZIP", "a.zip", true},              {"*.AZ", "a.az", true},              {"Z*", "zz", true},
      {"ZAZAZAZA.ZAZ", "zazazaza.zaz", true}, {"AZAZAZAZ.AZA", "azazazaz.aza", true},
      {"*.ZIP", "archive-of-old.zip", true}, {"*.ZIP", "abcdefghijklmnopqrstuvwxyz.zip", true},
      {"*Z", "abcdefghijklmnopqrstuvwxyz", true}, {"*.Z~", "a.z~", true},  // a pattern of the whole name
      {"ZZZZZZZZZZ", "zzzzzzzzzz", true},    {"*.ZIP", "\xC3\xA4.zip", true},  // ä.zip decoded
      {"Z*.ZIP", "z\xC3\xA4-long-name.zip", true}, {"*.Z\x84", "x.z\xC3\xA4", true},
      {"*.{", "a.{", true},                  {"*.Z", "a.{", false},                {"*.@", "a.`", false},
      {"*.Z", "a.Z", true},                  {"*.Z", "a.z", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchName(c.name, ExpandFilespec(c.filespec)), c.matches) << c.filespec << " vs \"" << c.name << '"';
}

TEST(UpperCaseText, OnlyAsciiLettersChange) {
  char text[] = "abc.tmp-\x84z";
  UpperCaseText(text, sizeof text - 1);
  EXPECT_EQ(std::string(text), "ABC.TMP-\x84Z");
  char alphabet[] = "`abcdefghijklmnopqrstuvwxyz{@AZ[";
  UpperCaseText(alphabet, sizeof alphabet - 1);
  EXPECT_EQ(std::string(alphabet), "`ABCDEFGHIJKLMNOPQRSTUVWXYZ{@AZ[");
}

TEST(DayNumber, Examples) {
  EXPECT_EQ(DayNumber({1994, 1, 2}), 728371);
  EXPECT_EQ(DayNumber({1993, 12, 31}), 728369);
  EXPECT_EQ(DayNumber({1996, 3, 1}), 729160);
  EXPECT_EQ(DayNumber({1995, 3, 1}), 728794);
  // The month term comes out whole where 30.6 x m is whole.
  EXPECT_EQ(DayNumber({2001, 4, 1}) - DayNumber({2001, 3, 31}), 1);
  EXPECT_EQ(DayNumber({2001, 10, 1}) - DayNumber({2001, 9, 30}), 1);
  EXPECT_EQ(DayNumber({2002, 3, 1}) - DayNumber({2002, 2, 28}), 1);
}

TEST(AgeInDays, Examples) {
  struct {
    CalendarDate today, file;
    int age;
  } cases[] = {
      {{1994, 1, 2}, {1993, 12, 31}, 2},    {{1996, 3, 1}, {1995, 3, 1}, 366},
      {{1996, 3, 8}, {1996, 3, 1}, 7},      {{1994, 1, 1}, {1994, 1, 11}, 0},   // in the future: of today
      {{2026, 12, 22}, {2026, 12, 22}, 0},  {{2024, 3, 1}, {2024, 2, 28}, 2},   // a leap day between
      // Across the ends of months of 31, 30 and 28 days and of a year.
      {{2024, 2, 1}, {2024, 1, 31}, 1},     {{2001, 5, 1}, {2001, 4, 30}, 1},
      {{2023, 3, 1}, {2023, 2, 28}, 1},     {{2000, 1, 1}, {1999, 12, 31}, 1},
      {{2023, 12, 1}, {2023, 11, 30}, 1},   {{2024, 8, 1}, {2024, 7, 31}, 1},
      // 2000 is a leap year; a whole year holds 365 days, a leap year 366.
      {{2000, 3, 1}, {2000, 2, 28}, 2},     {{2024, 1, 1}, {2023, 1, 1}, 365},
      {{2025, 1, 1}, {2024, 1, 1}, 366},    {{2024, 3, 1}, {2024, 1, 1}, 60},
      // Years of 365.25 days: 2100 has a leap day too.
      {{2100, 3, 1}, {2100, 2, 28}, 2},
      // A zero month and day go through the formula as they stand: month 0
      // of 1980 is December 1979, its day 0 the last of November.
      {{1994, 1, 2}, {1980, 0, 0}, 5147},   {{1979, 12, 1}, {1980, 0, 0}, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AgeInDays(c.today, c.file), c.age)
        << c.file.Year << "-" << c.file.Month << "-" << c.file.Day << " on " << c.today.Year << "-" << c.today.Month
        << "-" << c.today.Day;
  // However far ahead, never older than today.
  EXPECT_EQ(AgeInDays({2026, 12, 22}, {2030, 6, 1}), 0);
  EXPECT_EQ(AgeInDays({2026, 12, 22}, {2026, 12, 23}), 0);
  // Dates 32768 days or more apart come back negative in 16 bits.
  EXPECT_LT(AgeInDays({2069, 9, 18}, {1980, 1, 1}), 0);
  EXPECT_GT(AgeInDays({2069, 9, 17}, {1980, 1, 1}), 0);
}

// Every kind of run writes its words where a delete writes "deleted", as
// the expected copy spells them: a text that more follows on its row is as
// wide as the delete's, so that the time and the numbers keep their
// columns. A trash frees nothing and deletes nothing: its words say neither.
TEST(DeleteWords, KeepTheColumnsAndSayWhatTheRunDoes) {
  const DeleteWords& del = WordsOf(RunKind::Delete);
  const std::pair<RunKind, golden::RunKind> kinds[] = {{RunKind::Delete, golden::RunKind::Delete},
                                                      {RunKind::Preview, golden::RunKind::Preview},
                                                      {RunKind::Trash, golden::RunKind::Trash},
                                                      {RunKind::TrashPreview, golden::RunKind::TrashPreview}};
  for (const auto& [kind, expectedKind] : kinds) {
    const DeleteWords& w = WordsOf(kind);
    const golden::Words& e = golden::WordsOf(expectedKind);
    bool trash = kind == RunKind::Trash || kind == RunKind::TrashPreview;
    SCOPED_TRACE(e.ManyFiles);
    EXPECT_EQ(w.NulOne, e.NulOne);
    EXPECT_EQ(w.NulMany, e.NulMany);
    EXPECT_EQ(w.NoFile, e.NoFile);
    EXPECT_EQ(w.OneFile, e.OneFile);
    EXPECT_EQ(w.ManyFiles, e.ManyFiles);
    EXPECT_EQ(w.Bytes, e.Bytes);
    EXPECT_EQ(w.LogFile, e.LogFile);
    EXPECT_EQ(w.LogNulFile, e.LogNulFile);
    EXPECT_EQ(w.LogNulCount, e.LogNulCount);
    EXPECT_EQ(w.LogCount, e.LogCount);
    EXPECT_EQ(w.NoFile.size(), del.NoFile.size());
    EXPECT_EQ(w.OneFile.size(), del.OneFile.size());
    EXPECT_EQ(w.ManyFiles.size(), del.ManyFiles.size());
    EXPECT_EQ(w.LogNulCount.size(), del.LogNulCount.size());
    EXPECT_EQ(w.LogCount.size(), del.LogCount.size());
    EXPECT_EQ(w.LogCount.find(':'), del.LogCount.find(':'));
    if (trash) {
      for (std::string_view text : {w.NulOne, w.NulMany, w.NoFile, w.OneFile, w.ManyFiles, w.LogFile, w.LogNulFile,
                                    w.LogNulCount, w.LogCount})
        EXPECT_EQ(text.find("delete"), std::string_view::npos) << text;
    }
    EXPECT_EQ(w.Bytes.find("free") == std::string_view::npos, trash) << w.Bytes;
  }
}

TEST(ElapsedTimeText, Examples) {
  struct {
    double seconds;
    const char* text;
  } cases[] = {
      {12.34, "12.34 seconds. "},
      {60.00, "One minute and  0.00 seconds. "},
      {75.5, "One minute and 15.50 seconds. "},
      {119.99, "One minute and 59.99 seconds. "},
      {120.00, "  2 minutes and  0.00 seconds. "},
      {185, "  3 minutes and  5.00 seconds. "},
      {0.5, " 0.50 seconds. "},
  };
  for (const auto& c : cases) {
    SummaryText text;
    ElapsedTimeText(c.seconds, text);
    EXPECT_EQ(std::string(text.view()), c.text) << c.seconds;
  }
}

TEST(TailThatFits, KeepsTheEndOfWhatDoesNotFit) {
  bool shortened = true;
  EXPECT_EQ(TailThatFits("C:\\SRC\\", 10, shortened), "C:\\SRC\\");
  EXPECT_FALSE(shortened);
  EXPECT_EQ(TailThatFits("C:\\ABCDEFGHIJ\\", 10, shortened), "EFGHIJ\\");
  EXPECT_TRUE(shortened);
  // Characters, not bytes: a name in UTF-8 is cut between characters.
  EXPECT_EQ(TailThatFits("C:\\\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC", 6, shortened), "\xC3\xA4\xC3\xB6\xC3\xBC");
}

}  // namespace
