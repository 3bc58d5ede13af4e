// The directory search on Windows: find first, find next, the entry's facts
// and the delete of the entry found.
//
// This is the walk's hot path. Each search reads its directory through the
// directory's own handle in batches of 64 KiB (the host's directory read
// with file ids), which give every entry's name, attributes, size, times
// and file index at once: nothing is asked per entry, nothing allocated per
// entry, and nothing large lies on the caller's stack. The streams are taken
// as the walk goes deeper and given back as it comes up, as on every host:
// the memory in use is the depth of the walk in streams.
//
// A reparse point that stands for another place and is a directory (a
// junction, a directory symbolic link, a volume mount point) is left out as
// a mount point is: neither walked nor counted. A file symbolic link is a
// file entry, deleted as itself. Such a folder is named on standard error
// as it is passed by.
//
// A file that the host reaches through a link of its own without saying so
// (wine shows a symbolic link of the system below it as a plain file, and
// opens its target through it) is told where the rules read the entry's
// facts: opened as found, its own path must be its name in its directory.
// Where it is not, its facts count as unread, so that no rule takes it, in
// a preview as in a run, no prompt offers it, and it is named on standard
// error.
//
// A trash is never walked: the Recycle Bin's folders at the root of a drive
// or a volume, and under wine the home trash that wine's shell uses as the
// bin. They hold the user's deleted files under names that the filespecs
// would take, kept for a restore.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/run_report.h"

#include "platform/search_slots.h"
#include "platform/trash.h"
#include "platform/windows/files.h"
#include "platform/windows/trash.h"
#include "platform/windows/win32.h"

namespace {

constexpr std::size_t StreamBufferSize = 65536;

// True when a subdirectory named `wide` is left alone (--skip): the names
// are compared without case, as this host compares names.
bool IsSkippedWide(const wchar_t* wide, std::size_t length) {
  for (std::size_t i = 0; i < SkippedFolderCount; ++i) {
    wchar_t skipped[NameCapacity + 1];
    std::string_view name = SkippedFolders[i];
    int got = ::MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), skipped,
                                    static_cast<int>(NameCapacity));
    if (got > 0 && ::CompareStringOrdinal(wide, static_cast<int>(length), skipped, got, TRUE) == CSTR_EQUAL)
      return true;
  }
  return false;
}

// What this host's search keeps of the entry it returned: all of it from
// the directory read.
struct EntryState {
  uint8_t Attr;  // the entry's own bits
  uint8_t Kind;
  uint8_t Known;
  uint8_t DirectoryBit;
  bool MountKnown;
  uint32_t Time;  // packed on the first question
  uint32_t Mode;  // the host's attribute bits
  uint32_t ModifiedNanoseconds;
  uint64_t Size;
  uint64_t Device;  // the volume's serial number
  uint64_t Inode;   // the file index
  uint64_t Mount;   // a reparse point's tag
  int64_t ModifiedSeconds;  // the last write time, as the host counts it
  uint64_t ReadInode;
};

EntryState& StateOf(SearchRecord& record) { return HostStateOf<EntryState>(record); }

// EntryState::Known bits.
constexpr uint8_t FactsMissing = 2;
constexpr uint8_t DotEntry = 4;
constexpr uint8_t TimePacked = 8;
constexpr uint8_t LinkChecked = 16;  // opened as found, where the rules read its facts

// EntryState::Kind on this host.
constexpr uint8_t KindDirectory = 1;
constexpr uint8_t KindFile = 2;
constexpr uint8_t KindLink = 3;

// The attribute bits that the rules look at or that tell what an entry is,
// and the ones a delete may set.
constexpr DWORD IdentityAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
constexpr DWORD SettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr DWORD ProtectingAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

constexpr NTSTATUS StatusNoSuchFile = static_cast<NTSTATUS>(0xC000000F);
constexpr NTSTATUS StatusObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS StatusObjectPathNotFound = static_cast<NTSTATUS>(0xC000003A);
constexpr NTSTATUS StatusDeletePending = static_cast<NTSTATUS>(0xC0000056);
constexpr NTSTATUS StatusFileIsADirectory = static_cast<NTSTATUS>(0xC00000BA);

