#include "engine/log.h"

#include "engine/counters.h"
#include "params/parameter_block.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "engine/age.h"

bool LogEnabled = false;
PathText LogPath;
NameText LogFileName;
TextFile LogFile;

namespace {

// A failed write ends the run, naming the log.
void CheckLog(uint16_t status, SourcePlace where = SourcePlace::Here()) {
  if (status == 0) return;
  NoteFailedTextFile(status, LogFile, LogPath);
  RunError(status, where);
}

void Put(std::string_view text) { CheckLog(WriteTextFile(LogFile, text)); }

// A character that would act on a terminal showing the log, or reorder its
// text: a control character, a C1 control (U+0080 to U+009F), a byte that is
// not valid UTF-8, a bidirectional embedding, override or isolate.
bool ActsOnTerminal(char32_t c) {
  return c < 32 || c == 127 || (c >= 0x80 && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// Writes a name or path of the host as it is spelled, each character that
// would act on a terminal as "?": a log that is shown with cat must not
// drive the terminal.
void PutSafe(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  std::size_t safeStart = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (bytes[i] >= 32 && bytes[i] < 127) {
      ++i;
      continue;
    }
    char32_t character = 0;
    std::size_t length = 0;
    bool valid = DecodeUtf8(bytes + i, text.size() - i, character, length) == Utf8Result::Valid;
    if (valid && !ActsOnTerminal(character)) {
      i += length;
      continue;
    }
    Put(text.substr(safeStart, i - safeStart));
    Put("?");
    i += valid ? length : 1;
    safeStart = i;
  }
  Put(text.substr(safeStart));
}

void PutLineEnd() { CheckLog(WriteTextLineEnd(LogFile)); }
void PutLine(std::string_view text) {
  Put(text);
  PutLineEnd();
}

void PutNumber(int64_t value, int width) {
  Text<48> text;
  AppendNumber(text, value, width);
  Put(text);
}

// A name right-aligned in `width` characters; a longer name is written whole.
void PutName(std::string_view name, int width) {
  for (std::size_t i = Utf8CharacterCount(name); i < static_cast<std::size_t>(width); ++i) Put(" ");
  PutSafe(name);
}

}  // namespace

void ClearLogState() {
  LogEnabled = false;
  LogPath.Length = 0;
  LogFileName.Length = 0;
}


void OpenLog(std::string_view path) {
  SetText(LogPath, path);
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i)
    if (path[i] == '\\' || path[i] == '/' || path[i] == ':') start = i + 1;
  SetText(LogFileName, path.substr(start));
  LogEnabled = true;
  CheckPath(CreateTextFile(LogFile, LogPath), LogPath);
}

void FlushLog() {
  if (!LogEnabled) return;
  CheckLog(FlushTextFile(LogFile));
  ForgetUnloggedDeletes();
}

void CloseLog() {
  if (!LogEnabled) return;
  LogEnabled = false;
  CheckLog(CloseTextFile(LogFile));
  ForgetUnloggedDeletes();
}

void LogRemembersDelete(std::string_view path) {
  // A preview deletes nothing that a lost line could hide.
  if (LogEnabled && !PreviewOnly()) CheckLog(RememberUnloggedDelete(LogFile, path));
}

void LogDriveHeader(std::string_view drive) {
  if (!LogEnabled) return;
  PutLine("###########################################");
  Put("SWEEPO ");
  Put(VersionText.view());
  Put(": Processing Drive ");
  PutLine(drive);
}

void LogSubDir(std::string_view path) {
  if (!LogEnabled) return;
  Put("Processing SubDir:");
  PutSafe(path);
  PutLineEnd();
}

void LogBackTo(std::string_view path) {
  if (!LogEnabled) return;
  Put("...back to:");
  PutSafe(path);
  PutLineEnd();
}

void LogFileStart(std::string_view name, uint64_t size) {
  if (!LogEnabled) return;
  Put("   Processing File:");
  PutName(name, 12);
  Put("  Size:");
  PutNumber(static_cast<int64_t>(size), 9);
}

// A preview says what a run would delete where a run says what it deleted;
// a run into the trash says what it trashed.
void LogFileDeleted() {
  if (LogEnabled) Put(WordsOfRun().LogFile);
}

void LogNulFileDeleted() {
  if (LogEnabled) Put(WordsOfRun().LogNulFile);
}

void LogFileNotDeleted(uint16_t status) {
  if (LogEnabled) Put(status == 32 ? "   ...not deleted: file in use." : "   ...not deleted: access denied.");
}

void LogFileEnd() {
  if (LogEnabled) PutLineEnd();
}

void WriteLogSummary() {
  if (!LogEnabled) return;
  const RunCounterSet& c = RunCounters;
  PutLine("==================================================");
  PutLine("Summary:");
  PutLine("--------------------------------------------------");
  Put("SubDirectories:");
  PutNumber(c.SubDirCount, 3);
  Put("   File(s):");
  PutNumber(c.FileCount, 5);
  PutLineEnd();
  // The preview's and the trash's texts keep the columns of the numbers.
  const DeleteWords& words = WordsOfRun();
  Put(words.LogNulCount);
  PutNumber(c.NulDeletedCount, 4);
  Put(words.LogCount);
  PutNumber(c.DeletedCount, 5);
  PutLineEnd();
  PutNumber(c.BytesFreed, 8);
  PutLine(words.Bytes);
  Put("Started: ");
  PutNumber(TodayDate.Day, 2);
  Put(".");
  PutNumber(TodayDate.Month, 2);
  Put(".");
  PutNumber(TodayDate.Year, 4);
  Put("   ");
  PutNumber(c.StartClock.Hour, 2);
  Put(":");
  PutNumber(c.StartClock.Minute, 2);
  Put(":");
  PutNumber(c.StartClock.Second, 2);
  PutLineEnd();
  if (!InitialParameters.Values.Question) {
    SummaryText elapsed;
    ElapsedTimeText(c.ElapsedTime, elapsed);
    PutLine(elapsed);
  }
  // On the disk before "Ready." is shown: a run never reports a log that
  // was lost.
  FlushLog();
}
