// Filespecs as a user gives them, typed at /M and stored through /I, run by
// the real program on one tree of short and long names, names with blanks
// and names with letters outside ASCII; and a block changed in the program
// file by hand.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;

namespace {

const std::string Marker = std::string("\0\0\x19Sweepo Initial Parameters", 28);
constexpr std::size_t SlotsAt = 26, CountAt = 196;

// One tree for every filespec: what a filespec takes is the tree less what
// is left.
const std::vector<std::string> TreeNames = {
    "main.cpp", "main.cpp~", "report_v2.c", "report_v.c", "photo.jpg", "photo.jpg~", "a.txt", "a.txt~",
    "Makefile~", "#notes#", "x.orig", "x.origin", "12345678X", "1234567X",
    "x.a\xC3\xA4",   // x.aä
    "X.A\xC3\x84",   // X.AÄ
    "x.\xC3\xA4",    // x.ä
    "x.\xC4\x84",    // x.Ą, whose UTF-8 holds 0x84, the PC code of ä
    "x.a\xC4\x84",   // x.aĄ
    "README", "README ", "readme.txt", "X.BAK", "x .bak", "IMPORTANT.BAKERY", "notes.txt.bak",
    "bad\xFF.bak",   // a byte that is not UTF-8
    "y.sik", "z.~1", "doc.txt.~ab", "old.~abc", " ", "  .", "sub/deep.bak", "sub/deep.c~",
};

std::set<std::string> Taken(const std::string& tree) {
  std::set<std::string> left;
  for (const std::string& entry : ListTree(tree))
    if (entry.back() != '/') left.insert(entry);
  std::set<std::string> taken;
  for (const std::string& name : TreeNames)
    if (!left.count(name)) taken.insert(name);
  return taken;
}

// True when standard error names a slot or the count of the stored block.
bool NamesTheBlock(const std::string& err) { return err.find("the program file") != std::string::npos; }

class Filespecs : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDirs(bin);
    MakeDirs(tree);
    std::filesystem::copy_file(SweepoBinary(), program);
    ::chmod(program.c_str(), 0755);
  }
  void MakeTree() {
    std::filesystem::remove_all(tree);
    MakeDirs(tree);
    for (const std::string& name : TreeNames) WriteFile(tree + "/" + name, "1");
  }
  RunResult Sweepo(const std::vector<std::string>& parameters, const std::string& input) {
    return RunOnTree(program, tree, parameters, input);
  }
  std::string Image() { return ReadFile(program); }
  std::size_t Block(const std::string& image) { return image.find(Marker) + 2; }
  void WriteImage(const std::string& image) {
    std::ofstream(program, std::ios::binary | std::ios::trunc) << image;
  }
  // The block's slots and count as given, the rest as it stands.
  void PatchBlock(const std::vector<std::pair<int, std::string>>& slots, int count) {
    std::string image = Image();
    std::size_t block = Block(image);
    for (const auto& [slot, text] : slots) {
      std::size_t at = block + SlotsAt + 13 * static_cast<std::size_t>(slot - 1);
      image[at] = static_cast<char>(text.size());
      image.replace(at + 1, text.size(), text);
    }
    image[block + CountAt] = static_cast<char>(count & 0xFF);
    image[block + CountAt + 1] = static_cast<char>(count >> 8);
    WriteImage(image);
  }
  TempDir dir;
  std::string bin = dir / "bin";
  std::string program = bin + "/sweepo";
  std::string tree = dir / "tree";
};

struct TakeCase {
  const char* typed;
  std::set<std::string> taken;
};

