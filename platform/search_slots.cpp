// The slots of the directory searches and the memory of their streams.
#include "platform/search_slots.h"

#include <cstdlib>

#include "platform/files.h"

// Hands out numbered slots for directory searches, each with a heap block that starts with the
// StreamHead of its search. BeginSearch ends the record's earlier search, resolves the pattern and
// takes a slot; LendResolvedHandle and StartHead fill the head, and ReleaseHead gives back the
// handle and the slot. Folder names to skip are kept in a table of their own.
void* StreamMemory[StreamCount];

namespace {

// The free slots: spares (with memory, taken first) and empty ones.
int SpareSlots[SpareStreamCount];
int SpareCount = 0;
int EmptySlots[StreamCount];
int EmptyCount = 0;
int NeverUsed = 0;

}  // namespace

StreamHead* HeadInUse(int slot) {
  if (slot < 0 || slot >= StreamCount || StreamMemory[slot] == nullptr) return nullptr;
  StreamHead* head = static_cast<StreamHead*>(StreamMemory[slot]);
  return head->InUse ? head : nullptr;
}

void TakeOverSearchHandle(int slot) {
  // From here on ReleaseHead closes the handle instead of returning it to its chain.
  if (StreamHead* head = HeadInUse(slot)) head->OwnsHandle = true;
}

bool LendResolvedHandle(StreamHead& head, const ResolvedPath& resolved, int slot) {
  head.Drive = resolved.Drive;
  head.KeptLevel = -1;
  if (resolved.KeptLevel < 0 || !LendKeptHandle(resolved.Drive, resolved.KeptLevel, slot)) return false;
  head.Handle = resolved.DirectoryHandle;
  head.OwnsHandle = false;
  head.KeptLevel = resolved.KeptLevel;
  return true;
}

int TakeStreamSlot(std::size_t size, uint16_t& status, bool& fresh) {
  fresh = false;
  // A spare keeps its old block and `size` is not compared with it, so all calls must ask for the
  // same size.
  if (SpareCount > 0) return SpareSlots[--SpareCount];
  int slot;
  if (EmptyCount > 0) {
    slot = EmptySlots[--EmptyCount];
  } else if (NeverUsed < StreamCount) {
    slot = NeverUsed++;
  } else {
    status = 4;
    return -1;
  }
  void* memory = std::malloc(size);
  if (memory == nullptr) {
    // The number goes back, or each failed allocation would lose a slot for good.
    EmptySlots[EmptyCount++] = slot;
    status = 8;
    return -1;
  }
  StreamMemory[slot] = memory;
  fresh = true;
  return slot;
}

void GiveBackSlot(int slot) {
  if (SpareCount < SpareStreamCount) {
    SpareSlots[SpareCount++] = slot;
    return;
  }
  std::free(StreamMemory[slot]);
  StreamMemory[slot] = nullptr;
  EmptySlots[EmptyCount++] = slot;
}

uint16_t BeginSearch(std::string_view pattern, SearchRecord& record, ResolvedPath& resolved, std::size_t size,
                     int& slot, bool& fresh) {
  FindClose(record);
  uint16_t status = ResolveParent(pattern, resolved);
  if (status != 0) return status;
  std::string_view name(resolved.Name, resolved.NameLength);
  // Only whole-directory patterns are searched: "*.TXT" gives 2, an empty name DosNoMoreFiles.
  if (name != "*.*" && name != "*") {
    ReleaseResolved(resolved);
    return resolved.NameLength == 0 ? DosNoMoreFiles : 2;
  }
  slot = TakeStreamSlot(size, status, fresh);
  if (slot < 0) {
    ReleaseResolved(resolved);
    return status;
  }
  return 0;
}

void ReleaseHead(StreamHead& head, int slot) {
  if (head.OwnsHandle) {
    CloseHostDirectory(head.Handle);
  } else {
    ReturnKeptHandle(head.Drive, head.KeptLevel, slot);
  }
  head.InUse = false;
  head.Handle = NoDirectory;
  // Must come last: it may free the block that `head` lies in.
  GiveBackSlot(slot);
}

void StartHead(StreamHead& head, const ResolvedPath& resolved, uint8_t mask, SearchRecord& record, int slot) {
  head.InUse = true;
  head.DotsLeft = resolved.AtRoot ? 0 : 2;
  head.Mask = mask;
  record.Slot = slot;
}

bool NextDot(StreamHead& head, std::string_view& dot) {
  // DotsLeft 2 gives ".", 1 gives ".."; without AttrDirectory in the mask both are used up and the
  // result is false.
  while (head.DotsLeft > 0) {
    dot = head.DotsLeft == 2 ? "." : "..";
    --head.DotsLeft;
    if (head.Mask & AttrDirectory) return true;
  }
  return false;
}

// Views, not copies: the texts must outlive the table. Names are compared exactly, case included.
std::string_view SkippedFolders[SkippedFolderCapacity];
std::size_t SkippedFolderCount = 0;

bool SkipFolder(std::string_view name) {
  if (SkippedFolderCount == SkippedFolderCapacity) return false;
  SkippedFolders[SkippedFolderCount++] = name;
  return true;
}

bool IsSkippedFolder(std::string_view name) {
  for (std::size_t i = 0; i < SkippedFolderCount; ++i)
    if (SkippedFolders[i] == name) return true;
  return false;
}
