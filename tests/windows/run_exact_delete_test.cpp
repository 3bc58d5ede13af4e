// sweepo.exe deletes exactly the entry it matched, and counts only a delete
// that happened: on trees that the system below wine makes (links whose
// names differ only in case, folders that refuse deletes, names that
// Windows cannot hold), the files left, the log and the exit code agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files_fixture.h"
#include "tests/support/expected_texts.h"
#include "host_shell.h"
#include "windows_support.h"

namespace {

// The name of a log line of a file ("   Processing File:   a.bak  Size: ..."),
// or "".
std::string LoggedName(const std::string& line) {
  constexpr std::string_view Start = "Processing File:";
  std::size_t at = line.find(Start);
  if (at == std::string::npos) return "";
  std::size_t from = line.find_first_not_of(' ', at + Start.size());
  if (from == std::string::npos) return "";
  return line.substr(from, line.find("  Size:", from) - from);
}

// The log's line of the file `name` (its exact spelling), or "".
std::string LogLineOf(const std::string& log, const std::string& name) {
  for (const std::string& line : Lines(log)) {
    if (LoggedName(line) == name) return line;
  }
  return "";
}

bool SaysDeleted(const std::string& line) {
  for (golden::RunKind kind : {golden::RunKind::Delete, golden::RunKind::Preview})
    for (golden::Remark remark : {golden::Remark::File, golden::Remark::NulFile})
      if (line.find(golden::LogRemark(remark, kind)) != std::string::npos) return true;
  return false;
}

// The files that the log names as deleted (or to be deleted).
std::vector<std::string> LoggedDeletes(const std::string& log) {
  std::vector<std::string> names;
  for (const std::string& line : Lines(log)) {
    if (SaysDeleted(line)) names.push_back(LoggedName(line));
  }
  return names;
}

}  // namespace

// A host link whose name differs from its target's only in case is never
// offered: wine opens its target through it, so it cannot be deleted as
// itself. The one prompt is the target's, and its answer decides it alone.
TEST(WindowsExactDelete, ACaseTwinLinkNeverTakesItsTarget) {
  for (const char* answers : {"y\n", "n\n"}) {
    SCOPED_TRACE(answers);
    ScratchTree tree;
    MakeFile(tree.Path("a.bak"), "the target");
    std::string unixRoot = UnixPath(tree.Root);
    if (unixRoot.empty() || !HostShell(unixRoot, "ln -s a.bak A.BAK")) GTEST_SKIP() << "no host links below wine";
    HostCleanup cleanup{unixRoot, "rm -f A.BAK a.bak"};
    ASSERT_TRUE(Listed(tree.Path("A.BAK")));
    ProgramResult r = RunSweepo(tree.Root, "/Q C: /P:C:\\RUN.LOG", answers);
    EXPECT_EQ(r.ExitCode, 0u) << r.Output << r.Errors;
    std::string log = ReadWholeFile(tree.Path("RUN.LOG"));
    ASSERT_FALSE(LogLineOf(log, "A.BAK").empty()) << log;
    EXPECT_FALSE(SaysDeleted(LogLineOf(log, "A.BAK"))) << log;
    EXPECT_TRUE(HostShell(unixRoot, "test -L A.BAK")) << r.Output;
    EXPECT_NE(r.Errors.find(tree.Path("A.BAK") + ": a link"), std::string::npos) << r.Errors;
    bool yes = answers[0] == 'y';
    EXPECT_EQ(SaysDeleted(LogLineOf(log, "a.bak")), yes) << log;
    EXPECT_EQ(HostShell(unixRoot, "test -f a.bak"), !yes) << r.Output;
  }
}