TEST_F(Filespecs, EachFilespecTakesExactlyWhatItNamesTypedOrStored) {
  const TakeCase cases[] = {
      {"*.cpp~", {"main.cpp~"}},
      {"report_v2.c", {"report_v2.c"}},
      {"*.jpg~", {"photo.jpg~"}},
      {"*.???~", {"a.txt~", "main.cpp~", "photo.jpg~"}},
      {"*~", {"a.txt~", "main.cpp~", "photo.jpg~", "Makefile~", "sub/deep.c~"}},
      {"#*#", {"#notes#"}},
      {"*.orig", {"x.orig"}},
      {"????????X", {"12345678X"}},
      {"*.?\xC3\xA4", {"x.a\xC3\xA4", "X.A\xC3\x84"}},  // *.?ä
      {"README", {"README"}},
      {"X.BAK", {"X.BAK"}},
      {"*.BAK", {"X.BAK", "x .bak", "notes.txt.bak", "bad\xFF.bak", "sub/deep.bak"}},
      {"*.SIK", {"y.sik"}},
      {"*.~??", {"z.~1", "doc.txt.~ab"}},
  };
  // A program file with no filespec stored, so that each case runs alone.
  RunResult emptied = Sweepo({"/I"}, "F\nD\n1\nF\nD\n1\nF\nD\n1\nS\n");
  ASSERT_EQ(emptied.exitCode, 0) << emptied.out;
  const std::string empty = Image();
  ASSERT_EQ(empty[Block(empty) + CountAt], 0);

  for (const auto& c : cases) {
    MakeTree();
    RunResult typed = Sweepo({"/M"}, std::string(c.typed) + "\n\n");
    EXPECT_EQ(typed.exitCode, 0) << c.typed << "\n" << typed.out << typed.err;
    EXPECT_EQ(Taken(tree), c.taken) << "typed at /M: " << c.typed;

    MakeTree();
    RunResult stored = Sweepo({"/I"}, "F\nA\n" + std::string(c.typed) + "\nS\n");
    EXPECT_EQ(stored.exitCode, 0) << c.typed << "\n" << stored.out;
    RunResult run = Sweepo({}, "");
    EXPECT_EQ(run.exitCode, 0) << c.typed << "\n" << run.out << run.err;
    EXPECT_FALSE(NamesTheBlock(run.err)) << c.typed << "\n" << run.err;
    EXPECT_EQ(Taken(tree), c.taken) << "stored through /I: " << c.typed;
    WriteImage(empty);
  }
}

// What every name would match, in any spelling, and a blank are refused in
// both places: nothing of the tree is taken, the program file is unchanged.
TEST_F(Filespecs, SelectAllAndBlankFilespecsAreRefusedAtManualEntryAndInTheDialog) {
  const char* refused[] = {"*", "*.*", "????????.???", "**", "*?*", "*.**", "A:*", "\\*.*", "C:\\*.*", "*.??? "};
  // In the dialog neither Add nor Edit takes them.
  const std::string factory = Image();
  for (const char* typed : refused) {
    RunResult dialog = Sweepo({"/I"}, "F\nA\n" + std::string(typed) + "\nF\nE\n1\n" + typed + "\nS\n");
    EXPECT_EQ(dialog.exitCode, 0) << typed << "\n" << dialog.out;
    EXPECT_EQ(Image(), factory) << "stored through /I: " << typed;
  }
  // At /M each is refused with "Not allowed!" (its screen is tested in a real
  // terminal) and asked again; the empty entry ends the input.
  RunResult emptied = Sweepo({"/I"}, "F\nD\n1\nF\nD\n1\nF\nD\n1\nS\n");
  ASSERT_EQ(emptied.exitCode, 0) << emptied.out;
  std::string typed;
  for (const char* text : refused) typed += std::string(text) + "\n";
  MakeTree();
  RunResult manual = Sweepo({"/M"}, typed + "\n");
  EXPECT_EQ(manual.exitCode, 0) << manual.out;
  EXPECT_EQ(Taken(tree), std::set<std::string>{}) << manual.out;
}

// A letter beyond ASCII, typed at /M or added in the dialog, is held as its
// PC code in upper case (é as É, code 144) and shown on the panel as that
// glyph in its slot, never as '?'; it takes the names it names.
TEST_F(Filespecs, ALetterBeyondAsciiIsHeldAsItsPcCodeAndShownAsItsGlyph) {
  const std::string slotFour = "║     4.           É*          │";
  auto panelRow = [](const std::string& screen) {
    std::size_t at = screen.find("║     4. ");
    return at == std::string::npos ? std::string() : screen.substr(at, screen.find('\n', at) - at);
  };
  std::filesystem::remove_all(tree);
  for (const char* name : {"\xC3\xA9t\xC3\xA9", "\xC3\x89te.txt", "ete"}) WriteFile(tree + "/" + name, "1");
  RunResult manual = Sweepo({"/M"}, "\xC3\xA9*\n\n");
  EXPECT_EQ(manual.exitCode, 0) << manual.out << manual.err;
  EXPECT_EQ(panelRow(manual.out).rfind(slotFour, 0), 0u) << manual.out;
  EXPECT_EQ(ListTree(tree), std::vector<std::string>{"ete"});

  RunResult dialog = Sweepo({"/I"}, "F\nA\n\xC3\xA9*\nS\n");
  ASSERT_EQ(dialog.exitCode, 0) << dialog.out;
  std::string image = Image();
  std::size_t slot = Block(image) + SlotsAt + 13 * 3;
  EXPECT_EQ(image.substr(slot, 3), std::string("\x02\x90*")) << "slot 4 holds the PC's É";
  RunResult stored = Sweepo({"?"}, "");
  EXPECT_EQ(panelRow(stored.out).rfind(slotFour, 0), 0u) << stored.out;
}

