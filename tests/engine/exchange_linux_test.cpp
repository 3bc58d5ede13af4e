// A file exchanged into the name of a file being deleted: in a directory that
// another user may change, the delete is a checked move through the run's own
// folder, so that only the file that passed the rules is ever deleted; the
// folder of a killed run is named and left; a folder that cannot be made
// refuses the delete. Each case watches the kernel's own record of the
// deletes and moves (inotify), not the clock.
#include <fcntl.h>
#include <stdio.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/host_faults.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

RunResult Sweep(const std::string& tree, std::vector<std::string> parameters, std::vector<std::string> env = {}) {
  std::vector<std::string> argv;
  if (!env.empty()) {
    argv.push_back("env");
    argv.insert(argv.end(), env.begin(), env.end());
  }
  argv.insert(argv.end(), {SweepoBinary(), "--drive", "C=" + tree});
  argv.insert(argv.end(), parameters.begin(), parameters.end());
  RunOptions options;
  options.workingDirectory = tree;
  return RunProgram(argv, options);
}

uint64_t InodeOf(const std::string& path) {
  struct stat facts;
  return ::lstat(path.c_str(), &facts) == 0 ? facts.st_ino : 0;
}

// Every inode below `root`, the root's own included (links as themselves).
std::set<uint64_t> InodesBelow(const std::string& root) {
  std::set<uint64_t> inodes{InodeOf(root)};
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    inodes.insert(InodeOf(it->path().string()));
  return inodes;
}

// The deletes, moves out and creations the kernel records in the directories
// watched, as "DELETE name", "MOVED_FROM name", "CREATE name".
class Watch {
 public:
  Watch() : fd_(host_faults::OpenDirectoryWatcher()) {}
  ~Watch() { host_faults::CloseDirectoryWatcher(fd_); }
  void Add(const std::string& directory) {
    using namespace host_faults;
    ASSERT_GE(WatchDirectory(fd_, directory, EntryDeleted | EntryMovedOut | EntryCreated), 0) << directory;
  }
  std::vector<std::string> Events() {
    using namespace host_faults;
    std::vector<std::string> events;
    for (;;) {
      std::vector<WatchedChange> changes = ReadChanges(fd_);
      if (changes.empty()) return events;
      for (const WatchedChange& c : changes) {
        std::string what = c.Change & EntryDeleted ? "DELETE " : c.Change & EntryMovedOut ? "MOVED_FROM " : "CREATE ";
        events.push_back(what + c.Name);
      }
    }
  }

 private:
  int fd_;
};

bool AnyStartsWith(const std::vector<std::string>& events, const std::string& prefix) {
  for (const std::string& e : events)
    if (e.rfind(prefix, 0) == 0) return true;
  return false;
}

bool NoRunFolderLeft(const std::string& root) {
  for (const std::string& entry : ListTree(root))
    if (Contains(entry, ".sweepo-run-")) return false;
  return true;
}

// ---------------------------------------------------------------------------
// How each directory deletes: a plain unlink where only the user may change
// it, a move into the run's folder (and its unlink there) where another user
// may; a preview makes no folder; --trash never unlinks from the directory.

struct DeleteCase {
  const char* Label;
  mode_t Mode;
  bool OwnedByNobody;
  std::vector<std::string> Parameters;
  bool Moved;  // out of the directory by a rename, never an unlink there
  bool RunFolder;  // the run made its folder
};

TEST(CheckedMove, EachDirectoryDeletesAsWhoMayChangeItSays) {
  const std::vector<DeleteCase> cases = {
      {"only the user writes", 0700, false, {}, false, false},
      {"group writes", 0770, false, {}, true, true},
      {"others write", 0757, false, {}, true, true},
      {"sticky, all write", 01777, false, {}, true, true},
      {"another user's", 0755, true, {}, true, true},
      {"preview", 0777, false, {"-n"}, false, false},
#if defined(SWEEPO_PORTABLE)
      // Without renames that replace nothing, through the run's folder.
      {"--trash", 0700, false, {"--trash"}, true, true},
#else
      {"--trash", 0700, false, {"--trash"}, true, false},
#endif
  };
  for (const DeleteCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TempDir dir;
    std::string root = dir / "tree";
    std::string folder = root + "/folder";
    WriteFile(folder + "/old.bak", "old");
    WriteFile(folder + "/keep.txt", "keep");
    ASSERT_EQ(::chmod(folder.c_str(), c.Mode), 0);
    if (c.OwnedByNobody) {
      if (!RunningAsRoot()) continue;
      ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    }
    if (!host_faults::HostWatchesDirectories()) GTEST_SKIP() << "the host gives no news of a directory's changes";
    Watch watch;
    watch.Add(root);
    watch.Add(folder);
    RunResult r = Sweep(root, c.Parameters, {"HOME=" + dir.path(), "XDG_DATA_HOME=" + (dir / "data")});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::vector<std::string> events = watch.Events();
    bool preview = !c.Parameters.empty() && c.Parameters[0] == "-n";
    EXPECT_EQ(Exists(folder + "/old.bak"), preview);
    EXPECT_TRUE(Exists(folder + "/keep.txt"));
    std::string all;
    for (const std::string& e : events) all += e + "\n";
    EXPECT_EQ(AnyStartsWith(events, "DELETE old.bak"), !c.Moved && !preview) << all;
    EXPECT_EQ(AnyStartsWith(events, "MOVED_FROM old.bak"), c.Moved) << all;
    EXPECT_EQ(AnyStartsWith(events, "CREATE .sweepo-run-"), c.RunFolder) << all;
    // Made at the drive's root, and removed at the end.
    EXPECT_EQ(AnyStartsWith(events, "DELETE .sweepo-run-"), c.RunFolder) << all;
    EXPECT_TRUE(NoRunFolderLeft(root));
  }
}

