#!/usr/bin/env python3
"""Trees for the walk benchmark.

  make_tree.py build DIR [--entries N] [--dirs D] [--variant nothing|tenth] [--seed S]
      Builds a deterministic tree of N entries (directories, files, empty
      files, a few symbolic links) in DIR, which must be empty or absent, and
      writes its manifest to DIR.manifest (one line per entry below DIR).
      Variant "tenth": about a tenth of the files match *.BAK, *.SIK or *.~??
      (upper-cased), a few of them hidden or read-only, which a walk without
      /H and /R must leave. Variant "nothing": no name matches.

  make_tree.py restore DIR
      Recreates every file of the manifest that a cleanup may have deleted
      (the matching names and the empty files) and that is missing now, with
      its size and permission bits, so that the next timed run starts from
      the pristine tree.

  make_tree.py check DIR --expect pristine|cleaned|cleaned-nul
      Compares the tree with its manifest and exits 1, listing the first
      differences, unless the tree holds exactly what is expected: all
      entries (pristine), all but the files the factory filespecs delete
      (cleaned), or all but those and every empty regular file (cleaned-nul,
      a run with /N).

The matching rule here is the program's, written out independently: the
name is upper-cased (A to Z only), its extension begins at its last dot, and
a name longer than 8.3 matches only as a whole; "*" takes the whole rest of
its part, "?" one character or a position past the end.
"""

import argparse
import os
import random
import subprocess
import sys

FILESPECS = ("*.BAK", "*.SIK", "*.~??")

WORDS = (
    "report", "notes", "data", "main", "config", "setup", "readme", "letter",
    "budget", "invoice", "thesis", "draft", "index", "module", "parser",
    "backup", "archive", "photo", "music", "game", "save", "level", "map",
    "server", "client", "util", "helpers", "test", "sample", "chapter",
    "summary", "minutes", "agenda", "project", "release", "install", "driver",
    "font", "icon", "sound", "video", "table", "query", "schema", "import",
    "export", "kernel", "system", "network", "printer", "scanner", "vacation",
    "important", "customer", "supplier", "payroll", "calendar", "contacts",
    "Résumé", "café", "naïve", "Übersicht",
)
EXTENSIONS = (
    "txt", "doc", "c", "h", "cpp", "hpp", "pas", "asm", "obj", "o", "exe",
    "com", "dll", "sys", "ini", "cfg", "log", "dat", "db", "md", "html",
    "css", "js", "json", "xml", "py", "sh", "jpg", "png", "gif", "bmp",
    "pdf", "zip", "tar.gz", "wav", "mp3", "csv", "xls", "ppt", "tmp",
)
# Names close to the filespecs that must not match.
DECOY_EXTENSIONS = (
    "BAKERY", "bak1", "baks", "ba", "bk", "sik2", "sikx", "si", "~123",
    "~abcd", "bak.txt", "sik.old", "bakup", "SIKK",
)
MATCH_EXTENSIONS = ("BAK", "bak", "Bak", "SIK", "sik", "~1", "~ab", "~C", "~", "~$$", "~01")
DIR_WORDS = (
    "src", "include", "lib", "bin", "doc", "Documents", "Pictures", "tmp",
    "old", "projects", "WINDOWS", "system32", "users", "build", "Release",
    "Debug", "data", "archive", "2019", "2020", "misc", "tools", "games",
    "save", "music", "Mail", "inbox", "sent", "reports", "private", "work",
)
HIDDEN_DIRS = (".git", ".cache", ".config", ".local")

MAX_DEPTH = 8


UPPER_ASCII = str.maketrans("abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ")


def upper_ascii(name):
    return name.translate(UPPER_ASCII)


def split_name(name):
    dot = name.rfind(".")
    if dot < 0:
        return name, ""
    return name[:dot], name[dot + 1:]


