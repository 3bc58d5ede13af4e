#include "run/command_line.h"

#include "engine/log.h"
#include "engine/matching.h"
#include "params/parameter_block.h"
#include "platform/process.h"
#include "run/run_state.h"

namespace {

constexpr std::size_t NotFound = std::string_view::npos;

// What was typed behind the first "/P:" (in either case), before the text
// was upper-cased: the log path keeps the case it was typed in, since on
// this host another spelling names another file. Written by
// JoinCommandText only (for BuildCommandText and ReadNamedPlaces); without
// it (a CommandText given otherwise) the log path is taken from CommandText
// itself.
PathText TypedLogTail;
bool HaveTypedLogTail = false;
bool TypedLogTailFits = true;
// True when a parameter behind the one that holds the first "/P:" begins
// with "/": a switch given after the log, which the log's path took in.
// Written by JoinCommandText only.
bool TypedLogTailTookSwitch = false;

// The position of the first "/P:" in `text`, letters in either case.
std::size_t FindLogSwitch(std::string_view text) {
  for (std::size_t i = 0; i + 3 <= text.size(); ++i)
    if (text[i] == '/' && (text[i + 1] == 'P' || text[i + 1] == 'p') && text[i + 2] == ':') return i;
  return NotFound;
}

// The part of CommandText in front of the log path: everything behind the
// first "/P:" is the path and nothing else, so that no switch, "?" or "/I"
// is read from it ("/P:C:/run.log" switches nothing on).
std::string_view SwitchText() {
  std::string_view text = CommandText;
  return text.substr(0, text.find("/P:"));
}

std::size_t Find(std::string_view what) { return SwitchText().find(what); }
bool Contains(std::string_view what) { return Find(what) != NotFound; }
bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The two characters in front of and at the colon at 0-based `colon`.
void TakeDriveAt(std::size_t colon, DriveSpecText& drive) {
  std::size_t start = colon == 0 ? 0 : colon - 1;
  SetText(drive, CommandText.view().substr(start, 2));
}

// The drive colon: the first colon that is neither the colon of a "/D:" nor
// at or behind the "/P:" (whose path is the rest of the text). Only the colon
// of "/D:" is passed over, so that "/D:0D:" walks drive D and not the start
// drive; "/P:C:\RUN.LOG" alone still walks the start drive.
std::size_t DriveColon() {
  std::string_view text = SwitchText();
  for (std::size_t at = text.find(':'); at != NotFound; at = text.find(':', at + 1)) {
    bool daysColon = at >= 2 && text[at - 2] == '/' && text[at - 1] == 'D';
    if (!daysColon) return at;
  }
  return NotFound;
}

void ApplySwitch(std::string_view on, uint8_t& value, uint8_t setting) {
  if (Contains(on)) value = setting;
}

}  // namespace

bool JoinCommandText() {
  std::size_t count = ParamCount();
  for (std::size_t i = 1; i <= count; ++i)
    if (!AppendText(CommandText, ParamStr(i))) return false;
  std::size_t log = FindLogSwitch(CommandText);
  HaveTypedLogTail = log != NotFound;
  TypedLogTailTookSwitch = false;
  for (std::size_t i = 1, at = 0; HaveTypedLogTail && i <= count; ++i) {
    std::string_view parameter = ParamStr(i);
    if (at > log + 2 && parameter[0] == '/') TypedLogTailTookSwitch = true;
    at += parameter.size();
  }
  TypedLogTailFits = !HaveTypedLogTail || SetText(TypedLogTail, CommandText.view().substr(log + 3));
  UpperCaseText(CommandText.Chars, CommandText.Length);
  return true;
}

void BuildCommandText() {
  // The text holds the whole command line; a parameter that would not fit
  // is never dropped, since the drive letters and switches behind it would
  // then go unseen.
  if (!JoinCommandText()) RunError(201);
}

bool ReadLogPath(PathText& logPath) {
  logPath.Length = 0;
  // The log path is the rest of the text after the first "/P:" (the text
  // holds no blanks). With nothing behind "/P:" no log is written.
  std::size_t log = CommandText.view().find("/P:");
  if (log == NotFound) return true;
  std::string_view rest = HaveTypedLogTail ? TypedLogTail.view() : CommandText.view().substr(log + 3);
  std::size_t end = rest.find(' ');
  // A path that does not fit is never cut: a cut path would empty another
  // file.
  return TypedLogTailFits && SetText(logPath, rest.substr(0, end));
}

bool ReadCommandSwitches(PathText& logPath) {
  if (!ReadLogPath(logPath)) return false;
  ParameterValues& p = InitialParameters.Values;
  ApplySwitch("/H", p.Hidden, 1);
  ApplySwitch("/R", p.ReadOnly, 1);
  ApplySwitch("/M", p.Manual, 1);
  ApplySwitch("/Q", p.Question, 1);
  ApplySwitch("/N", p.NulFiles, 1);
  ApplySwitch("/H-", p.Hidden, 0);
  ApplySwitch("/R-", p.ReadOnly, 0);
  ApplySwitch("/M-", p.Manual, 0);
  ApplySwitch("/Q-", p.Question, 0);
  ApplySwitch("/N-", p.NulFiles, 0);
  return true;
}

