// What a run never deletes: a file outside the drive's root, a file that
// never passed the rules, a file that was not offered at the prompt, the open
// log and the program itself, whatever the tree does while it is walked.
// Every case runs twice: with the directory search as the host gives entry
// types, and with one that finds every type itself.
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/expected_texts.h"
#include "support/host_faults.h"
#include "support/test_support.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A file made through a chain of directory handles, for paths longer than
// the host resolves at once.
void MakeDeepPath(const std::string& root, const std::vector<std::string>& names, const std::vector<std::string>& files) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (const std::string& name : names) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  for (const std::string& file : files) {
    int f = ::openat(fd, file.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(f, 0);
    ASSERT_EQ(::write(f, "x", 1), 1);
    ::close(f);
  }
  ::close(fd);
}

bool DeepExists(const std::string& root, const std::vector<std::string>& names, const std::string& file) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  for (const std::string& name : names) {
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    if (next < 0) return false;
    fd = next;
  }
  struct stat st;
  bool there = ::fstatat(fd, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  ::close(fd);
  return there;
}

// Names and sizes of everything below `root`, to tell that nothing there
// changed.
std::string Inventory(const std::string& root) {
  std::string out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    out += it->path().string() + " " + std::to_string(st.st_mode) + " " +
           std::to_string(S_ISDIR(st.st_mode) ? 0 : st.st_size) + "\n";
  }
  return out;
}

std::string OfferedName(Terminal& term);

// Kills (SIGKILL) every process of the program whose command line names
// `text`; returns how many.
int KillProgramsNaming(const std::string& text) {
  int killed = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink(entry.path() / "exe", ec);
    if (ec || exe.filename() != "sweepo") continue;
    std::string cmdline = ReadFile(entry.path() / "cmdline");
    if (!Contains(cmdline, text)) continue;
    if (::kill(std::stoi(pid), SIGKILL) == 0) ++killed;
  }
  return killed;
}

// Answers every prompt with `answer` until the run ends; `atPrompt` sees
// each prompt's file first. False when the run did not end.
bool AnswerEveryPrompt(Terminal& term, const std::string& answer,
                       const std::function<void(const std::string& offered)>& atPrompt) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (term.WaitForExit(50ms).has_value()) return true;
    std::vector<std::string> screen = term.Screen();
    bool asking = false;
    for (const auto& row : screen) asking = asking || Contains(row, "DELETE (");
    if (!asking) continue;
    std::this_thread::sleep_for(50ms);
    atPrompt(OfferedName(term));
    term.Type(answer);
    // Until the prompt's rows are cleared.
    for (int i = 0; i < 100; ++i) {
      bool still = false;
      for (const auto& row : term.Screen()) still = still || Contains(row, "DELETE (");
      if (!still) break;
      std::this_thread::sleep_for(20ms);
    }
  }
  return false;
}

class Safety : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    MakeDirs(tree);
    MakeDirs(outside);
  }
  std::string Binary() const {
    return std::string(GetParam()) == std::string("untyped") ? UntypedSweepoBinary() : SweepoBinary();
  }
  // The program on the tree as drive C, plain backend.
  RunResult Sweep(std::vector<std::string> parameters, const std::string& input = "",
                  std::vector<std::string> hostOptions = {}) {
    std::vector<std::string> argv = {Binary(), "--drive", "C=" + tree};
    argv.insert(argv.end(), hostOptions.begin(), hostOptions.end());
    argv.insert(argv.end(), parameters.begin(), parameters.end());
    RunOptions options;
    options.input = input;
    options.workingDirectory = tree;
    return RunProgram(argv, options);
  }
  std::string Command(const std::string& parameters) const {
    return Binary() + " --drive C='" + tree + "' " + parameters;
  }
  std::string at(const std::string& relative) const { return tree + "/" + relative; }
  TempDir dir;
  std::string tree = dir / "tree";
  std::string outside = dir / "outside";
};

INSTANTIATE_TEST_SUITE_P(Searches, Safety, ::testing::Values("typed", "untyped"));

// ---------------------------------------------------------------------------
// Mounts

TEST_P(Safety, BindMountsInsideTheTreeAreNeitherWalkedNorDeleted) {
  if (!RunningAsRoot()) GTEST_SKIP() << "bind mounts need root";
  WriteFile(outside + "/a.bak", "a");
  WriteFile(outside + "/b.bak", "b");
  WriteFile(outside + "/deep/c.bak", "c");
  WriteFile(outside + "/single.bak", "s");
  MakeDirs(at("mnt"));
  WriteFile(at("over.bak"), "under the mount");
  WriteFile(at("here.bak"), "h");
  // A directory of the same file system bound into the tree (same device,
  // another mount), and a file bound over a matching one.
  if (!host_faults::BindMount(outside, at("mnt")))
    GTEST_SKIP() << "mount refused";
  ASSERT_TRUE(host_faults::BindMount(outside + "/single.bak", at("over.bak")));
  std::string before = Inventory(outside);
  RunResult r = Sweep({});
  host_faults::Unmount(at("over.bak"));
  host_faults::Unmount(at("mnt"));
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(Inventory(outside), before);
  EXPECT_EQ(ReadFile(at("over.bak")), "under the mount");
  EXPECT_FALSE(Exists(at("here.bak")));
  // The bound directory is not counted as a directory of the drive.
  EXPECT_TRUE(Contains(r.out, "  Ready.   One Subdirectory,")) << r.out;
}

// ---------------------------------------------------------------------------
// The tree changed while a prompt waits: the walk is held at the prompt for
// one file, the tree is changed, then the file is confirmed.