def part_matches(part, pattern):
    for i, c in enumerate(pattern):
        if c == "*":
            return True
        if c == "?":
            continue
        if i >= len(part) or part[i] != c:
            return False
    return len(part) <= len(pattern)


def name_matches(name):
    base, ext = split_name(upper_ascii(name))
    for filespec in FILESPECS:
        sbase, sext = split_name(filespec)
        if part_matches(base, sbase) and part_matches(ext, sext):
            return True
    return False


def word(rng):
    w = rng.choice(WORDS)
    style = rng.random()
    if style < 0.25:
        w = w.upper()
    elif style < 0.4:
        w = w.capitalize()
    if rng.random() < 0.35:
        w += str(rng.randrange(1, 2000))
    if rng.random() < 0.15:
        w += rng.choice(("-", "_", " ")) + rng.choice(WORDS)
    return w


def file_name(rng, kind):
    """A name of the given kind: 'plain', 'decoy' (close, never matching) or
    'match' (matching one of the filespecs)."""
    base = word(rng)
    if kind == "plain":
        r = rng.random()
        if r < 0.08:
            return base  # no extension
        ext = rng.choice(EXTENSIONS)
        if rng.random() < 0.3:
            ext = ext.upper()
        return base + "." + ext
    if kind == "decoy":
        ext = rng.choice(DECOY_EXTENSIONS)
        r = rng.random()
        if r < 0.1:
            return "BAK"
        if r < 0.2:
            return "bak." + rng.choice(EXTENSIONS)
        return base + "." + ext
    # A matching name, some of them longer than 8.3 or with several dots.
    ext = rng.choice(MATCH_EXTENSIONS)
    if rng.random() < 0.25:
        base += "." + rng.choice(EXTENSIONS)  # notes.txt.bak
    return base + "." + ext


def unique(name, taken, rng):
    if name not in taken:
        taken.add(name)
        return name
    base, ext = split_name(name) if "." in name[1:] else (name, None)
    n = 2
    while True:
        candidate = f"{base}_{n}" + ("" if ext is None else "." + ext)
        if candidate not in taken:
            taken.add(candidate)
            return candidate
        n += rng.randrange(1, 4)


def plan(entries, dirs, variant, seed):
    """Returns the directories (relative paths, parents first) and the files
    as (directory index, name, relative path, size, mode, kind) where kind is
    'file' or 'link'. Both variants have the same directories and the same
    number of files in each; only the file names differ."""
    shape = random.Random(seed)
    names = random.Random(seed * 7919 + (1 if variant == "tenth" else 0))

    # Directories: each new one under a random existing one that is not yet
    # at the deepest level, which gives a bushy tree a few levels deep.
    dir_paths = [""]
    depth = [0]
    hidden = [False]
    taken = [set()]
    open_parents = [0]
    for _ in range(dirs):
        parent = open_parents[shape.randrange(len(open_parents))]
        if shape.random() < 0.01:
            name = shape.choice(HIDDEN_DIRS)
        else:
            name = shape.choice(DIR_WORDS)
            if shape.random() < 0.5:
                name += str(shape.randrange(1, 100))
            if shape.random() < 0.03 and variant == "tenth":
                name += ".bak"  # a directory, which a cleanup never deletes
        name = unique(name, taken[parent], shape)
        path = name if parent == 0 else dir_paths[parent] + "/" + name
        index = len(dir_paths)
        dir_paths.append(path)
        depth.append(depth[parent] + 1)
        hidden.append(hidden[parent] or name.startswith("."))
        taken.append(set())
        if depth[index] < MAX_DEPTH:
            open_parents.append(index)

    # Files per directory: heavy-tailed, a few directories hold hundreds.
    total_files = max(0, entries - dirs)
    weights = [0.0 if shape.random() < 0.05 else shape.paretovariate(1.3) for _ in dir_paths]
    scale = total_files / sum(weights)
    counts = [int(w * scale) for w in weights]
    short = total_files - sum(counts)
    for i in range(short):
        counts[shape.randrange(len(counts))] += 1

    files = []
    for d, count in enumerate(counts):
        for _ in range(count):
            r = names.random()
            if r < 0.10:
                # No matching file below a hidden directory: whether a walk
                # enters those is not what this benchmark measures.
                kind = "match" if variant == "tenth" and not hidden[d] else "decoy"
            elif r < 0.13:
                kind = "decoy"
            else:
                kind = "plain"
            name = file_name(names, kind)
            mode = 0o644
            s = names.random()
            if kind == "match" and s < 0.02:
                name = "." + name  # hidden: stays without /H
            elif kind == "match" and s < 0.04:
                mode = 0o444  # read-only: stays without /R
            elif kind == "plain" and s < 0.02:
                name = "." + name
            elif kind == "plain" and s < 0.05:
                mode = 0o444
            name = unique(name, taken[d], names)
            entry_kind = "link" if kind == "plain" and names.random() < 0.003 else "file"
            size = 0 if names.random() < 0.06 else int(names.paretovariate(1.1) * 200)
            path = name if d == 0 else dir_paths[d] + "/" + name
            files.append((d, name, path, size, mode, entry_kind))
    return dir_paths, files


