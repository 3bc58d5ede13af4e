// The host options that the Windows program shares with the others, as its
// users run them: --filespec, --list - and the preview of a program file
// under another name, each on a real tree, and the runs refused before the
// walk, which must leave the user's list and log alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/expected_texts.h"
#include "windows_support.h"

namespace {

// Every file below `folder` with its bytes, by its path from there.
void Snapshot(const std::string& folder, const std::string& prefix, std::map<std::string, std::string>& files) {
  for (const std::string& name : NamesIn(folder)) {
    std::string path = folder + "\\" + name;
    if (::GetFileAttributesW(Wide(path).c_str()) & FILE_ATTRIBUTE_DIRECTORY) {
      files[prefix + name + "\\"] = "";
      Snapshot(path, prefix + name + "\\", files);
    } else {
      files[prefix + name] = ReadWholeFile(path);
    }
  }
}

std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  Snapshot(folder, "", files);
  return files;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// Filespecs of the command line are taken as typed ones, in the free slots
// behind the three stored ones. The shell of Windows expands no wildcard,
// so the program must not either: "*~" reaches it as typed.
TEST(WindowsHostOptions, FilespecsOfTheCommandLineDeleteWhatTheyNameAndShowInThePanel) {
  ScratchTree tree;
  MakeFile(tree.Path("a.c~"));
  MakeFile(tree.Path("#x#"));
  MakeFile(tree.Path("keep.c"));
  ProgramResult r = RunSweepo(tree.Root, "--filespec *~ --filespec #*# C:");
  ASSERT_EQ(r.ExitCode, 0u) << r.Output << r.Errors;
  EXPECT_FALSE(Exists(tree.Path("a.c~")));
  EXPECT_FALSE(Exists(tree.Path("#x#")));
  EXPECT_TRUE(Exists(tree.Path("keep.c")));
  for (const char* slot : {"     4.           *~", "     5.          #*#"})
    EXPECT_TRUE(Has(r.Output, slot)) << slot << "\n" << r.Output;

  // One that would take every file is refused before anything is drawn,
  // also when the folder it starts in holds files that "*.*" would match.
  MakeFile(tree.Path("a.c~"));
  std::map<std::string, std::string> before = Snapshot(tree.Root);
  ProgramResult refused = RunSweepo(tree.Root, "--filespec *.* C:");
  EXPECT_EQ(refused.ExitCode, 2u) << refused.Output << refused.Errors;
  EXPECT_EQ(refused.Output, "");
  EXPECT_EQ(Lines(refused.Errors).size(), 1u) << refused.Errors;
  EXPECT_EQ(refused.Errors.rfind("sweepo: --filespec *.*: would select every file", 0), 0u) << refused.Errors;
  EXPECT_EQ(Snapshot(tree.Root), before);
}

// --list -: standard output holds the host paths of the deleted files and
// nothing else; the screen goes to standard error.
TEST(WindowsHostOptions, ListOnStandardOutputCarriesThePathsAlone) {
  ScratchTree tree;
  MakeFile(tree.Path("old.bak"), "old");
  MakeFile(tree.Path("sub\\deep.bak"), "deep");
  MakeFile(tree.Path("keep.txt"), "keep");
  ProgramResult r = RunSweepo(tree.Root, "--list - C:");
  ASSERT_EQ(r.ExitCode, 0u) << r.Output << r.Errors;
  std::vector<std::string> listed = Lines(r.Output);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{tree.Path("old.bak"), tree.Path("sub\\deep.bak")})) << r.Output;
  EXPECT_FALSE(Exists(tree.Path("old.bak")));
  EXPECT_FALSE(Exists(tree.Path("sub\\deep.bak")));
  EXPECT_TRUE(Exists(tree.Path("keep.txt")));
  EXPECT_TRUE(Has(r.Errors, golden::FilesRow(2))) << r.Errors;
  EXPECT_TRUE(Has(r.Errors, "\xE2\x95\x94\xE2\x95\x90")) << "the screen's frame\n" << r.Errors;
  EXPECT_TRUE(Has(r.Errors, "  Ready.  ")) << r.Errors;
}

// A preview run by a copy of the program under another name renames
// nothing: the folder keeps its file as it was named, the information
// screen is shown as the real run would, and the rename is named.
TEST(WindowsHostOptions, PreviewOfACopyUnderAnotherNameRenamesNothing) {
  ScratchTree place;
  MakeFolder(place.Path("bin"));
  MakeFolder(place.Path("tree"));
  MakeFile(place.Path("tree\\old.bak"));
  std::string program = place.Path("bin\\SW.EXE");
  ASSERT_TRUE(::CopyFileW(Wide(SweepoProgram()).c_str(), Wide(program).c_str(), TRUE)) << program;
  std::string bytes = ReadWholeFile(program);
  ProgramResult r = RunProgram(program, "-n --drive \"C=" + place.Path("tree") + "\" C:", place.Path("tree"));
  EXPECT_EQ(r.ExitCode, 0u) << r.Output << r.Errors;
  EXPECT_EQ(NamesIn(place.Path("bin")), std::vector<std::string>{"SW.EXE"});
  EXPECT_EQ(ReadWholeFile(program), bytes);
  EXPECT_TRUE(Has(r.Output, "more information: see SWEEPO.DOC.")) << r.Output;
  EXPECT_TRUE(Exists(place.Path("tree\\old.bak")));
  EXPECT_TRUE(Has(r.Errors, "sweepo: preview (--dry-run): the program file " + program +
                                " was not renamed; the run would rename it to SWEEPO.EXE\n"))
      << r.Errors;
  EXPECT_TRUE(Has(r.Errors, "sweepo: preview (--dry-run): nothing was deleted\n")) << r.Errors;
}

// A run refused before the walk creates and empties nothing: an existing
// list and an existing log keep their bytes. Q: names no drive under wine,
// which gives C: and Z: only.
TEST(WindowsHostOptions, RefusedRunsLeaveTheListAndTheLogAsTheyWere) {
  struct Case {
    const char* what;
    const char* parameters;  // behind --list
    DWORD exitCode;
  } cases[] = {
      {"a refused filespec", "--filespec *.* C: /P:D:\\RUN.LOG", 2},
      {"a first drive that names no drive", "Q: /P:D:\\RUN.LOG", 15},
      {"a drive after /D: that is no letter", "C: /D:123 /P:D:\\RUN.LOG", 106},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchTree tree, stick;
    MakeFile(tree.Path("old.bak"));
    MakeFile(stick.Path("KEEP.LST"), "kept list\r\n");
    MakeFile(stick.Path("RUN.LOG"), "kept log\r\n");
    std::map<std::string, std::string> trees = Snapshot(tree.Root), sticks = Snapshot(stick.Root);
    ProgramResult r = RunSweepo(tree.Root, "--drive \"D=" + stick.Root + "\" --list \"" + stick.Path("KEEP.LST") +
                                               "\" " + c.parameters);
    EXPECT_EQ(r.ExitCode, c.exitCode) << r.Output << r.Errors;
    EXPECT_EQ(ReadWholeFile(stick.Path("KEEP.LST")), "kept list\r\n");
    EXPECT_EQ(ReadWholeFile(stick.Path("RUN.LOG")), "kept log\r\n");
    EXPECT_EQ(Snapshot(stick.Root), sticks);
    EXPECT_EQ(Snapshot(tree.Root), trees);
  }
}
