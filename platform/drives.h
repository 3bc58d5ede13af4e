// Drives, kept directory handles and path resolution, shared by the DOS
// services (files, search, byte and text files). Not for the program.
//
// Each mapped drive keeps a chain of open directory handles from its root
// down to its current directory, one a level. A DOS path is resolved
// lexically first ("." dropped, ".." taking off the last name, never above
// the root) and then by opening its directories one by one below the deepest
// level of the chain that it shares, each without following a symbolic link
// and on the root's own mount only. A path whose directory is the current
// directory of its drive is served by the kept handle without any lookup.
//
// Names are looked up exactly as spelled. Only the directories of a path
// that a person typed (the log's) may fall back to the one entry that
// differs from a missing name only in the case of the letters A to Z, as a
// DOS user expects; the walk never does, since another spelling is another
// file on this host.
//
// The chain is also what tells whether a directory is still inside its
// drive: each kept level remembers who it is, and while the chain is in
// place, each level's ".." is the level above, up to the root.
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

enum class NameLookup {
  Exact,    // the name as spelled, nothing else
  AsTyped,  // typed by a person: a missing name may be matched without case
};

// What the host knows of one entry, read without following a link.
struct HostFacts {
  uint32_t Mode;  // type and permission bits
  uint64_t Device;
  uint64_t Inode;
  // The mount the entry lies on, where the host tells it (two mounts of one
  // file system share a device: a bind mount); else 0 and MountKnown false.
  uint64_t Mount;
  bool MountKnown;
  uint64_t Size;
  int64_t ModifiedSeconds;
  uint32_t ModifiedNanoseconds;
};
// Reads the facts of `name` in `directory` ("." is the directory itself,
// which also tests that it may be searched), never following a link.
// Returns 0 or the host's errno. (Defined per host: see host_specific.h.)
int ReadHostFacts(int directory, const char* name, HostFacts& facts);
// The facts of an open handle itself.
int ReadHandleFacts(int handle, HostFacts& facts);
// True when the two lie on the same mount (where the host does not tell
// mounts apart: on the same device).
inline bool SameMount(const HostFacts& a, const HostFacts& b) {
  if (a.Device != b.Device) return false;
  return !(a.MountKnown && b.MountKnown) || a.Mount == b.Mount;
}
// True when an entry found by a directory search, with the facts `facts`
// and the inode `readInode` that the directory read gave (0 where it gave
// none), lies on the mount of its drive's root. Where the host does not
// tell mounts apart, a mount point still shows: a directory read gives the
// inode of the directory mounted over, not of what is mounted there (a bind
// mount of the same file system too, a file bound over another).
inline bool EntryOnDriveMount(const HostFacts& facts, uint64_t readInode, const HostFacts& root) {
  if (!SameMount(facts, root)) return false;
  return (facts.MountKnown && root.MountKnown) || readInode == 0 || readInode == facts.Inode;
}
// The facts of a drive's root, for telling mount points.
const HostFacts* DriveRootFacts(int drive);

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
// on another mount.
uint16_t ResolveParent(std::string_view path, ResolvedPath& resolved,
                       NameLookup lookup = NameLookup::Exact);
void ReleaseResolved(ResolvedPath& resolved);

// Reads the final name's host facts without following a link, exactly as
// spelled. Returns 0 or the host's errno.
int StatFinalName(ResolvedPath& resolved, struct stat& facts);

// A moment on the host's monotonic clock, in nanoseconds.
uint64_t MonotonicNanoseconds();
// How long what was found of the tree stands without being looked at again:
// the facts of an entry, and a chain found in place. Within it nothing but
// the program's own rules runs between the finding and the act; a prompt,
// the viewer, a pause or a suspension take longer.
constexpr uint64_t FreshNanoseconds = 1000000;

// True while levels 1 to `level` of the drive's chain are still the chain of
// the tree: each one's ".." is the level above. False when one of them was
// moved out since it was entered. A test that found the chain in place at
// `notBefore` or later, no longer than FreshNanoseconds ago, stands for this
// one (the walk asks before every delete, with the moment the entry was read
// from its directory: an entry read after the directory left its drive is
// always tested). The test moves the process's working directory to the
// level tested: nothing in the layer resolves a relative host path once the
// drives are set up.
bool ChainInPlace(int drive, int level, uint64_t notBefore = 0);

// Files the layer never deletes: the text files this process has open, and
// the running program's own file.
bool IsOpenTextFile(uint64_t device, uint64_t inode);
bool IsProgramFile(uint64_t device, uint64_t inode);

// The handle of a kept directory level is in one of three states:
//   - kept: the chain owns it and no search reads it;
//   - lent: a directory search (its slot in the level's LentTo) reads it,
//     rewound, instead of opening the directory again; the chain still owns
//     it, and the search gives it back when it ends (ReturnKeptHandle);
//   - handed over: the chain dropped the level (the walk went up, or
//     another directory was entered) while a search still read it; the
//     chain forgets it and the search owns it (its OwnsHandle) and closes it
//     when it ends (TakeOverSearchHandle).
// A search of a directory that is no kept level opens its own handle and
// owns it from the start. Only a search of a kept level (lent, not handed
// over) may delete: the chain is what tells that its directory is still
// inside the drive.
//
// Lends a kept handle to the search in `slot`. False when it is already lent
// or cannot be read.
bool LendKeptHandle(int drive, int level, int slot);
// Gives a lent handle back when the search ends. False when the chain has
// dropped the level meanwhile: the search then owns the handle and closes it.
bool ReturnKeptHandle(int drive, int level, int slot);
// Called by the chain when it drops a level that a search still reads: from
// then on the search owns the handle.
void TakeOverSearchHandle(int slot);

// The type of an entry as a directory read gives it (Unknown where the
// host or the file system gives none).
enum class EntryKind : uint8_t { Unknown, Directory, File, Link, Fifo, Socket, CharacterDevice, BlockDevice };
EntryKind KindOfMode(uint32_t mode);

// One entry of a batch of a directory read (see host_specific.h): its name,
// type and inode as the read gives them (inode 0: not given), and where the
// next entry starts.
struct BatchEntry {
  const char* Name;
  EntryKind Kind;
  uint64_t Inode;
  std::size_t Next;
};

// Copies a host name into a NUL-terminated buffer of NameCapacity + 1 bytes;
// false when it is too long for a name.
bool CopyName(std::string_view name, char (&buffer)[NameCapacity + 1]);
// True for a byte that the DOS view of a name cannot hold.
inline bool UnnameableByte(unsigned char c) { return c < 32 || c == 127 || c == '\\' || c == ':'; }

// A host modification time (seconds since the epoch), local, packed as DOS
// packs it, with the DOS range's clamps.
uint32_t PackHostTime(int64_t seconds);
