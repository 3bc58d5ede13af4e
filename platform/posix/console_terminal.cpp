// The terminal console backend (ncursesw): the model at the terminal's top
// left with the PC's glyphs, colours and blinking; the terminal restored on
// every exit and on suspension; the final screen left in the terminal's
// normal screen when the process ends.
//
// A terminal smaller than 80 x 25 shows a view of the model: as many rows
// and columns as fit, moved only as far as needed to keep the cursor in it,
// so that the row being written or read is always in view; the terminal's
// last row then says that 80 x 25 is needed.
//
// The terminal library only draws. The keyboard bytes are read from
// standard input by the model and decoded by the same decoder as the plain
// backend's, so that both backends give the same keys for the same bytes and
// the Esc delay, Alt prefixes and mouse reports follow one set of rules.
//
// The model reaches this backend through its table (TerminalConsole) alone.
// The backend calls down: into the model only to read the screen record,
// and into the host's console calls (posix/console.cpp) for its signal
// handlers and the writes to standard error. It chooses itself at its
// start, so that the host's console calls never call into this file.
#define NCURSES_WIDECHAR 1

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/codepage.h"
#include "platform/console_backend.h"
#include "platform/handle_io.h"
#include "platform/posix/host_calls.h"

namespace {

void ShowTerminal();
void TerminalBell();

enum class ColourMode : uint8_t { Monochrome, Eight, Sixteen };

struct TerminalState {
  SCREEN* Handle = nullptr;
  bool Utf8 = false;
  int Rows = 0;  // the terminal's size
  int Columns = 0;
  ColourMode Colours = ColourMode::Monochrome;
  bool BrightBackgrounds = false;  // pairs for backgrounds 8 to 15 exist
  // The view: the model's rows and columns that the terminal shows (from
  // the 0-based ViewTop and ViewLeft), and whether its last row holds the
  // notice that 80 x 25 is needed.
  int ViewTop = 0;
  int ViewLeft = 0;
  int ViewRows = ScreenRows;
  int ViewColumns = ScreenColumns;
  bool Notice = false;
  ScreenCell Shown[ScreenRows][ScreenColumns];  // what the terminal shows, by terminal position
  bool ShownValid = false;
  // The terminal that shows the screen: standard output, or a copy of
  // standard error's terminal while standard output carries the list.
  int ScreenFd = 1;
  FILE* ScreenFile = nullptr;
  int SavedStderr = -1;  // the terminal's standard error while it is held
  int StderrFile = -1;   // what was written to standard error meanwhile
  bool MouseChecked = false;
  bool MouseCapable = false;
  bool MouseOn = false;
  int SpeakerFd = -1;  // a terminal whose speaker may sound
};
TerminalState Terminal;

// PC colour numbers (black, blue, green, cyan, red, magenta, brown, light
// grey) in the terminal's order (black, red, green, yellow, blue, magenta,
// cyan, white).
constexpr short TerminalColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                     COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

short CursesColour(int pc) { return static_cast<short>(TerminalColour[pc & 7] + (pc & 8)); }

// Colour pairs are numbered so that pair 0, the terminal's own pair, is the
// PC's ordinary light grey on black.
short PairNumber(int foreground, int background) {
  if (Terminal.Colours == ColourMode::Sixteen) return static_cast<short>(background * 16 + (foreground ^ 7));
  return static_cast<short>((background & 7) * 8 + ((foreground & 7) ^ 7));
}

void SetUpColours() {
  // NO_COLOR, set and not empty: attributes as normal, bold, reverse and
  // blink only.
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour != nullptr && *noColour != '\0') return;
  if (!has_colors() || start_color() != OK) return;
  if (COLORS >= 16 && COLOR_PAIRS >= 128) {
    Terminal.Colours = ColourMode::Sixteen;
    Terminal.BrightBackgrounds = COLOR_PAIRS >= 256;
  } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
    Terminal.Colours = ColourMode::Eight;
  } else {
    return;
  }
  int backgrounds = Terminal.BrightBackgrounds ? 16 : 8;
  int foregrounds = Terminal.Colours == ColourMode::Sixteen ? 16 : 8;
  for (int background = 0; background < backgrounds; ++background)
    for (int foreground = 0; foreground < foregrounds; ++foreground) {
      short pair = PairNumber(foreground, background);
      if (pair != 0) init_pair(pair, CursesColour(foreground), CursesColour(background));
    }
}

