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
// file entry, deleted as itself.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/search_slots.h"
#include "platform/windows/files.h"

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

struct SearchStream {
  StreamHead Head;  // its Handle: the directory, kept and lent, or the search's own
  bool Started;     // the first batch has been read
  bool HaveBatch;   // the buffer holds entries still to be returned
  HANDLE ReadHandle;  // read by the search: always opened for it
  uint32_t Serial;  // the volume of the directory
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
// (codes below 32 and 127; a backslash, a slash or a colon cannot be in a
// Windows name).
bool NameableWide(const wchar_t* name, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    wchar_t c = name[i];
    if (c < 32 || c == 127 || c == L'\\' || c == L':' || c == L'/') return false;
  }
  return true;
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
  stream.Started = false;
  stream.HaveBatch = false;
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
      FILE_INFO_BY_HANDLE_CLASS kind = stream.Started ? FileIdBothDirectoryInfo : FileIdBothDirectoryRestartInfo;
      stream.Started = true;
      if (!::GetFileInformationByHandleEx(stream.ReadHandle, kind, stream.Buffer, StreamBufferSize)) {
        DWORD error = ::GetLastError();
        ReleaseStream(stream, record.Slot);
        record.Slot = -1;
        if (error == ERROR_NO_MORE_FILES || error == ERROR_FILE_NOT_FOUND) return DosNoMoreFiles;
        return DosErrorFor(static_cast<int>(error), HostOperation::Path);
      }
      stream.HaveBatch = true;
      stream.Position = 0;
    }
    const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(stream.Buffer + stream.Position);
    if (entry->NextEntryOffset == 0) {
      stream.HaveBatch = false;
    } else {
      stream.Position += entry->NextEntryOffset;
    }
    const wchar_t* wide = entry->FileName;
    std::size_t length = entry->FileNameLength / sizeof(wchar_t);
    if ((length == 1 && wide[0] == L'.') || (length == 2 && wide[0] == L'.' && wide[1] == L'.')) continue;
    if (length == 0 || !NameableWide(wide, length)) continue;
    DWORD attributes = entry->FileAttributes;
    bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // For a reparse point the directory read gives its tag where the
    // extended attributes' size would be.
    DWORD tag = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? entry->EaSize : 0;
    bool surrogate = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsSurrogateTag(tag);
    // Another place under this directory's name: never part of the drive.
    if (directory && surrogate) continue;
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
    state.Size = directory ? 0 : static_cast<uint64_t>(entry->EndOfFile.QuadPart);
    state.Device = stream.Serial;
    state.Inode = static_cast<uint64_t>(entry->FileId.QuadPart);
    state.Mount = tag;
    state.ModifiedSeconds = entry->LastWriteTime.QuadPart;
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

bool EntryFactsRead(SearchRecord& record) { return (StateOf(record).Known & FactsMissing) == 0; }

bool EntryIsProtected(SearchRecord& record) {
  EntryState& state = StateOf(record);
  if (!EntryFactsRead(record)) return false;
  return IsOpenTextFile(state.Device, state.Inode) || IsProgramFile(state.Device, state.Inode);
}

namespace {

bool SetAttributes(HANDLE file, DWORD attributes) {
  FILE_BASIC_INFO basic{};  // times of 0 stay as they are
  basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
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
  // Exactly the entry found, below the directory's handle, as itself (a
  // link is deleted, never its target), never a directory; a reserved name
  // such as NUL or CON is the file of that name here, never a device.
  HostHandle owned;
  HANDLE& file = owned.Handle;
  NTSTATUS opened = OpenBelow(stream.Head.Handle, name, static_cast<std::size_t>(length),
                              DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                              FILE_NON_DIRECTORY_FILE, false, file);
  if (opened < 0) {
    // Removed meanwhile, or a directory under its name now.
    if (opened == StatusObjectNameNotFound || opened == StatusNoSuchFile || opened == StatusObjectPathNotFound ||
        opened == StatusDeletePending || opened == StatusFileIsADirectory)
      return 2;
    // A file that another process holds without letting it be deleted
    // gives the sharing violation (32).
    return DosErrorForStatus(opened, HostOperation::File);
  }
  // The entry itself, not a file that the host reached through a link it
  // followed without saying so: deleting that would delete the link's
  // target.
  if (!OpenedAsNamed(stream.Head.Handle, file, name, static_cast<std::size_t>(length))) {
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
  uint64_t index = (static_cast<uint64_t>(now.nFileIndexHigh) << 32) | now.nFileIndexLow;
  uint64_t size = (static_cast<uint64_t>(now.nFileSizeHigh) << 32) | now.nFileSizeLow;
  uint64_t written = (static_cast<uint64_t>(now.ftLastWriteTime.dwHighDateTime) << 32) |
                     now.ftLastWriteTime.dwLowDateTime;
  bool same = now.dwVolumeSerialNumber == state.Device && (state.Inode == 0 || index == state.Inode) &&
              size == state.Size && written == static_cast<uint64_t>(state.ModifiedSeconds) &&
              (now.dwFileAttributes & IdentityAttributes) == (state.Mode & IdentityAttributes);
  // Never deleted, whatever a rule said.
  if (!same || IsOpenTextFile(now.dwVolumeSerialNumber, index) || IsProgramFile(now.dwVolumeSerialNumber, index)) {
    return 2;
  }
  // The read-only, hidden and system bits are cleared first, on this handle:
  // here the read-only bit does stop a delete.
  DWORD before = now.dwFileAttributes & SettableAttributes;
  bool cleared = (before & ProtectingAttributes) != 0 && SetAttributes(file, before & ~ProtectingAttributes);
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (!::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)) {
    DWORD error = ::GetLastError();
    // A delete that fails leaves the file as it was.
    if (cleared) SetAttributes(file, before);
    return DosErrorFor(static_cast<int>(error), HostOperation::File);
  }
  // The file goes when its last handle is closed: this one.
  return 0;
}