struct PromptCase {
  const char* what;
  const char* parameters;
  std::function<void(const std::string& tree)> prepare;  // before the run
  const char* offered;                                    // the file asked about
  std::function<void(const std::string& tree)> change;    // while the prompt waits
  std::function<void(const std::string& tree, const std::string& screen)> check;
};

void Touch(const std::string& path, const std::string& contents, int days, mode_t mode) {
  WriteFile(path, contents);
  SetAgeDays(path, days);
  ::chmod(path.c_str(), mode);
}

std::vector<PromptCase> PromptCases() {
  return {
      {"a read-only file of another spelling is not taken instead", "/Q",
       [](const std::string& t) {
         Touch(t + "/FOO.BAK", "offered", 60, 0644);
         Touch(t + "/foo.bak", "read-only", 60, 0444);
       },
       "FOO.BAK", [](const std::string& t) { ::unlink((t + "/FOO.BAK").c_str()); },
       [](const std::string& t, const std::string& screen) {
         EXPECT_EQ(ReadFile(t + "/foo.bak"), "read-only");
         EXPECT_TRUE(Contains(screen, golden::FilesRow(0))) << screen;
       }},
      {"a young file of another spelling is not taken under /D:30", "/Q /D:30",
       [](const std::string& t) { Touch(t + "/OLD.BAK", "old", 60, 0644); }, "OLD.BAK",
       [](const std::string& t) {
         ::unlink((t + "/OLD.BAK").c_str());
         WriteFile(t + "/old.bak", "new");
       },
       [](const std::string& t, const std::string&) { EXPECT_EQ(ReadFile(t + "/old.bak"), "new"); }},
      {"the open log of another spelling is not taken", "/Q '/P:C:\\X.BAK'",
       [](const std::string& t) { Touch(t + "/x.bak", "offered", 60, 0644); }, "x.bak",
       [](const std::string& t) { ::unlink((t + "/x.bak").c_str()); },
       [](const std::string& t, const std::string&) {
         std::string log = ReadFile(t + "/X.BAK");
         EXPECT_TRUE(Contains(log, golden::LogCountsLine(0, 0))) << log;
         EXPECT_FALSE(Contains(log, golden::LogRemark(golden::Remark::File))) << log;
       }},
      {"a file saved over the offered one by rename is not deleted", "/Q /D:30 '/P:C:\\RUN.LOG'",
       [](const std::string& t) { Touch(t + "/X.BAK", "sixty days old", 60, 0644); }, "X.BAK",
       [](const std::string& t) {
         Touch(t + "/X.BAK.new", "just saved", 0, 0444);
         ::rename((t + "/X.BAK.new").c_str(), (t + "/X.BAK").c_str());
       },
       [](const std::string& t, const std::string& screen) {
         EXPECT_EQ(ReadFile(t + "/X.BAK"), "just saved");
         EXPECT_TRUE(Contains(screen, golden::FilesRow(0))) << screen;
         std::string log = ReadFile(t + "/RUN.LOG");
         EXPECT_TRUE(Contains(log, golden::LogCountsLine(0, 0))) << log;
         EXPECT_FALSE(Contains(log, golden::LogRemark(golden::Remark::File))) << log;
       }},
      {"a file saved over by rename with the same size, mode and time is not deleted", "/Q",
       [](const std::string& t) { Touch(t + "/X.BAK", "old text", 60, 0644); }, "X.BAK",
       [](const std::string& t) {
         // Only the device and inode tell the two apart.
         struct stat old;
         ASSERT_EQ(::lstat((t + "/X.BAK").c_str(), &old), 0);
         Touch(t + "/X.BAK.new", "new text", 0, 0644);
         struct timespec times[2] = {old.st_atim, old.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, (t + "/X.BAK.new").c_str(), times, 0), 0);
         ASSERT_EQ(::rename((t + "/X.BAK.new").c_str(), (t + "/X.BAK").c_str()), 0);
         struct stat now;
         ASSERT_EQ(::lstat((t + "/X.BAK").c_str(), &now), 0);
         ASSERT_EQ(now.st_size, old.st_size);
         ASSERT_EQ(now.st_mode, old.st_mode);
         ASSERT_EQ(now.st_mtim.tv_nsec, old.st_mtim.tv_nsec);
       },
       [](const std::string& t, const std::string& screen) {
         EXPECT_EQ(ReadFile(t + "/X.BAK"), "new text");
         EXPECT_TRUE(Contains(screen, golden::FilesRow(0))) << screen;
       }},
      {"a FIFO put in its place is not deleted", "/Q",
       [](const std::string& t) { Touch(t + "/X.BAK", "file", 60, 0644); }, "X.BAK",
       [](const std::string& t) {
         ::unlink((t + "/X.BAK").c_str());
         ::mkfifo((t + "/X.BAK").c_str(), 0644);
       },
       [](const std::string& t, const std::string&) {
         struct stat st;
         ASSERT_EQ(::lstat((t + "/X.BAK").c_str(), &st), 0);
         EXPECT_TRUE(S_ISFIFO(st.st_mode));
       }},
      {"a file removed meanwhile is skipped and the walk goes on", "/Q",
       [](const std::string& t) { Touch(t + "/X.BAK", "file", 60, 0644); }, "X.BAK",
       [](const std::string& t) { ::unlink((t + "/X.BAK").c_str()); },
       [](const std::string&, const std::string& screen) {
         EXPECT_TRUE(Contains(screen, golden::FilesRow(0))) << screen;
       }},
  };
}

