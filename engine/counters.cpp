/*
 * Keeps the run's totals and its clock, and turns them into the closing screen text. All of it
 * works on the one shared RunCounters: a reset zeroes it, the two clock readings fill in the start
 * and the duration, and the summary only reads it. The order therefore matters: reset, start time,
 * elapsed time, summary. The wording comes from a table with one row per kind of run, so the
 * summary's code is the same for a real delete, a preview and the trash.
 */
#include "engine/counters.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "params/parameter_block.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"

RunCounterSet RunCounters;

// Value initialization zeroes every field, the start time too, so a reset after TakeStartTime
// would lose the start of the run.
void ResetRunCounters() { RunCounters = RunCounterSet{}; }

// The floating-point factors keep the hundredths: 01:02:03 and 50 hundredths gives 3600 + 120 + 3
// + 0.5 = 3723.5.
double SecondsOfDay(uint16_t hour, uint16_t minute, uint16_t second, uint16_t hundredths) {
  return hour * 3600.0 + minute * 60.0 + second + hundredths / 100.0;
}

// A single clock reading feeds both fields, so the start shown in the log and the base of the
// elapsed time cannot disagree.
void TakeStartTime() {
  uint16_t hour, minute, second, hundredths;
  GetTime(hour, minute, second, hundredths);
  RunCounters.StartTime = SecondsOfDay(hour, minute, second, hundredths);
  RunCounters.StartClock = ClockReading{hour, minute, second};
}

void TakeElapsedTime() {
  uint16_t hour, minute, second, hundredths;
  GetTime(hour, minute, second, hundredths);
  double elapsed = SecondsOfDay(hour, minute, second, hundredths) - RunCounters.StartTime;
  // From 23:59:50 to 00:00:05 the difference is 5 - 86390 = -86385; adding the 86400 seconds of a
  // day gives 15.
  if (elapsed < 0) elapsed += 86400.0;
  RunCounters.ElapsedTime = elapsed;
}

std::size_t FormatNumber(char* buffer, std::size_t capacity, int64_t value, int width) {
  int n = std::snprintf(buffer, capacity, "%*lld", width, static_cast<long long>(value));
  // snprintf returns the length the whole text would need, not what it stored. The clamp to
  // capacity - 1 keeps callers from building a view past the buffer; an error gives an empty text.
  // The capacity must be at least 1.
  return n < 0 ? 0 : (static_cast<std::size_t>(n) < capacity ? static_cast<std::size_t>(n) : capacity - 1);
}

std::size_t FormatReal(char* buffer, std::size_t capacity, double value, int width, int decimals) {
  int n = std::snprintf(buffer, capacity, "%*.*f", width, decimals, value);
  return n < 0 ? 0 : (static_cast<std::size_t>(n) < capacity ? static_cast<std::size_t>(n) : capacity - 1);
}

void ElapsedTimeText(double elapsed, SummaryText& text) {
  text.Length = 0;
  // Truncated, not rounded, so that the seconds left over are never negative: 119 seconds is one
  // minute and 59.00 seconds, not two minutes.
  double minutes = std::trunc(elapsed / 60.0);
  if (elapsed >= 60.0 && elapsed < 120.0) AppendText(text, "One minute and ");
  if (elapsed >= 120.0) {
    AppendReal(text, minutes, 3, 0);
    AppendText(text, " minutes and ");
  }
  // Below a minute, minutes is 0 and the whole time stands here; 125.25 leaves 5.25, padded to
  // five characters.
  AppendReal(text, elapsed - minutes * 60.0, 5, 2);
  AppendText(text, " seconds. ");
}

namespace {

// By RunKind. "to delete. " is as wide as "deleted.   ", "trashed" as
// "deleted", "to trash.  " as "to delete. ".
constexpr DeleteWords RunWords[] = {
    {" One NUL-File deleted.", " NUL-Files deleted.", "No files deleted.   ", "One file deleted.   ",
     " files deleted.   ", " Bytes freed.", "   ...file deleted.", "   ...Nul-file deleted.", "NUL-File(s) deleted:",
     "   File(s) deleted:"},
    {" One NUL-File to delete.", " NUL-Files to delete.", "No files to delete. ", "One file to delete. ",
     " files to delete. ", " Bytes to free.", "   ...file to delete.", "   ...Nul-file to delete.",
     "NUL-Files to delete:", "   Files to delete:"},
    {" One NUL-File trashed.", " NUL-Files trashed.", "No files trashed.   ", "One file trashed.   ",
     " files trashed.   ", " Bytes moved.", "   ...file trashed.", "   ...Nul-file trashed.", "NUL-File(s) trashed:",
     "   File(s) trashed:"},
    {" One NUL-File to trash.", " NUL-Files to trash.", "No files to trash.  ", "One file to trash.  ",
     " files to trash.  ", " Bytes to move.", "   ...file to trash.", "   ...Nul-file to trash.",
     "NUL-Files to trash: ", "    Files to trash:"},
};

}  // namespace

// The kind's value is the row number, so the rows of RunWords must stay in the order of RunKind's
// enumerators.
const DeleteWords& WordsOf(RunKind kind) { return RunWords[static_cast<int>(kind)]; }

const DeleteWords& WordsOfRun() {
  bool preview = PreviewOnly();
  if (DeletesGoToTrash()) return WordsOf(preview ? RunKind::TrashPreview : RunKind::Trash);
  return WordsOf(preview ? RunKind::Preview : RunKind::Delete);
}

void WriteScreenSummary() {
  const RunCounterSet& c = RunCounters;
  const DeleteWords& words = WordsOfRun();
  if (c.SubDirCount == 1) {
    WriteText(" One Subdirectory, ");
  } else {
    // Zero takes this branch as well and is written as a number with the plural.
    WriteInteger(c.SubDirCount, 3);
    WriteText(" Subdirectories, ");
  }
  if (c.FileCount == 1) {
    WriteText(" One File.");
  } else {
    WriteInteger(c.FileCount, 5);
    WriteText(" Files.");
  }
  // Unlike the other counts, a zero here writes nothing at all.
  if (c.NulDeletedCount == 1) {
    WriteText(words.NulOne);
  } else if (c.NulDeletedCount != 0) {
    WriteText(" ");
    WriteInteger(c.NulDeletedCount, 4);
    WriteText(words.NulMany);
  }
  WriteLineEnd();
  WriteLineEnd();
  WriteText("  ");
  if (c.DeletedCount == 0) {
    WriteText(words.NoFile);
  } else if (c.DeletedCount == 1) {
    WriteText(words.OneFile);
  } else {
    WriteInteger(c.DeletedCount);
    WriteText(words.ManyFiles);
  }
  // With Question on, the time is left out, and the byte count follows the file count directly.
  if (!InitialParameters.Values.Question) {
    SummaryText elapsed;
    ElapsedTimeText(c.ElapsedTime, elapsed);
    WriteText(elapsed);
  }
  WriteInteger(c.BytesFreed, 8);
  WriteText(words.Bytes);
}
