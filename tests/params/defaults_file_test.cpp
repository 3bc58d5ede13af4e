// Defaults of one's own: the user's defaults file read at start in place of
// the program file's block, the store into it where the program file is not
// the user's to write, and the check of the block's values.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/screen_check.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

// The length 28 is given because the text starts with zero bytes, at which a plain C string would
// end. It adds up as two zero bytes, a length byte 0x19 (25) and the 25 characters of the name.
const std::string Marker = std::string("\0\0\x19Sweepo Initial Parameters", 28);
constexpr int Nobody = 65534;
constexpr int OtherUser = 4242;  // a user of this test's own, without a home

// A root-owned program file that other users may run but not write, a tree
// and configuration folders of the users who run it.
class Defaults : public ::testing::Test {
 protected:
  // Runs before each case. The temporary folder is opened to 0755 so that other uids can pass
  // through it to the program and the tree, and the tree to 0777 so that a file wrongly made there
  // would not be stopped by its mode. The image is read last, as the reference the cases compare
  // with and patch.
  void SetUp() override {
    ::chmod(dir.path().c_str(), 0755);
    MakeDirs(bin);
    MakeDirs(tree);
    std::filesystem::copy_file(SweepoBinary(), program);
    ::chmod(program.c_str(), 0755);
    ::chmod(tree.c_str(), 0777);
    image = ReadFile(program);
    block = image.find(Marker);
    // A fatal failure in SetUp keeps the case's body from running, so no case works with a block
    // offset that was not found.
    ASSERT_NE(block, std::string::npos);
    // Skips the marker's two zero bytes: byte 0 of the block is the length byte 0x19, and the
    // offsets in the cases (26, 196, 198, 203) count from there.
    block += 2;
  }
  // The program as `uid` (0: root, as the test runs) with its own
  // XDG_CONFIG_HOME, or with HOME alone where `config` is empty.
  RunResult As(int uid, const std::vector<std::string>& environment, const std::vector<std::string>& parameters,
               const std::string& keys = "") {
    // The command line is built from the outside in: setpriv changes the user, env sets the
    // variables, then comes the program with its own parameters. For uid 0 there is no setpriv, so
    // the program runs as whoever runs the test.
    std::vector<std::string> argv;
    if (uid != 0) {
      std::string id = std::to_string(uid);
      // Without --clear-groups the process would keep root's supplementary groups and might write
      // where the user alone may not.
      argv = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
    }
    // env takes the NAME=value words in front of the program as variables; with none given it just
    // starts the program.
    argv.push_back("env");
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.insert(argv.end(), {program, "--drive", "C=" + tree});
    argv.insert(argv.end(), parameters.begin(), parameters.end());
    return RunProgram(argv, RunOptions{keys, tree});
  }
  // A folder of `uid`'s own, mode 0700.
  std::string OwnFolder(const std::string& name, int uid) {
    std::string folder = dir / name;
    MakeDirs(folder);
    ::chmod(folder.c_str(), 0700);
    // ADD_FAILURE rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    if (::chown(folder.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(uid)) != 0) ADD_FAILURE() << "chown";
    return folder;
  }
  // The program file's block.
  std::string Block() const { return image.substr(block, 204); }

  // Members are initialized in the order declared: bin, program and tree are built from dir, and
  // program from bin, so this order must stay.
  TempDir dir;
  std::string bin = dir / "bin";
  std::string program = bin + "/sweepo";
  std::string tree = dir / "tree";
  std::string image;
  std::size_t block = 0;
};

