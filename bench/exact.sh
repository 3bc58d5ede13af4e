#!/usr/bin/env bash
# The cost of the checked move: times the run that deletes a tenth of the
# files of the 300,000-entry tree against another build's (BENCH_BASELINE,
# say the walk before the checked move), alternately on the same tree
# (restored between runs), plain backend, once with every directory for the
# user alone (0755: each delete a plain unlink) and once with every directory
# of mode 0777 (each delete a checked move through the run's own folder), and
# against find -delete on the same tree; on the file system of BENCH_TMP and,
# as root, on a tmpfs too. Checks after every sweepo run that exactly the
# files to delete are gone. Prints the medians and their ratios, and writes
# them as the section "The checked move" of bench/RESULTS.md.
#
#   BENCH_BASELINE=DIR bench/exact.sh BINARY_DIR
#
# Environment: BENCH_REPS (timed runs per case, default 5), BENCH_ENTRIES
# (default 300000), BENCH_DIRS (default 4000), BENCH_TMP (default $TMPDIR or
# /tmp), BENCH_RESULTS (default bench/RESULTS.md; "-" for none).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
reps=${BENCH_REPS:-5}
entries=${BENCH_ENTRIES:-300000}
dirs=${BENCH_DIRS:-4000}
results=${BENCH_RESULTS:-$here/RESULTS.md}
tree_tool="python3 $here/make_tree.py"
die() {
  echo "exact.sh: FAILED: $*" >&2
  exit 1
}
[ $# -ge 1 ] || die "usage: BENCH_BASELINE=DIR bench/exact.sh BINARY_DIR"
sweepo=$(cd "$1" && pwd)/sweepo
[ -x "$sweepo" ] || die "no $sweepo"
[ -n "${BENCH_BASELINE:-}" ] || die "BENCH_BASELINE names no build"
baseline=$(cd "$BENCH_BASELINE" && pwd)/sweepo
[ -x "$baseline" ] || die "no $baseline"

work=$(mktemp -d "${BENCH_TMP:-${TMPDIR:-/tmp}}/sweepo-exact-bench.XXXXXX") || die "mktemp"
mounted=""
cleanup() {
  [ -n "$mounted" ] && umount -l "$mounted"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

usec() { local t=${EPOCHREALTIME/./}; echo $((10#$t)); }
declare -A times
sel_iname=(-iname '*.BAK' -o -iname '*.SIK' -o -iname '*.~??')

# timed KEY TREE PROGRAM...: one timed run in the tree, then the tree restored.
timed() {
  local key=$1 tree=$2
  shift 2
  local start end rc
  start=$(usec)
  (cd "$tree" && "$@" >"$work/out" 2>"$work/err")
  rc=$?
  end=$(usec)
  [ "$rc" = 0 ] || { cat "$work/err" >&2; die "$key: exit $rc"; }
  if [ "${key%%|*}" != find ]; then
    $tree_tool check "$tree" --expect cleaned >"$work/check" 2>&1 || { cat "$work/check" >&2; die "$key: the tree is not as it should be"; }
    ls -a "$tree" | grep -q '^\.sweepo-run-' && die "$key: the run's folder was left"
  fi
  times[$key]="${times[$key]:-} $(awk -v a="$start" -v b="$end" 'BEGIN{printf "%.3f", (b-a)/1e6}')"
  $tree_tool restore "$tree" >/dev/null || die "restoring the tree"
}

# bench PLACE: both modes on a tree built below PLACE.
bench() {
  local place=$1 fs
  fs=$(df -PT "$place" | awk 'NR==2{print $2}')
  local tree=$place/tenth
  echo "building the tree in $place ($fs) ..."
  $tree_tool build "$tree" --entries "$entries" --dirs "$dirs" --variant tenth >"$work/info" || die "building the tree"
  for mode in 755 777; do
    find "$tree" -type d -exec chmod "$mode" {} +
    local k="$fs|$mode"
    timed "warm|$k" "$tree" "$sweepo" --drive C="$tree" C:
    for ((i = 0; i < reps; i++)); do
      if ((i % 2)); then
        timed "new|$k" "$tree" "$sweepo" --drive C="$tree" C:
        timed "base|$k" "$tree" "$baseline" --drive C="$tree" C:
      else
        timed "base|$k" "$tree" "$baseline" --drive C="$tree" C:
        timed "new|$k" "$tree" "$sweepo" --drive C="$tree" C:
      fi
      timed "find|$k" "$tree" find "$tree" -type f \( "${sel_iname[@]}" \) -delete
    done
  done
  rm -rf "$tree" "$tree.manifest"
}

bench "$work"
if [ "$(id -u)" = 0 ]; then
  mkdir -p "$work/tmpfs"
  mount -t tmpfs -o size=2g tmpfs "$work/tmpfs" && mounted=$work/tmpfs && bench "$work/tmpfs"
fi

median() { tr ' ' '\n' <<<"${times[$1]:-}" | sed '/^$/d' | sort -n | awk '{a[NR]=$1} END{if (NR) print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", a/b}'; }
report() {
  echo "# The checked move"
  echo
  echo "Written by bench/exact.sh on $(date -u '+%Y-%m-%d %H:%M') UTC; $(nproc) processors (shared), Linux $(uname -r)."
  echo "Tree: $(cat "$work/info"); cache warm. Median of $reps runs each, wall-clock seconds: \`sweepo --drive C=TREE C: </dev/null\`, plain backend, the tree restored between runs; this build and the baseline (\`$baseline\`) alternated."
  echo "Mode 755: every directory for the user alone (each delete a plain unlink). Mode 777: every directory writable by all (each delete of this build a checked move: a rename onto the slot of the run's own folder, which replaces the file checked before it, and a look there; the last of each directory unlinked at its end; the baseline unlinks)."
  echo "find: \`find TREE -type f ( -iname '*.BAK' -o -iname '*.SIK' -o -iname '*.~??' ) -delete\`, which also deletes the hidden and read-only matches."
  echo
  echo "| file system, directories | baseline | this build | find -delete | this / baseline (<= 1.3) | this / find (<= 1.5) |"
  echo "| --- | ---: | ---: | ---: | ---: | ---: |"
  for k in $(printf '%s\n' "${!times[@]}" | sed -n 's/^new|//p' | sort); do
    local b n f
    b=$(median "base|$k")
    n=$(median "new|$k")
    f=$(median "find|$k")
    echo "| ${k%%|*}, ${k##*|} | $b | $n | $f | $(ratio "$n" "$b") | $(ratio "$n" "$f") |"
  done
}
report
# Its own section of the results file, put in place of the one before.
if [ "$results" != - ]; then
  { [ -f "$results" ] && awk '/^## The checked move/{skip=1; next} /^#/{skip=0} !skip' "$results"; echo; report | sed '1s/^# /## /'; } >"$work/results"
  cat -s "$work/results" >"$results"
fi
