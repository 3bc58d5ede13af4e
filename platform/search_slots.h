// The slots of the directory searches and the memory of their streams, the
// same on every host. Not for the program.
//
// The walk holds one search a level, so the streams are taken as it goes
// deeper and given back as it comes up: a stream's memory is allocated when
// a search needs one and no spare is left, and freed when more than a few
// spares wait. The memory in use is the depth of the walk in streams,
// whatever the size of the tree. The slots (SearchRecord::Slot) cover the
// deepest tree a path can name. What a stream holds is the host's search's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <string_view>

#include "platform/drive_table.h"
#include "platform/files.h"

constexpr int StreamCount = DirectoryDepthCapacity + 8;
// Streams kept for the next searches when they are given back; the walk
// takes and gives back one a level as it goes down and up.
constexpr int SpareStreamCount = 8;

// The memory of each slot's stream: nullptr for a slot without memory.
// Written by TakeStreamSlot and GiveBackSlot.
extern void* StreamMemory[StreamCount];

// What every host's search stream begins with (its first member, Head): the
// state of its slot and of the directory handle it reads (kept, lent or
// handed over as drive_table.h says).
struct StreamHead {
  bool InUse;
  bool OwnsHandle;       // opened for the search, or handed over
  HostDirectory Handle;  // the directory the search reads
  int Drive;
  int KeptLevel;  // the kept level lent to the search, or -1
  uint8_t DotsLeft;  // "." and ".." still to come
  uint8_t Mask;      // the search's attribute mask
};
// Lets go of the stream's directory handle (a lent one goes back to its
// chain; one that the chain has dropped meanwhile was handed over and is
// owned), and gives the slot back.
void ReleaseHead(StreamHead& head, int slot);
// Puts the stream of `slot` in use for a search with `mask`: in a
// subdirectory "." and ".." come first.
void StartHead(StreamHead& head, const ResolvedPath& resolved, uint8_t mask, SearchRecord& record, int slot);
// The "." or ".." that the search returns next: true with `dot` set; false
// once they are done (or where the mask asks for no directories).
bool NextDot(StreamHead& head, std::string_view& dot);
// The head of the stream of a slot in use, or nullptr.
StreamHead* HeadInUse(int slot);
// The host's stream (`Stream`, which begins with its Head) of the search
// that `record` holds, or nullptr when it holds none.
template <typename Stream>
Stream* HostStreamOf(const SearchRecord& record) {
  return HeadInUse(record.Slot) != nullptr ? static_cast<Stream*>(StreamMemory[record.Slot]) : nullptr;
}
// Where the resolved directory is a kept level that no other search reads,
// lends its handle to the stream of `slot` (then not owned) and returns
// true; else false, and the stream has no handle yet. Either way the stream
// is the resolved drive's.
bool LendResolvedHandle(StreamHead& head, const ResolvedPath& resolved, int slot);

// A free slot whose stream has memory (`size` bytes), or -1 with `status` 4
// when no slot is left or 8 when there is no memory for its stream. `fresh`
// is true when the memory is new: the host's stream is still to be made in
// it.
int TakeStreamSlot(std::size_t size, uint16_t& status, bool& fresh);
// Gives a slot back: its memory stays for the next search while few spares
// wait, else it is freed.
void GiveBackSlot(int slot);

// Begins a new search for `record`, abandoning the one it still held:
// resolves the pattern (every entry of a directory, "*.*" or "*"; the
// caller matches the names) and takes a slot for its stream, as
// TakeStreamSlot does. Returns 0 with `resolved` to be released by the
// caller, else the search's status (18 for a pattern that names the
// directory only, 2 for any other pattern).
uint16_t BeginSearch(std::string_view pattern, SearchRecord& record, ResolvedPath& resolved, std::size_t size,
                     int& slot, bool& fresh);

// The host's stream of a slot that BeginSearch took, made in its memory
// (not value-initialised: the buffer's pages stay untouched until a read
// fills them, and not in use) where that memory is new.
template <typename Stream>
Stream& TakenStream(int slot, bool fresh) {
  if (!fresh) return *static_cast<Stream*>(StreamMemory[slot]);
  static_assert(std::is_standard_layout_v<Stream> && offsetof(Stream, Head) == 0);
  Stream* stream = new (StreamMemory[slot]) Stream;
  stream->Head.InUse = false;
  return *stream;
}

// What the start of a host's search gives it.
struct SearchStart {
  ResolvedPath Resolved;  // the directory, to be released by the host's search
  int Slot;
  bool Lent;        // the stream reads the resolved kept level (LendResolvedHandle)
  uint16_t Status;  // where no stream was made
};
// Begins the search as BeginSearch does and makes the host's stream
// (`Stream`) in the slot taken, lent the resolved directory's handle where
// it may be; nullptr with `start.Status` where the search cannot begin.
template <typename Stream>
Stream* BeginHostSearch(std::string_view pattern, SearchRecord& record, SearchStart& start) {
  bool fresh;
  start.Status = BeginSearch(pattern, record, start.Resolved, sizeof(Stream), start.Slot, fresh);
  if (start.Status != 0) return nullptr;
  Stream& stream = TakenStream<Stream>(start.Slot, fresh);
  start.Lent = LendResolvedHandle(stream.Head, start.Resolved, start.Slot);
  return &stream;
}

// The host's state of the entry in `record`: the host's search defines its
// layout (`State`, a plain record that fits the reserved bytes) and is the
// only one that reads or writes it.
template <typename State>
State& HostStateOf(SearchRecord& record) {
  static_assert(std::is_trivially_copyable_v<State> && sizeof(State) <= sizeof(SearchState) &&
                alignof(State) <= alignof(SearchState));
  return *std::launder(reinterpret_cast<State*>(record.State.Bytes));
}
template <typename State>
const State& HostStateOf(const SearchRecord& record) {
  return HostStateOf<State>(const_cast<SearchRecord&>(record));
}

// The folders left alone (--skip NAME): a subdirectory of one of these names
// is not returned by the search, as a mount point is not, so it is neither
// entered nor counted. The names are the process's arguments, kept as given.
// Written by SkipFolder only, while the host options are read.
constexpr std::size_t SkippedFolderCapacity = 64;
extern std::string_view SkippedFolders[SkippedFolderCapacity];
extern std::size_t SkippedFolderCount;
// Adds `name`; false when the list is full.
bool SkipFolder(std::string_view name);
// True when a subdirectory named `name` (as the host spells it) is left
// alone on a host whose names keep their case (POSIX): compared byte for byte.
bool IsSkippedFolder(std::string_view name);
