#!/usr/bin/env bash
# The cost of --trash: times a run that moves a tenth of the files of the
# 300,000-entry tree into the home trash against one that deletes them, on
# the same tree (restored between runs), plain backend. Checks after every
# run that exactly the files to delete are gone from the tree, and after a
# trash run that each is in the trash with its info file. Prints the medians
# and their ratio, and writes them to bench/RESULTS-trash.md.
#
#   bench/trash.sh BINARY_DIR
#
# Environment: BENCH_REPS (timed runs per case, default 5), BENCH_ENTRIES
# (default 300000), BENCH_DIRS (default 4000), BENCH_TMP (where the tree and
# the scratch home are made, default $TMPDIR or /tmp), BENCH_RESULTS (the file
# to write, default bench/RESULTS-trash.md; "-" for none).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
reps=${BENCH_REPS:-5}
entries=${BENCH_ENTRIES:-300000}
dirs=${BENCH_DIRS:-4000}
results=${BENCH_RESULTS:-$here/RESULTS-trash.md}
tree_tool="python3 $here/make_tree.py"
die() {
  echo "trash.sh: FAILED: $*" >&2
  exit 1
}
[ $# -ge 1 ] || die "usage: bench/trash.sh BINARY_DIR"
sweepo=$(cd "$1" && pwd)/sweepo
[ -x "$sweepo" ] || die "no $sweepo"

work=$(mktemp -d "${BENCH_TMP:-${TMPDIR:-/tmp}}/sweepo-trash-bench.XXXXXX") || die "mktemp"
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP
tree=$work/tenth
home=$work/home
echo "building the tree in $work ..."
$tree_tool build "$tree" --entries "$entries" --dirs "$dirs" --variant tenth >"$work/info" || die "building the tree"
echo "  $(cat "$work/info")"

usec() { local t=${EPOCHREALTIME/./}; echo $((10#$t)); }
declare -A times
run() { # run KEY [host options...]
  local key=$1
  shift
  rm -rf "$home"
  mkdir -p "$home"
  local start end
  start=$(usec)
  (cd "$tree" && HOME=$home XDG_DATA_HOME=$home/data "$sweepo" "$@" --drive C="$tree" C: </dev/null >"$work/out" 2>"$work/err")
  local rc=$?
  end=$(usec)
  [ "$rc" = 0 ] || { cat "$work/err" >&2; die "$key: exit $rc"; }
  $tree_tool check "$tree" --expect cleaned >"$work/check" 2>&1 || { cat "$work/check" >&2; die "$key: the tree is not as it should be"; }
  if [ "$key" = trash ]; then
    local moved infos
    moved=$(find "$home/data/Trash/files" -type f | wc -l)
    infos=$(find "$home/data/Trash/info" -name '*.trashinfo' | wc -l)
    [ "$moved" = "$(tr ' ' '\n' <"$work/info" | sed -n 's/^deletable=//p')" ] || die "trash: $moved files in the trash"
    [ "$moved" = "$infos" ] || die "trash: $moved files but $infos info files"
  fi
  times[$key]="${times[$key]:-} $(awk -v a="$start" -v b="$end" 'BEGIN{printf "%.3f", (b-a)/1e6}')"
  $tree_tool restore "$tree" >/dev/null || die "restoring the tree"
}

echo "warming the cache ..."
run delete
times[delete]=""
for ((i = 0; i < reps; i++)); do
  run delete
  run trash --trash
done
median() { tr ' ' '\n' <<<"${times[$1]}" | sed '/^$/d' | sort -n | awk '{a[NR]=$1} END{print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
d=$(median delete)
t=$(median trash)
report() {
  echo "# --trash against a delete"
  echo
  echo "Written by bench/trash.sh on $(date -u '+%Y-%m-%d %H:%M') UTC; $(nproc) processors, Linux $(uname -r)."
  echo "Tree: $(cat "$work/info"), in $(df -PT "$work" | awk 'NR==2{print $2}') at ${BENCH_TMP:-${TMPDIR:-/tmp}}, cache warm; the home trash on the same file system."
  echo "Median of $reps runs each, alternated, wall-clock seconds: \`sweepo [--trash] --drive C=TREE C: </dev/null\`, plain backend, the tree restored between runs."
  echo
  echo "| run | deletes a tenth |"
  echo "| --- | ---: |"
  echo "| sweepo, plain backend | $d |"
  echo "| sweepo --trash, plain backend (home trash) | $t |"
  echo "| ratio --trash / delete | $(awk -v a="$t" -v b="$d" 'BEGIN{printf "%.2f", a/b}') |"
}
report
if [ "$results" != - ]; then
  # The table of bench/trash_names.sh, where there is one, stays below.
  below=$([ -f "$results" ] && awk '/^# --trash: files of one name/ {on = 1} on {print}' "$results")
  { report; [ -z "$below" ] || printf '\n%s\n' "$below"; } >"$results"
fi