bool IsGoneStatus(NTSTATUS status) {
  return status == StatusObjectNameNotFound || status == StatusNoSuchFile || status == StatusObjectPathNotFound ||
         status == StatusDeletePending;
}

struct SearchStream {
  StreamHead Head;  // its Handle: the directory, kept and lent, or the search's own
  bool Started;     // the first batch has been read
  bool HaveBatch;   // the buffer holds entries still to be returned
  bool FullInfo;    // the file system gives no file ids in its directory read
  HANDLE ReadHandle;  // read by the search: always opened for it
  uint32_t Serial;  // the volume of the directory
  bool AtDriveRoot;  // the directory is its drive's root
  int8_t AtVolumeRoot;  // the directory is its volume's root: 1, 0, or -1 while not asked
  std::size_t Position;
  alignas(8) unsigned char Buffer[StreamBufferSize];
};

// The search's stream, or nullptr.
SearchStream* StreamOf(const SearchRecord& record) { return HostStreamOf<SearchStream>(record); }

void ReleaseStream(SearchStream& stream, int slot) {
  if (stream.ReadHandle != stream.Head.Handle) ::CloseHandle(stream.ReadHandle);
  stream.ReadHandle = nullptr;
  ReleaseHead(stream.Head, slot);
}

// True when no character of the name is one that the DOS view cannot hold
// (codes below 32 and 127) or that Windows cannot name (a backslash, a
// slash, a colon, the wildcards * and ?, and | < > "): a file system seen
// through another host (a Linux tree below wine) may hold such names, which
// no open of this host reaches as themselves. Such an entry is never
// counted, listed nor deleted, in a preview as in a run.
bool NameableWide(const wchar_t* name, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    wchar_t c = name[i];
    if (c < 32 || c == 127) return false;
    switch (c) {
      case L'\\':
      case L'/':
      case L':':
      case L'*':
      case L'?':
      case L'|':
      case L'<':
      case L'>':
      case L'"':
        return false;
      default:
        break;
    }
  }
  return true;
}

// What the walk takes of an entry of either directory read.
struct DirectoryEntry {
  DWORD NextEntryOffset;
  DWORD FileAttributes;
  DWORD FileNameLength;
  DWORD EaSize;  // a reparse point's tag
  int64_t EndOfFile;
  int64_t LastWriteTime;
  uint64_t FileId;  // 0 where the read gives none
  const wchar_t* FileName;
};

DirectoryEntry EntryOf(const FILE_ID_BOTH_DIR_INFO& e) {
  return {e.NextEntryOffset, e.FileAttributes, e.FileNameLength, e.EaSize, e.EndOfFile.QuadPart,
          e.LastWriteTime.QuadPart, static_cast<uint64_t>(e.FileId.QuadPart), e.FileName};
}

DirectoryEntry EntryOf(const FILE_FULL_DIR_INFO& e) {
  return {e.NextEntryOffset, e.FileAttributes, e.FileNameLength, e.EaSize, e.EndOfFile.QuadPart,
          e.LastWriteTime.QuadPart, 0, e.FileName};
}

// Reads the next batch of the stream's directory (from its start when
// `restart`), in the form the file system offers; false with the Win32
// error set.
bool ReadBatch(SearchStream& stream, bool restart) {
  FILE_INFO_BY_HANDLE_CLASS kind = stream.FullInfo
                                       ? (restart ? FileFullDirectoryRestartInfo : FileFullDirectoryInfo)
                                       : (restart ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo);
  return ::GetFileInformationByHandleEx(stream.ReadHandle, kind, stream.Buffer, StreamBufferSize) != 0;
}

// The errors of a file system that does not offer a class of the directory
// read.
bool IsUnsupportedClass(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_LEVEL || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED;
}

// The file index of the entry `name` below `directory`, opened as itself;
// false when it cannot be read or is 0.
bool ReadEntryIdentity(HANDLE directory, const wchar_t* name, std::size_t length, uint64_t& index) {
  HostHandle owned;
  if (OpenBelow(directory, name, length, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                FILE_OPEN, 0, false, owned.Handle) < 0)
    return false;
  BY_HANDLE_FILE_INFORMATION facts;
  if (!::GetFileInformationByHandle(owned.Handle, &facts)) return false;
  index = (static_cast<uint64_t>(facts.nFileIndexHigh) << 32) | facts.nFileIndexLow;
  return index != 0;
}