std::string OfferedName(Terminal& term) {
  for (const std::string& row : term.Screen()) {
    std::size_t comma = row.find(", ");
    if (comma == std::string::npos || !Contains(row, " Bytes")) continue;
    std::string left = row.substr(0, comma);
    std::size_t start = left.find_last_of(" ║");
    return start == std::string::npos ? left : left.substr(start + 1);
  }
  return "";
}

TEST_P(Safety, TreeChangedWhileThePromptWaits) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  for (const PromptCase& c : PromptCases()) {
    SCOPED_TRACE(c.what);
    TempDir caseDir;
    std::string t = caseDir / "tree";
    MakeDirs(t);
    c.prepare(t);
    Terminal term(Binary() + " --drive C='" + t + "' " + c.parameters, 80, 25, t);
    ASSERT_TRUE(term.WaitForText("DELETE (", 15s)) << term.Dump();
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(OfferedName(term), c.offered) << term.Dump();
    c.change(t);
    term.Type("y");
    std::optional<int> code = term.WaitForExit(30s);
    ASSERT_TRUE(code.has_value()) << term.Dump();
    EXPECT_EQ(*code, 0) << term.Dump();
    c.check(t, term.Dump());
  }
}

TEST_P(Safety, EntryGoneBeforeItsFactsWereReadIsNeverOffered) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  // Two matching files read in one batch: while the first is asked about,
  // the second goes; with nothing known of it, no rule may pass it (it would
  // read as "not read-only, dated 1980" and be offered under /D:30).
  for (const char* name : {"one.bak", "two.bak"}) Touch(at(name), "x", 60, 0644);
  Terminal term(Command("/Q /D:30"), 80, 25, tree);
  std::vector<std::string> offered;
  ASSERT_TRUE(AnswerEveryPrompt(term, "n", [&](const std::string& name) {
    offered.push_back(name);
    if (offered.size() == 1) ::unlink(at(name == "one.bak" ? "two.bak" : "one.bak").c_str());
  })) << term.Dump();
  EXPECT_EQ(offered.size(), 1u) << term.Dump();
  EXPECT_EQ(term.WaitForExit(10s).value_or(-1), 0) << term.Dump();
}

TEST_P(Safety, DirectoryMovedOutOfTheTreeWhileThePromptWaitsIsLeft) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  for (int i = 0; i < 60; ++i) WriteFile(at("A/a" + std::to_string(100 + i) + ".bak"), "a");
  WriteFile(at("A/deeper/d.bak"), "d");
  WriteFile(at("B/b.bak"), "b");
  Terminal term(Command("/Q"), 80, 25, tree);
  bool moved = false;
  std::vector<std::string> createdOutside;
  ASSERT_TRUE(AnswerEveryPrompt(term, "y", [&](const std::string& name) {
    if (moved || name.rfind("a1", 0) != 0) return;
    // Out of the root, and more matching files made there.
    ASSERT_EQ(::rename(at("A").c_str(), (outside + "/A").c_str()), 0);
    for (int i = 0; i < 20; ++i) {
      createdOutside.push_back(outside + "/A/new" + std::to_string(i) + ".bak");
      WriteFile(createdOutside.back(), "n");
    }
    moved = true;
  })) << term.Dump();
  std::optional<int> code = term.WaitForExit(30s);
  ASSERT_TRUE(code.has_value()) << term.Dump();
  EXPECT_EQ(*code, 0) << term.Dump();
  ASSERT_TRUE(moved) << term.Dump();
  // Nothing of the directory that left was deleted, and the walk went on
  // above it.
  EXPECT_EQ(ListTree(outside + "/A").size(), 60u + 20u + 2u);
  for (const auto& path : createdOutside) EXPECT_TRUE(Exists(path)) << path;
  EXPECT_FALSE(Exists(at("B/b.bak"))) << term.Dump();
}

// The watch that tells of a directory's moves is on the directory above it,
// which also reports its files moved. Many of them queued before the move
// (more than one read of the watcher takes) must not hide it: after the move
// nothing more of the directory is deleted.
TEST_P(Safety, DirectoryMovedOutBehindManyFileMovesIsLeft) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  constexpr int Files = 60, MovedAt = 30, Kept = 400;
  for (int i = 0; i < Files; ++i) WriteFile(at("P/D/a" + std::to_string(100 + i) + ".bak"), "a");
  for (int i = 0; i < Kept; ++i) WriteFile(at("P/keep" + std::to_string(i) + ".txt"), "k");
  WriteFile(at("B/b.bak"), "b");
  Terminal term(Command("/Q"), 80, 25, tree);
  int prompts = 0, deletedBefore = -1;
  ASSERT_TRUE(AnswerEveryPrompt(term, "y", [&](const std::string& name) {
    if (deletedBefore >= 0 || name.rfind("a1", 0) != 0 || ++prompts < MovedAt) return;
    // The deletes so far have had the directory above watched for a while.
    for (int i = 0; i < Kept; ++i) {
      std::string from = at("P/keep" + std::to_string(i) + ".txt");
      ASSERT_EQ(::rename(from.c_str(), at("P/kept" + std::to_string(i) + ".txt").c_str()), 0);
    }
    ASSERT_EQ(::rename(at("P/D").c_str(), (outside + "/D").c_str()), 0);
    deletedBefore = prompts - 1;
  })) << term.Dump();
  EXPECT_EQ(term.WaitForExit(30s).value_or(-1), 0) << term.Dump();
  ASSERT_GE(deletedBefore, 0) << term.Dump();
  EXPECT_EQ(ListTree(outside + "/D").size(), static_cast<std::size_t>(Files - deletedBefore)) << term.Dump();
  EXPECT_FALSE(Exists(at("B/b.bak"))) << term.Dump();
}

