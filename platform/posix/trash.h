// The trash of a POSIX host: the freedesktop.org trash, the home trash for
// a file on its file system, else the trash at the top of the file's file
// system. Not for the program.
#pragma once

#include "platform/posix/drives.h"

// Moves `name` of `directory` into its trash, in place of a delete. The
// file was checked to have the facts `checked` right before; it is compared
// again once moved, and moved back where it is another file (put in its
// place between the check and the move). `drive` is the drive whose walk
// reads `directory`. Returns 0, ENOENT when the file moved back (or was
// gone), or the host's errno of the failure; the file then stays where it
// was, and the reason is kept for the run's report.
int MoveToTrash(int directory, const char* name, const HostFacts& checked, int drive);

// True when the directory `name` of `directory`, with the facts `facts`, is
// a trash: the home trash, or a ".Trash" or ".Trash-UID" at the top of a
// file system. A walk never enters one: its files are kept for a restore.
bool IsTrashDirectory(int directory, const char* name, const HostFacts& facts);
// False when the directory `name`, whose inode the directory read gave as
// `readInode` (0: none given), is no trash by its name and inode alone, so
// that IsTrashDirectory need not be asked: its name is neither ".Trash",
// ".Trash-UID" nor the home trash's own (the last part of its real path),
// and its inode is not the home trash's.
bool MayBeTrashDirectory(const char* name, uint64_t readInode);

// Moves `from` of `fromDirectory` to `to` of `toDirectory` unless `to`
// exists. Returns 0 or the host's errno (EEXIST when `to` exists). Defined
// per variant (posix/linux/trash.cpp, posix/portable/trash.cpp).
int MoveWithoutReplacing(int fromDirectory, const char* from, int toDirectory, const char* to);
// The portable way of the same: a hard link under the new name, then the old
// name removed; where the file system has no hard links, a look and a
// rename (the trash's folders are the user's own, mode 0700, so that no
// other user can put a name there between the two). Defined in trash.cpp.
int MoveWithoutReplacingByLink(int fromDirectory, const char* from, int toDirectory, const char* to);
