// The log file of sweepo.exe in the spelling it was typed in: beside a file
// of another case, that file is never emptied.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "windows_support.h"

namespace {

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

TEST(WindowsLog, TypedSpellingIsTheLogAndAnotherSpellingIsNeverEmptied) {
  struct Case {
    const char* what;
    const char* present;  // a file there before the run ("" for none)
    const char* typed;    // the log's name behind /P:C:\.
  } cases[] = {
      {"the same spelling is emptied and written", "RUN.LOG", "RUN.LOG"},
      {"a new log keeps the case typed", "", "Run.log"},
      {"another spelling is kept as it was", "RUN.LOG", "Run.log"},
      {"another spelling in lower case is kept as it was", "run.log", "RUN.LOG"},
  };
  for (const Case& c : cases) {
    ScratchTree tree;
    MakeFile(tree.Path("A.BAK"));
    std::string present = c.present, typed = c.typed;
    if (!present.empty()) MakeFile(tree.Path(present), "the user's own text");
    ProgramResult r = RunSweepo(tree.Root, std::string("C: /P:C:\\") + typed);
    std::vector<std::string> names = NamesIn(tree.Root);
    if (present == typed) {
      EXPECT_EQ(r.ExitCode, 0u) << c.what << "\n" << r.Output << r.Errors;
      EXPECT_NE(ReadWholeFile(tree.Path(typed)).find("A.BAK"), std::string::npos) << c.what;
      continue;
    }
    if (!present.empty()) {
      EXPECT_TRUE(Has(names, present)) << c.what;
      EXPECT_EQ(ReadWholeFile(tree.Path(present)), "the user's own text") << c.what;
    }
    if (r.ExitCode == 0) {
      // The typed spelling was made beside it, and holds the log.
      EXPECT_TRUE(Has(names, typed)) << c.what;
      EXPECT_FALSE(Exists(tree.Path("A.BAK"))) << c.what;
    } else {
      // The host could give no file of that spelling: refused before the
      // walk, the log named.
      EXPECT_EQ(r.ExitCode, 5u) << c.what << "\n" << r.Errors;
      EXPECT_NE(r.Errors.find(typed), std::string::npos) << c.what << "\n" << r.Errors;
      EXPECT_TRUE(Exists(tree.Path("A.BAK"))) << c.what;
    }
  }
}