void ApplyCommandSwitches() {
  // A log path that does not fit ends the run before any file is opened.
  static PathText logPath;
  if (!ReadCommandSwitches(logPath)) RunError(3);
  // A run that ends on a malformed "/D:" (right after the header box)
  // leaves an existing log as it was: it is opened only when the whole
  // command line is well formed.
  if (logPath.Length == 0 || !DaysSwitchWellFormed()) return;
  // A log that cannot be opened because a switch behind "/P:" became part of
  // its path is explained after the final screen.
  NoteLogPathTookParameters(TypedLogTailTookSwitch);
  OpenLog(logPath);
  NoteLogPathTookParameters(false);
}

namespace {

// The age that "/D:" gives (0 when it is not there). False for a malformed
// number.
bool ParseDaysSwitch(int& days) {
  days = 0;
  std::size_t at = Find("/D:");
  if (at == NotFound) return true;
  std::size_t p = at + 3;
  std::string_view text = CommandText;
  days = (p < text.size() && IsDigit(text[p])) ? text[p] - '0' : 0;
  std::size_t last = p;
  if (p + 1 < text.size() && IsDigit(text[p + 1])) {
    days = days * 10 + (text[p + 1] - '0');
    last = p + 1;
  }
  // A further digit would be dropped (/D:200 read as 20 deletes files that
  // are younger than asked): a malformed number ends the run before any
  // drive is walked.
  return !(last + 1 < text.size() && IsDigit(text[last + 1]));
}

}  // namespace

bool ReadDaysSwitch() {
  int days = 0;
  if (!ParseDaysSwitch(days)) return false;
  if (Find("/D:") != NotFound) InitialParameters.Values.DaysOld = static_cast<uint8_t>(days);
  return true;
}

bool DaysSwitchWellFormed() {
  int days = 0;
  return ParseDaysSwitch(days);
}

void ApplyDaysSwitch() {
  if (!ReadDaysSwitch()) {
    NoteEndReason(106, "/D: takes one or two digits, the age in days from 0 to 99 (/D:30); nothing was walked");
    RunError(106);
  }
}

bool CommandHolds(std::string_view what) { return Contains(what); }

void NoteDrivesBehindTheFirstColon() {
  std::size_t first = DriveColon();
  if (first == NotFound) return;
  std::string_view text = SwitchText();
  // The first group: every letter in front of the drive colon, as NextDrive
  // takes them.
  std::size_t start = first;
  while (start > 0 && IsLetter(text[start - 1])) --start;
  bool named[26] = {};
  for (std::size_t i = start; i < first; ++i) named[text[i] - 'A'] = true;
  // The later groups, each a letter once; a letter right behind a "/" is a
  // switch's (C: /QD: names D).
  char letters[26];
  std::size_t count = 0;
  std::string_view groups[26];
  std::size_t groupCount = 0;
  for (std::size_t at = text.find(':', first + 1); at != NotFound; at = text.find(':', at + 1)) {
    if (at >= 2 && text[at - 2] == '/' && text[at - 1] == 'D') continue;
    std::size_t from = at;
    while (from > 0 && IsLetter(text[from - 1])) --from;
    if (from > 0 && text[from - 1] == '/') ++from;
    std::size_t groupStart = count;
    for (std::size_t i = from; i < at; ++i) {
      if (named[text[i] - 'A']) continue;
      named[text[i] - 'A'] = true;
      letters[count++] = text[i];
    }
    if (count != groupStart && groupCount < std::size(groups))
      groups[groupCount++] = std::string_view(letters + groupStart, count - groupStart);
  }
  if (count == 0) return;
  // One group that walks them all in the order given: the letters are walked
  // from right to left, so the last group comes first.
  char joined[26 + 64];
  std::size_t length = 0;
  for (std::size_t g = groupCount; g-- > 0;)
    for (char c : groups[g]) joined[length++] = c;
  for (std::size_t i = start; i < first && length < sizeof joined; ++i) joined[length++] = text[i];
  NoteDrivesNotWalked(std::string_view(letters, count), std::string_view(joined, length));
}

bool ReadNamedPlaces(bool& namesDrive, DriveSpecText& drive, PathText& logPath) {
  CommandText.Length = 0;
  bool read = JoinCommandText() && ReadLogPath(logPath) && DaysSwitchWellFormed();
  namesDrive = read && FirstDrive(drive);
  CommandText.Length = 0;
  return read;
}

bool FirstDrive(DriveSpecText& drive) {
  std::size_t colon = DriveColon();
  if (colon == NotFound) return false;
  TakeDriveAt(colon, drive);
  if (drive.Length == 0 || !IsLetter(drive.Chars[0])) drive.Length = 0;
  return true;
}

bool NextDrive(DriveSpecText& drive) {
  std::size_t colon = DriveColon();
  if (colon == NotFound) return false;
  if (colon >= 1) DeleteChar(CommandText, colon - 1);
  colon = DriveColon();
  if (colon == NotFound) return false;
  TakeDriveAt(colon, drive);
  return drive.Length != 0 && IsLetter(drive.Chars[0]);
}