// True for the name of a Recycle Bin folder ($Recycle.Bin, RECYCLER,
// RECYCLED: the bins of the Windows versions since NT and 95), without
// case.
bool IsRecycleBinName(const wchar_t* wide, std::size_t length) {
  for (const wchar_t* bin : {L"$Recycle.Bin", L"RECYCLER", L"RECYCLED"}) {
    if (::CompareStringOrdinal(wide, static_cast<int>(length), bin, -1, TRUE) == CSTR_EQUAL) return true;
  }
  return false;
}

// True when the stream reads the root of its drive or of its volume, where
// a Recycle Bin lies: a drive mapped to a folder may map a volume's root.
bool AtBinPlace(SearchStream& stream) {
  if (stream.AtDriveRoot) return true;
  if (stream.AtVolumeRoot < 0) {
    // A root's path in its volume is "\" alone; a longer one does not fit.
    wchar_t path[2];
    stream.AtVolumeRoot = PathInVolume(stream.ReadHandle, path, 2) == 1 && path[0] == L'\\' ? 1 : 0;
  }
  return stream.AtVolumeRoot == 1;
}

// Names on standard error the entry `name` of `directory` that the walk
// passes by, and why: its host path, as Windows names it to a person.
void NoteSkippedEntry(HANDLE directory, const wchar_t* name, std::size_t length, const char* why) {
  static wchar_t wide[WidePathCapacity + 1];
  static char path[3 * WidePathCapacity + 1];
  DWORD got = ::GetFinalPathNameByHandleW(directory, wide, WidePathCapacity + 1, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  std::size_t at = got > 0 && got < WidePathCapacity ? got : 0;
  const wchar_t* from = wide;
  if (at >= 8 && std::wcsncmp(wide, L"\\\\?\\UNC\\", 8) == 0) {
    wide[6] = L'\\';
    from = wide + 6;
  } else if (at >= 4 && std::wcsncmp(wide, L"\\\\?\\", 4) == 0) {
    from = wide + 4;
  }
  if (at > 0 && wide[at - 1] != L'\\') wide[at++] = L'\\';
  if (at + length > WidePathCapacity) return;
  std::wmemcpy(wide + at, name, length);
  at += length;
  int bytes = Utf8FromWide(from, at - static_cast<std::size_t>(from - wide), path, sizeof path);
  std::fputs("sweepo: skipped ", stderr);
  PutSafely(bytes > 0 ? std::string_view(path, static_cast<std::size_t>(bytes)) : std::string_view("(no host path)"));
  std::fprintf(stderr, ": %s\n", why);
}

void FillDot(SearchRecord& record, std::string_view dot) {
  SetText(record.Name, dot);
  EntryState& state = StateOf(record);
  state = EntryState{};
  state.Attr = AttrDirectory;
  state.Kind = KindDirectory;
  state.Known = DotEntry | FactsMissing;
  state.DirectoryBit = 1;
  state.Mode = FILE_ATTRIBUTE_DIRECTORY;
}

}  // namespace

uint16_t FindFirst(std::string_view pattern, uint8_t mask, SearchRecord& record) {
  SearchStart start;
  SearchStream* taken = BeginHostSearch<SearchStream>(pattern, record, start);
  if (taken == nullptr) return start.Status;
  SearchStream& stream = *taken;
  ResolvedPath& resolved = start.Resolved;
  int slot = start.Slot;
  // The search reads a handle opened for it, relative to the directory's
  // (a handle keeps one position of reading, and some hosts keep what the
  // first read of a handle found for its later reads too).
  if (!start.Lent) {
    // The resolved directory's own handle where it was opened for this path.
    stream.Head.Handle = resolved.OwnsHandle ? resolved.DirectoryHandle : nullptr;
    stream.Head.OwnsHandle = true;
    resolved.OwnsHandle = false;
  }
  // A directory opened for this search alone is read as it is.
  HANDLE read = stream.Head.OwnsHandle ? stream.Head.Handle : nullptr;
  NTSTATUS opened = 0;
  if (read == nullptr) {
    opened = OpenBelow(resolved.DirectoryHandle, L"", 0, DirectoryAccess, KeptShareMode, FILE_OPEN, FILE_DIRECTORY_FILE,
                       false, read);
  }
  if (opened < 0) {
    if (stream.Head.KeptLevel >= 0) ReturnKeptHandle(resolved.Drive, resolved.KeptLevel, slot);
    if (stream.Head.OwnsHandle && stream.Head.Handle != nullptr) ::CloseHandle(stream.Head.Handle);
    GiveBackSlot(slot);
    return DosErrorForStatus(opened, HostOperation::Path);
  }
  // A second search of a kept level that another one reads: its own handle
  // only, and no deletes (it reads no lent level).
  if (stream.Head.Handle == nullptr) stream.Head.Handle = read;
  stream.ReadHandle = read;
  BY_HANDLE_FILE_INFORMATION facts;
  stream.Serial = ::GetFileInformationByHandle(stream.Head.Handle, &facts) ? facts.dwVolumeSerialNumber
                                                                      : DriveVolumeSerial(resolved.Drive);
  stream.AtDriveRoot = resolved.AtRoot;
  stream.AtVolumeRoot = -1;
  stream.Started = false;
  stream.HaveBatch = false;
  stream.FullInfo = false;
  stream.Position = 0;
  StartHead(stream.Head, resolved, mask, record, slot);
  return FindNext(record);
}