// A block changed outside the dialog: the run uses only the slots manual
// entry would accept, names the others on standard error, and a Store
// afterwards writes a sound block.
TEST_F(Filespecs, AHandChangedBlockNeverWidensTheSelection) {
  const std::set<std::string> bak = {"X.BAK", "x .bak", "notes.txt.bak", "bad\xFF.bak", "sub/deep.bak"};
  const std::set<std::string> sik = {"y.sik"}, tilde = {"z.~1", "doc.txt.~ab"};
  auto with = [](std::set<std::string> a, const std::set<std::string>& b) {
    a.insert(b.begin(), b.end());
    return a;
  };
  struct Case {
    std::vector<std::pair<int, std::string>> slots;
    int count;
    std::set<std::string> taken;
    int used;                        // slots in use after the check
    std::vector<std::string> named;  // on standard error
  } cases[] = {
      // A count above the 13 slots: the empty slots would have taken the
      // names of blanks.
      {{}, 20, with(with(bak, sik), tilde), 3, {"counts 20 filespecs, but 3 of its 13 slots hold one"}},
      {{}, 0x103, with(with(bak, sik), tilde), 3, {"counts 259 filespecs"}},
      {{{2, "*"}}, 3, with(bak, tilde), 2, {"filespec 2 \"*\" of the program file is not used"}},
      {{{1, "C:\\*.*"}, {3, "*.??? "}}, 3, sik, 1, {"filespec 1 \"C:\\*.*\"", "filespec 3 \"*.??? \""}},
      // Empty slots counted, and one whose length byte is beyond 12.
      {{{1, "README"}}, 5, with(with({"README"}, sik), tilde), 3, {"counts 5 filespecs, but 3"}},
      {{{1, std::string("\xC8", 1) + "*.TXT"}}, 1, {}, 0, {"filespec 1 of the program file is not used"}},
  };
  const std::string factory = Image();
  for (const auto& c : cases) {
    WriteImage(factory);
    std::string label = std::to_string(c.count) + " " + (c.slots.empty() ? "" : c.slots[0].second);
    // The length byte of a slot beyond 12 stands in the text's first byte.
    std::vector<std::pair<int, std::string>> slots;
    for (const auto& [slot, text] : c.slots) {
      if (static_cast<uint8_t>(text[0]) >= 0x80) {
        std::string image = Image();
        image.replace(Block(image) + SlotsAt + 13 * static_cast<std::size_t>(slot - 1), text.size(), text);
        WriteImage(image);
      } else {
        slots.emplace_back(slot, text);
      }
    }
    PatchBlock(slots, c.count);

    MakeTree();
    RunResult run = Sweepo({}, "");
    EXPECT_EQ(run.exitCode, 0) << label << "\n" << run.out << run.err;
    EXPECT_EQ(Taken(tree), c.taken) << label << "\n" << run.err;
    for (const std::string& named : c.named) EXPECT_NE(run.err.find(named), std::string::npos) << label << "\n" << run.err;

    // The dialog shows and stores only what is used; the block it stores
    // holds a count of the slots in use and nothing behind them.
    RunResult dialog = Sweepo({"/I"}, "F\nA\nnew.tmp\nS\n");
    EXPECT_EQ(dialog.exitCode, 0) << label << "\n" << dialog.out;
    std::string image = Image();
    std::size_t block = Block(image);
    int count = static_cast<uint8_t>(image[block + CountAt]) | static_cast<uint8_t>(image[block + CountAt + 1]) << 8;
    ASSERT_EQ(count, c.used + 1) << label;
    for (int slot = 1; slot <= 13; ++slot) {
      int length = static_cast<uint8_t>(image[block + SlotsAt + 13 * static_cast<std::size_t>(slot - 1)]);
      if (slot <= count) {
        EXPECT_GT(length, 0) << label << " slot " << slot;
        EXPECT_LE(length, 12) << label << " slot " << slot;
      } else {
        EXPECT_EQ(length, 0) << label << " slot " << slot;
      }
    }
    EXPECT_EQ(image.substr(block + SlotsAt + 13 * static_cast<std::size_t>(count - 1), 8), "\x07NEW.TMP") << label;
    RunResult again = Sweepo({}, "");
    EXPECT_FALSE(NamesTheBlock(again.err)) << label << "\n" << again.err;
  }
}

}  // namespace
