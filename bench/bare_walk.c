/* The floor of the walk benchmark: reads every directory of a tree, depth
 * first, and enters every subdirectory, doing nothing else. No stat, no
 * matching, no output but the number of entries seen.
 *
 * With -d it is the floor of a deleting walk: besides, it deletes every file
 * that the factory filespecs *.BAK, *.SIK and *.~?? take (extension from the
 * last dot, compared in upper case), that is not hidden (no leading dot) and
 * not read-only (owner-write bit set): one fstatat and one unlinkat per such
 * file, the least any cleanup that honours the read-only rule must do. It
 * prints the number of entries and the number deleted. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static long entries;
static long deleted;
static int deleting;

static int upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

static int matches_factory_specs(const char* name) {
  const char* dot = strrchr(name, '.');
  if (dot == NULL) return 0;
  const char* ext = dot + 1;
  size_t n = strlen(ext);
  if (n == 3 && upper(ext[0]) == 'B' && upper(ext[1]) == 'A' && upper(ext[2]) == 'K') return 1;
  if (n == 3 && upper(ext[0]) == 'S' && upper(ext[1]) == 'I' && upper(ext[2]) == 'K') return 1;
  return n >= 1 && n <= 3 && ext[0] == '~';
}

static void delete_if_taken(int dirfd, const char* name) {
  if (name[0] == '.' || !matches_factory_specs(name)) return;
  struct stat facts;
  if (fstatat(dirfd, name, &facts, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISREG(facts.st_mode) || (facts.st_mode & S_IWUSR) == 0) return;
  if (unlinkat(dirfd, name, 0) == 0) ++deleted;
}

static void walk(int dirfd) {
  char buf[32768];
  for (;;) {
    long n = syscall(SYS_getdents64, dirfd, buf, sizeof buf);
    if (n <= 0) break;
    for (long pos = 0; pos < n;) {
      struct dirent64* d = (struct dirent64*)(buf + pos);
      pos += d->d_reclen;
      if (d->d_name[0] == '.' && (d->d_name[1] == 0 || (d->d_name[1] == '.' && d->d_name[2] == 0))) continue;
      ++entries;
      if (d->d_type == DT_DIR) {
        int child = openat(dirfd, d->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) {
          walk(child);
          close(child);
        }
      } else if (deleting) {
        delete_if_taken(dirfd, d->d_name);
      }
    }
  }
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "-d") == 0) {
    deleting = 1;
    ++argv;
    --argc;
  }
  if (argc != 2) {
    fprintf(stderr, "usage: bare_walk [-d] DIR\n");
    return 2;
  }
  int root = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    perror(argv[1]);
    return 1;
  }
  walk(root);
  if (deleting)
    printf("%ld %ld\n", entries, deleted);
  else
    printf("%ld\n", entries);
  return 0;
}