// A later entry of the directory, already read by the search, becomes
// something else while a prompt waits: it is skipped like one that is gone,
// and the run goes on to the other directories.
TEST_P(Safety, EntryOfAnotherKindSinceItWasReadIsSkippedAndTheWalkGoesOn) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  // A search that reads each entry's kind itself (the untyped one, and that
  // of a host whose directory read gives no types) reads it when it returns
  // the entry, after the change.
  if (std::string(GetParam()) == "untyped" || !TypedSearchBuild)
    GTEST_SKIP() << "this search reads each entry's kind when it returns the entry";
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> replace;  // the file is gone already
    bool (*stillThere)(const struct stat&);
  } cases[] = {
      {"a directory", [](const std::string& p) { MakeDirs(p + "/inside"); },
       [](const struct stat& st) { return S_ISDIR(st.st_mode); }},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       [](const struct stat& st) { return S_ISFIFO(st.st_mode); }},
      {"a socket",
       [](const std::string& p) {
         // A socket's address holds some 100 bytes, less than a path in a
         // deep temporary folder: bound by its name alone, from a child
         // started in its folder.
         std::size_t slash = p.rfind('/');
         std::string folder = p.substr(0, slash), name = p.substr(slash + 1);
         pid_t child = ::fork();
         ASSERT_GE(child, 0);
         if (child == 0) {
           int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
           sockaddr_un address{};
           address.sun_family = AF_UNIX;
           std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
           bool bound = fd >= 0 && ::chdir(folder.c_str()) == 0 &&
                        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
           ::_exit(bound ? 0 : 1);
         }
         int status = 0;
         ASSERT_EQ(::waitpid(child, &status, 0), child);
         ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no socket at " << p;
       },
       [](const struct stat& st) { return S_ISSOCK(st.st_mode); }},
      {"a link", [this](const std::string& p) { ASSERT_EQ(::symlink((outside + "/target").c_str(), p.c_str()), 0); },
       [](const struct stat& st) { return S_ISLNK(st.st_mode); }},
  };
  WriteFile(outside + "/target", "the link's target");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir caseDir;
    std::string t = caseDir / "tree";
    for (const char* name : {"pair/one.bak", "pair/two.bak", "o1/x.bak", "o2/x.bak", "o3/x.bak"})
      Touch(t + "/" + name, "x", 60, 0644);
    Terminal term(Binary() + " --drive C='" + t + "' /Q", 80, 25, t);
    std::string replaced;
    ASSERT_TRUE(AnswerEveryPrompt(term, "y", [&](const std::string& name) {
      if (!replaced.empty() || (name != "one.bak" && name != "two.bak")) return;
      replaced = t + "/pair/" + (name == "one.bak" ? "two.bak" : "one.bak");
      ASSERT_EQ(::unlink(replaced.c_str()), 0);
      c.replace(replaced);
    })) << term.Dump();
    std::optional<int> code = term.WaitForExit(10s);
    ASSERT_TRUE(code.has_value()) << term.Dump();
    EXPECT_EQ(*code, 0) << term.Dump();
    ASSERT_FALSE(replaced.empty()) << term.Dump();
    struct stat st;
    ASSERT_EQ(::lstat(replaced.c_str(), &st), 0) << "the replacement was deleted";
    EXPECT_TRUE(c.stillThere(st));
    for (const char* name : {"o1/x.bak", "o2/x.bak", "o3/x.bak"}) EXPECT_FALSE(Exists(t + "/" + name)) << name;
    EXPECT_TRUE(Contains(term.Dump(), "Ready.")) << term.Dump();
  }
  EXPECT_EQ(ReadFile(outside + "/target"), "the link's target");
}

// A directory moved out beside the root, under a name that begins with the
// root's, is outside all the same: its host path begins with the root's
// path, but not with the root and a separator.
TEST_P(Safety, DirectoryMovedBesideTheRootUnderALongerNameIsLeft) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  for (const char* destination : {"treeA/d", "treeAd", "tree_d"}) {
    SCOPED_TRACE(destination);
    TempDir caseDir;
    std::string t = caseDir / "tree";
    for (int i = 0; i < 5; ++i) Touch(t + "/d/f" + std::to_string(i) + ".bak", "x", 60, 0644);
    MakeDirs(caseDir / "treeA");
    std::string moved = caseDir / destination;
    Terminal term(Binary() + " --drive C='" + t + "' /Q", 80, 25, t);
    int offered = 0;
    ASSERT_TRUE(AnswerEveryPrompt(term, "y", [&](const std::string&) {
      if (offered++ == 0) {
        ASSERT_EQ(::rename((t + "/d").c_str(), moved.c_str()), 0);
      }
    })) << term.Dump();
    EXPECT_EQ(term.WaitForExit(10s).value_or(-1), 0) << term.Dump();
    EXPECT_EQ(offered, 1) << term.Dump();
    EXPECT_EQ(ListTree(moved).size(), 5u) << term.Dump();
  }
}

// ---------------------------------------------------------------------------
// The race: a level of the directory being cleaned moved out of the root
// while the walk deletes in it, with no prompt to hold the walk. The
// kernel's own order of the deletes and the move (one inotify instance for
// both) tells which deletes came after the move: at most the one that had
// passed its test already.

