// The directory search: find first, find next and the entry's facts.
//
// This is the walk's hot path. Each search reads its directory in large
// batches into the 32 KiB buffer of its own stream, about a thousand short
// names a read, so that nothing is allocated per entry and nothing large
// lies on the caller's stack. The streams are taken and given back as the
// walk goes down and up (see search_slots.h).
//
// A search of the current directory of its drive reads the kept handle
// (rewound) instead of opening the directory again. An entry's size, date
// and attributes are read with one call, without following a link, when the
// caller first asks for them; directories are looked at at once, to leave
// mount points out (a directory on another mount than its drive's root:
// another file system, or a bind mount of the same one).
//
// Deleting the entry found (DeleteFoundFile) is here too, since it goes
// through the handle that the search reads. In a directory that another user
// may change it is a checked move through the run's own folder
// (run_folder.h), which the search never returns.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "platform/posix/drives.h"
#include "platform/files.h"
#include "platform/host_errors.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/run_folder.h"
#include "platform/posix/trash.h"
#include "platform/search_slots.h"
#include "platform/trash.h"

namespace {

constexpr std::size_t StreamBufferSize = 32768;
static_assert(StreamBufferSize >= DirectoryBatchMinimum);

// What this host's search keeps of the entry it returned.
struct EntryState {
  uint8_t Attr;  // directory and hidden bits always; the rest once asked for
  uint8_t Kind;  // the directory read's type of the entry
  uint8_t Known;  // which of the host's facts have been read
  uint8_t DirectoryBit;
  bool MountKnown;
  uint32_t Time;
  uint32_t Mode;
  uint32_t ModifiedNanoseconds;
  uint64_t Size;
  uint64_t Device;
  uint64_t Inode;
  uint64_t Mount;
  int64_t ModifiedSeconds;
  uint64_t ReadInode;  // the inode the directory read gave (0: none)
};

EntryState& StateOf(SearchRecord& record) { return HostStateOf<EntryState>(record); }
const EntryState& StateOf(const SearchRecord& record) { return HostStateOf<EntryState>(record); }

// EntryState::Known bits.
constexpr uint8_t FactsRead = 1;
constexpr uint8_t FactsMissing = 2;
constexpr uint8_t DotEntry = 4;
// The facts were read by EntryFactsReadForDelete right after a passing test
// of the chain: the look before the delete. Set only there, taken by
// DeleteFoundFile, cleared with the record's other bits for the next entry.
constexpr uint8_t FactsLastLook = 8;

struct SearchStream {
  StreamHead Head;
  HostFacts Root;
  DirectoryRead Read;
  std::size_t Fill;
  std::size_t Position;
  // Whether another user may change the directory read, looked at at the
  // first delete in it: 0 not yet, 1 only the user, 2 another user too.
  uint8_t Shared;
  // A batch fills at most StreamBufferSize bytes; ReadName's last block may
  // reach 8 bytes past its last entry.
  alignas(8) unsigned char Buffer[StreamBufferSize + 16];
};

// The search's stream, or nullptr.
SearchStream* StreamOf(const SearchRecord& record) { return HostStreamOf<SearchStream>(record); }

void ReleaseStream(SearchStream& stream, int slot) {
  // The end of a directory: the file its last checked move deleted is
  // unlinked before the walk writes the directory's lines out.
  FinishCheckedMoves();
  EndDirectoryRead(stream.Read);
  ReleaseHead(stream.Head, slot);
}

// All bits of the first n bytes (0 to 7) of a word as it lies in memory.
constexpr uint64_t FirstBytesOfWord(std::size_t n) {
  if (n == 0) return 0;
  uint64_t low = (uint64_t{1} << (8 * n)) - 1;
  if constexpr (std::endian::native == std::endian::little) return low;
  return ~(~uint64_t{0} >> (8 * n));
}

// The place in memory of the first byte whose high bit is set in a word of
// such marks (at least one is).
std::size_t FirstMarkedByteOfWord(uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
  return static_cast<std::size_t>(std::countl_zero(marks)) / 8;
}

// Reads the entry's name to its zero byte and gives its length. Every name
// of every directory passes here, so it reads sixteen bytes at a time. It
// may read the whole entry, from the word of 8 bytes the name begins in to
// `entryEnd` (see BatchEntry). The stream's buffer has room behind its last
// entry for a block that reaches past it. False when the DOS view cannot
// hold the name: a byte below 32, 127, a backslash or a colon. False, too,
// for an entry without a zero byte.
bool ReadName(const BatchEntry& entry, const unsigned char* entryEnd, std::size_t& length) {
  using Bytes16 = uint8_t __attribute__((vector_size(16)));
  using Words2 = uint64_t __attribute__((vector_size(16)));
  constexpr uint64_t Harmless = 0x4141414141414141ull;  // 'A's
  constexpr uint64_t Highs = 0x8080808080808080ull;
  std::size_t skip = reinterpret_cast<std::uintptr_t>(entry.Name) % 8;
  const auto* at = reinterpret_cast<const unsigned char*>(entry.Name) - skip;
  std::size_t room = static_cast<std::size_t>(entryEnd - at);
  // The bytes of the first block before the name (the entry's header) are
  // made harmless, and so are those behind the entry's end.
  uint64_t before = FirstBytesOfWord(skip);
  for (std::size_t i = 0; i < room; i += 16) {
    Bytes16 bytes;
    std::memcpy(&bytes, at + i, sizeof bytes);
    Words2 keep = {i == 0 ? ~before : ~uint64_t{0}, i + 8 < room ? ~uint64_t{0} : 0};
    Words2 harmless = Words2{Harmless, Harmless} & ~keep;
    bytes = reinterpret_cast<Bytes16>((reinterpret_cast<Words2>(bytes) & keep) | harmless);
    Words2 bad = reinterpret_cast<Words2>((bytes < 32) | (bytes == 127) | (bytes == '\\') | (bytes == ':'));
    if ((bad[0] | bad[1]) == 0) continue;
    // The zero byte is one of the bytes below 32: the name is whole when
    // it is the first of them.
    std::size_t first = i + (bad[0] != 0 ? FirstMarkedByteOfWord(bad[0] & Highs)
                                         : 8 + FirstMarkedByteOfWord(bad[1] & Highs));
    if (at[first] != '\0') return false;
    length = first - skip;
    return true;
  }
  return false;
}

bool SystemKind(EntryKind kind) {
  return kind == EntryKind::Fifo || kind == EntryKind::Socket || kind == EntryKind::CharacterDevice ||
         kind == EntryKind::BlockDevice;
}

void StoreFacts(SearchRecord& record, const HostFacts& facts) {
  EntryState& state = StateOf(record);
  bool dot = (state.Known & DotEntry) != 0;
  mode_t mode = static_cast<mode_t>(facts.Mode);
  uint8_t attr = 0;
  if (S_ISDIR(mode)) attr |= AttrDirectory;
  if ((mode & S_IWUSR) == 0) attr |= AttrReadOnly;
  if (!dot && record.Name.Length > 0 && record.Name.Chars[0] == '.') attr |= AttrHidden;
  if (!S_ISREG(mode) && !S_ISDIR(mode) && !S_ISLNK(mode)) attr |= AttrSystem;
  if (S_ISREG(mode)) attr |= AttrArchive;
  state.Attr = attr;
  state.Time = PackHostTime(facts.ModifiedSeconds);
  state.Mode = facts.Mode;
  state.Size = S_ISDIR(mode) ? 0 : facts.Size;
  state.Device = facts.Device;
  state.Inode = facts.Inode;
  state.Mount = facts.Mount;
  state.MountKnown = facts.MountKnown;
  state.ModifiedSeconds = facts.ModifiedSeconds;
  state.ModifiedNanoseconds = facts.ModifiedNanoseconds;
  state.Known |= FactsRead;
}

// True when `now` is what the record read, in everything a rule looked at.
bool SameFacts(const SearchRecord& record, const HostFacts& now) {
  const EntryState& state = StateOf(record);
  return now.Device == state.Device && now.Inode == state.Inode && now.Mode == state.Mode &&
         now.Size == state.Size && now.ModifiedSeconds == state.ModifiedSeconds &&
         now.ModifiedNanoseconds == state.ModifiedNanoseconds && now.MountKnown == state.MountKnown &&
         now.Mount == state.Mount;
}

HostFacts RecordFacts(const SearchRecord& record) {
  const EntryState& state = StateOf(record);
  HostFacts facts{};
  facts.Mode = state.Mode;
  facts.Device = state.Device;
  facts.Inode = state.Inode;
  facts.Mount = state.Mount;
  facts.MountKnown = state.MountKnown;
  return facts;
}

// The facts that passed the rules, to compare the file by once it is moved.
HostFacts CheckedFacts(const SearchRecord& record) {
  const EntryState& state = StateOf(record);
  HostFacts facts = RecordFacts(record);
  facts.Size = state.Size;
  facts.ModifiedSeconds = state.ModifiedSeconds;
  facts.ModifiedNanoseconds = state.ModifiedNanoseconds;
  return facts;
}

void FillRecord(SearchRecord& record, std::string_view name, EntryKind kind, bool dot) {
  // The name is one of the batch's, never the record's own, and fits.
  std::memcpy(record.Name.Chars, name.data(), name.size());
  record.Name.Length = name.size();
  EntryState& state = StateOf(record);
  // What is read before the host's facts are (or where they could not be
  // read); the rest is written with the facts (StoreFacts) and read only
  // once they are there.
  state.Size = 0;
  state.Time = 0;
  state.Mode = 0;
  state.ReadInode = 0;
  state.Kind = static_cast<uint8_t>(kind);
  state.Known = dot ? DotEntry : 0;
  state.DirectoryBit = kind == EntryKind::Directory ? 1 : 0;
  state.Attr = static_cast<uint8_t>((kind == EntryKind::Directory ? AttrDirectory : 0) |
                                    (!dot && name[0] == '.' ? AttrHidden : 0));
}

void RecordName(const SearchRecord& record, char (&name)[NameCapacity + 1]) {
  std::memcpy(name, record.Name.Chars, record.Name.Length);
  name[record.Name.Length] = '\0';
}

// Reads the entry's host facts once, on the first question.
void EnsureFacts(SearchRecord& record) {
  EntryState& state = StateOf(record);
  if (state.Known & (FactsRead | FactsMissing)) return;
  SearchStream* stream = StreamOf(record);
  if (stream == nullptr || (state.Known & DotEntry)) {
    state.Known |= FactsMissing;
    return;
  }
  char name[NameCapacity + 1];
  RecordName(record, name);
  HostFacts facts;
  // An entry of another kind now than the directory read said is not the
  // entry that was found. A file may have been replaced meanwhile by a
  // directory, a FIFO, a socket or a link. It is left alone like one that
  // is gone.
  EntryKind found = static_cast<EntryKind>(state.Kind);
  if (ReadHostFacts(stream->Head.Handle, name, facts) == 0 &&
      (found == EntryKind::Unknown || KindOfMode(facts.Mode) == found)) {
    StoreFacts(record, facts);
  } else {
    state.Known |= FactsMissing;
  }
}

}  // namespace