# Manifest lines: kind (d directory, f file, l symbolic link), size,
# permission bits in octal, match class and the path below the tree's root.
# Match class: S a walk with the factory filespecs deletes the file, P its
# name matches but it is protected (hidden or read-only), - no match.
def write_manifest(root, dir_paths, files):
    with open(root.rstrip("/") + ".manifest", "w", encoding="utf-8", errors="surrogateescape") as m:
        for p in dir_paths[1:]:
            m.write(f"d\t0\t755\t-\t{p}\n")
        for _, name, path, size, mode, kind in files:
            cls = "-"
            if kind == "file" and name_matches(name):
                cls = "S" if deleted_by_specs(name, mode) else "P"
            m.write(f"{kind[0]}\t{size}\t{mode:o}\t{cls}\t{path}\n")


def read_manifest(root):
    entries = []
    with open(root.rstrip("/") + ".manifest", encoding="utf-8", errors="surrogateescape") as m:
        for line in m:
            kind, size, mode, cls, path = line.rstrip("\n").split("\t", 4)
            entries.append((kind, int(size), int(mode, 8), cls, path))
    return entries


def create_file(dir_fd, name, size, mode):
    fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o644, dir_fd=dir_fd)
    try:
        if size:
            os.ftruncate(fd, size)
        if mode != 0o644:
            os.fchmod(fd, mode)
    finally:
        os.close(fd)


