// Helpers for the tests: temporary directory trees, child processes with
// their exit codes and output, and a real terminal under tmux.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// The built program and the test drivers next to it.
std::string SweepoBinary();
// The same program with a directory search that reads every entry's type
// itself, as on a file system that gives none.
std::string UntypedSweepoBinary();
std::string DriverBinary(const std::string& name);
std::string SourceDir();

// Where the tests make their temporary folders: $TMPDIR, or /tmp when it is
// unset or empty (without a trailing slash).
std::string TempRoot();
// `s` quoted for a POSIX shell.
std::string ShellQuote(const std::string& s);

// A fresh directory below TempRoot(), removed with everything in it (permissions
// restored first) when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(const std::string& relative) const;

 private:
  std::string path_;
};

// Files. Paths are host paths; parents are created as needed.
void WriteFile(const std::string& path, const std::string& contents);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);  // without following a final link
void MakeDirs(const std::string& path);
// Sets the modification time to `days` days before now (negative: after).
void SetAgeDays(const std::string& path, int days);
// Gives the whole tree to the unprivileged user (for permission tests).
void GiveToNobody(const std::string& path);
// Every file below `root` (relative paths, sorted), directories with a
// trailing slash.
std::vector<std::string> ListTree(const std::string& root);
// Everything of the tree below `root` that a run could change, one entry a
// line, sorted: its relative path, type, permission bits, size, modification
// time in nanoseconds and (for a regular file) its contents. Two snapshots
// are equal only when the tree is byte for byte as it was.
std::string TreeSnapshot(const std::string& root);

// The configuration folder that Run and Terminal give the program unless
// the test gives its own (env XDG_CONFIG_HOME=...): one that cannot exist,
// so that no defaults file is read and a store that would make one fails.
inline constexpr const char* NoConfigFolder = "/nonexistent/sweepo-tests-config";

// A child process.
struct RunResult {
  int exitCode = -1;  // the exit status, or 128 + signal
  std::string out;
  std::string err;
  bool timedOut = false;
};
struct RunOptions {
  std::string input;            // written to standard input, then closed
  std::string workingDirectory; // empty: the test's own
  bool asNobody = false;        // run as the unprivileged user (uid 65534)
  std::chrono::seconds timeout{60};
  // The program's pauses at their real length. Otherwise, in a build made
  // with SWEEPO_TEST_PAUSES, each lasts a tenth (the child is given
  // SWEEPO_TEST_SHORT_PAUSES); a Terminal always runs them whole.
  bool fullPauses = false;
};
RunResult Run(const std::vector<std::string>& argv, const RunOptions& options = {});
// The same, under a name that a test fixture's own Run does not hide.
inline RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {}) {
  return Run(argv, options);
}
// A program (the built one or a copy) on drive C = tree, started in tree,
// with the parameters behind the drive and the input on standard input.
inline RunResult RunOnTree(const std::string& program, const std::string& tree,
                           const std::vector<std::string>& parameters, const std::string& input) {
  std::vector<std::string> argv = {program, "--drive", "C=" + tree};
  argv.insert(argv.end(), parameters.begin(), parameters.end());
  RunOptions options;
  options.input = input;
  options.workingDirectory = tree;
  return Run(argv, options);
}
// True when the tests run as root (and can run cases as another user).
bool RunningAsRoot();

// A real terminal: a tmux server of its own with one 80 x 25 window running
// `command` (given to sh -c). The pane stays after the command ends, so that
// its final screen and exit status can be read. The program's pauses last
// their whole length there, so that what stands during one can be read.
class Terminal {
 public:
  explicit Terminal(const std::string& command, int columns = 80, int rows = 25,
                    const std::string& workingDirectory = "");
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // tmux send-keys: each argument is one key name or text ("Enter", "C-c",
  // "F3", "NPage", "Escape", "abc").
  void SendKeys(const std::vector<std::string>& keys);
  // Text typed literally (send-keys -l).
  void Type(const std::string& text);
  // The screen, one string per row, trailing blanks removed.
  std::vector<std::string> Screen();
  // The screen with the rows scrolled off above it (capture-pane -S -).
  std::vector<std::string> ScreenAndHistory();
  // Everything the program writes to the terminal from now on is copied to
  // `file` (pipe-pane), byte for byte.
  void CopyOutputTo(const std::string& file);
  // The terminal's size changes, as a user resizing its window does.
  void Resize(int columns, int rows);
  // The terminal goes away under the command, as a closed window or a lost
  // connection does (the tmux server ends; the command is not killed).
  void HangUp();
  // The screen with colour escapes (capture-pane -e).
  std::vector<std::string> ScreenWithColours();
  // Cursor position, 1-based (column, row).
  std::pair<int, int> Cursor();
  // Waits until some row holds `text`; false on timeout.
  bool WaitForText(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Waits until the command has ended; its exit status, or nullopt on timeout.
  // The pane keeps showing what the command left on the screen.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // The whole screen as one text, for failure messages.
  std::string Dump();

 private:
  std::string tmux(const std::string& args);
  std::string socket_;
  std::string status_;
  int panePid_ = -1;
};

// True when tmux is installed.
bool HaveTmux();

// True in a build whose pauses a test run may shorten (SWEEPO_TEST_PAUSES).
#if defined(SWEEPO_TEST_PAUSES)
inline constexpr bool ShortPausesBuild = true;
#else
inline constexpr bool ShortPausesBuild = false;
#endif

// True in the build whose host services come from the portable files only
// (SWEEPO_PORTABLE). It cannot tell what only Linux tells (a RAM disk, the
// program of the parent process, the program file without argv[0]); a test
// of such a thing skips there, saying why.
#if defined(SWEEPO_PORTABLE)
inline constexpr bool PortableBuild = true;
#else
inline constexpr bool PortableBuild = false;
#endif

// True where the host's directory read gives each entry's type, so that the
// directory search takes the types from it (SWEEPO_TYPED_SEARCH).
#if defined(SWEEPO_TYPED_SEARCH)
inline constexpr bool TypedSearchBuild = true;
#else
inline constexpr bool TypedSearchBuild = false;
#endif

}  // namespace testing_support
