// The texts of a run's end as a user reads them, kept here once: the
// summary's rows on the screen and the log's lines of a file and of the
// counts. A test compares what the program wrote against these, so that a
// change of wording is re-blessed in this file alone.
//
// Header only, so that the Windows tests, which link no support library of
// the Linux tests, include it too (as "tests/support/expected_texts.h").
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace golden {

// What the run does with a file it takes.
enum class RunKind { Delete, Preview, Trash, TrashPreview };

struct Words {
  std::string_view NulOne;       // first row, one zero-length file
  std::string_view NulMany;      // first row, behind the count
  std::string_view NoFile;       // second row
  std::string_view OneFile;      // second row
  std::string_view ManyFiles;    // second row, behind the count
  std::string_view Bytes;        // second row and the log, behind the bytes
  std::string_view LogFile;      // the log's remark behind a file taken
  std::string_view LogNulFile;   // the same, for a zero-length file
  std::string_view LogNulCount;  // the log's counts line, first text
  std::string_view LogCount;     // the log's counts line, second text
};

// By RunKind.
inline constexpr Words WordsTable[] = {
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

inline const Words& WordsOf(RunKind kind) { return WordsTable[static_cast<int>(kind)]; }

// The parts one after another. Built by appending: GCC 12 at -O3 warns of
// an overlap, wrongly, where a text is put in front of a temporary one.
inline std::string Joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text += part;
  return text;
}

inline std::string Padded(const char* format, long long value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// The summary's second row up to the time: "  6 files deleted.   ",
// "  One file deleted.   ", "  No files deleted.   ".
inline std::string FilesRow(long long count, RunKind kind = RunKind::Delete) {
  const Words& w = WordsOf(kind);
  if (count == 0) return Joined({"  ", w.NoFile});
  if (count == 1) return Joined({"  ", w.OneFile});
  return Joined({"  ", std::to_string(count), w.ManyFiles});
}

// The zero-length files on the summary's first row: " One NUL-File
// deleted.", "    2 NUL-Files deleted.".
inline std::string NulFilesText(long long count, RunKind kind = RunKind::Delete) {
  const Words& w = WordsOf(kind);
  if (count == 1) return std::string(w.NulOne);
  return Joined({" ", Padded("%4lld", count), w.NulMany});
}

// The bytes at the end of the second row and in the log: "      19 Bytes freed.".
inline std::string BytesText(long long bytes, RunKind kind = RunKind::Delete) {
  return Joined({Padded("%8lld", bytes), WordsOf(kind).Bytes});
}

// What the log says behind a file: nothing, taken (by a filespec or as a
// zero-length file), or a delete the host refused.
enum class Remark { None, File, NulFile, AccessDenied, InUse };

inline std::string LogRemark(Remark remark, RunKind kind = RunKind::Delete) {
  switch (remark) {
    case Remark::None: return "";
    case Remark::File: return std::string(WordsOf(kind).LogFile);
    case Remark::NulFile: return std::string(WordsOf(kind).LogNulFile);
    case Remark::AccessDenied: return "   ...not deleted: access denied.";
    case Remark::InUse: return "   ...not deleted: file in use.";
  }
  return "";
}

// The log's line of a file (an ASCII name), with its line end:
// "   Processing File:     OLD.BAK  Size:        5   ...file deleted.\r\n".
inline std::string LogFileLine(const std::string& name, long long size, Remark remark,
                               RunKind kind = RunKind::Delete) {
  std::string line = "   Processing File:";
  if (name.size() < 12) line.append(12 - name.size(), ' ');
  return line + name + "  Size:" + Padded("%9lld", size) + LogRemark(remark, kind) + "\r\n";
}

// The log's line of the counts taken, with its line end:
// "NUL-File(s) deleted:   1   File(s) deleted:    2\r\n".
inline std::string LogCountsLine(long long nulFiles, long long files, RunKind kind = RunKind::Delete) {
  const Words& w = WordsOf(kind);
  return std::string(w.LogNulCount) + Padded("%4lld", nulFiles) + std::string(w.LogCount) + Padded("%5lld", files) +
         "\r\n";
}

}  // namespace golden