uint16_t FindNext(SearchRecord& record) {
  EntryState& state = StateOf(record);
  SearchStream* inUse = StreamOf(record);
  if (inUse == nullptr) {
    record.Slot = -1;
    return DosNoMoreFiles;
  }
  SearchStream& stream = *inUse;
  if (std::string_view dot; NextDot(stream.Head, dot)) {
    FillDot(record, dot);
    return 0;
  }
  for (;;) {
    if (!stream.HaveBatch) {
      // The first read of a search starts the directory over: a kept handle
      // may have been read by an earlier search.
      bool restart = !stream.Started;
      stream.Started = true;
      if (!ReadBatch(stream, restart)) {
        DWORD error = ::GetLastError();
        // A file system that gives no file ids this way (some network
        // drives): its entries without them, each one's identity read on
        // its own.
        if (restart && !stream.FullInfo && IsUnsupportedClass(error)) {
          stream.FullInfo = true;
          error = ReadBatch(stream, true) ? 0 : ::GetLastError();
        }
        if (error != 0) {
          ReleaseStream(stream, record.Slot);
          record.Slot = -1;
          if (error == ERROR_NO_MORE_FILES || error == ERROR_FILE_NOT_FOUND) return DosNoMoreFiles;
          return DosErrorFor(static_cast<int>(error), HostOperation::Path);
        }
      }
      stream.HaveBatch = true;
      stream.Position = 0;
    }
    const unsigned char* at = stream.Buffer + stream.Position;
    DirectoryEntry entry = stream.FullInfo ? EntryOf(*reinterpret_cast<const FILE_FULL_DIR_INFO*>(at))
                                           : EntryOf(*reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at));
    if (entry.NextEntryOffset == 0) {
      stream.HaveBatch = false;
    } else {
      stream.Position += entry.NextEntryOffset;
    }
    const wchar_t* wide = entry.FileName;
    std::size_t length = entry.FileNameLength / sizeof(wchar_t);
    if ((length == 1 && wide[0] == L'.') || (length == 2 && wide[0] == L'.' && wide[1] == L'.')) continue;
    if (length == 0 || !NameableWide(wide, length)) continue;
    DWORD attributes = entry.FileAttributes;
    bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // For a reparse point the directory read gives its tag where the
    // extended attributes' size would be.
    DWORD tag = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? entry.EaSize : 0;
    bool surrogate = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsSurrogateTag(tag);
    // Another place under this directory's name: never part of the drive.
    if (directory && surrogate) {
      NoteSkippedEntry(stream.ReadHandle, wide, length,
                       "a folder that stands for another place (a link, a junction or a mount point); not entered");
      continue;
    }
    // A trash: the user's deleted files, kept for a restore. A file of a
    // bin's name is a file like any other.
    if (directory && IsRecycleBinName(wide, length) && AtBinPlace(stream)) continue;
    if (directory && IsHostTrashFolder(stream.ReadHandle, wide, length, entry.FileId)) continue;
    // A folder left alone (--skip), its name compared without case.
    if (directory && SkippedFolderCount != 0 && IsSkippedWide(wide, length)) continue;
    uint8_t attr = static_cast<uint8_t>(attributes & (AttrReadOnly | AttrHidden | AttrSystem | AttrDirectory |
                                                      AttrArchive));
    if ((attr & AttrDirectory) && !(stream.Head.Mask & AttrDirectory)) continue;
    if ((attr & AttrHidden) && !(stream.Head.Mask & AttrHidden)) continue;
    if ((attr & AttrSystem) && !(stream.Head.Mask & AttrSystem)) continue;
    // A name that UTF-8 cannot hold (an unpaired surrogate) or that is
    // longer than a name is left out: any other spelling would be another
    // file.
    int bytes = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, static_cast<int>(length),
                                      record.Name.Chars, static_cast<int>(NameCapacity), nullptr, nullptr);
    if (bytes <= 0) continue;
    record.Name.Length = static_cast<std::size_t>(bytes);
    state.Attr = attr;
    state.Kind = directory ? KindDirectory : surrogate ? KindLink : KindFile;
    state.Known = 0;
    state.DirectoryBit = directory ? 1 : 0;
    state.MountKnown = false;
    state.Time = 0;
    state.Mode = attributes;
    state.Size = directory ? 0 : static_cast<uint64_t>(entry.EndOfFile);
    state.Device = stream.Serial;
    state.Inode = entry.FileId;
    // Without a file id from the directory read, the entry's own: a file
    // whose identity cannot be read is never deleted.
    if (state.Inode == 0 && !directory && !ReadEntryIdentity(stream.ReadHandle, wide, length, state.Inode))
      state.Known |= FactsMissing;
    state.Mount = tag;
    state.ModifiedSeconds = entry.LastWriteTime;
    state.ModifiedNanoseconds = 0;
    state.ReadInode = state.Inode;
    return 0;
  }
}