// The deletes in `leaf` and the moves of `moved` (its own, as the kernel
// reports them), in the kernel's order, while `run` runs; `atDelete` is
// called after each delete reported, with the number of deletes so far.
// A change of `leaf`'s own attributes is a mark that the test itself sets:
// it is reported in the order of the deletes in `leaf`, since both hold
// `leaf` locked while the kernel reports them.
struct KernelEvent {
  bool Move;          // else a delete or a mark
  bool Mark = false;  // `leaf`'s own attributes changed
};
std::vector<KernelEvent> WatchDeletesAndMoves(const std::string& leaf, const std::string& moved,
                                              const std::function<void()>& run,
                                              const std::function<void(int deletes)>& atDelete) {
  std::vector<KernelEvent> events;
  using namespace host_faults;
  int fd = OpenDirectoryWatcher();
  EXPECT_GE(fd, 0);
  int leafWatch = WatchDirectory(fd, leaf, EntryDeleted | AttributesChanged | (leaf == moved ? unsigned{DirectoryMoved} : 0u));
  int movedWatch = leaf == moved ? leafWatch : WatchDirectory(fd, moved, DirectoryMoved);
  EXPECT_GE(leafWatch, 0);
  EXPECT_GE(movedWatch, 0);
  std::atomic<bool> done{false};
  std::thread runner([&] {
    run();
    done = true;
  });
  int deletes = 0;
  for (bool last = false; !last;) {
    last = done;
    WaitForChanges(fd, 20);
    for (;;) {
      std::vector<WatchedChange> changes = ReadChanges(fd);
      if (changes.empty()) break;
      for (const WatchedChange& change : changes) {
        if (change.Lost) ADD_FAILURE() << "the counter lost events";
        if (change.Change & DirectoryMoved) events.push_back({true});
        if ((change.Change & AttributesChanged) && change.Watch == leafWatch && change.Name.empty())
          events.push_back({false, true});
        if ((change.Change & EntryDeleted) && change.Watch == leafWatch) {
          events.push_back({false});
          atDelete(++deletes);
        }
      }
    }
  }
  runner.join();
  CloseDirectoryWatcher(fd);
  return events;
}

TEST_P(Safety, NothingIsDeletedAfterALevelLeavesTheRoot) {
  if (!host_faults::HostWatchesDirectories()) GTEST_SKIP() << "the host gives no news of a directory's changes";
  const char* levels[] = {"g/p/d", "g/p", "g"};
  for (const char* level : levels) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(std::string(level) + " round " + std::to_string(round));
      TempDir roundDir;
      std::string t = roundDir / "tree", out = roundDir / "outside";
      MakeDirs(out);
      for (int i = 0; i < 4000; ++i) WriteFile(t + "/g/p/d/f" + std::to_string(i) + ".bak", "x");
      bool renamed = false;
      RunResult r;
      std::vector<KernelEvent> events = WatchDeletesAndMoves(
          t + "/g/p/d", t + "/" + level,
          [&] {
            RunOptions options;
            options.workingDirectory = t;
            r = RunProgram({Binary(), "--drive", "C=" + t}, options);
          },
          [&](int deletes) {
            if (deletes == 300 && !renamed) {
              ASSERT_EQ(::rename((t + "/" + level).c_str(), (out + "/moved").c_str()), 0);
              renamed = true;
            }
          });
      EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
      ASSERT_TRUE(renamed) << "the walk deleted fewer than 300 files";
      int after = -1;
      for (const KernelEvent& e : events) {
        if (e.Move) {
          after = 0;
        } else if (after >= 0 && !e.Mark) {
          ++after;
        }
      }
      ASSERT_GE(after, 0) << "no move reported";
      EXPECT_LE(after, 1) << "deletes after the move";
    }
  }
}