// ---------------------------------------------------------------------------
// The exchange loop: another program swaps each matching file with a partner
// that no rule passes (under /D:5 each is younger than five days; a
// read-only file under /R- too; a FIFO, a link, a directory) as fast as it
// can while the run deletes. No partner may be lost.

// Dates the entry itself, a link too, `days` days back.
void DateBack(const std::string& path, int days) {
  timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= static_cast<time_t>(days) * 86400;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(CheckedMove, FilesExchangedDuringTheDeleteAreNeverDeleted) {
  constexpr int Pairs = 2000;
  constexpr int Runs = 5;
  int lost = 0;
  long swaps = 0;
  for (int run = 0; run < Runs; ++run) {
    TempDir dir;
    std::string root = dir / "tree";
    std::string shared = root + "/shared";
    MakeDirs(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    std::vector<std::string> matched;
    std::vector<std::string> partners;
    char name[64];
    for (int i = 0; i < Pairs; ++i) {
      std::snprintf(name, sizeof name, "/f%04d.bak", i);
      matched.push_back(shared + name);
      WriteFile(matched.back(), "match");
      DateBack(matched.back(), 10);
      std::snprintf(name, sizeof name, "/p%04d.keep", i);
      partners.push_back(shared + name);
      const std::string& p = partners.back();
      switch (i % 4) {
        case 0:
          WriteFile(p, "read-only");
          ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
          break;
        case 1: ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); break;
        case 2: ASSERT_EQ(::symlink("f0000.bak", p.c_str()), 0); break;
        default:
          if (i % 100 == 3) {
            MakeDirs(p);
          } else {
            WriteFile(p, "read-only");
            ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
          }
      }
    }
    std::set<uint64_t> partnerInodes;
    for (const std::string& p : partners) {
      DateBack(p, 0);
      partnerInodes.insert(InodeOf(p));
    }
    int handle = ::open(shared.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(handle, 0);
    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
    std::atomic<long> done{0};
    std::thread exchanger([&] {
      char a[32], b[32];
      for (int i = 0; !stop.load(std::memory_order_relaxed); i = (i + 1) % Pairs) {
        std::snprintf(a, sizeof a, "f%04d.bak", i);
        std::snprintf(b, sizeof b, "p%04d.keep", i);
        if (::renameat2(handle, a, handle, b, RENAME_EXCHANGE) == 0) {
          done.fetch_add(1, std::memory_order_relaxed);
          started.store(true);
        }
      }
    });
    while (!started.load()) std::this_thread::yield();
    RunResult r = Sweep(root, {"/R-", "/D:5"});
    stop.store(true);
    exchanger.join();
    ::close(handle);
    swaps += done.load();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    std::set<uint64_t> left = InodesBelow(root);
    for (uint64_t inode : partnerInodes)
      if (left.count(inode) == 0) ++lost;
    EXPECT_TRUE(NoRunFolderLeft(root));
    // The run did delete: most matching files are gone.
    int remaining = 0;
    for (const std::string& m : matched)
      if (Exists(m)) ++remaining;
    EXPECT_LT(remaining, Pairs);
  }
  EXPECT_GT(swaps, 0);
  EXPECT_EQ(lost, 0) << "partners lost in " << Runs << " runs of " << Pairs << " exchanged pairs";
}

// ---------------------------------------------------------------------------
// The put-back. The run is traced, and at its first rename (the move into
// the run's folder) another program stands in: it exchanges another file
// into the name before the move and, where the case says so, takes the name
// again before the put-back. The file moved in is not the one checked: it
// goes back to its name, or beside it under a name of its own, named on
// standard error. Nothing depends on timing: the run is stopped meanwhile.

bool IsRename(long call) {
#if defined(SYS_renameat)
  if (call == SYS_renameat) return true;
#endif
#if defined(SYS_rename)
  if (call == SYS_rename) return true;
#endif
  return call == SYS_renameat2;
}

struct TracedRun {
  int exitCode = -1;
  pid_t process = 0;
  std::string err;
  bool stopped = false;  // the first rename was met
};

// Runs sweepo on `tree` under ptrace; `beforeMove` runs at the entry of its
// first rename, `afterMove` at the exit.
template <typename Before, typename After>
TracedRun TraceFirstRename(const std::string& tree, const std::string& errFile, Before beforeMove, After afterMove) {
  TracedRun run;
  std::string drive = "C=" + tree;
  std::string program = SweepoBinary();
  pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(tree.c_str()) != 0) _exit(120);
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open("/dev/null", O_WRONLY);
    int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(121);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    ::execl(program.c_str(), program.c_str(), "--drive", drive.c_str(), "C:", static_cast<char*>(nullptr));
    _exit(122);
  }
  run.process = child;
  int status = 0;
  ::waitpid(child, &status, 0);
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  bool inRename = false;
  bool done = false;
  for (;;) {
    ::ptrace(done ? PTRACE_CONT : PTRACE_SYSCALL, child, nullptr, nullptr);
    if (::waitpid(child, &status, 0) != child) break;
    if (WIFEXITED(status)) {
      run.exitCode = WEXITSTATUS(status);
      break;
    }
    if (WIFSIGNALED(status)) {
      run.exitCode = 128 + WTERMSIG(status);
      break;
    }
    if (!WIFSTOPPED(status) || WSTOPSIG(status) != (SIGTRAP | 0x80)) continue;
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0) continue;
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY && IsRename(static_cast<long>(info.entry.nr))) {
      inRename = true;
      run.stopped = true;
      beforeMove();
    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && inRename) {
      afterMove();
      done = true;
    }
  }
  run.err = ReadFile(errFile);
  return run;
}