void FindClose(SearchRecord& record) {
  if (SearchStream* stream = StreamOf(record)) ReleaseStream(*stream, record.Slot);
  record.Slot = -1;
}

bool EntryIsDirectory(const SearchRecord& record) {
  return HostStateOf<EntryState>(record).DirectoryBit != 0;
}

uint8_t EntryAttributes(SearchRecord& record) { return StateOf(record).Attr; }

uint64_t EntrySize(SearchRecord& record) { return StateOf(record).Size; }

uint32_t EntryTime(SearchRecord& record) {
  EntryState& state = StateOf(record);
  if (state.Known & FactsMissing) return PackFileTime(0);
  if (!(state.Known & TimePacked)) {
    state.Time = PackFileTime(static_cast<uint64_t>(state.ModifiedSeconds));
    state.Known |= TimePacked;
  }
  return state.Time;
}

namespace {

// Opens the file entry of `record` as the search found it and takes its
// facts for unread where its own path is not its name in its directory: a
// link that the host followed without saying so, whose delete would remove
// its target or nothing. Named on standard error. An entry gone meanwhile
// has no facts either.
void CheckOpenedAsFound(SearchRecord& record, EntryState& state) {
  state.Known |= LinkChecked;
  SearchStream* stream = StreamOf(record);
  wchar_t name[NameCapacity + 1];
  int length = WideName(record.Name, name);
  if (stream == nullptr || length <= 0) {
    state.Known |= FactsMissing;
    return;
  }
  std::size_t nameLength = static_cast<std::size_t>(length);
  HostHandle owned;
  NTSTATUS opened = OpenBelow(stream->Head.Handle, name, nameLength, FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                              FILE_NON_DIRECTORY_FILE, false, owned.Handle);
  if (opened < 0) {
    // Gone: nothing to decide. Any other refusal is the delete's to report.
    if (IsGoneStatus(opened) || opened == StatusFileIsADirectory) state.Known |= FactsMissing;
    return;
  }
  if (OpenedAsFound(stream->Head.Handle, owned.Handle, name, nameLength)) return;
  state.Known |= FactsMissing;
  NoteSkippedEntry(stream->Head.Handle, name, nameLength,
                   "a link that this host follows to another file, so it cannot be deleted as itself; "
                   "the link and its target are kept");
}

}  // namespace

