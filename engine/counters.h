// Run counters, the summary and the clock of the run.
//
// The walk counts into RunCounters; the clock is read just before the first
// drive's walk (TakeStartTime) and after the last one (TakeElapsedTime); at
// the end the run sequence writes "  Ready.  ", then WriteLogSummary (when a
// log is open) and WriteScreenSummary. Both summaries read the same counters
// and share the elapsed-time text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/text.h"

struct ClockReading {
  uint16_t Hour;
  uint16_t Minute;
  uint16_t Second;
};

struct RunCounterSet {
  int32_t SubDirCount;      // directories whose scan the walk has finished
  int32_t FileCount;        // entries as the walk counts them
  int32_t DeletedCount;     // files deleted because they matched a filespec
  int64_t BytesFreed;       // sizes of those files; 64-bit, as one backup file already overflows 32 bits
  uint32_t NulDeletedCount; // zero-length files deleted by the NulFiles rule (a 16-bit count would wrap on today's disks)
  double StartTime;         // seconds since midnight when the walk began
  ClockReading StartClock;  // the reading that gave StartTime
  double ElapsedTime;       // seconds from the first walk's start to the last walk's end
};

// Written by the walk; the reset and the two clock readings by the
// operations below, which the run sequence calls.
extern RunCounterSet RunCounters;

void ResetRunCounters();
double SecondsOfDay(uint16_t hour, uint16_t minute, uint16_t second, uint16_t hundredths);
void TakeStartTime();
// A run that passes midnight counts the time across it (the clock reads
// seconds of the day), rather than a negative time.
void TakeElapsedTime();

// "One minute and 15.50 seconds. " and its kind, as screen and log show it.
using SummaryText = Text<96>;
void ElapsedTimeText(double elapsed, SummaryText& text);

// Right-aligns `value` in `width` (no effect when narrower) and appends it.
template <std::size_t C>
void AppendNumber(Text<C>& text, int64_t value, int width);
// Fixed point with `decimals` digits after the point, right-aligned.
template <std::size_t C>
void AppendReal(Text<C>& text, double value, int width, int decimals);

// What the screen summary and the log call a delete. A run deletes; a
// preview says what it would delete; a run whose deletes go to the trash
// says what it trashed, and calls the bytes moved, not freed (a trash frees
// nothing); its preview says what it would trash. Each text is as wide as
// the delete's where more follows it on its row, so that the numbers and
// the time stand in the same columns.
struct DeleteWords {
  std::string_view NulOne;       // screen: " One NUL-File deleted."
  std::string_view NulMany;      // screen: " NUL-Files deleted."
  std::string_view NoFile;       // screen: "No files deleted.   "
  std::string_view OneFile;      // screen: "One file deleted.   "
  std::string_view ManyFiles;    // screen: " files deleted.   "
  std::string_view Bytes;        // screen and log: " Bytes freed."
  std::string_view LogFile;      // "   ...file deleted."
  std::string_view LogNulFile;   // "   ...Nul-file deleted."
  std::string_view LogNulCount;  // "NUL-File(s) deleted:"
  std::string_view LogCount;     // "   File(s) deleted:"
};
enum class RunKind { Delete, Preview, Trash, TrashPreview };
const DeleteWords& WordsOf(RunKind kind);
// The words of this run: by PreviewOnly and DeletesGoToTrash.
const DeleteWords& WordsOfRun();

void WriteScreenSummary();

// --- template definitions
std::size_t FormatNumber(char* buffer, std::size_t capacity, int64_t value, int width);
std::size_t FormatReal(char* buffer, std::size_t capacity, double value, int width, int decimals);

template <std::size_t C>
void AppendNumber(Text<C>& text, int64_t value, int width) {
  char buffer[48];
  AppendText(text, std::string_view(buffer, FormatNumber(buffer, sizeof buffer, value, width)));
}

template <std::size_t C>
void AppendReal(Text<C>& text, double value, int width, int decimals) {
  char buffer[64];
  AppendText(text, std::string_view(buffer, FormatReal(buffer, sizeof buffer, value, width, decimals)));
}
