// Runs with --trash on real trees: the deleted files land in the home trash
// or in the trash at the top of their file system, where trash-cli and gio
// list and restore them; a trash that cannot take a file keeps it and fails
// the run; a trash inside a walked tree is never walked.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <atomic>
#include <thread>
#include <string>
#include <vector>

#include "support/expected_texts.h"
#include "support/host_faults.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

bool HaveTool(const std::string& name) {
  return RunProgram({"sh", "-c", "command -v " + name + " >/dev/null"}).exitCode == 0;
}

// A scratch home, whose trash is the home trash of the runs and the tools.
struct Home {
  std::string Path;
  std::string Data;  // XDG_DATA_HOME
  std::string Trash() const { return Data + "/Trash"; }
  std::vector<std::string> Environment() const { return {"env", "HOME=" + Path, "XDG_DATA_HOME=" + Data}; }
};

Home MakeHome(const TempDir& dir) {
  Home home{dir / "home", dir / "home/.local/share"};
  MakeDirs(home.Path);
  return home;
}

// sweepo in `tree` as drive C:, with the home's trash.
RunResult Sweepo(const Home& home, const std::string& tree, std::vector<std::string> arguments) {
  std::vector<std::string> argv = home.Environment();
  argv.push_back(SweepoBinary());
  argv.insert(argv.end(), {"--drive", "C=" + tree});
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  RunOptions options;
  options.workingDirectory = tree;
  return RunProgram(argv, options);
}

