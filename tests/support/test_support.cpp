/*
 * Gives the tests their surroundings: temporary directories, file helpers, a runner for programs
 * behind pipes, and a terminal played by tmux. Two environment settings are made while the
 * program's static objects are built, before main, so that programs started later inherit them.
 * Run collects output and exit code and kills the program at a deadline. Terminal drives a tmux
 * server of its own through shell commands, reads the screen by capturing the pane, and learns of
 * the command's end from a status file. Shell commands are put together as text, so paths and
 * typed text pass through ShellQuote.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace testing_support {

std::string SweepoBinary() { return std::string(SWEEPO_BUILD_DIR) + "/sweepo"; }
std::string UntypedSweepoBinary() { return std::string(SWEEPO_BUILD_DIR) + "/untyped/sweepo"; }
std::string DriverBinary(const std::string& name) { return std::string(SWEEPO_BUILD_DIR) + "/" + name; }
std::string SourceDir() { return SWEEPO_SOURCE_DIR; }

// Trailing slashes go, so "/tmp//" becomes "/tmp", while "/" alone stays. ~TempDir compares paths
// built from this with the mount table, where doubled slashes would not match.
std::string TempRoot() {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') return "/tmp";
  std::string root = dir;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

namespace {

// Gives the owner full access again, so that remove_all can enter and empty directories a test had
// locked. Each directory is changed when the walk reaches it, before the next increment goes into
// it. Symbolic links are left out because chmod would change their target.
void RestorePermissions(const std::string& root) {
  std::error_code ec;
  ::chmod(root.c_str(), 0700);
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
}


}  // namespace

// Inside single quotes the shell takes everything literally except the quote itself. That one is
// written by closing, adding an escaped quote and opening again: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

TempDir::TempDir() {
  // mkdtemp replaces the six X's in this buffer and creates the directory with mode 0700. The
  // chmod below opens it to other users, such as the one Run switches to with asNobody.
  std::string pattern = TempRoot() + "/sweepo-test-XXXXXX";
  char* made = ::mkdtemp(pattern.data());
  if (!made) throw std::runtime_error("mkdtemp failed below " + TempRoot());
  path_ = made;
  ::chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
  // Unmount anything a test left mounted below the directory.
  std::ifstream mounts("/proc/self/mounts");
  std::vector<std::string> below;
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string device, point;
    fields >> device >> point;
    // The slash keeps out directories that merely begin with the same name.
    if (point.rfind(path_ + "/", 0) == 0) below.push_back(point);
  }
  // Descending order puts a nested mount before the one that holds it: "/x/a/b" comes before
  // "/x/a".
  std::sort(below.rbegin(), below.rend());
  for (const auto& p : below) {
    std::string cmd = "umount -l " + ShellQuote(p) + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) {
    }
  }
  // Must come after the unmounting. With a bind mount still in place, the chmod and the removal
  // would reach the files of the directory it shows.
  RestorePermissions(path_);
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempDir::operator/(const std::string& relative) const { return path_ + "/" + relative; }

// Errors are dropped here; in WriteFile a missing folder shows up when the file cannot be opened.
void MakeDirs(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
}

void WriteFile(const std::string& path, const std::string& contents) {
  fs::path p(path);
  if (p.has_parent_path()) MakeDirs(p.parent_path().string());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << contents;
}

// A file that cannot be opened reads as empty text, so use Exists to tell the two apart.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link whose target is gone still exists.
  return ::lstat(path.c_str(), &st) == 0;
}

// Sets access and modification time to whole seconds, `days` times 86400 before now. A link's own
// times are changed, not its target's.
void SetAgeDays(const std::string& path, int days) {
  struct timeval now;
  ::gettimeofday(&now, nullptr);
  struct timeval times[2];
  times[0].tv_sec = times[1].tv_sec = now.tv_sec - static_cast<time_t>(days) * 86400;
  times[0].tv_usec = times[1].tv_usec = 0;
  ::lutimes(path.c_str(), times);
}

// Uses the same user and group as Run with asNobody. Changing the owner needs root, and failure
// throws.
void GiveToNobody(const std::string& path) {
  std::string cmd = "chown -R 65534:65534 " + ShellQuote(path);
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("chown failed");
}

// Paths are relative to `root`, and real directories end in "/", while links to directories do
// not. The contents of a directory that may not be read are left out. Sorting is needed because
// the walk has no fixed order.
std::vector<std::string> ListTree(const std::string& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string rel = fs::relative(it->path(), root, ec).string();
    if (it->is_directory(ec) && !it->is_symlink(ec)) rel += "/";
    out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Two equal snapshots mean the same names, types, modes, sizes, modification times and file
// contents. Owners and access times are not recorded, so reading a file between two snapshots
// makes no difference.
std::string TreeSnapshot(const std::string& root) {
  std::vector<std::string> lines;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    std::ostringstream line;
    // Type and permissions are printed in octal: a regular file with mode 0644 shows "100000 644".
    // The time is in nanoseconds, so a rewrite within the same second can still show.
    line << fs::relative(it->path(), root, ec).string() << " " << std::oct << (st.st_mode & 0170000) << " "
         << (st.st_mode & 07777) << std::dec << " " << st.st_size << " "
         << (static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) line << " [" << ReadFile(it->path().string()) << "]";
    lines.push_back(line.str());
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

namespace {
// Every program a test starts (by Run, std::system or tmux) inherits it.
[[maybe_unused]] const bool ConfigFolderSet = ::setenv("XDG_CONFIG_HOME", NoConfigFolder, 1) == 0;
// tmux keeps its sockets below /tmp. Where /tmp may not be written (a
// locked-down machine that gives the tests a TMPDIR), they go below TMPDIR.
// A long TMPDIR would not fit a socket's name, so /tmp stays where it works.
bool SocketsBelowTempRoot() {
  // A TMUX_TMPDIR that is already set wins, and a writable /tmp needs no change.
  if (std::getenv("TMUX_TMPDIR") != nullptr || ::access("/tmp", W_OK) == 0) return false;
  return ::setenv("TMUX_TMPDIR", TempRoot().c_str(), 1) == 0;
}
[[maybe_unused]] const bool TmuxFolderSet = SocketsBelowTempRoot();
}  // namespace

bool RunningAsRoot() { return ::geteuid() == 0; }

// Feeds the input, gathers both outputs until they close or the time is up, and then reaps the
// child. Throws when the pipes cannot be made; a program that cannot be started shows as exit code
// 127.
RunResult Run(const std::vector<std::string>& argv, const RunOptions& options) {
  std::vector<std::string> args;
  if (options.asNobody) {
    // setpriv replaces itself with the program, so the process number and exit status stay those
    // of the program.
    args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  }
  args.insert(args.end(), argv.begin(), argv.end());

  // The child's environment: the test's own, and in a build whose pauses may
  // be shortened the word that shortens them, unless the run wants them whole.
  // The user's defaults file of whoever runs the tests is never read or
  // written: a test that wants one gives its own XDG_CONFIG_HOME (env).
  std::vector<std::string> environment;
  // Old entries are taken out before new ones are added, since with a name given twice a lookup
  // usually finds the first. 25 and 16 are the lengths of the two names with their '='.
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "SWEEPO_TEST_SHORT_PAUSES=", 25) != 0 && std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0)
      environment.push_back(*e);
  }
  environment.push_back(std::string("XDG_CONFIG_HOME=") + NoConfigFolder);
  if (ShortPausesBuild && !options.fullPauses) environment.push_back("SWEEPO_TEST_SHORT_PAUSES=1");
  std::vector<char*> cenv;
  // These pointers lead into the strings of `environment`, which must not change from here until
  // the child has called exec.
  for (auto& e : environment) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  std::vector<char*> cargs;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);

  int in[2], out[2], err[2];
  // Close-on-exec keeps the pipe ends out of the program; the copies dup2 makes on 0, 1 and 2 stay
  // open. Holding the write end of its own input, the program would never see that input end.
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // After fork the child leaves only through exec or _exit, so the test's buffers and
    // destructors do not run twice. The setsid below makes it leader of a new process group, which
    // the timeout kills as a whole.
    if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) _exit(127);
    ::setsid();
    ::execvpe(cargs[0], cargs.data(), cenv.data());
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);

  RunResult result;
  // Input is written by a thread of its own. If one thread did both, a large input and a large
  // output could fill both pipes and leave each side waiting for the other.
  std::thread writer([&] {
    const char* p = options.input.data();
    std::size_t left = options.input.size();
    ::signal(SIGPIPE, SIG_IGN);
    while (left > 0) {
      ssize_t n = ::write(in[1], p, left);
      // A program that ends without reading everything gives EPIPE here, because SIGPIPE is
      // ignored. That setting holds for the whole test process and stays after Run.
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    ::close(in[1]);
  });

  auto deadline = std::chrono::steady_clock::now() + options.timeout;
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      break;
    }
    // Waits a second at most, which also keeps the value within an int; the loop then checks the
    // deadline again.
    int r = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (r < 0 && errno == EINTR) continue;
    for (int i = 0; i < 2; ++i) {
      // A hang-up must be read too, since the read that returns 0 is what closes the entry. poll
      // skips entries whose descriptor is -1.
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        // The end comes only when every holder of the pipe has closed it, so a background process
        // that inherited it keeps the loop going until the deadline.
        if (n <= 0) {
          ::close(fds[i].fd);
          fds[i].fd = -1;
          --open;
        } else {
          (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
        }
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Joined after the child is reaped: its end of the input pipe is then closed, which releases a
  // writer still waiting on a full pipe.
  writer.join();
  // A signal is reported as the shell does it: SIGKILL, number 9, gives 137.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.exitCode = 128 + WTERMSIG(status);
  return result;
}

bool HaveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

namespace {
std::atomic<int> terminalCounter{0};

// Waits until the command closes its output. A command that cannot be started gives empty text.
std::string Capture(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

std::vector<std::string> SplitRows(const std::string& text) {
  std::vector<std::string> rows;
  std::istringstream s(text);
  std::string line;
  while (std::getline(s, line)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    rows.push_back(line);
  }
  return rows;
}
}  // namespace

Terminal::Terminal(const std::string& command, int columns, int rows, const std::string& workingDirectory) {
  // Process number and counter make the socket name differ between terminals and between test
  // programs running at once, so each has its own tmux server.
  socket_ = "sweepo-test-" + std::to_string(::getpid()) + "-" + std::to_string(terminalCounter++);
  std::string cwd = workingDirectory.empty() ? fs::current_path().string() : workingDirectory;
  // Start the session with a placeholder shell so that the options are set
  // before the command runs: the command is started with respawn-pane.
  std::string start = "tmux -L " + socket_ + " -f /dev/null new-session -d -x " + std::to_string(columns) +
                      " -y " + std::to_string(rows) + " -c " + ShellQuote(cwd) + " 'sleep 1000000'";
  if (std::system(start.c_str()) != 0) throw std::runtime_error("tmux failed to start");
  tmux("set-option -g remain-on-exit on");
  tmux("set-option -g status off");
  tmux("set-option -g default-terminal tmux-256color");
  tmux("set-window-option -g aggressive-resize off");
  tmux("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  // The command's exit status goes to a file and the pane then stays as it
  // is: tmux's own end-of-pane message would scroll the final screen.
  status_ = TempRoot() + "/" + socket_ + ".status";
  ::unlink(status_.c_str());
  std::string env = "env -u SWEEPO_TEST_SHORT_PAUSES TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 "
                    "XDG_CONFIG_HOME=" + std::string(NoConfigFolder) + " ";
  // The shell writes the status once the command has ended, then becomes a sleep that keeps the
  // pane and its last screen alive.
  std::string script = command + "\necho $? > " + ShellQuote(status_) + "\nexec sleep 1000000";
  // Quoted in layers: the script for the inner sh, and the whole line again for the shell that
  // runs tmux.
  tmux("respawn-pane -k -c " + ShellQuote(cwd) + " " + ShellQuote(env + "sh -c " + ShellQuote(script)));
  std::string pid = tmux("display-message -p -t 0 '#{pane_pid}'");
  // Empty output gives 0, and the destructor then sends no signal. A group number of 0 would mean
  // the test's own process group.
  panePid_ = std::atoi(pid.c_str());
}

Terminal::~Terminal() {
  tmux("kill-server");
  // Whatever the pane still ran ends with it.
  if (panePid_ > 0) ::kill(-panePid_, SIGKILL);
  ::unlink(status_.c_str());
}

std::string Terminal::tmux(const std::string& args) {
  return Capture("tmux -L " + socket_ + " " + args + " 2>/dev/null");
}

// tmux reads these as key names where it knows them, such as Enter. Type passes -l instead, so
// there the same word arrives as letters.
void Terminal::SendKeys(const std::vector<std::string>& keys) {
  std::string args = "send-keys -t 0";
  for (const auto& k : keys) args.append(" ").append(ShellQuote(k));
  tmux(args);
}

void Terminal::Type(const std::string& text) { tmux("send-keys -t 0 -l " + ShellQuote(text)); }

std::vector<std::string> Terminal::Screen() {
  auto rows = SplitRows(tmux("capture-pane -p -t 0"));
  return rows;
}

std::vector<std::string> Terminal::ScreenAndHistory() { return SplitRows(tmux("capture-pane -p -S - -t 0")); }

// The file is quoted once for the shell that runs cat and the command once more for the shell that
// runs tmux. Output is appended from this call on.
void Terminal::CopyOutputTo(const std::string& file) { tmux("pipe-pane -o -t 0 " + ShellQuote("cat >> " + ShellQuote(file))); }

void Terminal::Resize(int columns, int rows) {
  tmux("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

// Ending the server closes the pane's terminal, which the program sees as a hang-up. The
// destructor may still run afterwards.
void Terminal::HangUp() { tmux("kill-server"); }

// Trailing blanks stay, unlike in Screen, because they can carry colours.
std::vector<std::string> Terminal::ScreenWithColours() {
  std::vector<std::string> rows;
  std::istringstream s(tmux("capture-pane -p -e -t 0"));
  std::string line;
  while (std::getline(s, line)) rows.push_back(line);
  return rows;
}

std::pair<int, int> Terminal::Cursor() {
  std::string out = tmux("display-message -p -t 0 '#{cursor_x} #{cursor_y}'");
  int x = 0, y = 0;
  std::sscanf(out.c_str(), "%d %d", &x, &y);
  // tmux counts from 0, the result from 1. When tmux gives no answer the result is {1, 1}.
  return {x + 1, y + 1};
}

// Looks at the screen every 50 ms. The text must stand within one row; text broken over two rows
// is not found.
bool Terminal::WaitForText(const std::string& text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& row : Screen())
      if (row.find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::optional<int> Terminal::WaitForExit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(status_);
    int status = -1;
    // The file can exist before its number is written. Reading then fails, and the next round
    // tries again.
    if (in >> status) {
      // Let the terminal take in the last of the output.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

std::string Terminal::Dump() {
  std::string out;
  int n = 1;
  for (const auto& row : Screen()) {
    // Row numbers are padded to two places, so rows 9 and 10 line up.
    out.append(n < 10 ? " " : "").append(std::to_string(n)).append("|").append(row).append("\n");
    ++n;
  }
  return out;
}

}  // namespace testing_support