// How an attribute byte shows: the terminal's attributes and colour pair.
// Bit 7 blinks once blinking is enabled; before that it brightens the
// background, as on the PC.
void AttributeLook(uint8_t attribute, attr_t& look, short& pair) {
  int foreground = attribute & 15;
  int background = (attribute >> 4) & 7;
  look = A_NORMAL;
  if (attribute & 0x80) {
    if (Screen.BlinkEnabled)
      look |= A_BLINK;
    else
      background += 8;
  }
  switch (Terminal.Colours) {
    case ColourMode::Sixteen:
      if (background > 7 && !Terminal.BrightBackgrounds) background -= 8;
      pair = PairNumber(foreground, background);
      break;
    case ColourMode::Eight:
      if (foreground & 8) look |= A_BOLD;
      pair = PairNumber(foreground, background & 7);
      break;
    case ColourMode::Monochrome:
      if (foreground & 8) look |= A_BOLD;
      if ((background & 7) != 0) look |= A_REVERSE;
      pair = 0;
      break;
  }
}

// The terminal's line-drawing set for a code, 0 where it has none.
chtype LineDrawing(uint8_t code) {
  switch (Cp437LineSides(code)) {
    case LineUp | LineDown: return ACS_VLINE;
    case LineLeft | LineRight: return ACS_HLINE;
    case LineDown | LineRight: return ACS_ULCORNER;
    case LineDown | LineLeft: return ACS_URCORNER;
    case LineUp | LineRight: return ACS_LLCORNER;
    case LineUp | LineLeft: return ACS_LRCORNER;
    case LineUp | LineDown | LineRight: return ACS_LTEE;
    case LineUp | LineDown | LineLeft: return ACS_RTEE;
    case LineUp | LineLeft | LineRight: return ACS_BTEE;
    case LineDown | LineLeft | LineRight: return ACS_TTEE;
    case LineUp | LineDown | LineLeft | LineRight: return ACS_PLUS;
    default: break;
  }
  switch (code) {
    case 4: return ACS_DIAMOND;
    case 24: return ACS_UARROW;
    case 25: return ACS_DARROW;
    case 26: return ACS_RARROW;
    case 27: return ACS_LARROW;
    case 176:
    case 177:
    case 178: return ACS_CKBOARD;
    case 219: return ACS_BLOCK;
    case 227: return ACS_PI;
    case 241: return ACS_PLMINUS;
    case 242: return ACS_GEQUAL;
    case 243: return ACS_LEQUAL;
    case 248: return ACS_DEGREE;
    case 156: return ACS_STERLING;
    case 7:
    case 249:
    case 250: return ACS_BULLET;
    default: return 0;
  }
}

void DrawCell(int row, int column, const ScreenCell& cell) {
  attr_t look;
  short pair;
  AttributeLook(cell.Attribute, look, pair);
  if (Terminal.Utf8) {
    wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.Code)), 0};
    cchar_t shown;
    setcchar(&shown, glyph, look, pair, nullptr);
    mvadd_wch(row, column, &shown);
  } else {
    chtype glyph = LineDrawing(cell.Code);
    if (glyph == 0) glyph = static_cast<unsigned char>(Cp437AsciiFallback(cell.Code));
    mvaddch(row, column, glyph | look | static_cast<chtype>(COLOR_PAIR(pair)));
  }
}

// The terminal may have gone: nothing more can be shown there. Returns 0
// or the host's error.
int WriteAll(int fd, const char* bytes, std::size_t count) {
  int error = 0;
  return WriteWhole(fd, bytes, count, error) ? 0 : error;
}

void WriteText(const char* text) { WriteAll(Terminal.ScreenFd, text, std::strlen(text)); }

// xterm's button reports in the SGR form (1006), which has no limit on the
// column; they are on only while the full screen is up.
void SwitchMouseReports(bool on) {
  WriteText(on ? "\x1b[?1000h\x1b[?1006h" : "\x1b[?1006l\x1b[?1000l");
}

void OnSuspend(int) {
  SuspendSignal = 1;
  SignalPending = 1;
}
void OnContinue(int) {
  ContinueSignal = 1;
  SignalPending = 1;
}
void OnResize(int) {
  ResizeSignal = 1;
  SignalPending = 1;
}