bool EntryFactsRead(SearchRecord& record) {
  EntryState& state = StateOf(record);
  if (!(state.Known & (FactsMissing | LinkChecked)) && !state.DirectoryBit) CheckOpenedAsFound(record, state);
  return (state.Known & FactsMissing) == 0;
}

// The delete looks again itself here.
bool EntryFactsReadForDelete(SearchRecord& record) { return EntryFactsRead(record); }

bool EntryIsProtected(SearchRecord& record) {
  EntryState& state = StateOf(record);
  if (!EntryFactsRead(record)) return false;
  return IsOpenTextFile(state.Device, state.Inode) || IsProgramFile(state.Device, state.Inode);
}

namespace {

// The delete with POSIX semantics, declared by the Win32 headers only for
// programs that need Windows 10 1809; this one asks for it and falls back.
constexpr FILE_INFO_BY_HANDLE_CLASS FileDispositionInfoExClass = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
struct DispositionEx {
  DWORD Flags;
};
constexpr DWORD DispositionDelete = 0x01;
constexpr DWORD DispositionPosixSemantics = 0x02;
constexpr DWORD DispositionIgnoreReadOnly = 0x10;

bool SetAttributes(HANDLE file, DWORD attributes) {
  FILE_BASIC_INFO basic{};  // times of 0 stay as they are
  basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

uint64_t FileIndexOf(const BY_HANDLE_FILE_INFORMATION& facts) {
  return (static_cast<uint64_t>(facts.nFileIndexHigh) << 32) | facts.nFileIndexLow;
}

// Marks the open file `file` for deleting. The delete with POSIX semantics
// (Windows 10 1809 and later) takes the name at once when the handle is
// closed and needs no attribute cleared; where the file system does not
// offer it, the read-only, hidden and system bits are cleared first through
// a handle of its own that may change them (here the read-only bit does
// stop a delete), and `cleared` tells that they were. Returns the Win32
// error, or 0.
DWORD MarkForDelete(HANDLE file, DWORD attributes, HostHandle& changer, bool& cleared) {
  cleared = false;
  DispositionEx posix{DispositionDelete | DispositionPosixSemantics | DispositionIgnoreReadOnly};
  if (::SetFileInformationByHandle(file, FileDispositionInfoExClass, &posix, sizeof posix)) return 0;
  if ((attributes & ProtectingAttributes) != 0) {
    changer.Handle = ::ReOpenFile(file, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  FILE_FLAG_OPEN_REPARSE_POINT);
    if (changer.Handle == INVALID_HANDLE_VALUE) changer.Handle = nullptr;
    // Not looked at: the delete that follows decides.
    cleared = changer.Handle != nullptr && SetAttributes(changer.Handle, attributes & ~ProtectingAttributes);
  }
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)) return 0;
  DWORD error = ::GetLastError();
  // A delete that fails leaves the file as it was.
  if (cleared) SetAttributes(changer.Handle, attributes);
  cleared = false;
  return error;
}

// After the last handle of a file marked for deleting was closed: 0 when
// the entry `name` below `directory` is gone (or goes when the last other
// process lets it go), or stands for another file now; 5 when the file
// system kept it (a folder that refuses deletes), with the attributes
// `attributes` put back where they were cleared.
uint16_t ConfirmGone(HANDLE directory, const wchar_t* name, std::size_t length, uint64_t index, DWORD attributes,
                     bool cleared) {
  HostHandle owned;
  HANDLE& file = owned.Handle;
  constexpr ULONG share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  NTSTATUS opened = OpenBelow(directory, name, length, FILE_READ_ATTRIBUTES | (cleared ? FILE_WRITE_ATTRIBUTES : 0),
                              share, FILE_OPEN, FILE_NON_DIRECTORY_FILE, false, file);
  if (opened < 0 && cleared) {
    opened = OpenBelow(directory, name, length, FILE_READ_ATTRIBUTES, share, FILE_OPEN, FILE_NON_DIRECTORY_FILE,
                       false, file);
  }
  if (opened < 0) return IsGoneStatus(opened) || opened == StatusFileIsADirectory ? 0 : 5;
  BY_HANDLE_FILE_INFORMATION facts;
  if (!OpenedAsFound(directory, file, name, length) || !::GetFileInformationByHandle(file, &facts) ||
      FileIndexOf(facts) != index)
    return 0;
  if (cleared) SetAttributes(file, attributes);
  return DosErrorFor(ERROR_ACCESS_DENIED, HostOperation::File);
}

}  // namespace

