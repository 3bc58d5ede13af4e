// Drives, kept directory handles and path resolution on a POSIX host,
// shared by the DOS services of this host (files, search, byte and text
// files). Not for the program. The drive table itself, the same on every
// host, is drive_table.h's.
//
// Each mapped drive keeps a chain of open directory handles from its root
// down to its current directory, one a level (see drive_table.h). On this
// host each directory of a path is opened without following a symbolic
// link and on the root's own mount only.
//
// Names are looked up exactly as spelled. Only the directories of a path
// that a person typed (the log's) may fall back to the one entry that
// differs from a missing name only in the case of the letters A to Z, as a
// DOS user expects; the walk never does, since another spelling is another
// file on this host.
//
// The chain is also what tells whether a directory is still inside its
// drive: each kept level remembers who it is, and while the chain is in
// place, each level's ".." is the level above, up to the root. The test
// (ChainLevelInPlace) moves the process's working directory to the level
// tested: nothing in the layer resolves a relative host path once the
// drives are set up.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/drive_table.h"
#include "platform/text.h"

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
// Returns 0 or the host's errno. (Defined per host: see host_calls.h.)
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

// Reads the final name's host facts without following a link, exactly as
// spelled. Returns 0 or the host's errno.
int StatFinalName(ResolvedPath& resolved, struct stat& facts);

// The type of an entry as a directory read gives it (Unknown where the
// host or the file system gives none).
enum class EntryKind : uint8_t { Unknown, Directory, File, Link, Fifo, Socket, CharacterDevice, BlockDevice };
EntryKind KindOfMode(uint32_t mode);

// One entry of a batch of a directory read (see host_calls.h): its name,
// type and inode as the read gives them (inode 0: not given), and where the
// next entry starts. A batch begins on a multiple of 8 bytes in memory and
// each entry on a multiple of 8 bytes from it, up to where the next entry
// starts: so a name can be read in words of 8 bytes, from the one where it
// begins to the entry's end, which holds its zero byte, without reading
// outside its entry.
struct BatchEntry {
  const char* Name;
  EntryKind Kind;
  uint64_t Inode;
  std::size_t Next;
};

// A host modification time (seconds since the epoch), local, packed as DOS
// packs it, with the DOS range's clamps.
uint32_t PackHostTime(int64_t seconds);