TEST(CheckedMove, FileExchangedInGoesBackToItsNameOrBesideIt) {
  for (bool takenAgain : {false, true}) {
    SCOPED_TRACE(takenAgain ? "the name taken again before the put-back" : "the name free");
    TempDir dir;
    std::string root = dir / "tree";
    std::string shared = root + "/shared";
    WriteFile(shared + "/old.bak", "checked");
    WriteFile(shared + "/other.txt", "not checked");
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    TracedRun run = TraceFirstRename(
        root, dir / "err",
        [&] { ASSERT_EQ(::renameat2(AT_FDCWD, (shared + "/other.txt").c_str(), AT_FDCWD, (shared + "/old.bak").c_str(), RENAME_EXCHANGE), 0); },
        [&] {
          if (takenAgain) WriteFile(shared + "/old.bak", "new");
        });
    ASSERT_TRUE(run.stopped) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The file checked was never moved, and no file is lost.
    EXPECT_EQ(ReadFile(shared + "/other.txt"), "checked");
    std::string beside = "old.bak.sweepo-" + std::to_string(run.process) + "-1";
    std::vector<std::string> names = ListTree(shared);
    if (takenAgain) {
      EXPECT_EQ(ReadFile(shared + "/old.bak"), "new");
      EXPECT_EQ(ReadFile(shared + "/" + beside), "not checked") << ::testing::PrintToString(names);
      EXPECT_TRUE(Contains(run.err, "old.bak was exchanged for another file while it was deleted; that file is not "
                                    "deleted and is put back beside it as " + beside))
          << run.err;
      EXPECT_EQ(names.size(), 3u) << ::testing::PrintToString(names);
    } else {
      EXPECT_EQ(ReadFile(shared + "/old.bak"), "not checked");
      EXPECT_FALSE(Contains(run.err, "exchanged")) << run.err;
      EXPECT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
    }
    EXPECT_TRUE(NoRunFolderLeft(root));
  }
}

// Two names of one file, both taken by the rules: the second move must not
// land on the first in the run's folder (a rename onto another name of the
// same file does nothing), and both are deleted.
TEST(CheckedMove, EveryNameOfOneFileIsDeleted) {
  TempDir dir;
  std::string root = dir / "tree";
  std::string shared = root + "/shared";
  WriteFile(shared + "/a.bak", "one file");
  ASSERT_EQ(::link((shared + "/a.bak").c_str(), (shared + "/b.bak").c_str()), 0);
  WriteFile(shared + "/c.bak", "another");
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  RunResult r = Sweep(root, {});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ListTree(shared), std::vector<std::string>{}) << r.err;
  EXPECT_TRUE(NoRunFolderLeft(root));
}