uint16_t FindFirst(std::string_view pattern, uint8_t mask, SearchRecord& record) {
  SearchStart start;
  SearchStream* stream = BeginHostSearch<SearchStream>(pattern, record, start);
  if (stream == nullptr) return start.Status;
  ResolvedPath& resolved = start.Resolved;
  int slot = start.Slot;
  if (!start.Lent) {
    if (resolved.KeptLevel >= 0) ReturnKeptHandle(resolved.Drive, resolved.KeptLevel, slot);
    int handle = ::openat(resolved.DirectoryHandle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int error = errno;
    ReleaseResolved(resolved);
    if (handle < 0) {
      GiveBackSlot(slot);
      return DosErrorFor(error, HostOperation::Path);
    }
    stream->Head.Handle = handle;
    stream->Head.OwnsHandle = true;
  }
  if (int error = StartDirectoryRead(stream->Read, stream->Head.Handle); error != 0) {
    ReleaseHead(stream->Head, slot);
    return DosErrorFor(error, HostOperation::Path);
  }
  stream->Root = *DriveRootFacts(resolved.Drive);
  stream->Fill = 0;
  stream->Position = 0;
  stream->Shared = 0;
  StartHead(stream->Head, resolved, mask, record, slot);
  // Every entry of the search writes what it needs of this (FillRecord).
  StateOf(record) = EntryState{};
  return FindNext(record);
}

uint16_t FindNext(SearchRecord& record) {
  SearchStream* inUse = StreamOf(record);
  if (inUse == nullptr) {
    record.Slot = -1;
    return DosNoMoreFiles;
  }
  SearchStream& stream = *inUse;
  unsigned char* buffer = stream.Buffer;
  if (std::string_view dot; stream.Head.DotsLeft > 0 && NextDot(stream.Head, dot)) {
    FillRecord(record, dot, EntryKind::Directory, true);
    return 0;
  }
  for (;;) {
    if (stream.Position >= stream.Fill) {
      long got = ReadDirectoryBatch(stream.Read, buffer, StreamBufferSize);
      if (got <= 0) {
        int error = errno;
        ReleaseStream(stream, record.Slot);
        record.Slot = -1;
        return got == 0 ? DosNoMoreFiles : DosErrorFor(error, HostOperation::Path);
      }
      stream.Fill = static_cast<std::size_t>(got);
      stream.Position = 0;
    }
    BatchEntry entry = EntryAt(buffer, stream.Position);
    stream.Position = entry.Next;
    std::size_t length = 0;
    if (!ReadName(entry, buffer + entry.Next, length)) continue;
    std::string_view name(entry.Name, length);
    if (name == "." || name == ".." || name.size() > NameCapacity) continue;
    if (name[0] == '.' && !(stream.Head.Mask & AttrHidden)) continue;

#if defined(SWEEPO_SEARCH_IGNORES_ENTRY_TYPES)
    // The test build's seam: every entry as from a file system whose
    // directory read gives no types, so that the path below is the one taken.
    EntryKind kind = EntryKind::Unknown;
#else
    EntryKind kind = entry.Kind;
#endif
    HostFacts facts;
    bool haveFacts = false;
    // Mount points are not part of this drive, bind mounts of this file
    // system neither. A directory is looked at to leave them out where its
    // type is not known, and where the descent would enter a mount point.
    // Where the descent refuses them itself, only a directory that may be a
    // trash is looked at.
    bool look = kind == EntryKind::Unknown ||
                (kind == EntryKind::Directory &&
                 (!DescentRefusesMounts() || MayBeTrashDirectory(entry.Name, entry.Inode)));
    if (look) {
      // An entry gone meanwhile is left out.
      if (ReadHostFacts(stream.Head.Handle, entry.Name, facts) != 0) continue;
      haveFacts = true;
      kind = KindOfMode(facts.Mode);
      if (kind == EntryKind::Directory && !EntryOnDriveMount(facts, entry.Inode, stream.Root)) continue;
      // A trash holds the user's deleted files, kept for a restore.
      if (kind == EntryKind::Directory && IsTrashDirectory(stream.Head.Handle, entry.Name, facts)) continue;
    }
    // A run's own folder is never walked: this run's holds the file being
    // deleted, and a dead run's is left as it is for the user.
    if (kind == EntryKind::Directory && name[0] == '.' && IsRunFolderName(name)) {
      NoteRunFolder(stream.Head.Handle, entry.Name);
      continue;
    }
    // A folder left alone (--skip) is not part of the walk either.
    if (kind == EntryKind::Directory && SkippedFolderCount != 0 && IsSkippedFolder(name)) continue;
    if (kind == EntryKind::Directory && !(stream.Head.Mask & AttrDirectory)) continue;
    if (SystemKind(kind) && !(stream.Head.Mask & AttrSystem)) continue;
    FillRecord(record, name, kind, false);
    StateOf(record).ReadInode = entry.Inode;
    if (haveFacts) StoreFacts(record, facts);
    return 0;
  }
}

void FindClose(SearchRecord& record) {
  if (SearchStream* stream = StreamOf(record)) ReleaseStream(*stream, record.Slot);
  record.Slot = -1;
}

bool EntryIsDirectory(const SearchRecord& record) { return StateOf(record).DirectoryBit != 0; }

uint8_t EntryAttributes(SearchRecord& record) {
  EnsureFacts(record);
  return StateOf(record).Attr;
}

uint64_t EntrySize(SearchRecord& record) {
  EnsureFacts(record);
  return StateOf(record).Size;
}

uint32_t EntryTime(SearchRecord& record) {
  EntryState& state = StateOf(record);
  EnsureFacts(record);
  if (state.Known & FactsMissing) return PackHostTime(0);
  return state.Time;
}

bool EntryFactsRead(SearchRecord& record) {
  EnsureFacts(record);
  return (StateOf(record).Known & FactsRead) != 0;
}

bool EntryFactsReadForDelete(SearchRecord& record) {
  EntryState& state = StateOf(record);
  if (state.Known & (FactsRead | FactsMissing)) return EntryFactsRead(record);
  // The directory is tested first, so that the facts are the last look at
  // the file. A search with no kept level to test, or a directory found out
  // of place, reads the facts as ever, and the delete tests and looks itself
  // (and finds the directory out of place).
  SearchStream* stream = StreamOf(record);
  bool inPlace = stream != nullptr && !(state.Known & DotEntry) && !stream->Head.OwnsHandle &&
                 stream->Head.KeptLevel >= 0 && ChainInPlace(stream->Head.Drive, stream->Head.KeptLevel);
  EnsureFacts(record);
  if (inPlace && (state.Known & FactsRead)) state.Known |= FactsLastLook;
  return (state.Known & FactsRead) != 0;
}

bool EntryIsProtected(SearchRecord& record) {
  EntryState& state = StateOf(record);
  if (!EntryFactsRead(record)) return false;
  return IsOpenTextFile(state.Device, state.Inode) || IsProgramFile(state.Device, state.Inode);
}

uint16_t DeleteFoundFile(SearchRecord& record) {
  EntryState& state = StateOf(record);
  SearchStream* found = StreamOf(record);
  if (found == nullptr) return 6;
  SearchStream& stream = *found;
  // No facts, no delete: nothing is known to have passed the rules. A
  // directory is never deleted as a file; one that stands where a file was
  // read is another entry.
  if (!EntryFactsRead(record)) return 2;
  if (state.DirectoryBit) return 5;
  if (S_ISDIR(static_cast<mode_t>(state.Mode))) return 2;
  // A file mounted over (a bind mount of a file) lies on another mount.
  if (!EntryOnDriveMount(RecordFacts(record), state.ReadInode, stream.Root)) return 2;
  // Never deleted, whatever a rule said.
  if (IsOpenTextFile(state.Device, state.Inode) || IsProgramFile(state.Device, state.Inode)) return 2;
  // The directory read must still be a directory of the drive's tree. A
  // search that reads no kept level (or one that its chain has dropped) has
  // nothing to check its place by.
  if (stream.Head.OwnsHandle || stream.Head.KeptLevel < 0) return 3;
  char name[NameCapacity + 1];
  RecordName(record, name);
  HostFacts now;
  int error = 0;
  if (state.Known & FactsLastLook) {
    // Tested and looked at right before the rules, and nothing but the
    // rules since: that look was the last one.
    state.Known &= static_cast<uint8_t>(~FactsLastLook);
  } else {
    if (!ChainInPlace(stream.Head.Drive, stream.Head.KeptLevel)) return 3;
    // Still the file whose facts passed the rules? It is looked at last,
    // right before the delete. A file put in its place since was never
    // checked and is not deleted. An editor that saves by rename while a
    // prompt waits does that, and so may another program.
    error = ReadHostFacts(stream.Head.Handle, name, now);
    if (error == 0 && !SameFacts(record, now)) return 2;
  }
  if (error == 0 && DeletesGoToTrash()) {
    // Moved back when the file in the trash is not the one checked: ENOENT.
    error = MoveToTrash(stream.Head.Handle, name, CheckedFacts(record), stream.Head.Drive);
    if (error == 0) return 0;
  } else if (error == 0) {
    if (stream.Shared == 0) stream.Shared = OthersMayChangeDirectory(stream.Head.Handle) ? 2 : 1;
    if (stream.Shared == 2) {
      // Another user's program could exchange another file into the name
      // between the look and an unlink: the file is moved out of its
      // directory first and compared where nobody else can reach it.
      // Moved back when it is not the one checked: ENOENT.
      error = DeleteByCheckedMove(stream.Head.Handle, name, CheckedFacts(record), stream.Head.Drive);
      if (error == 0) return 0;
    } else {
      // Only the user's own programs can change this directory.
      if (::unlinkat(stream.Head.Handle, name, 0) == 0) return 0;
      error = errno;
    }
  }
  // Removed by someone else meanwhile, or no longer a file of this
  // directory (a directory in its place now: EISDIR, or EPERM where the
  // host says so).
  if (error == ENOENT || error == ENOTDIR || error == EISDIR) return 2;
  // Refused for what stands under the name now (a directory of another
  // user, a mount point), which is not the file checked.
  if (error == EPERM || error == EACCES || error == EBUSY || error == EXDEV) {
    int again = ReadHostFacts(stream.Head.Handle, name, now);
    if (again == ENOENT || (again == 0 && !SameFacts(record, now))) return 2;
  }
  return DosErrorFor(error, HostOperation::File);
}