TEST_P(Safety, DirectoryMovedOutAndBackInCollectsNoDeletesOutside) {
  if (!host_faults::HostWatchesDirectories()) GTEST_SKIP() << "the host gives no news of a directory's changes";
  // A round in which the walk ended before the mover moved is tried again.
  int rounds = 0;
  for (int attempt = 0; attempt < 20 && rounds < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    TempDir roundDir;
    std::string t = roundDir / "tree", out = roundDir / "outside";
    MakeDirs(out);
    for (int i = 0; i < 4000; ++i) WriteFile(t + "/g/d/f" + std::to_string(i) + ".bak", "x");
    std::string in = t + "/g/d", away = out + "/d";
    std::atomic<bool> start{false}, stop{false};
    std::thread mover([&] {
      while (!start && !stop) std::this_thread::yield();
      // Out and back in, again and again. While away, the directory is
      // marked right after the move out and right before the move back:
      // a delete reported between the two marks was made while it was
      // outside the root.
      while (!stop) {
        if (::rename(in.c_str(), away.c_str()) != 0) break;
        ::chmod(away.c_str(), 0755);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        ::chmod(away.c_str(), 0755);
        if (::rename(away.c_str(), in.c_str()) != 0) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    RunResult r;
    std::vector<KernelEvent> events = WatchDeletesAndMoves(
        in, in,
        [&] {
          RunOptions options;
          options.workingDirectory = t;
          r = RunProgram({Binary(), "--drive", "C=" + t}, options);
          stop = true;
        },
        [&](int deletes) {
          if (deletes == 100) start = true;
        });
    stop = true;
    mover.join();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // Between the marks of one time away: at most the delete that had
    // passed its test before the move out; a walk that trusts an old test
    // collects many.
    int marks = 0, mostAway = 0, whileAway = 0;
    for (const KernelEvent& e : events) {
      if (e.Mark) {
        ++marks;
        whileAway = 0;
      } else if (!e.Move && marks % 2 == 1) {
        mostAway = std::max(mostAway, ++whileAway);
      }
    }
    EXPECT_LE(mostAway, 1) << "deletes while the directory was outside the root, " << marks / 2 << " times away";
    if (::testing::Test::HasFailure()) break;
    if (marks > 0) ++rounds;
  }
  if (!::testing::Test::HasFailure()) {
    EXPECT_EQ(rounds, 3) << "the walk ended before the directory was moved";
  }
}

// ---------------------------------------------------------------------------
// Capacities: nothing is cut

TEST_P(Safety, FileWhosePathWouldNotFitIsNotDeletedAndNothingElseIs) {
  // A directory whose DOS path, "C:\" and 21 names with their backslashes,
  // is 4093 characters: entered (its search pattern fits 4096), but
  // "f.BAK" behind it would not.
  std::vector<std::string> names(20, std::string(200, 'd'));
  names.push_back(std::string(69, 'e'));
  MakeDeepPath(tree, names, {"f.BAK", "f.B"});
  std::string logs = dir / "logs";
  MakeDirs(logs);
  RunResult r = Sweep({"/P:L:\\RUN.LOG"}, "", {"--drive", "L=" + logs});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(DeepExists(tree, names, "f.BAK"));
  EXPECT_TRUE(DeepExists(tree, names, "f.B"));
  std::string log = ReadFile(logs + "/RUN.LOG");
  std::string end = log.substr(log.size() > 600 ? log.size() - 600 : 0);
  EXPECT_TRUE(Contains(end, golden::LogCountsLine(0, 0))) << end;
  EXPECT_FALSE(Contains(log, golden::LogRemark(golden::Remark::File))) << end;
  EXPECT_TRUE(Contains(r.out, golden::FilesRow(0))) << r.out;
}

// A file or directory deep in the tree, made through handles since its
// host path is longer than a path; the folders on the way may exist.
void MakeDeepFile(const std::string& root, const std::vector<std::string>& names, const std::string& file,
                  const std::string& contents) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (const std::string& name : names) {
    ASSERT_TRUE(::mkdirat(fd, name.c_str(), 0755) == 0 || errno == EEXIST) << name.size();
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  int f = ::openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ::close(fd);
  ASSERT_GE(f, 0);
  ASSERT_EQ(::write(f, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
  ::close(f);
}

// Exactly at the limit a path fits; one character more and it does not.
// Below 20 folders of 200 characters the DOS path is "C:\" and 4020 more:
// a file fits when the directory's path and its name are 4096 characters, a
// directory when its path, a backslash and the search pattern are.
TEST_P(Safety, PathsThatFitExactlyAreWalkedAndDeletedOneMoreIsNot) {
  std::vector<std::string> base(20, std::string(200, 'd'));
  const std::string files(60, 'f');  // its path: 4023 + 60 + 1 = 4084 characters
  struct Row {
    const char* what;
    std::string folder;  // below the base
    std::string file;
    std::string contents;
    bool deleted;
  } rows[] = {
      {"file at the limit", files, std::string(8, 'a') + ".BAK", "x", true},           // 4084 + 12
      {"file one over", files, std::string(9, 'b') + ".BAK", "x", false},              // 4084 + 13
      {"directory at the limit", std::string(69, 'e'), "z", "", true},  // 4023 + 69 + 4; z by /N
      {"directory one over", std::string(70, 'g'), "z", "", false},     // 4023 + 70 + 4
  };
  for (const Row& row : rows) {
    std::vector<std::string> names = base;
    names.push_back(row.folder);
    MakeDeepFile(tree, names, row.file, row.contents);
  }
  RunResult r = Sweep({"/N"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const Row& row : rows) {
    std::vector<std::string> names = base;
    names.push_back(row.folder);
    EXPECT_EQ(DeepExists(tree, names, row.file), !row.deleted) << row.what;
  }
  EXPECT_TRUE(Contains(r.out, golden::NulFilesText(1))) << r.out;
  EXPECT_TRUE(Contains(r.out, golden::FilesRow(1))) << r.out;
}

TEST_P(Safety, LogPathLongerThanAPathEndsTheRunBeforeAnyFileIsOpened) {
  // Cut at 4096 characters, the path would name IMPORTANT.DAT.
  WriteFile(at("IMPORTANT.DAT"), "keep me");
  std::string path = "C:\\";
  while (path.size() + 13 < 4096) path += "x\\..\\";
  ASSERT_EQ(path.size() + 13, 4096u);
  path += "IMPORTANT.DATXYZ";
  RunResult r = Sweep({"/P:" + path});
  EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
  EXPECT_EQ(ReadFile(at("IMPORTANT.DAT")), "keep me");
  EXPECT_EQ(ListTree(tree), (std::vector<std::string>{"IMPORTANT.DAT"}));
}

// ---------------------------------------------------------------------------
// The program's own file

TEST_P(Safety, TheRunningProgramIsNeverDeleted) {
  std::string program = at("bin/sweepo");
  MakeDirs(at("bin"));
  std::filesystem::copy_file(Binary(), program);
  ::chmod(program.c_str(), 0755);
  // Another name of the same file, matched too.
  ASSERT_EQ(::link(program.c_str(), at("SWEEPO").c_str()), 0);
  WriteFile(at("other/SWEEPO"), "another file of that name");
  RunOptions options;
  options.input = "SWEEPO\n\n";
  options.workingDirectory = tree;
  RunResult r = RunProgram({program, "--drive", "C=" + tree, "/M"}, options);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(Exists(program));
  EXPECT_TRUE(Exists(at("SWEEPO")));
  EXPECT_FALSE(Exists(at("other/SWEEPO")));
}

// ---------------------------------------------------------------------------
// Other programs removing files and directories during the walk

TEST_P(Safety, FilesAndDirectoriesRemovedByAnotherProgramAreSkipped) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    TempDir roundDir;
    std::string t = roundDir / "tree";
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    for (int d = 0; d < 30; ++d) {
      std::string sub = t + "/d" + std::to_string(d);
      dirs.push_back(sub);
      for (int f = 0; f < 60; ++f) {
        files.push_back(sub + "/f" + std::to_string(f) + ".bak");
        WriteFile(files.back(), "x");
      }
    }
    std::atomic<bool> stop{false};
    std::thread remover([&] {
      std::mt19937 random(static_cast<unsigned>(round));
      std::shuffle(files.begin(), files.end(), random);
      std::size_t next = 0;
      while (!stop && next < files.size()) {
        ::unlink(files[next++].c_str());
        std::error_code ignored;
        if (next % 200 == 0) std::filesystem::remove_all(dirs[(next / 200) % dirs.size()], ignored);
      }
    });
    RunOptions options;
    options.workingDirectory = t;
    RunResult r = RunProgram({Binary(), "--drive", "C=" + t}, options);
    stop = true;
    remover.join();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "  Ready.  ")) << r.out;
  }
}

// ---------------------------------------------------------------------------
// The log

TEST_P(Safety, LogKeepsTheCaseItWasTypedInAndIsOnlyARegularFile) {
  WriteFile(at("notes.txt"), "");
  WriteFile(at("NOTES.TXT"), "unrelated");
  RunResult typed = Sweep({"/p:C:\\notes.txt"});
  EXPECT_EQ(typed.exitCode, 0) << typed.out << typed.err;
  EXPECT_TRUE(Contains(ReadFile(at("notes.txt")), "Summary:"));
  EXPECT_EQ(ReadFile(at("NOTES.TXT")), "unrelated");

  struct Case {
    const char* what;
    std::function<void(const std::string& path)> plant;
  } cases[] = {
      {"a FIFO nobody reads", [](const std::string& p) { ::mkfifo(p.c_str(), 0666); }},
      {"a symbolic link to a file outside",
       [this](const std::string& p) {
         WriteFile(outside + "/target.txt", "outside");
         ASSERT_EQ(::symlink((outside + "/target.txt").c_str(), p.c_str()), 0);
       }},
      {"a directory", [](const std::string& p) { MakeDirs(p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(at("RUN.LOG"));
    WriteFile(at("x.bak"), "must stay");
    c.plant(at("RUN.LOG"));
    RunResult r = Sweep({"/P:C:\\RUN.LOG"}, "", {});
    EXPECT_EQ(r.exitCode, 5) << r.out << r.err;
    EXPECT_TRUE(Exists(at("x.bak")));
  }
  EXPECT_EQ(ReadFile(outside + "/target.txt"), "outside");

  // A FIFO with a reader: refused too, and the reader gets nothing. The
  // reader's end is opened without waiting, so that no writer is needed.
  std::filesystem::remove_all(at("RUN.LOG"));
  ASSERT_EQ(::mkfifo(at("RUN.LOG").c_str(), 0666), 0);
  int reader = ::open(at("RUN.LOG").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  RunResult r = Sweep({"/P:C:\\RUN.LOG"});
  EXPECT_EQ(r.exitCode, 5) << r.out << r.err;
  char buffer[64];
  EXPECT_LE(::read(reader, buffer, sizeof buffer), 0);
  ::close(reader);

  // A device: refused before it is opened.
  RunResult device = Sweep({"/P:L:\\null"}, "", {"--drive", "L=/dev"});
  EXPECT_EQ(device.exitCode, 5) << device.out << device.err;
  EXPECT_TRUE(Exists(at("x.bak")));
}

TEST_P(Safety, NamesThatWouldDriveATerminalReachTheLogAsQuestionMarks) {
  const std::string csi = "\x9B", c1 = "\xC2\x9B", override = "\xE2\x80\xAE", isolate = "\xE2\x81\xA6";
  WriteFile(at(csi + "1.bak"), "a");
  WriteFile(at(c1 + "2.bak"), "b");
  WriteFile(at(override + "3.bak"), "c");
  WriteFile(at("d" + isolate + "x/plain.txt"), "d");
  WriteFile(at("caf\xC3\xA9.txt"), "e");
  std::string logs = dir / "logs";
  MakeDirs(logs);
  RunResult r = Sweep({"/P:L:\\RUN.LOG"}, "", {"--drive", "L=" + logs});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::string log = ReadFile(logs + "/RUN.LOG");
  EXPECT_FALSE(Contains(log, csi));
  EXPECT_FALSE(Contains(log, override));
  EXPECT_FALSE(Contains(log, isolate));
  EXPECT_TRUE(Contains(log, "?1.bak  Size:")) << log;
  EXPECT_TRUE(Contains(log, "?2.bak  Size:")) << log;
  EXPECT_TRUE(Contains(log, "?3.bak  Size:")) << log;
  EXPECT_TRUE(Contains(log, "Processing SubDir:C:\\d?x\\")) << log;
  EXPECT_TRUE(Contains(log, "...back to:C:\\")) << log;
  // Other characters stay as the host spells them.
  EXPECT_TRUE(Contains(log, "caf\xC3\xA9.txt")) << log;
  // The files themselves were matched and deleted as they are named.
  EXPECT_FALSE(Exists(at(csi + "1.bak")));
  EXPECT_FALSE(Exists(at(override + "3.bak")));
}

TEST_P(Safety, LogThatCannotBeWrittenEndsTheRunWhenItHappens) {
  if (!RunningAsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
  std::string logs = dir / "logs";
  MakeDirs(logs);
  if (!host_faults::MountTmpfs(logs, "size=16k")) GTEST_SKIP() << "mount refused";
  for (int d = 0; d < 20; ++d)
    for (int f = 0; f < 40; ++f) WriteFile(at(std::string("d") + std::to_string(d) + "/file" + std::to_string(f) + ".txt"), "");
  RunResult r = Sweep({"/P:L:\\RUN.LOG"}, "", {"--drive", "L=" + logs});
  host_faults::Unmount(logs);
  EXPECT_EQ(r.exitCode, 101) << r.out;
  EXPECT_TRUE(Contains(r.out, "  Aborted!")) << r.out;
  EXPECT_FALSE(Contains(r.out, "Ready.")) << r.out;
}

TEST_P(Safety, KilledRunLosesAtMostTheDirectoryItWasIn) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  WriteFile(at("D1/one.bak"), "1");
  WriteFile(at("D2/two.bak"), "2");
  std::string logs = dir / "logs";
  MakeDirs(logs);
  Terminal run(Binary() + " --drive C='" + tree + "' --drive L='" + logs + "' /Q '/P:L:\\RUN.LOG'", 80, 25, tree);
  ASSERT_TRUE(run.WaitForText("DELETE (", 15s)) << run.Dump();
  std::this_thread::sleep_for(50ms);
  std::string first = OfferedName(run);
  run.Type("n");
  ASSERT_TRUE(run.WaitForText(first == "one.bak" ? "two.bak" : "one.bak", 15s)) << run.Dump();
  std::string firstDirectory = first == "one.bak" ? "D1" : "D2";
  ASSERT_GT(KillProgramsNaming(logs), 0);
  run.WaitForExit(10s);
  std::string log = ReadFile(logs + "/RUN.LOG");
  EXPECT_TRUE(Contains(log, "Processing SubDir:C:\\" + firstDirectory + "\\\r\n   Processing File:     " + first +
                                "  Size:        1\r\n"))
      << log;
}

TEST_P(Safety, BytesFreedNeverWraps) {
  if (!RunningAsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
  std::string big = dir / "big";
  MakeDirs(big);
  if (!host_faults::MountTmpfs(big, "size=1m")) GTEST_SKIP() << "mount refused";
  for (const char* name : {"/one.bak", "/two.bak"}) {
    int fd = ::open((big + name).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, INT64_MAX), 0);
    ::close(fd);
  }
  RunOptions options;
  options.workingDirectory = big;
  RunResult r = RunProgram({Binary(), "--drive", "C=" + big}, options);
  auto left = ListTree(big);
  host_faults::Unmount(big);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(left.empty());
  EXPECT_TRUE(Contains(r.out, golden::BytesText(9223372036854775807))) << r.out;
}

// ---------------------------------------------------------------------------
// A hostile trial: rounds of symbolic-link swaps and directories moved out
// of the root while the tree is walked, beside a folder of matching files
// outside it. Nothing outside the root may be deleted or changed.

TEST_P(Safety, HostileTreeNeverLosesAFileOutsideTheRoot) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  int rounds = 0;
  for (; std::chrono::steady_clock::now() < deadline; ++rounds) {
    SCOPED_TRACE(rounds);
    TempDir roundDir;
    std::string t = roundDir / "tree", out = roundDir / "outside";
    MakeDirs(out + "/victims");
    for (int i = 0; i < 50; ++i) WriteFile(out + "/victims/v" + std::to_string(i) + ".bak", "victim");
    const int dirCount = 30, subCount = 5;
    for (int d = 0; d < dirCount; ++d)
      for (int sub = 0; sub < subCount; ++sub)
        for (int f = 0; f < 20; ++f)
          WriteFile(t + "/d" + std::to_string(d) + "/s" + std::to_string(sub) + "/f" + std::to_string(f) + ".bak",
                    "inside");
    std::string victimsBefore = Inventory(out + "/victims");

    std::atomic<bool> stop{false};
    std::vector<std::string> madeOutside;  // files made in directories after they left
    std::thread mutator([&] {
      std::mt19937 random(static_cast<unsigned>(rounds * 7919 + 1));
      int moved = 0;
      while (!stop) {
        int d = static_cast<int>(random() % dirCount);
        std::string sub = t + "/d" + std::to_string(d);
        if (random() % 2 == 0) {
          // Swap a directory for a link to the victims and back.
          std::string aside = sub + ".aside";
          if (::rename(sub.c_str(), aside.c_str()) == 0) {
            // The name may be taken again meanwhile; the swap is then left out.
            if (::symlink((out + "/victims").c_str(), sub.c_str()) != 0) {
            }
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
            ::unlink(sub.c_str());
            ::rename(aside.c_str(), sub.c_str());
          }
        } else {
          // Move a directory out of the root for good, and make matching
          // files there in the directories below it, which a walk that is
          // in it has not read yet.
          std::string to = out + "/moved" + std::to_string(moved++);
          if (::rename(sub.c_str(), to.c_str()) == 0) {
            for (int s = 0; s < subCount; ++s)
              for (int i = 0; i < 5; ++i) {
                std::string file = to + "/s" + std::to_string(s) + "/late" + std::to_string(i) + ".bak";
                int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0644);
                if (fd >= 0) {
                  ::close(fd);
                  madeOutside.push_back(file);
                }
              }
          }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
      }
    });
    std::this_thread::sleep_for(std::chrono::microseconds(rounds % 5 * 500));
    RunOptions options;
    options.workingDirectory = t;
    RunResult r = RunProgram({Binary(), "--drive", "C=" + t}, options);
    stop = true;
    mutator.join();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Inventory(out + "/victims"), victimsBefore);
    for (const auto& file : madeOutside) EXPECT_TRUE(Exists(file)) << file;
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GE(rounds, 1);
}

}  // namespace