uint16_t DeleteFoundFile(SearchRecord& record) {
  SearchStream* found = StreamOf(record);
  if (found == nullptr) return 6;
  SearchStream& stream = *found;
  // No facts, no delete: nothing is known to have passed the rules.
  if (!EntryFactsRead(record)) return 2;
  const EntryState& state = StateOf(record);
  if (state.DirectoryBit) return 5;
  // The directory read must still be a directory of the drive's tree.
  if (stream.Head.OwnsHandle || stream.Head.KeptLevel < 0 || !ChainInPlace(stream.Head.Drive, stream.Head.KeptLevel))
    return 3;
  wchar_t name[NameCapacity + 1];
  int length = WideName(record.Name, name);
  if (length <= 0) return 2;
  std::size_t nameLength = static_cast<std::size_t>(length);
  // Exactly the entry found, below the directory's handle, by its exact
  // name, as itself (a link is deleted, never its target), never a
  // directory; a reserved name such as NUL or CON is the file of that name
  // here, never a device. Opened for deleting and for reading its facts
  // only: a file that the user may delete but not change is deleted.
  HostHandle owned;
  HANDLE& file = owned.Handle;
  NTSTATUS opened = OpenBelow(stream.Head.Handle, name, nameLength, DELETE | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                              FILE_NON_DIRECTORY_FILE, false, file);
  if (opened < 0) {
    // Removed meanwhile, or a directory under its name now.
    if (IsGoneStatus(opened) || opened == StatusFileIsADirectory) return 2;
    // A file that another process holds without letting it be deleted
    // gives the sharing violation (32).
    return DosErrorForStatus(opened, HostOperation::File);
  }
  // The entry itself, by its own name, not a file that the host reached
  // through a link it followed without saying so: deleting that would
  // delete the link's target. The rules' look at its facts refused such a
  // link already (CheckOpenedAsFound); one put under the name since then
  // is skipped as an entry that stands for another file now.
  if (!OpenedAsFound(stream.Head.Handle, file, name, nameLength)) {
    return 2;
  }
  // Still the file whose facts passed the rules: a file put in its place
  // meanwhile (an editor saving by rename while a prompt waits), or one
  // whose attributes changed, was never checked and is not deleted.
  BY_HANDLE_FILE_INFORMATION now;
  if (!::GetFileInformationByHandle(file, &now)) {
    DWORD error = ::GetLastError();
    return DosErrorFor(static_cast<int>(error), HostOperation::File);
  }
  uint64_t index = FileIndexOf(now);
  uint64_t size = (static_cast<uint64_t>(now.nFileSizeHigh) << 32) | now.nFileSizeLow;
  uint64_t written = (static_cast<uint64_t>(now.ftLastWriteTime.dwHighDateTime) << 32) |
                     now.ftLastWriteTime.dwLowDateTime;
  bool same = now.dwVolumeSerialNumber == state.Device && index == state.Inode && size == state.Size &&
              written == static_cast<uint64_t>(state.ModifiedSeconds) &&
              (now.dwFileAttributes & IdentityAttributes) == (state.Mode & IdentityAttributes);
  // Never deleted, whatever a rule said.
  if (!same || IsOpenTextFile(now.dwVolumeSerialNumber, index) || IsProgramFile(now.dwVolumeSerialNumber, index)) {
    return 2;
  }
  DWORD before = now.dwFileAttributes & SettableAttributes;
  if (DeletesGoToTrash()) {
    // Into the bin as the file is, attributes and all.
    DWORD error = RecycleCheckedFile(file);
    return error == 0 ? 0 : DosErrorFor(static_cast<int>(error), HostOperation::File);
  }
  bool cleared = false;
  {
    HostHandle changer;
    DWORD error = MarkForDelete(file, before, changer, cleared);
    if (error != 0) return DosErrorFor(static_cast<int>(error), HostOperation::File);
  }
  // The file goes when its last handle is closed: this one. A file system
  // may still refuse it then, without telling the close: the delete counts
  // only when the name is gone afterwards.
  ::CloseHandle(owned.Release());
  return ConfirmGone(stream.Head.Handle, name, nameLength, index, before, cleared);
}