// Links of the system below wine (to a file of the tree under another
// name, to a file outside, to a folder outside): the preview lists exactly
// what the run deletes, neither takes a link, each link is named on
// standard error, and every link and target outside stays. At /Q no link
// is offered, so a Y for every prompt deletes the same files.
TEST(WindowsExactDelete, HostLinksAreDecidedAlikeInThePreviewThePromptAndTheRun) {
  ScratchTree outside;
  MakeFile(outside.Path("keep.txt"), "outside");
  MakeFile(outside.Path("dir\\in.bak"), "outside too");
  std::string unixOutside = UnixPath(outside.Root);
  if (unixOutside.empty()) GTEST_SKIP() << "not below wine";
  for (const char* mode : {"-n", "", "/Q"}) {
    SCOPED_TRACE(*mode != '\0' ? mode : "the run");
    ScratchTree tree;
    MakeFile(tree.Path("a.bak"), "the target");
    MakeFile(tree.Path("plain.bak"), "plain");
    MakeFolder(tree.Path("sub"));
    std::string unixRoot = UnixPath(tree.Root);
    ASSERT_TRUE(HostShell(unixRoot, "ln -s a.bak A.BAK && ln -s '" + unixOutside +
                                        "/keep.txt' x.bak && ln -s ../a.bak sub/L.BAK && ln -s '" + unixOutside +
                                        "/dir' linkdir"));
    HostCleanup cleanup{unixRoot, "rm -f A.BAK x.bak sub/L.BAK linkdir"};
    std::string list = tree.Path("deleted.txt");
    std::string parameters = std::string(*mode == '-' ? "-n " : "") + "--list \"" + list + "\" C: " +
                             (*mode == '/' ? "/Q " : "") + "/P:C:\\RUN.LOG";
    ProgramResult r = RunSweepo(tree.Root, parameters, *mode == '/' ? "y\ny\ny\ny\ny\ny\n" : "");
    EXPECT_EQ(r.ExitCode, 0u) << r.Output << r.Errors;
    std::vector<std::string> listed = Lines(ReadWholeFile(list));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{tree.Path("a.bak"), tree.Path("plain.bak")}));
    std::vector<std::string> logged = LoggedDeletes(ReadWholeFile(tree.Path("RUN.LOG")));
    std::sort(logged.begin(), logged.end());
    EXPECT_EQ(logged, (std::vector<std::string>{"a.bak", "plain.bak"}));
    // A link met before its target is gone is named; the folder link always.
    EXPECT_NE(r.Errors.find(tree.Path("x.bak") + ": a link"), std::string::npos) << r.Errors;
    EXPECT_NE(r.Errors.find(tree.Path("linkdir") + ": a folder that stands for another place"), std::string::npos)
        << r.Errors;
    if (*mode == '-') {
      EXPECT_NE(r.Errors.find(tree.Path("sub\\L.BAK") + ": a link"), std::string::npos) << r.Errors;
      EXPECT_NE(r.Errors.find(tree.Path("A.BAK") + ": a link"), std::string::npos) << r.Errors;
    }
    EXPECT_TRUE(HostShell(unixRoot, "test -L A.BAK && test -L x.bak && test -L sub/L.BAK && test -L linkdir"));
    EXPECT_EQ(HostShell(unixRoot, "test -e a.bak || test -e plain.bak"), *mode == '-');
    EXPECT_EQ(ReadWholeFile(outside.Path("keep.txt")), "outside");
    EXPECT_EQ(ReadWholeFile(outside.Path("dir\\in.bak")), "outside too");
  }
}

