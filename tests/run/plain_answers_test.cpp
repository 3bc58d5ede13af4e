// Whole runs of sweepo with the plain backend answering questions: answers
// given as lines on standard input, the questions shown where a person may
// be reading, and closed or redirected standard streams.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/expected_texts.h"
#include "support/screen_check.h"
#include "support/test_support.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

std::size_t CountOf(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

class PlainAnswers : public ::testing::Test {
 protected:
  void SetUp() override { MakeDirs(tree); }
  std::string Sweepo(const std::string& parameters) {
    return SweepoBinary() + " --drive C='" + tree + "' " + parameters;
  }
  RunResult Shell(const std::string& command, const std::string& input = "") {
    RunOptions options;
    options.input = input;
    options.workingDirectory = tree;
    return RunProgram({"sh", "-c", command}, options);
  }
  std::string at(const std::string& name) { return tree + "/" + name; }
  TempDir dir;
  std::string tree = dir / "tree";
};

TEST_F(PlainAnswers, YesConfirmsEveryMatchingFile) {
  int matching = 0;
  for (const char* folder : {"", "a/", "a/b/", "c/"})
    for (int i = 0; i < 10; ++i) {
      WriteFile(at(std::string(folder) + "f" + std::to_string(i) + ".bak"), "1");
      WriteFile(at(std::string(folder) + "f" + std::to_string(i) + ".txt"), "1");
      ++matching;
    }
  RunResult r = Shell("yes | " + Sweepo("/Q"));
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(golden::FilesRow(matching)), std::string::npos) << r.out;
  for (const std::string& entry : ListTree(tree)) {
    EXPECT_EQ(entry.find(".bak"), std::string::npos) << entry << " was not deleted";
  }
  EXPECT_EQ(ListTree(tree).size(), 3u + 40u) << "every .txt file and folder stays";
}

