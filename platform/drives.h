// Drives, kept directory handles and path resolution, shared by the DOS
// services (files, search, byte and text files). Not for the program.
//
// Each mapped drive keeps a chain of open directory handles from its root
// down to its current directory, one a level. A DOS path is resolved
// lexically first ("." dropped, ".." taking off the last name, never above
// the root) and then by opening its directories one by one below the deepest
// level of the chain that it shares, each without following a symbolic link
// and on the root's file system only. A path whose directory is the current
// directory of its drive is served by the kept handle without any lookup.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/text.h"

constexpr int DriveCount = 26;
// The most levels below a root: every level takes a name and a backslash of
// a path of at most PathCapacity characters.
constexpr int DirectoryDepthCapacity = static_cast<int>(PathCapacity / 2) + 1;

// A DOS path taken apart into the directory that holds its final name (open)
// and that name.
struct ResolvedPath {
  int Drive = 0;              // 1 = A
  int DirectoryHandle = -1;   // kept or opened for this path
  bool OwnsHandle = false;    // opened for this path: ReleaseResolved closes it
  int KeptLevel = -1;         // the level of the kept handle in its chain, or -1
  bool AtRoot = false;        // the directory is the drive's root
  std::size_t NameLength = 0; // 0 when the path ends with a backslash or names the root
  char Name[NameCapacity + 1];
};

// Resolves all of `path` but its final name. A final "." or ".." is taken
// into the directory part first. Returns 0, 15 for an unmapped drive, or 3
// when a directory on the way is missing, not a directory, a symbolic link or
// on another file system.
uint16_t ResolveParent(std::string_view path, ResolvedPath& resolved);
void ReleaseResolved(ResolvedPath& resolved);

// Reads the final name's host facts without following a link. Where the name
// is not there as spelled, the one entry that differs from it only in the
// case of ASCII letters is taken, and its spelling replaces the name.
// Returns 0 or the host's errno.
int StatFinalName(ResolvedPath& resolved, struct stat& facts);
// Where the final name is missing as spelled: takes the single entry of the
// directory that differs from it only in case. True when there was one.
bool TakeCaseVariant(ResolvedPath& resolved);

// The device of a drive's root, for telling mount points.
uint64_t DriveRootDevice(int drive);

// Lends a kept handle to a directory search (slot), so that it reads the
// directory without opening it again. False when it is already lent.
bool LendKeptHandle(int drive, int level, int slot);
// Gives a lent handle back when the search ends. False when the chain has
// dropped the level meanwhile: the search then owns the handle and closes it.
bool ReturnKeptHandle(int drive, int level, int slot);
// Called by the chain when it drops a level that a search still reads: from
// then on the search owns the handle.
void TakeOverSearchHandle(int slot);

// Reads the next batch of a directory's entries into `buffer`: the number of
// bytes filled, 0 at the end, -1 with errno on a failure.
long ReadDirectoryBatch(int handle, unsigned char* buffer, std::size_t size);
// One entry of a batch at byte `offset`: its name, the directory read's type
// (DT_DIR, DT_REG, DT_LNK, DT_UNKNOWN ...) and where the next entry starts.
struct BatchEntry {
  const char* Name;
  unsigned char Type;
  std::size_t Next;
};
BatchEntry EntryAt(const unsigned char* buffer, std::size_t offset);

// Copies a host name into a NUL-terminated buffer of NameCapacity + 1 bytes;
// false when it is too long for a name.
bool CopyName(std::string_view name, char (&buffer)[NameCapacity + 1]);
// True for a byte that the DOS view of a name cannot hold.
inline bool UnnameableByte(unsigned char c) { return c < 32 || c == 127 || c == '\\' || c == ':'; }

// A host modification time (seconds since the epoch), local, packed as DOS
// packs it, with the DOS range's clamps.
uint32_t PackHostTime(int64_t seconds);