// One defaults file is followed through its life: made by a store, read by the next run, not seen
// by another user, stored again, and removed. The steps build on each other, so their order
// matters.
TEST_F(Defaults, UserWhoMayNotWriteTheProgramStoresDefaultsOfTheirOwn) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to run the cases as other users";
  std::string config = OwnFolder("nobody-config", Nobody);
  std::string defaults = config + "/sweepo/defaults";
  std::vector<std::string> nobody = {"XDG_CONFIG_HOME=" + config};
  struct stat before;
  ASSERT_EQ(::stat(program.c_str(), &before), 0);

  // /D:7 sets the age on the command line; the keys then switch Hidden on, add a filespec and
  // store. The three must come back together in the panel below.
  RunResult store = As(Nobody, nobody, {"/D:7", "/I"}, "H\nF\nA\nabc.tmp\nS\n");
  EXPECT_EQ(store.exitCode, 0) << store.out << store.err;
  EXPECT_TRUE(InstalledRowNames(store.out, defaults)) << store.out;
  // The program file byte for byte as it was, its stamp too.
  EXPECT_TRUE(ReadFile(program) == image);
  struct stat after;
  ASSERT_EQ(::stat(program.c_str(), &after), 0);
  // Seconds and nanoseconds are both compared, so that a rewrite with the same bytes would show as
  // well.
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  // A temporary copy left beside the program would appear in this list.
  EXPECT_EQ(ListTree(bin), std::vector<std::string>{"sweepo"});
  // The block alone, the user's, in a folder of the user's.
  std::string stored = ReadFile(defaults);
  ASSERT_EQ(stored.size(), 204u);
  // The first 26 bytes are the length byte and the 25 characters of the marker; the filespec slots
  // follow at 26.
  EXPECT_EQ(stored.substr(0, 26), Block().substr(0, 26));
  struct stat file, folder;
  ASSERT_EQ(::stat(defaults.c_str(), &file), 0);
  ASSERT_EQ(::stat((config + "/sweepo").c_str(), &folder), 0);
  EXPECT_EQ(file.st_uid, static_cast<uid_t>(Nobody));
  EXPECT_EQ(file.st_mode & 07777, 0600u);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  EXPECT_EQ(ListTree(config + "/sweepo"), std::vector<std::string>{"defaults"});

  PanelValues mine;
  // The three factory filespecs stay, and the added one is shown in upper case although it was
  // typed as abc.tmp.
  mine.slots = {"*.BAK", "*.SIK", "*.~??", "ABC.TMP"};
  mine.hidden = true;
  mine.daysOld = 7;
  RunResult next = As(Nobody, nobody, {"?"});
  EXPECT_EQ(PanelRows(next.out), ExpectedPanel(mine)) << next.out;
  EXPECT_NE(next.err.find("sweepo: defaults read from " + defaults + "\n"), std::string::npos) << next.err;

  // Another user's run starts with the program's defaults.
  std::string otherConfig = OwnFolder("other-config", OtherUser);
  RunResult other = As(OtherUser, {"XDG_CONFIG_HOME=" + otherConfig}, {"?"});
  EXPECT_EQ(PanelRows(other.out), ExpectedPanel(PanelValues{})) << other.out;
  EXPECT_EQ(other.err.find("defaults read from"), std::string::npos) << other.err;

  // A store with the defaults file in use goes there again, from what it
  // holds.
  RunResult again = As(Nobody, nobody, {"/I"}, "R\nS\n");
  // This run got no /D:7 and no H key. The panel after it must still show them along with
  // ReadOnly, which proves that the dialog started from the defaults file and not from the
  // program's block.
  EXPECT_TRUE(InstalledRowNames(again.out, defaults)) << again.out;
  mine.readOnly = true;
  EXPECT_EQ(PanelRows(As(Nobody, nobody, {"?"}).out), ExpectedPanel(mine));
  EXPECT_TRUE(ReadFile(program) == image);

  // Removing the file brings back the program's defaults.
  ASSERT_EQ(::unlink(defaults.c_str()), 0);
  RunResult removed = As(Nobody, nobody, {"?"});
  EXPECT_EQ(PanelRows(removed.out), ExpectedPanel(PanelValues{})) << removed.out;
  EXPECT_EQ(removed.err.find("defaults read from"), std::string::npos) << removed.err;
}

// The counterpart of the case above: a user who may write the program file changes its block, and
// so the defaults of others too.
TEST_F(Defaults, RootStoresIntoItsOwnProgramFile) {
  if (!RunningAsRoot()) GTEST_SKIP() << "the case is root's";
  std::string config = dir / "root-config";
  RunResult store = As(0, {"XDG_CONFIG_HOME=" + config}, {"/I"}, "H\nS\n");
  EXPECT_EQ(store.exitCode, 0) << store.out;
  EXPECT_TRUE(InstalledRowNames(store.out, program)) << store.out;
  EXPECT_FALSE(Exists(config)) << "no defaults file is made";
  std::string now = ReadFile(program);
  ASSERT_EQ(now.size(), image.size());
  // Offset 198 of the block is the Hidden switch, which the H key turned on.
  EXPECT_EQ(now[block + 198], 1);
  // Every user without a file of their own starts with it.
  PanelValues hidden;
  hidden.hidden = true;
  // The configuration folder is new and empty, so the value shown can come only from the program
  // file.
  EXPECT_EQ(PanelRows(As(Nobody, {"XDG_CONFIG_HOME=" + OwnFolder("n", Nobody)}, {"?"}).out), ExpectedPanel(hidden));
}