// Each line answers one question, by its first key: the rest of the line
// answers nothing ("no" is one No, "maybe" one No), and a line holding Esc
// alone is Esc. With both standard output and error redirected, nothing but
// the final screen is written.
TEST_F(PlainAnswers, EachLineAnswersOneQuestion) {
  struct {
    const char* input;
    std::vector<bool> deleted;  // in the order the questions come
  } cases[] = {
      {"y\nn\n", {true, false, false}},
      {"n\ny\n", {false, true, false}},
      {"n\r\ny\r\n", {false, true, false}},
      {"\ny\n", {false, true, false}},  // a line feed alone is Enter: No
      {"no\nyes\n", {false, true, false}},
      {"maybe\nyes\n", {false, true, false}},
      {"yes\nno\nnever\n", {true, false, false}},
      {"\x1b\nyes\n", {false, true, false}},
      {"\x1b\r\nyes\r\n", {false, true, false}},
      // Enter sent as a lone CR, as a terminal sends it.
      {"n\ry\r", {false, true, false}},
      {"yes\rno\rnever\r", {true, false, false}},
      {"\x1b\ryes\r", {false, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    for (const char* name : {"one.bak", "two.bak", "three.bak"}) WriteFile(at(name), "1");
    // The questions come in the order the directory lists its entries.
    std::vector<std::string> order;
    for (const auto& entry : std::filesystem::directory_iterator(tree)) order.push_back(entry.path().filename());
    ASSERT_EQ(order.size(), 3u);
    RunResult r = Shell(Sweepo("/Q"), c.input);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    for (std::size_t i = 0; i < order.size(); ++i)
      EXPECT_EQ(!Exists(at(order[i])), c.deleted[i]) << "question " << i + 1 << ", " << order[i];
    EXPECT_EQ(CountOf(r.out, "╔════════╤═"), 1u) << r.out;
    EXPECT_EQ(r.out.find("DELETE ("), std::string::npos) << "the final screen only\n" << r.out;
    EXPECT_NE(r.out.find(golden::FilesRow(1)), std::string::npos) << r.out;
    // Nothing on standard error but the line that names the drive walked.
    EXPECT_EQ(r.err, "sweepo: C: = " + std::filesystem::canonical(tree).string() + "\n");
    for (const auto& name : order) std::filesystem::remove(at(name));
  }
}

// Filespecs typed at /M as lines ended by a lone CR, by CR LF or by a line
// feed: each line is one filespec, the last one too when the input ends
// behind its CR.
TEST_F(PlainAnswers, ManualEntryTakesLinesEndedByALoneCr) {
  for (const char* input : {"*.tmp\r", "*.tmp\rx.old\r", "*.tmp\r\nx.old\r\r*.no\n"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(input)));
    for (const char* name : {"a.tmp", "x.old", "keep.txt"}) WriteFile(at(name), "1");
    RunResult r = Shell(Sweepo("/M"), input);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    bool both = std::string(input) != "*.tmp\r";
    EXPECT_FALSE(Exists(at("a.tmp"))) << r.out;
    EXPECT_EQ(Exists(at("x.old")), !both) << r.out;
    EXPECT_TRUE(Exists(at("keep.txt")));
    EXPECT_NE(r.out.find("4.        *.TMP"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("*.NO"), std::string::npos) << "the empty line ended the entry\n" << r.out;
    for (const char* name : {"a.tmp", "x.old", "keep.txt"}) std::filesystem::remove(at(name));
  }
}

// F3 opens the viewer and a line of its own answers it: an Esc line closes
// it, and the prompt goes on with the next line.
TEST_F(PlainAnswers, EscLineClosesTheViewerAndThePromptGoesOn) {
  struct {
    const char* name;
    std::string input;
    std::vector<bool> deleted;
  } cases[] = {
      {"F3, Esc, then No and Yes", "\x1bOR\n\x1b\nn\ny\n", {false, true}},
      {"= as F3, PgDn, Esc with CR LF, then Yes", "=\n\x1b[6~\n\x1b\r\nyes\nno\n", {true, false}},
      {"F3 twice", "\x1bOR\n\x1b\n\x1bOR\n\x1b\ny\nn\n", {true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(at("one.bak"), std::string(700, 'x'));
    WriteFile(at("two.bak"), "short");
    std::vector<std::string> order;
    for (const auto& entry : std::filesystem::directory_iterator(tree)) order.push_back(entry.path().filename());
    RunResult r = Shell(Sweepo("/Q"), c.input);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    for (std::size_t i = 0; i < order.size(); ++i)
      EXPECT_EQ(!Exists(at(order[i])), c.deleted[i]) << "question " << i + 1 << ", " << order[i];
    EXPECT_NE(r.out.find(golden::FilesRow(1)), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("View:"), std::string::npos) << "the walk's screen is back\n" << r.out;
    for (const auto& name : order) std::filesystem::remove(at(name));
  }
}

// A person at a terminal that cannot be driven gives Esc as Esc and Enter:
// it closes the viewer, the question is shown again, and "no" and Enter is
// one No.
TEST_F(PlainAnswers, EscAndEnterAtADumbTerminalClosesTheViewer) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const std::string question = "DELETE (Y/N, F3 to view file contents) ?";
  WriteFile(at("old.bak"), "contents of the old file");
  Terminal term("TERM=dumb " + Sweepo("/Q"), 80, 25, tree);
  ASSERT_TRUE(term.WaitForText(question)) << term.Dump();
  term.Type("=");
  term.SendKeys({"Enter"});
  ASSERT_TRUE(term.WaitForText("contents of the old file")) << term.Dump();
  term.SendKeys({"Escape", "Enter"});
  auto asked = [&] {
    std::string shown;
    for (const auto& row : term.ScreenAndHistory()) shown += row + "\n";
    return CountOf(shown, question);
  };
  for (int wait = 0; wait < 200 && asked() < 2; ++wait) std::this_thread::sleep_for(50ms);
  ASSERT_EQ(asked(), 2u) << "the question again, after the viewer\n" << term.Dump();
  term.Type("no");
  term.SendKeys({"Enter"});
  auto status = term.WaitForExit(20s);
  ASSERT_TRUE(status.has_value()) << term.Dump();
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(Exists(at("old.bak")));
}

// The install dialog on a copy of the program: each key and each entry on
// a line of its own, the rest of a line dropped, and an Esc line the abort
// that leaves the program file as it was.
TEST_F(PlainAnswers, InstallDialogTakesALinePerQuestion) {
  std::string bin = dir / "bin", program = bin + "/sweepo";
  MakeDirs(bin);
  std::filesystem::copy_file(SweepoBinary(), program);
  std::string original = ReadFile(program);
  auto dialog = [&](const std::vector<std::string>& parameters, const std::string& input) {
    return RunOnTree(program, tree, parameters, input);
  };
  auto withNulFiles = [] { PanelValues v; v.nulFiles = true; return v; }();
  auto withNewSlot = [] { PanelValues v; v.slots.push_back("NEW.OLD"); return v; }();
  struct {
    const char* name;
    std::string input;
    bool stored;
    PanelValues values;
  } cases[] = {
      {"a word is its first letter", "nulfiles\nstore\n", true, withNulFiles},
      {"the sub-dialog's key and the entry on lines of their own", "files\nadd\nnew.old\ns\n", true, withNewSlot},
      {"an Esc line aborts", "h\n\x1b\ns\n", false, {}},
      {"an Esc line ended by CR LF aborts", "h\r\n\x1b\r\ns\r\n", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(program, original);
    ::chmod(program.c_str(), 0755);
    RunResult r = dialog({"/I"}, c.input);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find(" installed.") != std::string::npos, c.stored) << r.out;
    if (!c.stored) {
      EXPECT_TRUE(ReadFile(program) == original) << "the program file is byte for byte as it was";
    }
    // What the program file holds now, as the next run's panel shows it.
    std::string next = dialog({"?"}, "").out;
    auto header = HeaderRows(c.values);
    for (int row = 4; row < 11; ++row) EXPECT_NE(next.find(header[row] + "\n"), std::string::npos) << header[row] << "\n" << next;
  }
}

// Standard output a file, standard error the terminal: the questions are
// seen there, the final screen goes to the file.
TEST_F(PlainAnswers, QuestionsGoToStandardErrorWhenOutputIsAFile) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  WriteFile(at("old.bak"), "1");
  std::string out = dir / "out.txt";
  Terminal term(Sweepo("/Q") + " > '" + out + "'", 80, 25, tree);
  ASSERT_TRUE(term.WaitForText("DELETE (Y/N, F3 to view file contents) ?")) << term.Dump();
  EXPECT_TRUE(term.WaitForText("old.bak, ")) << term.Dump();
  EXPECT_EQ(term.Screen()[0].rfind("╔════════╤═", 0), 0u) << "no notice: a terminal is not in question\n"
                                                        << term.Dump();
  EXPECT_TRUE(Exists(at("old.bak")));
  term.Type("y");
  term.SendKeys({"Enter"});
  auto status = term.WaitForExit(20s);
  ASSERT_TRUE(status.has_value()) << term.Dump();
  EXPECT_EQ(*status, 0);
  EXPECT_FALSE(Exists(at("old.bak")));
  std::string screen = ReadFile(out);
  EXPECT_NE(screen.find(golden::FilesRow(1)), std::string::npos) << screen;
  EXPECT_EQ(screen.find("DELETE ("), std::string::npos) << screen;
  EXPECT_EQ(term.Dump().find(golden::FilesRow(1)), std::string::npos) << term.Dump();
}

// Closed standard output: no crash, the answers still count, and no file
// the run opens takes the place of standard output.
TEST_F(PlainAnswers, ClosedStandardOutput) {
  WriteFile(at("old.bak"), "1");
  WriteFile(at("keep.bak"), "1");
  std::string logs = dir / "logs";
  MakeDirs(logs);
  std::vector<std::string> order;
  for (const auto& entry : std::filesystem::directory_iterator(tree)) order.push_back(entry.path().filename());
  RunResult r = Shell("exec " + Sweepo("--drive L='" + logs + "' /Q /P:L:\\\\RUN.LOG") + " >&-", "y\nn\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(Exists(at(order[0])));
  EXPECT_TRUE(Exists(at(order[1])));
  // The log is the walk's, and nothing else.
  std::string log = ReadFile(logs + "/RUN.LOG");
  EXPECT_NE(log.find(golden::LogFileLine(order[0], 1, golden::Remark::File)), std::string::npos) << log;
  EXPECT_NE(log.find(golden::LogFileLine(order[1], 1, golden::Remark::None)), std::string::npos) << log;
  EXPECT_EQ(log.find("╔"), std::string::npos) << log;
}

}  // namespace