// A shell command with the home's trash. The users' tools read the trash of
// every mounted file system, and other tests mount and unmount theirs below
// TMPDIR meanwhile: as root, the command sees the mounts in a namespace of
// its own, without any other test's, so that a mount that goes away while
// it is read cannot break the reading.
RunResult Tool(const Home& home, const std::string& command, const std::string& input = "",
               const std::string& where = "") {
  std::vector<std::string> argv = home.Environment();
  std::string own = home.Path.substr(0, home.Path.rfind('/'));
  if (RunningAsRoot()) {
    std::string alone = "for m in $(awk -v r=" + ShellQuote(TempRoot() + "/") +
                        " 'index($2, r) == 1 { print $2 }' /proc/self/mounts | sort -r); do case $m in " +
                        ShellQuote(own) + "|" + ShellQuote(own) + "/*) ;; *) umount -l \"$m\" ;; esac; done; ";
    argv.insert(argv.end(), {"unshare", "--mount", "--propagation", "private", "sh", "-c", alone + command});
  } else {
    argv.insert(argv.end(), {"sh", "-c", command});
  }
  RunOptions options;
  options.input = input;
  options.workingDirectory = where;
  return RunProgram(argv, options);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The lines of what a tool lists that name a file below `tree`. The tools
// list the trash of every mounted file system, those of other tests too.
std::string LinesBelow(const std::string& listed, const std::string& tree) {
  std::string lines;
  std::size_t from = 0;
  while (from < listed.size()) {
    std::size_t end = listed.find('\n', from);
    if (end == std::string::npos) end = listed.size();
    std::string line = listed.substr(from, end - from);
    if (Has(line, " " + tree + "/")) lines += line + "\n";
    from = end + 1;
  }
  return lines;
}

// A tmpfs of its own on a folder, unmounted when it goes (root only).
class TmpfsMount {
 public:
  explicit TmpfsMount(const std::string& path, const std::string& options = "size=4m") : path_(path) {
    MakeDirs(path);
    mounted_ = host_faults::MountTmpfs(path, options);
  }
  ~TmpfsMount() {
    if (mounted_) host_faults::Unmount(path_);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

std::string Uid() { return std::to_string(::getuid()); }

TEST(Trash, HomeTrashIsReadAndRestoredByTheUsersTools) {
  TempDir dir;
  Home home = MakeHome(dir);
  std::string tree = dir / "tree";
  // A name that the info file must percent-encode, and two files of one
  // name, which the trash must keep apart.
  WriteFile(tree + "/old draft%1.bak", "first\n");
  WriteFile(tree + "/sub/old draft%1.bak", std::string("second\0\xff", 8));
  WriteFile(tree + "/keep.txt", "kept\n");
  std::string before1 = ReadFile(tree + "/old draft%1.bak");
  std::string before2 = ReadFile(tree + "/sub/old draft%1.bak");

  RunResult run = Sweepo(home, tree, {"--trash", "C:"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Has(run.err, "2 files moved to the trash " + home.Trash())) << run.err;
  EXPECT_TRUE(Has(run.err, "trash-restore")) << run.err;
  EXPECT_EQ(ListTree(tree), (std::vector<std::string>{"keep.txt", "sub/"}));
  EXPECT_EQ(ListTree(home.Trash() + "/files"),
            (std::vector<std::string>{"old draft%1.bak", "old draft%1.bak.2"}));
  std::string info = ReadFile(home.Trash() + "/info/old draft%1.bak.trashinfo");
  EXPECT_TRUE(Has(info, "[Trash Info]\nPath=" + tree + "/old%20draft%251.bak\nDeletionDate=")) << info;
  // The final screen says what went to the trash, in a delete's columns.
  EXPECT_TRUE(Has(run.out, golden::FilesRow(2, golden::RunKind::Trash))) << run.out;
  EXPECT_TRUE(Has(run.out, golden::BytesText(6 + 8, golden::RunKind::Trash))) << run.out;
  EXPECT_FALSE(Has(run.out, "deleted")) << run.out;
  EXPECT_FALSE(Has(run.out, "freed")) << run.out;

  if (HaveTool("gio") && Exists("/usr/libexec/gvfsd")) {
    // A bus of the test's own, whose socket lies below TMPDIR, not in /tmp,
    // which a locked-down machine keeps read-only.
    std::string bus = dir / "bus.conf";
    RunResult gio = Tool(home,
                         "sed 's|<listen>unix:tmpdir=/tmp</listen>|<listen>unix:tmpdir=" + TempRoot() +
                             "</listen>|' /usr/share/dbus-1/session.conf >" + ShellQuote(bus) +
                             " && dbus-run-session --config-file=" + ShellQuote(bus) +
                             " -- sh -c '/usr/libexec/gvfsd & "
                             "gdbus wait --session --timeout 60 org.gtk.vfs.Daemon && "
                             "gio list -a trash::orig-path trash://' 2>/dev/null");
    EXPECT_TRUE(Has(gio.out, "trash::orig-path=" + tree + "/old draft%1.bak\n")) << gio.out;
    EXPECT_TRUE(Has(gio.out, "trash::orig-path=" + tree + "/sub/old draft%1.bak\n")) << gio.out;
  } else {
    std::fprintf(stderr, "gio or gvfsd missing: the gio reading is not tested\n");
  }

  if (!HaveTool("trash-list") || !HaveTool("trash-restore")) GTEST_SKIP() << "trash-cli missing (package trash-cli)";
  RunResult list = Tool(home, "trash-list");
  EXPECT_TRUE(Has(list.out, " " + tree + "/old draft%1.bak\n")) << list.out;
  EXPECT_TRUE(Has(list.out, " " + tree + "/sub/old draft%1.bak\n")) << list.out;
  // trash-restore offers the files below the folder it is started in.
  RunResult restore = Tool(home, "trash-restore", "0\n", tree + "/sub");
  EXPECT_EQ(restore.exitCode, 0) << restore.out << restore.err;
  restore = Tool(home, "trash-restore", "0\n", tree);
  EXPECT_EQ(restore.exitCode, 0) << restore.out << restore.err;
  EXPECT_EQ(ReadFile(tree + "/old draft%1.bak"), before1);
  EXPECT_EQ(ReadFile(tree + "/sub/old draft%1.bak"), before2);
  EXPECT_EQ(LinesBelow(Tool(home, "trash-list").out, tree), "");
}

TEST(Trash, PreviewMovesNothingAndSaysWhatItWould) {
  TempDir dir;
  Home home = MakeHome(dir);
  std::string tree = dir / "tree";
  WriteFile(tree + "/a.bak", "a");
  WriteFile(tree + "/sub/b.bak", "b");
  std::string before = TreeSnapshot(tree);
  RunResult run = Sweepo(home, tree, {"-n", "--trash", "C:"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(TreeSnapshot(tree), before);
  EXPECT_FALSE(Exists(home.Trash()));
  EXPECT_TRUE(Has(run.err, "nothing was moved to a trash; 2 files would be")) << run.err;
  EXPECT_TRUE(Has(run.out, "  2 files to trash.  ")) << run.out;
  EXPECT_TRUE(Has(run.out, " Bytes to move.")) << run.out;
}

TEST(Trash, TopDirectoryTrashOfAnotherFileSystem) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to mount a tmpfs";
  // Both kinds of top trash: the user's own .Trash-UID, and the user's
  // folder in a shared .Trash with the sticky bit.
  struct Case {
    bool shared;
    std::string trash;
  } cases[] = {{false, ".Trash-" + Uid()}, {true, ".Trash/" + Uid()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trash);
    TempDir dir;
    Home home = MakeHome(dir);
    std::string top = dir / "stick";
    TmpfsMount mount(top);
    ASSERT_TRUE(mount.mounted());
    if (c.shared) {
      MakeDirs(top + "/.Trash");
      ::chmod((top + "/.Trash").c_str(), 01777);
    }
    std::string tree = top + "/work";
    WriteFile(tree + "/notes.bak", "on the stick\n");
    RunResult run = Sweepo(home, tree, {"--trash", "C:"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Has(run.err, "1 file moved to the trash " + top + "/" + c.trash)) << run.err;
    EXPECT_FALSE(Exists(tree + "/notes.bak"));
    EXPECT_FALSE(Exists(home.Trash() + "/files/notes.bak"));
    EXPECT_EQ(ReadFile(top + "/" + c.trash + "/files/notes.bak"), "on the stick\n");
    EXPECT_TRUE(Has(ReadFile(top + "/" + c.trash + "/info/notes.bak.trashinfo"), "\nPath=work/notes.bak\n"));
    struct stat facts {};
    ASSERT_EQ(::stat((top + "/" + c.trash).c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0700u);

    if (!HaveTool("trash-list")) continue;
    RunResult list = Tool(home, "trash-list");
    EXPECT_TRUE(Has(list.out, " " + tree + "/notes.bak\n")) << list.out;
    RunResult restore = Tool(home, "trash-restore", "0\n", tree);
    EXPECT_EQ(restore.exitCode, 0) << restore.out << restore.err;
    EXPECT_EQ(ReadFile(tree + "/notes.bak"), "on the stick\n");
  }
}

// A .Trash at the top that is not a shared trash (no sticky bit, a link to
// one, a file) is passed over: the user's own .Trash-UID takes the file, and
// nothing is made in or through the other.
TEST(Trash, TopDirectoryTrashWithoutTheStickyBitIsNotShared) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to mount a tmpfs";
  const char* kinds[] = {"a folder without the sticky bit", "a link to a folder with it", "a file"};
  for (std::string kind : kinds) {
    SCOPED_TRACE(kind);
    TempDir dir;
    Home home = MakeHome(dir);
    std::string top = dir / "stick";
    TmpfsMount mount(top);
    ASSERT_TRUE(mount.mounted());
    std::string sticky = top + "/sticky";
    MakeDirs(sticky);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    if (kind == "a folder without the sticky bit") {
      MakeDirs(top + "/.Trash");
      ASSERT_EQ(::chmod((top + "/.Trash").c_str(), 0777), 0);
    } else if (kind == "a link to a folder with it") {
      ASSERT_EQ(::symlink("sticky", (top + "/.Trash").c_str()), 0);
    } else {
      WriteFile(top + "/.Trash", "not a trash");
    }
    std::string tree = top + "/work";
    WriteFile(tree + "/notes.bak", "on the stick\n");
    RunResult run = Sweepo(home, tree, {"--trash", "C:"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Has(run.err, "1 file moved to the trash " + top + "/.Trash-" + Uid() + ";")) << run.err;
    EXPECT_EQ(ReadFile(top + "/.Trash-" + Uid() + "/files/notes.bak"), "on the stick\n");
    EXPECT_FALSE(Exists(tree + "/notes.bak"));
    EXPECT_EQ(ListTree(sticky), std::vector<std::string>{});
    if (kind == "a folder without the sticky bit") {
      EXPECT_EQ(ListTree(top + "/.Trash"), std::vector<std::string>{});
    } else if (kind == "a file") {
      EXPECT_EQ(ReadFile(top + "/.Trash"), "not a trash");
    }
  }
}

// A file another tool left in the trash's files/ without an info file keeps
// its name and its bytes: the move replaces nothing, and the trashed file
// takes another name, which its info file names.
TEST(Trash, AFileInTheTrashWithoutAnInfoFileIsNotReplaced) {
  TempDir dir;
  Home home = MakeHome(dir);
  std::string tree = dir / "tree";
  const std::string left("left by another tool\0\xff", 23);
  WriteFile(home.Trash() + "/files/old.bak", left);
  MakeDirs(home.Trash() + "/info");
  WriteFile(tree + "/old.bak", "trashed by the run\n");
  RunResult run = Sweepo(home, tree, {"--trash", "C:"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Has(run.err, "1 file moved to the trash " + home.Trash())) << run.err;
  EXPECT_FALSE(Exists(tree + "/old.bak"));
  EXPECT_EQ(ReadFile(home.Trash() + "/files/old.bak"), left);
  EXPECT_FALSE(Exists(home.Trash() + "/info/old.bak.trashinfo"));
  std::vector<std::string> files = ListTree(home.Trash() + "/files");
  ASSERT_EQ(files.size(), 2u);
  std::string other = files[0] == "old.bak" ? files[1] : files[0];
  EXPECT_EQ(ReadFile(home.Trash() + "/files/" + other), "trashed by the run\n");
  EXPECT_EQ(ListTree(home.Trash() + "/info"), std::vector<std::string>{other + ".trashinfo"});
  EXPECT_TRUE(Has(ReadFile(home.Trash() + "/info/" + other + ".trashinfo"), "\nPath=" + tree + "/old.bak\n"));
}

// A trash that cannot take the file: the file stays, the run fails with the
// file named and the reason given.
TEST(Trash, AFileThatCannotBeTrashedIsKeptAndTheRunFails) {
  struct Case {
    const char* what;
    bool onTmpfs;  // the tree on a file system of its own (root only)
    const char* reason;
  } cases[] = {
      {"home trash is a file", false, "is no folder"},
      {"top trash is a file", true, "is no folder"},
      {"top trash is a link", true, "is a symbolic link"},
      {"top trash is another user's", true, "belongs to another user"},
      {"file system full", true, "No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.onTmpfs && !RunningAsRoot()) {
      std::fprintf(stderr, "not as root: case \"%s\" skipped\n", c.what);
      continue;
    }
    TempDir dir;
    Home home = MakeHome(dir);
    std::string top = dir / "stick";
    std::string tree = top + "/work";
    std::string trash = top + "/.Trash-" + Uid();
    std::optional<TmpfsMount> mount;
    if (c.onTmpfs) {
      mount.emplace(top, "size=64k");
      ASSERT_TRUE(mount->mounted());
    }
    WriteFile(tree + "/z.bak", "precious\n");
    std::string what = c.what;
    if (what == "home trash is a file") {
      WriteFile(home.Trash(), "not a folder");
    } else if (what == "top trash is a file") {
      WriteFile(trash, "not a folder");
    } else if (what == "top trash is a link") {
      MakeDirs(dir / "elsewhere");
      ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), trash.c_str()), 0);
    } else if (what == "top trash is another user's") {
      MakeDirs(trash);
      ASSERT_EQ(::chown(trash.c_str(), 65534, 65534), 0);
    } else if (what == "file system full") {
      RunProgram({"sh", "-c", "cat /dev/zero > '" + top + "/filler' 2>/dev/null"});
    }
    RunResult run = Sweepo(home, tree, {"--trash", "C:"});
    EXPECT_NE(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(tree + "/z.bak"), "precious\n");
    EXPECT_TRUE(Has(run.err, "C:\\WORK\\z.bak = " + tree + "/z.bak") || Has(run.err, tree + "/z.bak")) << run.err;
    EXPECT_TRUE(Has(run.err, c.reason)) << run.err;
    EXPECT_TRUE(Has(run.err, "the file is left where it was")) << run.err;
    EXPECT_FALSE(Exists(home.Trash() + "/files/z.bak"));
    EXPECT_FALSE(Exists(dir / "elsewhere/files"));
  }
}

// With or without --trash, a trash inside the walked tree keeps its files.
TEST(Trash, TrashesInsideTheTreeAreNotWalked) {
  for (bool trash : {false, true}) {
    SCOPED_TRACE(trash ? "--trash" : "delete");
    TempDir dir;
    Home home = MakeHome(dir);
    WriteFile(home.Trash() + "/files/gone.bak", "kept for a restore");
    WriteFile(home.Trash() + "/info/gone.bak.trashinfo", "[Trash Info]\nPath=/x/gone.bak\n");
    WriteFile(home.Path + "/src/main.bak", "a backup");
    // Named like a top directory's trash but not at a file system's top: a
    // folder like any other.
    WriteFile(home.Path + "/src/.Trash-" + Uid() + "/files/plain.bak", "a backup");
    std::string top = dir / "home/stick";
    TmpfsMount mount(top);
    if (mount.mounted()) {
      WriteFile(top + "/.Trash-" + Uid() + "/files/old.bak", "kept");
      WriteFile(top + "/.Trash/" + Uid() + "/files/old.bak", "kept");
      WriteFile(top + "/.Trash-4321/files/old.bak", "kept");
    }
    std::vector<std::string> arguments = {"/H", "C:"};
    if (trash) arguments.insert(arguments.begin(), "--trash");
    // The stick is another file system: a drive of its own.
    if (mount.mounted()) {
      arguments.insert(arguments.begin(), {"--drive", "D=" + top});
      arguments.back() = "DC:";
    }
    RunResult run = Sweepo(home, home.Path, arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(Exists(home.Path + "/src/main.bak"));
    EXPECT_FALSE(Exists(home.Path + "/src/.Trash-" + Uid() + "/files/plain.bak"));
    EXPECT_EQ(ReadFile(home.Trash() + "/files/gone.bak"), "kept for a restore");
    if (mount.mounted()) {
      EXPECT_EQ(ReadFile(top + "/.Trash-" + Uid() + "/files/old.bak"), "kept");
      EXPECT_EQ(ReadFile(top + "/.Trash/" + Uid() + "/files/old.bak"), "kept");
      EXPECT_EQ(ReadFile(top + "/.Trash-4321/files/old.bak"), "kept");
    }
  }
}

// The home trash reached through a link is known by its own name in the
// folder that holds it: the walk that meets it there leaves it alone.
TEST(Trash, HomeTrashBehindALinkIsNotWalked) {
  TempDir dir;
  Home home = MakeHome(dir);
  WriteFile(home.Path + "/bins/store/files/gone.bak", "kept for a restore");
  WriteFile(home.Path + "/bins/store/info/gone.bak.trashinfo", "[Trash Info]\nPath=/x/gone.bak\n");
  WriteFile(home.Path + "/bins/other/plain.bak", "a backup");
  MakeDirs(home.Data);
  ASSERT_EQ(::symlink((home.Path + "/bins/store").c_str(), home.Trash().c_str()), 0);
  RunResult run = Sweepo(home, home.Path, {"/H", "C:"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadFile(home.Path + "/bins/store/files/gone.bak"), "kept for a restore");
  EXPECT_FALSE(Exists(home.Path + "/bins/other/plain.bak"));
}

// A file put in the place of the checked one between the check and the
// move is moved back, not trashed. The run is held where its info file is
// opened, after the check and before the move (a permission event of
// fanotify), while the test swaps the file.
TEST(Trash, AFileSwappedInBeforeTheMoveIsMovedBack) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root for fanotify";
  TempDir dir;
  Home home = MakeHome(dir);
  std::string tree = dir / "tree";
  WriteFile(tree + "/x.bak", "the file checked\n");
  MakeDirs(home.Trash() + "/files");
  MakeDirs(home.Trash() + "/info");
  int watch = host_faults::OpenAccessGate();
  if (watch < 0) GTEST_SKIP() << "no fanotify here";
  ASSERT_TRUE(host_faults::HoldAccesses(watch, home.Trash() + "/info", host_faults::HeldAccess::OpenOfAnEntry));
  std::atomic<bool> done{false};
  RunResult run;
  std::thread sweepo([&] {
    run = Sweepo(home, tree, {"--trash", "C:"});
    done = true;
  });
  int swaps = 0;
  while (!done) {
    host_faults::AnswerHeldAccesses(watch, 100, [&] {
      if (swaps++ == 0) {
        // Another file under the name, as an editor saving by rename does.
        WriteFile(tree + "/x.new", "put in its place\n");
        ::rename((tree + "/x.new").c_str(), (tree + "/x.bak").c_str());
      }
    });
  }
  sweepo.join();
  host_faults::CloseAccessGate(watch);
  EXPECT_EQ(swaps, 1);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadFile(tree + "/x.bak"), "put in its place\n");
  EXPECT_EQ(ListTree(home.Trash()), (std::vector<std::string>{"files/", "info/"}));
  EXPECT_TRUE(Has(run.err, "no file was moved to a trash")) << run.err;
}

}  // namespace

// The lines of `text` that hold `part`.
std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Many files of one name, into a trash that holds many of that name
// already: each gets a name of its own beside the earlier ones, which stay
// as they were, and the user's tools list and restore every one. The
// screen and the log say what was trashed; a run without --trash keeps a
// delete's words.
TEST(Trash, ManyFilesOfOneNameIntoATrashThatHoldsThatName) {
  TempDir dir;
  Home home = MakeHome(dir);
  std::string tree = dir / "tree", logs = dir / "logs";
  constexpr int Count = 2000;
  auto folder = [](int i) {
    char name[16];
    std::snprintf(name, sizeof name, "d%04d", i);
    return std::string(name);
  };
  std::string files = home.Trash() + "/files/", infos = home.Trash() + "/info/";
  MakeDirs(files);
  MakeDirs(infos);
  for (int i = 1; i <= Count; ++i) {
    std::string name = i == 1 ? "old.bak" : "old.bak." + std::to_string(i);
    WriteFile(files + name, "earlier " + std::to_string(i));
    WriteFile(infos + name + ".trashinfo", "[Trash Info]\nPath=" + dir / "earlier" + "/" + folder(i) +
                                               "/old.bak\nDeletionDate=2026-01-02T03:04:05\n");
    WriteFile(tree + "/" + folder(i) + "/old.bak", "backup " + folder(i) + std::string("\0\xff\n", 3));
  }
  MakeDirs(logs);

  RunResult run = Sweepo(home, tree, {"--trash", "--drive", "L=" + logs, "C:", "/P:L:\\RUN.LOG"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Has(run.err, std::to_string(Count) + " files moved to the trash " + home.Trash())) << run.err;
  for (int i = 1; i <= Count; ++i) ASSERT_FALSE(Exists(tree + "/" + folder(i) + "/old.bak")) << i;

  // Every file with its info file, under a name of that name's kind; the
  // earlier ones untouched.
  std::vector<std::string> inTrash = ListTree(files);
  ASSERT_EQ(inTrash.size(), 2u * Count);
  for (const auto& name : inTrash) {
    EXPECT_TRUE(name == "old.bak" || name.rfind("old.bak.", 0) == 0) << name;
    EXPECT_TRUE(Exists(infos + name + ".trashinfo")) << name;
  }
  EXPECT_EQ(ListTree(infos).size(), 2u * Count);
  for (int i = 1; i <= Count; ++i)
    ASSERT_EQ(ReadFile(files + (i == 1 ? "old.bak" : "old.bak." + std::to_string(i))),
              "earlier " + std::to_string(i));

  // The final screen and the log, in a delete's columns.
  const golden::RunKind trashed = golden::RunKind::Trash;
  std::string log = ReadFile(logs + "/RUN.LOG");
  EXPECT_TRUE(Has(run.out, golden::FilesRow(Count, trashed))) << run.out;
  EXPECT_TRUE(Has(run.out, golden::BytesText(15 * Count, trashed))) << run.out;
  EXPECT_EQ(CountOf(log, golden::LogFileLine("old.bak", 15, golden::Remark::File, trashed)), std::size_t{Count});
  EXPECT_TRUE(Has(log, golden::LogCountsLine(0, Count, trashed))) << log;
  EXPECT_TRUE(Has(log, "\r\n" + golden::BytesText(15 * Count, trashed) + "\r\n")) << log;
  EXPECT_FALSE(Has(run.out + log, "deleted")) << log;
  EXPECT_FALSE(Has(run.out + log, "freed")) << log;

  if (!HaveTool("trash-list") || !HaveTool("trash-restore")) GTEST_SKIP() << "trash-cli missing (package trash-cli)";
  RunResult list = Tool(home, "trash-list");
  ASSERT_EQ(list.exitCode, 0) << list.err;
  for (int i = 1; i <= Count; ++i) {
    ASSERT_EQ(CountOf(list.out, " " + tree + "/" + folder(i) + "/old.bak\n"), 1u) << i << "\n" << list.out;
    ASSERT_EQ(CountOf(list.out, " " + dir / "earlier" + "/" + folder(i) + "/old.bak\n"), 1u) << i;
  }
  RunResult restore = Tool(home, "trash-restore", "0\n", tree + "/" + folder(1234));
  EXPECT_EQ(restore.exitCode, 0) << restore.out << restore.err;
  EXPECT_EQ(ReadFile(tree + "/" + folder(1234) + "/old.bak"), "backup d1234" + std::string("\0\xff\n", 3));
  EXPECT_EQ(ListTree(files).size(), 2u * Count - 1);

  // The same files without the trash: a delete's words, as before.
  RunResult plain = Sweepo(home, tree, {"--drive", "L=" + logs, "C:", "/P:L:\\RUN.LOG"});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_FALSE(Exists(tree + "/" + folder(1234) + "/old.bak"));
  log = ReadFile(logs + "/RUN.LOG");
  EXPECT_TRUE(Has(plain.out, golden::FilesRow(1))) << plain.out;
  EXPECT_TRUE(Has(plain.out, golden::BytesText(15))) << plain.out;
  EXPECT_TRUE(Has(log, golden::LogFileLine("old.bak", 15, golden::Remark::File))) << log;
  EXPECT_TRUE(Has(log, golden::LogCountsLine(0, 1))) << log;
  EXPECT_TRUE(Has(log, "\r\n" + golden::BytesText(15) + "\r\n")) << log;
  EXPECT_FALSE(Has(plain.out + log, "trash")) << log;
  EXPECT_EQ(ListTree(files).size(), 2u * Count - 1);
}

// Names the trash holds in every way a trash may hold them: a file without
// its info file, an info file without its file, both, and gaps between.
// The new files take none of them, and nothing there is replaced.
TEST(Trash, NamesTakenHalfOrWithGapsAreNeitherReusedNorReplaced) {
  TempDir dir;
  Home home = MakeHome(dir);
  std::string tree = dir / "tree";
  std::string files = home.Trash() + "/files/", infos = home.Trash() + "/info/";
  MakeDirs(files);
  MakeDirs(infos);
  const std::vector<std::string> fileOnly = {"x.bak", "x.bak.3", "x.bak.4"};
  const std::vector<std::string> infoOnly = {"x.bak.2", "x.bak.8"};
  const std::vector<std::string> both = {"x.bak.5", "x.bak.6"};
  for (const auto& name : fileOnly) WriteFile(files + name, "file of " + name);
  for (const auto& name : infoOnly) WriteFile(infos + name + ".trashinfo", "info of " + name);
  for (const auto& name : both) {
    WriteFile(files + name, "file of " + name);
    WriteFile(infos + name + ".trashinfo", "info of " + name);
  }
  constexpr int Count = 6;
  for (int i = 0; i < Count; ++i) WriteFile(tree + "/d" + std::to_string(i) + "/x.bak", "new " + std::to_string(i));

  RunResult run = Sweepo(home, tree, {"--trash", "C:"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const auto& name : fileOnly) EXPECT_EQ(ReadFile(files + name), "file of " + name);
  for (const auto& name : infoOnly) EXPECT_EQ(ReadFile(infos + name + ".trashinfo"), "info of " + name);
  for (const auto& name : both) {
    EXPECT_EQ(ReadFile(files + name), "file of " + name);
    EXPECT_EQ(ReadFile(infos + name + ".trashinfo"), "info of " + name);
  }
  // Each new file under a name of its own, with the info file that names it.
  std::set<std::string> found;
  for (const auto& name : ListTree(files)) {
    std::string content = ReadFile(files + name);
    if (content.rfind("new ", 0) != 0) continue;
    std::string info = ReadFile(infos + name + ".trashinfo");
    EXPECT_TRUE(Has(info, "\nPath=" + tree + "/d" + content.substr(4) + "/x.bak\n")) << name << ": " << info;
    found.insert(content);
  }
  EXPECT_EQ(found.size(), std::size_t{Count});
  EXPECT_EQ(ListTree(files).size(), fileOnly.size() + both.size() + Count);
  EXPECT_EQ(ListTree(infos).size(), infoOnly.size() + both.size() + Count);
}
