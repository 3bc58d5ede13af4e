#!/usr/bin/env bash
# The cost of a name the trash holds already: times a --trash run that moves
# N files of one name (old.bak, one in each of N folders) into a home trash
# that holds N files of that name already, against a run that moves N files
# of N names (f00001.bak ...) into the same full trash. Both trees have the
# same shape, both trashes the same N files. Each run gets a fresh tree and
# trash of its own (XDG_DATA_HOME in the benchmark's folder, on the tree's
# file system); checked after each that every file left the tree and that
# the trash holds 2 N files, each with its info file. Prints the medians and
# their ratio, and writes them below the table of bench/trash.sh in
# bench/RESULTS-trash.md.
#
#   bench/trash_names.sh BINARY_DIR
#
# Environment: BENCH_REPS (timed runs per case, default 5), BENCH_FILES
# (N, default 10000), BENCH_TMP (where the trees and the trash are made,
# default $TMPDIR or /tmp), BENCH_RESULTS (the file to write, default
# bench/RESULTS-trash.md; "-" for none).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
reps=${BENCH_REPS:-5}
count=${BENCH_FILES:-10000}
results=${BENCH_RESULTS:-$here/RESULTS-trash.md}
section="# --trash: files of one name into a trash that holds that name"
die() {
  echo "trash_names.sh: FAILED: $*" >&2
  exit 1
}
[ $# -ge 1 ] || die "usage: bench/trash_names.sh BINARY_DIR"
sweepo=$(cd "$1" && pwd)/sweepo
[ -x "$sweepo" ] || die "no $sweepo"

work=$(mktemp -d "${BENCH_TMP:-${TMPDIR:-/tmp}}/sweepo-trash-names.XXXXXX") || die "mktemp"
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP

# make KIND: the tree $work/tree (one .bak in each of $count folders, all
# named old.bak for "same", f00001.bak ... for "distinct") and the home
# trash $work/data/Trash holding $count files named old.bak already.
make() {
  rm -rf "$work/tree" "$work/data"
  python3 - "$work" "$count" "$1" <<'EOF' || die "making the tree and the trash"
import os, sys
work, count, kind = sys.argv[1], int(sys.argv[2]), sys.argv[3]
trash = os.path.join(work, "data", "Trash")
os.makedirs(os.path.join(trash, "files"))
os.makedirs(os.path.join(trash, "info"))
for i in range(1, count + 1):
    name = "old.bak" if i == 1 else "old.bak.%d" % i
    with open(os.path.join(trash, "files", name), "w") as f:
        f.write("trashed before\n")
    with open(os.path.join(trash, "info", name + ".trashinfo"), "w") as f:
        f.write("[Trash Info]\nPath=/elsewhere/d%05d/old.bak\nDeletionDate=2026-01-01T00:00:00\n" % i)
for i in range(1, count + 1):
    folder = os.path.join(work, "tree", "d%05d" % i)
    os.makedirs(folder)
    name = "old.bak" if kind == "same" else "f%05d.bak" % i
    with open(os.path.join(folder, name), "w") as f:
        f.write("backup %d\n" % i)
EOF
}

usec() { local t=${EPOCHREALTIME/./}; echo $((10#$t)); }
declare -A times
run() { # run KIND
  make "$1"
  sync -f "$work" 2>/dev/null
  local start end
  start=$(usec)
  (cd "$work/tree" && HOME=$work XDG_DATA_HOME=$work/data "$sweepo" --trash --drive C="$work/tree" C: </dev/null >"$work/out" 2>"$work/err")
  local rc=$?
  end=$(usec)
  [ "$rc" = 0 ] || { cat "$work/err" >&2; die "$1: exit $rc"; }
  local left moved infos
  left=$(find "$work/tree" -type f | wc -l)
  moved=$(find "$work/data/Trash/files" -type f | wc -l)
  infos=$(find "$work/data/Trash/info" -name '*.trashinfo' | wc -l)
  [ "$left" = 0 ] || die "$1: $left files left in the tree"
  [ "$moved" = $((2 * count)) ] || die "$1: $moved files in the trash, not $((2 * count))"
  [ "$infos" = "$moved" ] || die "$1: $moved files but $infos info files"
  times[$1]="${times[$1]:-} $(awk -v a="$start" -v b="$end" 'BEGIN{printf "%.3f", (b-a)/1e6}')"
}

echo "warming up ..."
run distinct
times[distinct]=""
for ((i = 0; i < reps; i++)); do
  run same
  run distinct
done
median() { tr ' ' '\n' <<<"${times[$1]}" | sed '/^$/d' | sort -n | awk '{a[NR]=$1} END{print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
s=$(median same)
d=$(median distinct)
report() {
  echo "$section"
  echo
  echo "Written by bench/trash_names.sh on $(date -u '+%Y-%m-%d %H:%M') UTC; $(nproc) processors, Linux $(uname -r)."
  echo "Tree: $count folders of one .bak file each, in $(df -PT "$work" | awk 'NR==2{print $2}') at ${BENCH_TMP:-${TMPDIR:-/tmp}}; the home trash (XDG_DATA_HOME) on the same file system, holding $count files named old.bak (old.bak, old.bak.2 ...) before each run."
  echo "Median of $reps runs each, alternated, wall-clock seconds: \`sweepo --trash --drive C=TREE C: </dev/null\`, plain backend, a fresh tree and trash for each run."
  echo
  echo "| run | seconds |"
  echo "| --- | ---: |"
  echo "| $count files named old.bak | $s |"
  echo "| $count files of $count names | $d |"
  echo "| ratio one name / many names | $(awk -v a="$s" -v b="$d" 'BEGIN{printf "%.2f", a/b}') |"
}
report
if [ "$results" != - ]; then
  # The table of bench/trash.sh stays above this one.
  kept=$([ -f "$results" ] && awk -v s="$section" '$0 == s {exit} {print}' "$results")
  { [ -z "$kept" ] || printf '%s\n\n' "$kept"; report; } >"$results"
fi