// Ctrl-C and Ctrl-\ arrive as bytes instead of signals, and Ctrl-S, Ctrl-Q,
// Ctrl-V and Ctrl-O as keys; Ctrl-Z still suspends.
void SetProgramTerminalModes() {
  struct termios modes;
  if (::tcgetattr(0, &modes) != 0) return;
  modes.c_cc[VINTR] = _POSIX_VDISABLE;
  modes.c_cc[VQUIT] = _POSIX_VDISABLE;
  modes.c_cc[VLNEXT] = _POSIX_VDISABLE;
  modes.c_cc[VDISCARD] = _POSIX_VDISABLE;
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON);
  ::tcsetattr(0, TCSANOW, &modes);
  def_prog_mode();
}

// Standard error is held in a file while the full screen is up, so that a
// stray message cannot break the screen; it is written out after leaving.
// The file has no name (a memory file, or an unnamed file in TMPDIR); only
// where the host has neither is it a file of TMPDIR whose name goes at
// once. Nothing is written into /tmp unless TMPDIR names it, so that a
// read-only or full /tmp costs nothing; without any such file standard
// error stays the terminal.
int OpenHoldingFile() {
  const char* directory = std::getenv("TMPDIR");
  if (directory != nullptr && *directory == '\0') directory = nullptr;
  int file = CreateHeldStreamFile(directory);
  if (file >= 0 || directory == nullptr) return file;
  char name[PATH_MAX];
  int length = std::snprintf(name, sizeof name, "%s/sweepo-stderr-XXXXXX", directory);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof name) return -1;
  file = ::mkstemp(name);
  if (file < 0) return -1;
  ::unlink(name);
  ::fcntl(file, F_SETFD, FD_CLOEXEC);
  return file;
}

void HoldStandardError() {
  if (!::isatty(2)) return;
  int file = OpenHoldingFile();
  if (file < 0) return;
  int saved = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (saved < 0 || ::dup2(file, 2) < 0) {
    if (saved >= 0) ::close(saved);
    ::close(file);
    return;
  }
  Terminal.SavedStderr = saved;
  Terminal.StderrFile = file;
}

void ReleaseStandardError() {
  if (Terminal.SavedStderr < 0) return;
  std::fflush(stderr);
  ::dup2(Terminal.SavedStderr, 2);
  ::close(Terminal.SavedStderr);
  Terminal.SavedStderr = -1;
  static char held[4096];
  ::lseek(Terminal.StderrFile, 0, SEEK_SET);
  for (;;) {
    ssize_t got = ReadSome(Terminal.StderrFile, held, sizeof held);
    if (got <= 0) break;
    WriteAll(2, held, static_cast<std::size_t>(got));
  }
  ::close(Terminal.StderrFile);
  Terminal.StderrFile = -1;
}

// The terminal's size, and how much of the model fits: a terminal smaller
// than the model gives its last row to the notice, unless that would leave
// no row for the model.
void ReadTerminalSize() {
  getmaxyx(stdscr, Terminal.Rows, Terminal.Columns);
  if (Terminal.Rows < 1) Terminal.Rows = 1;
  if (Terminal.Columns < 1) Terminal.Columns = 1;
  bool small = Terminal.Rows < ScreenRows || Terminal.Columns < ScreenColumns;
  Terminal.Notice = small && Terminal.Rows >= 2;
  int rows = Terminal.Rows - (Terminal.Notice ? 1 : 0);
  Terminal.ViewRows = rows < ScreenRows ? rows : ScreenRows;
  Terminal.ViewColumns = Terminal.Columns < ScreenColumns ? Terminal.Columns : ScreenColumns;
}

// The first of `size` places out of `total` that keeps `place` in view,
// moved from `first` as little as possible.
int FollowPlace(int first, int size, int total, int place) {
  if (place < first) first = place;
  if (place >= first + size) first = place - size + 1;
  if (first > total - size) first = total - size;
  return first < 0 ? 0 : first;
}

// Moves the view to keep the cursor in it; everything is drawn again when
// it moved.
void FollowCursor() {
  int top = FollowPlace(Terminal.ViewTop, Terminal.ViewRows, ScreenRows, Screen.CursorRow - 1);
  int left = FollowPlace(Terminal.ViewLeft, Terminal.ViewColumns, ScreenColumns, Screen.CursorColumn - 1);
  if (top == Terminal.ViewTop && left == Terminal.ViewLeft) return;
  Terminal.ViewTop = top;
  Terminal.ViewLeft = left;
  Terminal.ShownValid = false;
}