// ---------------------------------------------------------------------------
// The folder of a run killed during a move is named by the next run on the
// drive, with what it holds, and left as it is: a matching file in it stays.
// A folder of another user's run, and one of a run still going, are left
// alone and not named.

pid_t DeadProcess() {
  pid_t child = ::fork();
  if (child == 0) _exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// This process's start as a run's folder names it: on Linux the start in
// clock ticks since boot (/proc/self/stat, the 22nd field); the portable
// build cannot look at another process's start and takes any live one for
// the run.
std::string OwnStart() {
  std::string stat = ReadFile("/proc/self/stat");
  std::size_t at = stat.rfind(')');
  for (int field = 2; at != std::string::npos && field < 22; ++field) at = stat.find(' ', at + 1);
  if (at == std::string::npos) return "0";
  return stat.substr(at + 1, stat.find(' ', at + 1) - at - 1);
}

TEST(CheckedMove, FolderOfAKilledRunIsNamedAndLeft) {
  TempDir dir;
  std::string root = dir / "tree";
  std::string dead = ".sweepo-run-" + std::to_string(DeadProcess()) + "-12345";
  std::string deeper = ".sweepo-run-" + std::to_string(DeadProcess()) + "-777";
  std::string running = ".sweepo-run-" + std::to_string(::getpid()) + "-" + OwnStart();
  WriteFile(root + "/" + dead + "/7", "killed during its move");
  WriteFile(root + "/" + dead + "/old.bak", "the user's");
  WriteFile(root + "/sub/" + deeper + "/3", "another");
  WriteFile(root + "/" + running + "/9.bak", "a run still going");
  WriteFile(root + "/shared/new.bak", "deleted");
  ASSERT_EQ(::chmod((root + "/shared").c_str(), 0777), 0);
  std::string others = ".sweepo-run-" + std::to_string(DeadProcess()) + "-1";
  if (RunningAsRoot()) {
    WriteFile(root + "/" + others + "/5.bak", "another user's");
    ASSERT_EQ(::chown((root + "/" + others).c_str(), 65534, 65534), 0);
  }
  std::string before = TreeSnapshot(root + "/" + dead) + TreeSnapshot(root + "/sub/" + deeper);
  RunResult r = Sweep(root, {});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_FALSE(Exists(root + "/shared/new.bak"));
  EXPECT_EQ(TreeSnapshot(root + "/" + dead) + TreeSnapshot(root + "/sub/" + deeper), before);
  EXPECT_TRUE(Exists(root + "/" + running + "/9.bak"));
  // Named by its host path where the host tells a handle's path; by its name
  // everywhere.
  EXPECT_TRUE(Contains(r.err, dead + " is the folder of a run that ended during a delete")) << r.err;
#if !defined(SWEEPO_PORTABLE)
  EXPECT_TRUE(Contains(r.err, root + "/" + dead + " is the folder")) << r.err;
#endif
  EXPECT_TRUE(Contains(r.err, "7")) << r.err;
  EXPECT_TRUE(Contains(r.err, "old.bak")) << r.err;
  EXPECT_TRUE(Contains(r.err, deeper + " is the folder")) << r.err;
  EXPECT_FALSE(Contains(r.err, running)) << r.err;
  if (RunningAsRoot()) {
    EXPECT_TRUE(Exists(root + "/" + others + "/5.bak"));
    EXPECT_FALSE(Contains(r.err, others)) << r.err;
  }
}

// ---------------------------------------------------------------------------
// A file system without room for one more folder: the checked move cannot be
// made, and the delete is refused as a failed delete; nothing is deleted
// plainly in its stead.

TEST(CheckedMove, RunFolderThatCannotBeMadeRefusesTheDelete) {
  if (!RunningAsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
  TempDir dir;
  std::string root = dir / "tiny";
  MakeDirs(root);
  if (!host_faults::MountTmpfs(root, "size=256k,nr_inodes=8,mode=0755")) GTEST_SKIP() << "mount refused";
  std::string shared = root + "/shared";
  MakeDirs(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  WriteFile(shared + "/old.bak", "old");
  // The rest of the inodes taken.
  for (int i = 0; i < 16; ++i) {
    int fd = ::open((root + "/fill" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0) break;
    ASSERT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
  }
  ASSERT_NE(::mkdir((root + "/probe").c_str(), 0700), 0);
  RunResult r = Sweep(root, {});
  bool kept = Exists(shared + "/old.bak");
  bool clean = NoRunFolderLeft(root);
  host_faults::Unmount(root);
  EXPECT_NE(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "Aborted!")) << r.out;
  EXPECT_TRUE(kept);
  EXPECT_TRUE(clean);
}

}  // namespace