// A folder whose entries the file system will not remove (append-only, as
// root): the delete is refused at close, after Windows accepted it. The run
// ends with 5, the file is there with its attributes back, and nothing
// says it went.
TEST(WindowsExactDelete, ADeleteRefusedAtCloseIsAFailedDelete) {
  ScratchTree tree;
  MakeFile(tree.Path("kept\\guarded.bak"), "x",
           FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  DWORD before = AttributesOf(tree.Path("kept\\guarded.bak")) & 0x07;
  ASSERT_NE(before, 0u);
  std::string unixRoot = UnixPath(tree.Root);
  if (unixRoot.empty() || !HostShell(unixRoot, "chattr +a kept")) GTEST_SKIP() << "no append-only folders here";
  ProgramResult r;
  {
    HostCleanup cleanup{unixRoot, "chattr -a kept"};
    r = RunSweepo(tree.Root, "C: /H/R /P:C:\\RUN.LOG");
  }
  EXPECT_EQ(r.ExitCode, 5u) << r.Output << r.Errors;
  EXPECT_NE(r.Errors.find("C:\\kept\\guarded.bak"), std::string::npos) << r.Errors;
  EXPECT_EQ(r.Output.find(golden::FilesRow(1)), std::string::npos) << r.Output;
  ASSERT_TRUE(Exists(tree.Path("kept\\guarded.bak")));
  EXPECT_EQ(AttributesOf(tree.Path("kept\\guarded.bak")) & 0x07, before);
  std::string log = ReadWholeFile(tree.Path("RUN.LOG"));
  EXPECT_FALSE(SaysDeleted(LogLineOf(log, "guarded.bak"))) << log;
}

// Names that a Linux tree may hold and Windows cannot: neither listed by
// the preview nor taken by the run, which agree on every file.
TEST(WindowsExactDelete, APreviewAndItsRunNameTheSameFiles) {
  ScratchTree tree;
  MakeFile(tree.Path("plain.bak"));
  MakeFile(tree.Path("sub\\other.bak"));
  std::string unixRoot = UnixPath(tree.Root);
  const char* script =
      "for n in 'st*r' 'q?m' 'p|pe' 'l<t' 'g>t' \"$(printf 'qu\\042te')\"; do"
      " : > \"$n.bak\" && : > \"sub/$n.bak\" && : > \"$n.txt\" || exit 1; done";
  std::string quoted;
  for (const char* c = script; *c != '\0'; ++c) quoted += *c == '"' ? std::string("\\\"") : std::string(1, *c);
  if (unixRoot.empty()) GTEST_SKIP() << "not below wine";
  HostCleanup cleanup{unixRoot, "rm -rf ./*"};
  std::string command = "Z:\\bin\\sh -c \"cd '" + unixRoot + "' && " + quoted + " && echo 0 > .made\"";
  RunBelowWine(command, [&] { return Exists(tree.Path(".made")); });
  ASSERT_TRUE(Exists(tree.Path(".made"))) << command;
  ::DeleteFileW(LongPath(tree.Path(".made")).c_str());
  ASSERT_GE(NamesIn(tree.Root).size(), 9u);

  // One log name for both, so that both walk the same tree.
  ProgramResult preview = RunSweepo(tree.Root, "-n /N C: /P:C:\\RUN.LOG");
  EXPECT_EQ(preview.ExitCode, 0u) << preview.Output << preview.Errors;
  std::vector<std::string> previewed = LoggedDeletes(ReadWholeFile(tree.Path("RUN.LOG")));
  ProgramResult run = RunSweepo(tree.Root, "/N C: /P:C:\\RUN.LOG");
  EXPECT_EQ(run.ExitCode, 0u) << run.Output << run.Errors;
  std::vector<std::string> deleted = LoggedDeletes(ReadWholeFile(tree.Path("RUN.LOG")));
  EXPECT_EQ(previewed, deleted);
  EXPECT_EQ(deleted, (std::vector<std::string>{"plain.bak", "other.bak"}));
  EXPECT_FALSE(Exists(tree.Path("plain.bak")));
  EXPECT_FALSE(Exists(tree.Path("sub\\other.bak")));
  // Every file of the names Windows cannot hold is still there.
  EXPECT_TRUE(HostShell(unixRoot, "test $(ls | wc -l) -eq 14 && test $(ls sub | wc -l) -eq 6")) << run.Output;
  // The counts agree too: directories and files walked, and the two files
  // of one byte each taken.
  auto walked = [](const std::string& output) {
    std::smatch ready;
    std::regex_search(output, ready, std::regex("Ready\\. +([0-9]+) Subdirectories, +([0-9]+) Files\\."));
    return ready.str(1) + " " + ready.str(2);
  };
  EXPECT_EQ(walked(preview.Output), walked(run.Output)) << preview.Output << run.Output;
  EXPECT_NE(walked(run.Output), " ") << run.Output;
  for (const auto& [output, kind] : {std::pair{&preview.Output, golden::RunKind::Preview},
                                     std::pair{&run.Output, golden::RunKind::Delete}}) {
    EXPECT_NE(output->find(golden::FilesRow(2, kind)), std::string::npos) << *output;
    EXPECT_NE(output->find(golden::BytesText(2, kind)), std::string::npos) << *output;
  }
}