// The notice on the terminal's last row, in reverse video so that it is
// not taken for part of the screen: the longest of its texts that fits the
// width, so that a narrow terminal still says its size.
void DrawNotice() {
  static constexpr const char* Texts[] = {
      " SWEEPO needs a terminal of 80 x 25 (this one is %d x %d) ",
      " SWEEPO needs 80 x 25 (this one is %d x %d) ",
      " needs 80 x 25, this is %d x %d ",
      " 80x25, not %dx%d ",
      "80x25",
  };
  char text[96];
  for (const char* form : Texts) {
    int length = std::snprintf(text, sizeof text, form, Terminal.Columns, Terminal.Rows);
    if (length <= Terminal.Columns) break;
  }
  move(Terminal.Rows - 1, 0);
  attrset(A_REVERSE);
  addnstr(text, Terminal.Columns);
  attrset(A_NORMAL);
  clrtoeol();
}

// Everything is drawn again at the next show.
void ForgetShown() {
  Terminal.ShownValid = false;
  for (bool& changed : Screen.RowChanged) changed = true;
  Screen.Changed = true;
}

void Resize() {
  struct winsize size;
  if (::ioctl(Terminal.ScreenFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    resize_term(size.ws_row, size.ws_col);
  ReadTerminalSize();
  clearok(curscr, TRUE);
  erase();
  ForgetShown();
  ShowTerminal();
}

// Ctrl-Z: the terminal restored as it was, the process stopped; when it
// goes on, the full screen comes back.
void Suspend() {
  if (Terminal.MouseOn) SwitchMouseReports(false);
  endwin();
  std::fflush(Terminal.ScreenFile);
  CatchSignal(SIGTSTP, SIG_DFL);
  ::raise(SIGTSTP);
  CatchSignal(SIGTSTP, OnSuspend);
  reset_prog_mode();
  if (Terminal.MouseOn) SwitchMouseReports(true);
  Resize();
}

// The SGR sequence that shows an attribute in the normal screen, in the
// colours the full screen used: every attribute with its own colours, the
// normal one too (light grey on black, not the terminal's default colours,
// which on a light background would be another screen). Without colours
// (NO_COLOR) the normal attribute is the terminal's normal text.
std::size_t AttributeSequence(uint8_t attribute, char* out) {
  int foreground = attribute & 15;
  int background = (attribute >> 4) & 7;
  bool blink = (attribute & 0x80) && Screen.BlinkEnabled;
  if ((attribute & 0x80) && !Screen.BlinkEnabled) background += 8;
  static constexpr int Ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  std::size_t n = 0;
  auto add = [&](const char* text) {
    std::size_t length = std::strlen(text);
    std::memcpy(out + n, text, length);
    n += length;
  };
  auto number = [&](int value) {
    char digits[8];
    int length = std::snprintf(digits, sizeof digits, ";%d", value);
    std::memcpy(out + n, digits, static_cast<std::size_t>(length));
    n += static_cast<std::size_t>(length);
  };
  add("\x1b[0");
  {
    bool sixteen = Terminal.Colours == ColourMode::Sixteen;
    if (blink) add(";5");
    if (Terminal.Colours == ColourMode::Monochrome) {
      if (foreground & 8) add(";1");
      if ((background & 7) != 0) add(";7");
    } else {
      if ((foreground & 8) && !sixteen) add(";1");
      number(((foreground & 8) && sixteen ? 90 : 30) + Ansi[foreground & 7]);
      number((background & 8) && sixteen && Terminal.BrightBackgrounds ? 100 + Ansi[background & 7]
                                                                        : 40 + Ansi[background & 7]);
    }
  }
  add("m");
  return n;
}

// The final screen, rows 1 down to the last one that is not blank, printed
// into the normal screen with its colours so that it stays in the
// scrollback; the cursor is left below it. Rows are cut at the terminal's
// width, so that none wraps onto a second line. Returns 0 or the host's
// error of the first write that failed (the rest is not tried).
int PrintFinalScreen() {
  int width = ScreenColumns;
  struct winsize size;
  if (::ioctl(Terminal.ScreenFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_col < width)
    width = size.ws_col;
  int last = LastNonBlankRow(true);
  static char line[ScreenColumns * 40];
  for (int row = 1; row <= last; ++row) {
    std::size_t n = 0;
    int end = LastNonBlankColumn(row, true);
    if (end > width) end = width;
    int shownAttribute = -1;
    for (int column = 1; column <= end; ++column) {
      const ScreenCell& cell = Screen.Cells[row - 1][column - 1];
      if (cell.Attribute != shownAttribute) {
        n += AttributeSequence(cell.Attribute, line + n);
        shownAttribute = cell.Attribute;
      }
      if (Terminal.Utf8)
        n += Cp437ToUtf8(cell.Code, line + n);
      else
        line[n++] = Cp437AsciiFallback(cell.Code);
    }
    if (shownAttribute != -1) {
      std::memcpy(line + n, "\x1b[0m", 4);
      n += 4;
    }
    line[n++] = '\r';
    line[n++] = '\n';
    int error = WriteAll(Terminal.ScreenFd, line, n);
    if (error != 0) return error;
  }
  return 0;
}

// The stream the terminal library draws on: standard output, or a copy of
// standard error, which HoldStandardError then takes over. False when
// there is none.
bool OpenScreenStream() {
  Terminal.ScreenFd = 1;
  Terminal.ScreenFile = stdout;
  if (ScreenStream == 1) return true;
  int copy = ::fcntl(ScreenStream, F_DUPFD_CLOEXEC, 3);
  FILE* file = copy >= 0 ? ::fdopen(copy, "w") : nullptr;
  if (file == nullptr) {
    if (copy >= 0) ::close(copy);
    return false;
  }
  Terminal.ScreenFd = copy;
  Terminal.ScreenFile = file;
  return true;
}

void CloseScreenStream() {
  if (Terminal.ScreenFile != nullptr && Terminal.ScreenFile != stdout) std::fclose(Terminal.ScreenFile);
  Terminal.ScreenFd = 1;
  Terminal.ScreenFile = nullptr;
}

// The one-line notice on standard error when the terminal on standard input
// and output is one that the terminal library cannot drive.
void WritePlainNotice(TerminalFitness fitness) {
  const char* term = std::getenv("TERM");
  // The terminal's name as typed, printable characters only and not too long.
  char name[41];
  std::size_t length = 0;
  for (const char* c = term; c != nullptr && *c != '\0' && length < sizeof name - 1; ++c)
    name[length++] = *c >= 32 && *c < 127 ? *c : '?';
  name[length] = '\0';
  // Short enough for one row of an 80-column terminal: the words before the
  // name and after it.
  const char* before = "sweepo: TERM=";
  const char* after = " cannot be used full-screen";
  switch (fitness) {
    case TerminalFitness::Unknown: after = " is unknown here"; break;
    case TerminalFitness::NoDescriptions:
      before = "sweepo: no terminal descriptions here (TERM=";
      after = ")";
      break;
    case TerminalFitness::NoCursorAddressing: after = " cannot place the cursor"; break;
    default: break;
  }
  if (length == 0) {
    before = "sweepo: TERM is not set";
    after = "";
  }
  char notice[160];
  int n = std::snprintf(notice, sizeof notice, "%s%s%s: plain text, answers end with Enter\n", before, name, after);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) >= sizeof notice) n = sizeof notice - 1;
  std::fflush(stderr);
  WriteStreamText(2, notice, static_cast<std::size_t>(n));
}

bool StartTerminal() {
  if (!::isatty(0) || !::isatty(ScreenStream)) return false;
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");  // numbers are written the PC's way whatever the locale
  const char* codeset = nl_langinfo(CODESET);
  Terminal.Utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;

  // Installed before the terminal library starts, so that it leaves these
  // signals to the console.
  CatchSignal(SIGTSTP, OnSuspend);
  CatchSignal(SIGCONT, OnContinue);
  CatchSignal(SIGWINCH, OnResize);
  std::fflush(stdout);
  Terminal.Handle = OpenScreenStream() ? newterm(nullptr, Terminal.ScreenFile, stdin) : nullptr;
  if (Terminal.Handle == nullptr) {
    CloseScreenStream();
    CatchSignal(SIGTSTP, SIG_DFL);
    CatchSignal(SIGCONT, SIG_DFL);
    CatchSignal(SIGWINCH, SIG_DFL);
    return false;
  }
  set_term(Terminal.Handle);
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  curs_set(1);
  SetProgramTerminalModes();
  SetUpColours();
  ReadTerminalSize();
  Terminal.SpeakerFd = FindConsoleSpeaker();
  HoldStandardError();
  erase();
  ForgetShown();
  return true;
}

void ShowTerminal() {
  FollowCursor();
  bool all = !Terminal.ShownValid;
  if (all && Terminal.Notice) DrawNotice();
  // Only the cells that changed are drawn, and only those in the view.
  int top = Terminal.ViewTop, left = Terminal.ViewLeft;
  for (int row = 0; row < ScreenRows; ++row) {
    if (!Screen.RowChanged[row] && !all) continue;
    Screen.RowChanged[row] = false;
    if (row < top || row >= top + Terminal.ViewRows) continue;
    for (int column = left; column < left + Terminal.ViewColumns; ++column) {
      const ScreenCell& cell = Screen.Cells[row][column];
      ScreenCell& shown = Terminal.Shown[row - top][column - left];
      if (!all && shown.Code == cell.Code && shown.Attribute == cell.Attribute) continue;
      DrawCell(row - top, column - left, cell);
      shown = cell;
    }
  }
  Terminal.ShownValid = true;
  move(Screen.CursorRow - 1 - top, Screen.CursorColumn - 1 - left);
  refresh();
  if (Screen.BellPending) {
    Screen.BellPending = false;
    TerminalBell();
  }
  Screen.Changed = false;
}

bool StartTerminalBackend(ConsoleBackend requested) {
  bool terminals = ::isatty(0) && ::isatty(ScreenStream);
  if (requested == ConsoleBackend::Plain || (requested == ConsoleBackend::Automatic && !terminals)) return false;
  // A terminal that the library cannot drive gets the plain backend and a
  // word about it.
  TerminalFitness fitness = CheckTerminalType();
  bool started = fitness == TerminalFitness::Usable && StartTerminal();
  if (!started && terminals) WritePlainNotice(fitness);
  return started;
}

int StopTerminal() {
  if (Terminal.Handle == nullptr) return 0;
  if (Terminal.MouseOn) SwitchMouseReports(false);
  Terminal.MouseOn = false;
  endwin();
  std::fflush(Terminal.ScreenFile);
  if (Screen.BellPending) {
    Screen.BellPending = false;
    TerminalBell();
  }
  int error = PrintFinalScreen();
  ReleaseStandardError();
  CatchSignal(SIGTSTP, SIG_DFL);
  CatchSignal(SIGCONT, SIG_DFL);
  CatchSignal(SIGWINCH, SIG_DFL);
  delscreen(Terminal.Handle);
  Terminal.Handle = nullptr;
  CloseScreenStream();
  return error;
}

void ServiceTerminalSignals() {
  if (Terminal.Handle == nullptr) return;
  bool resized = false;
  if (SuspendSignal) {
    SuspendSignal = 0;
    ContinueSignal = 0;
    Suspend();
    resized = true;
  }
  if (ContinueSignal) {
    // Stopped from outside and continued: the terminal may show anything.
    ContinueSignal = 0;
    reset_prog_mode();
    if (Terminal.MouseOn) SwitchMouseReports(true);
    ResizeSignal = 1;
  }
  if (ResizeSignal) {
    ResizeSignal = 0;
    if (!resized) Resize();
  }
}

bool TerminalMouseReady() {
  if (Terminal.Handle == nullptr) return false;
  if (!Terminal.MouseChecked) {
    Terminal.MouseChecked = true;
    // The terminal description names a mouse report, or the terminal is
    // one of the families that speak xterm's.
    char capability[] = "kmous";
    const char* report = tigetstr(capability);
    Terminal.MouseCapable = report != nullptr && report != reinterpret_cast<char*>(-1) && *report != '\0';
    if (!Terminal.MouseCapable) {
      const char* term = std::getenv("TERM");
      for (const char* family : {"xterm", "screen", "tmux", "rxvt"})
        if (term != nullptr && std::strncmp(term, family, std::strlen(family)) == 0) Terminal.MouseCapable = true;
    }
  }
  if (Terminal.MouseCapable && !Terminal.MouseOn) {
    Terminal.MouseOn = true;
    SwitchMouseReports(true);
  }
  return Terminal.MouseCapable;
}

bool TerminalSpeaker(int hz) { return Terminal.SpeakerFd >= 0 && SoundConsoleSpeaker(Terminal.SpeakerFd, hz); }

void TerminalBell() { WriteText("\a"); }

}  // namespace

const ConsoleBackendTable TerminalConsole = {
    StartTerminalBackend,   ShowTerminal,       TerminalBell,    StopTerminal,
    ServiceTerminalSignals, TerminalMouseReady, TerminalSpeaker,
};
