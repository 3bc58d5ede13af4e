// Directories and files with the calls every POSIX host has: directories
// opened and then looked at, facts by fstatat, directories read entry by
// entry (fdopendir, readdir) into the layer's batches, renames without
// replacing by a hard link, and no unnamed files.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/host_calls.h"

#if defined(O_SEARCH)
const int LookupOpenFlags = O_SEARCH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
const int LookupOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

namespace {

// One entry of a batch as this file packs it: the header, then the name
// and its NUL, padded to the next 8 bytes.
struct PackedEntry {
  uint64_t Inode;
  uint16_t Length;  // of the whole entry
  EntryKind Kind;
};


EntryKind KindOfEntry([[maybe_unused]] const struct dirent& entry) {
#if defined(DT_UNKNOWN)
  return KindOfDirectoryType(entry.d_type);
#else
  // A host whose directory read gives no types: the search asks for them.
  return EntryKind::Unknown;
#endif
}

}  // namespace

int ReadHostFacts(int directory, const char* name, HostFacts& facts) {
  return ReadHostFactsByStat(directory, name, facts);
}

int ReadHandleFacts(int handle, HostFacts& facts) { return ReadHandleFactsByStat(handle, facts); }

int OpenDirectoryBelow(int parent, const char* name, int flags, const HostFacts& root, int& error) {
  return OpenDirectoryBelowByLooking(parent, name, flags, root, error);
}

bool DescentRefusesMounts() { return false; }

int StartDirectoryRead(DirectoryRead& read, int handle) {
  // The stream takes a handle of its own (closing the stream closes it),
  // which shares the directory's position with `handle`.
  int copy = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return errno;
  DIR* stream = ::fdopendir(copy);
  if (stream == nullptr) {
    int error = errno;
    ::close(copy);
    return error;
  }
  read.Handle = handle;
  read.Stream = stream;
  read.Pending = nullptr;
  read.Error = 0;
  return 0;
}

long ReadDirectoryBatch(DirectoryRead& read, unsigned char* buffer, std::size_t size) {
  DIR* stream = static_cast<DIR*>(read.Stream);
  if (stream == nullptr) {
    errno = EBADF;
    return -1;
  }
  if (read.Error != 0) {
    errno = read.Error;
    return -1;
  }
  std::size_t filled = 0;
  for (;;) {
    const struct dirent* entry = static_cast<const struct dirent*>(read.Pending);
    read.Pending = nullptr;
    if (entry == nullptr) {
      errno = 0;
      entry = ::readdir(stream);
      if (entry == nullptr) {
        // The end, or a failure: told now, or by the next call when entries
        // were filled before it.
        if (errno != 0 && filled == 0) return -1;
        read.Error = errno;
        return static_cast<long>(filled);
      }
    }
    std::size_t nameLength = std::strlen(entry->d_name);
    std::size_t length = (sizeof(PackedEntry) + nameLength + 1 + 7) & ~std::size_t{7};
    if (filled + length > size) {
      // Read again at the start of the next batch: the entry stays valid
      // until the stream is read again.
      read.Pending = entry;
      return static_cast<long>(filled);
    }
    PackedEntry header{static_cast<uint64_t>(entry->d_ino), static_cast<uint16_t>(length), KindOfEntry(*entry)};
    std::memcpy(buffer + filled, &header, sizeof header);
    std::memcpy(buffer + filled + sizeof header, entry->d_name, nameLength + 1);
    filled += length;
  }
}

BatchEntry EntryAt(const unsigned char* buffer, std::size_t offset) {
  PackedEntry header;
  std::memcpy(&header, buffer + offset, sizeof header);
  return BatchEntry{reinterpret_cast<const char*>(buffer + offset + sizeof header), header.Kind, header.Inode,
                    offset + header.Length};
}

void EndDirectoryRead(DirectoryRead& read) {
  if (read.Stream != nullptr) ::closedir(static_cast<DIR*>(read.Stream));
  read.Stream = nullptr;
  read.Pending = nullptr;
  read.Error = 0;
  read.Handle = -1;
}

int RenameWithoutReplacing(int directory, const char* from, const char* to) {
  return RenameWithoutReplacingByLink(directory, from, to);
}

int RenameReplacingNothing(int, const char*, int, const char*) { return ENOSYS; }

int CreateUnnamedFile(int, int) { return -1; }

int NameUnnamedFile(int, int, const char*) { return ENOTSUP; }

bool HostPathOfHandle(int, char (&)[PATH_MAX]) { return false; }

int StartDirectoryWatcher() { return -1; }

int WatchSubdirectoryMoves(int, int) { return -1; }

void EndDirectoryWatch(int, int) {}

int ReadWatchNews(int, WatchNews*, int) { return -1; }