// Each case puts one file in place and runs the program as root, so that files made here belong to
// the user who runs it unless the case gives them away. A refused file must be named with its
// reason while the run goes on.
TEST_F(Defaults, FileThatIsNotSoundIsNotUsed) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to give files to other users";
  // A sound block of the user's own: Hidden on.
  std::string good = Block();
  // Makes the user's block differ from the program's in one visible switch, so the panel tells
  // which of the two was used. The cases below change copies of it: the first slot begins at 26,
  // the count is at 196, Question at 201 and DaysOld at 203.
  good[198] = 1;
  struct Case {
    const char* name;
    std::function<void(const std::string& folder, const std::string& file)> make;
    // The reason expected in the notice; null means that the file must be accepted.
    const char* why;
  } cases[] = {
      {"sound", [&](auto&, auto& f) { WriteFile(f, good); }, nullptr},
      {"link", [&](auto& d, auto& f) { 
         // The target is a sound file in the same folder, so only the link itself can be the
         // reason for the refusal.
         WriteFile(d + "/real", good);
         if (::symlink((d + "/real").c_str(), f.c_str()) != 0) ADD_FAILURE();
       },
       "it is a symbolic link"},
      {"fifo", [&](auto&, auto& f) { ::mkfifo(f.c_str(), 0600); }, "it is not a regular file"},
      {"too short", [&](auto&, auto& f) { WriteFile(f, good.substr(0, 203)); }, "it holds 203 bytes, not 204"},
      {"too long", [&](auto&, auto& f) { WriteFile(f, good + "x"); }, "it holds 205 bytes, not 204"},
      {"empty", [&](auto&, auto& f) { WriteFile(f, ""); }, "it holds 0 bytes, not 204"},
      {"another user's",
       [&](auto&, auto& f) {
         WriteFile(f, good);
         if (::chown(f.c_str(), Nobody, Nobody) != 0) ADD_FAILURE();
       },
       "it is owned by another user"},
      {"writable by others",
       [&](auto&, auto& f) {
         WriteFile(f, good);
         ::chmod(f.c_str(), 0622);
       },
       "group or others may write it"},
      {"folder writable by others",
       [&](auto& d, auto& f) {
         // The file is sound and its own mode is left alone; only the folder's mode is at fault,
         // since whoever may write a folder can replace the files in it.
         WriteFile(f, good);
         ::chmod(d.c_str(), 0777);
       },
       "group or others may write its folder"},
      {"count of 20", [&](auto&, auto& f) { WriteFile(f, std::string(good).replace(196, 1, 1, '\x14')); },
       "it counts 20 filespecs, but 3 of its 13 slots hold one"},
      {"count with an empty slot", [&](auto&, auto& f) { WriteFile(f, std::string(good).replace(196, 1, 1, '\x04')); },
       "it counts 4 filespecs, but 3 of its 13 slots hold one"},
      {"slot manual entry refuses",
       [&](auto&, auto& f) { WriteFile(f, std::string(good).replace(26, 6, std::string("\x03*.*K\0", 6))); },
       "filespec 1 would be refused at manual entry"},
      {"switch byte of 2", [&](auto&, auto& f) { WriteFile(f, std::string(good).replace(201, 1, 1, '\x02')); },
       "its switch Question is 2, not 0 or 1"},
      {"DaysOld 128", [&](auto&, auto& f) { WriteFile(f, std::string(good).replace(203, 1, 1, '\x80')); },
       "its DaysOld is 128, over 99"},
      {"wrong marker", [&](auto&, auto& f) { WriteFile(f, std::string(good).replace(1, 1, 1, 'X')); },
       "its marker is not \"Sweepo Initial Parameters\""},
  };
  PanelValues hidden;
  hidden.hidden = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // c refers into the array, so the difference of the addresses is the case's index. A folder
    // per case keeps one case's file and modes away from the next.
    std::string config = dir / ("config-" + std::to_string(&c - cases));
    std::string folder = config + "/sweepo", file = folder + "/defaults";
    MakeDirs(folder);
    ::chmod(folder.c_str(), 0700);
    c.make(folder, file);
    RunResult r = As(0, {"XDG_CONFIG_HOME=" + config}, {"?"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Matters for the fifo: opening one for reading in the ordinary way waits for a writer, and
    // none comes here.
    EXPECT_FALSE(r.timedOut);
    if (c.why == nullptr) {
      EXPECT_EQ(PanelRows(r.out), ExpectedPanel(hidden)) << r.out;
      EXPECT_NE(r.err.find("sweepo: defaults read from " + file + "\n"), std::string::npos) << r.err;
      continue;
    }
    // The run goes on with the program file's block.
    EXPECT_EQ(PanelRows(r.out), ExpectedPanel(PanelValues{})) << r.out;
    EXPECT_NE(r.err.find("sweepo: the defaults file " + file + " is not used: " + c.why +
                         "; the program file's defaults hold\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("defaults read from"), std::string::npos) << r.err;
  }
}

TEST_F(Defaults, ConfigurationFolderThatCannotBeWrittenOrIsRelative) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to run the cases as another user";
  // A folder the user may not write: the store fails and says why.
  std::string locked = dir / "locked";
  MakeDirs(locked);
  ::chmod(locked.c_str(), 0755);
  // The folder is root's with mode 0755: Nobody can enter it but not make sweepo in it. The failed
  // store is reported on the screen and on the error output, yet the exit code stays 0.
  RunResult failed = As(Nobody, {"XDG_CONFIG_HOME=" + locked}, {"/I"}, "H\nS\n");
  EXPECT_EQ(failed.exitCode, 0);
  EXPECT_NE(failed.out.find("  SWEEPO.EXE install failed!"), std::string::npos) << failed.out;
  EXPECT_NE(failed.err.find("sweepo: the defaults file " + locked + "/sweepo/defaults cannot be stored: " +
                            std::strerror(EACCES) + "\n"),
            std::string::npos)
      << failed.err;
  EXPECT_TRUE(ListTree(locked).empty());
  EXPECT_TRUE(ReadFile(program) == image);

  // A relative XDG_CONFIG_HOME is ignored: ~/.config holds the file, made
  // with mode 0700, and nothing is made in the working directory.
  std::string home = OwnFolder("home", Nobody);
  // The tree is the working directory of the run, so a relative path taken as it stands would
  // create relative/config there; the check that the tree is empty would catch it.
  std::vector<std::string> relative = {"HOME=" + home, "XDG_CONFIG_HOME=relative/config"};
  RunResult stored = As(Nobody, relative, {"/I"}, "N\nS\n");
  EXPECT_TRUE(InstalledRowNames(stored.out, home + "/.config/sweepo/defaults")) << stored.out << stored.err;
  EXPECT_TRUE(ListTree(tree).empty());
  struct stat config;
  ASSERT_EQ(::stat((home + "/.config").c_str(), &config), 0);
  EXPECT_EQ(config.st_mode & 07777, 0700u);
  PanelValues nulFiles;
  nulFiles.nulFiles = true;
  EXPECT_EQ(PanelRows(As(Nobody, relative, {"?"}).out), ExpectedPanel(nulFiles));
  // An empty XDG_CONFIG_HOME counts as not set: the file stored under HOME is found again.
  EXPECT_EQ(PanelRows(As(Nobody, {"HOME=" + home, "XDG_CONFIG_HOME="}, {"?"}).out), ExpectedPanel(nulFiles));
}

// Needs no root, since the runs stay with the test's own user. The values 128 and 255 are negative
// when read as signed char, so a check of the upper limit alone on such a type would let them
// pass.
TEST_F(Defaults, ProgramFileSwitchesAndAgeOutsideTheirRangeTakeTheFactoryValue) {
  struct Case {
    std::size_t offset;  // in the block
    unsigned char value;
    const char* notice;
  } cases[] = {
      {198, 2, "sweepo: the switch Hidden of the program file is 2, not 0 or 1: not used, off as the factory's\n"},
      {200, 128, "sweepo: the switch Manual of the program file is 128, not 0 or 1: not used, off as the factory's\n"},
      {202, 255, "sweepo: the switch NulFiles of the program file is 255, not 0 or 1: not used, off as the factory's\n"},
      {203, 128, "sweepo: DaysOld 128 of the program file is over 99: not used, 0 as the factory's\n"},
      {203, 255, "sweepo: DaysOld 255 of the program file is over 99: not used, 0 as the factory's\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notice);
    // Each case starts from the untouched image, so just one byte is out of range at a time.
    std::string patched = image;
    patched[block + c.offset] = static_cast<char>(c.value);
    WriteFile(program, patched);
    ::chmod(program.c_str(), 0755);
    RunResult r = As(0, {}, {"?"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // A refused value falls back to off or 0, which is what the factory panel shows, so the whole
    // panel must look unchanged.
    EXPECT_EQ(PanelRows(r.out), ExpectedPanel(PanelValues{})) << r.out;
    EXPECT_NE(r.err.find(c.notice), std::string::npos) << r.err;
  }
  // The values in range read as they stand, without a notice.
  std::string inRange = image;
  inRange[block + 198] = 1;
  // 99 is the highest age accepted, the edge next to the refused values.
  inRange[block + 203] = 99;
  WriteFile(program, inRange);
  ::chmod(program.c_str(), 0755);
  RunResult r = As(0, {}, {"?"});
  PanelValues shown;
  shown.hidden = true;
  shown.daysOld = 99;
  EXPECT_EQ(PanelRows(r.out), ExpectedPanel(shown)) << r.out;
  // These words occur in every notice expected above, so their absence rules out all of those.
  EXPECT_EQ(r.err.find("of the program file"), std::string::npos) << r.err;
}

}  // namespace
