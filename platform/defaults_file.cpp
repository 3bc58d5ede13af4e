// The user's defaults file: where it is, its read at start and its store,
// alike on every host, over the host's steps (process_host.h).
#include <cstdio>
#include <cstring>

#include "platform/process.h"
#include "platform/process_host.h"
#include "platform/run_report.h"

namespace {

// The file's host path, named once. Written by NameDefaultsFile only.
PathText DefaultsPath;
PathText ConfigFolder;
PathText DefaultsFolder;
// Named records that the one attempt to build the paths was made, NameKnown how it ended.
bool Named = false;
bool NameKnown = false;
// Written by NoteDefaultsFileUsed only.
bool Used = false;

// Builds the folder's and the file's path on the first call and answers from NameKnown afterwards.
// A failure is kept too: Named is set before the first step that can fail, so no later call tries
// again.
bool NameDefaultsFile() {
  if (Named) return NameKnown;
  Named = true;
  if (!UserConfigFolder(ConfigFolder) || ConfigFolder.Length == 0) return false;
  SetText(DefaultsFolder, ConfigFolder);
  // A configuration folder that already ends in a separator, such as a bare root, gets no second
  // one. The test for length 0 above keeps this index in range.
  if (DefaultsFolder.Chars[DefaultsFolder.Length - 1] != HostPathSeparator &&
      !AppendChar(DefaultsFolder, HostPathSeparator))
    return false;
  if (!AppendText(DefaultsFolder, DefaultsFolderName)) return false;
  SetText(DefaultsPath, DefaultsFolder);
  NameKnown = AppendChar(DefaultsPath, HostPathSeparator) && AppendText(DefaultsPath, DefaultsFileName);
  // Without this the path would still hold the folder; at length 0 WriteStoreFailure prints
  // "(none)" instead.
  if (!NameKnown) DefaultsPath.Length = 0;
  return NameKnown;
}

const char* FaultText(DefaultsFault fault) {
  switch (fault) {
    case DefaultsFault::Link: return "it is a symbolic link";
    case DefaultsFault::NotRegular: return "it is not a regular file";
    case DefaultsFault::OtherOwner: return "it is owned by another user";
    case DefaultsFault::OpenToOthers: return "group or others may write it";
    case DefaultsFault::FolderNotFolder: return "its folder is a link or no folder";
    case DefaultsFault::FolderOtherOwner: return "its folder is owned by another user";
    case DefaultsFault::FolderOpenToOthers: return "group or others may write its folder";
    // HostError has no text here: the callers take its reason from HostReason.
    default: return "it cannot be read";
  }
}

void WriteStoreFailure(const char* why) {
  std::fputs("sweepo: the defaults file ", stderr);
  PutSafely(DefaultsPath.Length != 0 ? DefaultsPath.view() : std::string_view("(none)"));
  std::fprintf(stderr, " cannot be stored: %s\n", why);
}

}  // namespace

// Empty when the path could not be built.
std::string_view DefaultsFilePath() {
  NameDefaultsFile();
  return DefaultsPath;
}

void RefuseDefaultsFile(std::string_view why) {
  std::fputs("sweepo: the defaults file ", stderr);
  PutSafely(DefaultsPath);
  std::fputs(" is not used: ", stderr);
  PutSafely(why);
  std::fputs("; the program file's defaults hold\n", stderr);
}

// A missing file or an unnamed folder is no error and gives None without a message. Every other
// fault is reported on standard error and gives Refused.
DefaultsFound ReadDefaultsFile(uint8_t* bytes, std::size_t capacity, uint64_t& size) {
  size = 0;
  if (!NameDefaultsFile()) return DefaultsFound::None;
  int hostError = 0;
  DefaultsFault fault = OpenDefaultsFolder(ConfigFolder, DefaultsFolder, false, hostError);
  if (fault == DefaultsFault::None) fault = ReadDefaultsBytes(bytes, capacity, size, hostError);
  // Runs after a failed open or read as well; the reason is already held in fault and hostError.
  EndDefaultsStore();
  if (fault == DefaultsFault::None) return DefaultsFound::Read;
  if (fault == DefaultsFault::Absent) return DefaultsFound::None;
  RefuseDefaultsFile(fault == DefaultsFault::HostError ? HostReason(hostError) : FaultText(fault));
  return DefaultsFound::Refused;
}

void NoteDefaultsFileUsed() { Used = true; }

bool DefaultsFileUsed() { return Used; }

// `expected` is the content this run started from, or null if it used none; it and `bytes` are
// both `length` long. The first failure sets `why`, and every later step is skipped once it is
// set, so that all ways lead through EndDefaultsStore and one message.
bool StoreDefaultsFile(const uint8_t* expected, const uint8_t* bytes, std::size_t length) {
  if (!NameDefaultsFile()) {
    WriteStoreFailure("no configuration folder is named (HOME, XDG_CONFIG_HOME or APPDATA)");
    return false;
  }
  int hostError = 0;
  DefaultsFault fault = OpenDefaultsFolder(ConfigFolder, DefaultsFolder, true, hostError);
  const char* why = nullptr;
  if (fault != DefaultsFault::None) why = fault == DefaultsFault::HostError ? HostReason(hostError) : FaultText(fault);
  // The lock keeps two stores from passing one another between the compare
  // and the rename; one held longer than any store takes refuses this one.
  StoreLock lock = StoreLock::Busy;
  // At most 1000 tries, and none when the folder already failed; the next line then keeps that
  // first reason.
  for (int round = 0; why == nullptr && lock == StoreLock::Busy && round < 1000; ++round) lock = LockDefaultsFolder();
  if (why == nullptr && lock == StoreLock::Busy) why = "another store holds it";
  // The file as this run found it at start: a store of another run
  // meanwhile is never undone.
  if (why == nullptr) {
    uint8_t now[256];
    uint64_t size = 0;
    fault = ReadDefaultsBytes(now, sizeof now, size, hostError);
    if (fault == DefaultsFault::Absent) {
      // With nothing expected, a missing file is the first store and goes ahead.
      if (expected != nullptr) why = "it was removed since this run started";
    } else if (fault != DefaultsFault::None) {
      why = fault == DefaultsFault::HostError ? HostReason(hostError) : FaultText(fault);
    } else if (expected == nullptr) {
      // The order of these tests matters: memcmp runs only once both lengths agree and fit `now`,
      // so it never reads past the 256 bytes.
      why = "it was not used at the start of this run (remove it to store anew)";
    } else if (size != length || length > sizeof now || std::memcmp(now, expected, length) != 0) {
      why = "another run stored into it since this run started";
    }
  }
  if (why == nullptr) {
    // The new content goes into a copy first, and the rename follows only a complete write, so a
    // failed write does not replace the file.
    hostError = WriteDefaultsCopy(bytes, length);
    if (hostError == 0) hostError = RenameDefaultsCopy();
    if (hostError != 0) why = HostReason(hostError);
  }
  EndDefaultsStore();
  if (why != nullptr) {
    WriteStoreFailure(why);
    return false;
  }
  return true;
}