def build(args):
    root = args.dir.rstrip("/")
    os.makedirs(root, exist_ok=True)
    if os.listdir(root):
        sys.exit(f"make_tree: {root} is not empty")
    os.umask(0o022)
    dir_paths, files = plan(args.entries, args.dirs, args.variant, args.seed)
    for p in dir_paths[1:]:
        os.mkdir(os.path.join(root, p))
    by_dir = {}
    for f in files:
        by_dir.setdefault(f[0], []).append(f)
    for d, group in by_dir.items():
        dir_fd = os.open(os.path.join(root, dir_paths[d]), os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
        try:
            for _, name, _, size, mode, kind in group:
                if kind == "link":
                    os.symlink("../" + name, name, dir_fd=dir_fd)
                else:
                    create_file(dir_fd, name, size, mode)
        finally:
            os.close(dir_fd)
    write_manifest(root, dir_paths, files)
    regular = [f for f in files if f[5] == "file"]
    matching = sum(1 for f in regular if name_matches(f[1]))
    deletable = sum(1 for f in regular if deleted_by_specs(f[1], f[4]))
    empty = sum(1 for f in regular if f[3] == 0)
    # With /N the empty files that the filespecs leave go by the zero-length rule.
    nul = sum(1 for f in regular if f[3] == 0 and not deleted_by_specs(f[1], f[4]))
    if args.variant == "nothing" and matching:
        sys.exit(f"make_tree: {matching} names match in the tree that should match nothing")
    print(f"entries={len(dir_paths) - 1 + len(files)} dirs={len(dir_paths) - 1} files={len(regular)} "
          f"links={len(files) - len(regular)} empty={empty} matching={matching} deletable={deletable} nul={nul}")


def deleted_by_specs(name, mode):
    """Whether a walk with the factory filespecs and no switches deletes a
    regular file: its name matches, it is not hidden and not read-only."""
    return name_matches(name) and not name.startswith(".") and (mode & 0o200) != 0


def removable(kind, size, cls, nul):
    return kind == "f" and (cls == "S" or (nul and size == 0))


def restore(args):
    root = args.dir.rstrip("/")
    made = 0
    for kind, size, mode, cls, path in read_manifest(root):
        if kind != "f" or (cls == "-" and size != 0):
            continue
        try:
            create_file(None, os.path.join(root, path), size, mode)
            made += 1
        except FileExistsError:
            pass
    print(f"restored={made}")


def scan(root):
    """Every entry below root as kind, size and permission bits, read with
    GNU find (a tenth of the time of a scan in Python)."""
    out = subprocess.run(["find", root, "-mindepth", "1", "-printf", "%y\\t%s\\t%m\\t%P\\n"],
                         check=True, stdout=subprocess.PIPE).stdout
    found = {}
    for line in out.decode("utf-8", "surrogateescape").splitlines():
        kind, size, mode, path = line.split("\t", 3)
        if kind == "d":
            found[path] = ("d", 0, 0o755)
        elif kind == "l":
            found[path] = ("l", 0, 0)
        else:
            found[path] = (kind, int(size), int(mode, 8))
    return found


def check(args):
    root = args.dir.rstrip("/")
    nul = args.expect == "cleaned-nul"
    expected = {}
    gone = 0
    for kind, size, mode, cls, path in read_manifest(root):
        if args.expect != "pristine" and removable(kind, size, cls, nul):
            gone += 1
            continue
        expected[path] = (kind, size, mode)
    found = scan(root)
    problems = []
    for p, (kind, size, mode) in expected.items():
        got = found.get(p)
        if got is None:
            problems.append(f"missing: {p}")
        elif got[0] != kind or (kind == "f" and (got[1] != size or got[2] != mode)):
            problems.append(f"changed: {p} expected {kind} {size} {mode:o}, found {got[0]} {got[1]} {got[2]:o}")
    for p in found:
        if p not in expected:
            problems.append(f"left behind (should be deleted): {p}")
    files_found = sum(1 for v in found.values() if v[0] != "d")
    print(f"check {args.expect}: entries={len(found)} files={files_found} "
          f"expected_entries={len(expected)} expected_deleted={gone} problems={len(problems)}")
    for line in problems[:20]:
        print("  " + line, file=sys.stderr)
    sys.exit(1 if problems else 0)


def main():
    ap = argparse.ArgumentParser(description="trees for the walk benchmark")
    sub = ap.add_subparsers(dest="command", required=True)
    b = sub.add_parser("build")
    b.add_argument("dir")
    b.add_argument("--entries", type=int, default=300000)
    b.add_argument("--dirs", type=int, default=4000)
    b.add_argument("--variant", choices=("nothing", "tenth"), default="tenth")
    b.add_argument("--seed", type=int, default=1989)
    r = sub.add_parser("restore")
    r.add_argument("dir")
    c = sub.add_parser("check")
    c.add_argument("dir")
    c.add_argument("--expect", choices=("pristine", "cleaned", "cleaned-nul"), required=True)
    args = ap.parse_args()
    {"build": build, "restore": restore, "check": check}[args.command](args)


if __name__ == "__main__":
    main()
