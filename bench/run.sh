#!/usr/bin/env bash
# The walk benchmark: times sweepo against the floor (bare_walk, a walk that
# only reads every directory) and GNU find on a tree of 300,000 entries, in a
# run that deletes nothing and in one that deletes a tenth of the files, in
# the plain backend and in a terminal (tmux), and measures sweepo's peak
# memory on that tree and on one ten times smaller. Checks after every
# sweepo run that it deleted exactly the files it should (and nothing in the
# run that should delete nothing) and fails loudly otherwise. Prints the
# table and writes it to bench/RESULTS.md.
#
#   bench/run.sh [BINARY_DIR]
#
# Without BINARY_DIR, builds sweepo and bare_walk in build-bench/ of the
# source tree. Environment: BENCH_REPS (timed runs per case, default 5),
# BENCH_ENTRIES (default 300000), BENCH_DIRS (default 4000), BENCH_TMP (where
# the trees are built, default $TMPDIR or /tmp), BENCH_RESULTS (the file to
# write, default bench/RESULTS.md; "-" for none), BENCH_BASELINE (a directory
# holding another build's sweepo, say of the last release: timed in the plain
# backend alternately with this one on the same trees, so that the ratio of
# the two does not depend on how busy the machine is at the moment).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")
reps=${BENCH_REPS:-5}
entries=${BENCH_ENTRIES:-300000}
dirs=${BENCH_DIRS:-4000}
results=${BENCH_RESULTS:-$here/RESULTS.md}
tree_tool="python3 $here/make_tree.py"

die() {
  echo "run.sh: FAILED: $*" >&2
  exit 1
}

# --- tools ------------------------------------------------------------------
if [ $# -ge 1 ]; then
  bin=$(cd "$1" && pwd) || die "no binary directory $1"
else
  bin=$src/build-bench
  cmake -S "$src" -B "$bin" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || die "cmake configure"
  cmake --build "$bin" --target bare_walk -j8 >/dev/null || die "building bare_walk"
  sweepo_built=1
  cmake --build "$bin" --target sweepo -j8 >"$bin/sweepo-build.log" 2>&1 || {
    sweepo_built=0
    echo "run.sh: sweepo does not build (see $bin/sweepo-build.log)" >&2
  }
fi
floor=$bin/bare_walk
sweepo=$bin/sweepo
[ -x "$floor" ] || die "no $floor"
have_sweepo=1
# A binary left from an earlier build is not timed in place of one that fails.
[ -x "$sweepo" ] && [ "${sweepo_built:-1}" = 1 ] || have_sweepo=0
[ "$have_sweepo" = 1 ] || echo "run.sh: no $sweepo; timing the floor and find only" >&2
baseline=""
if [ -n "${BENCH_BASELINE:-}" ]; then
  baseline=$(cd "$BENCH_BASELINE" && pwd)/sweepo
  [ -x "$baseline" ] || die "no $baseline"
fi
for tool in tmux python3 find /usr/bin/time; do
  command -v "$tool" >/dev/null || die "$tool is not installed"
done

# --- trees ------------------------------------------------------------------
work=$(mktemp -d "${BENCH_TMP:-${TMPDIR:-/tmp}}/sweepo-bench.XXXXXX") || die "mktemp"
sock=sweepo-bench-$$
cleanup() {
  tmux -L "$sock" kill-server >/dev/null 2>&1
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$sock"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

echo "building the trees in $work ..."
small_entries=$((entries / 10))
small_dirs=$((dirs / 10))
$tree_tool build "$work/nothing" --entries "$entries" --dirs "$dirs" --variant nothing >"$work/nothing.info" &
p1=$!
$tree_tool build "$work/tenth" --entries "$entries" --dirs "$dirs" --variant tenth >"$work/tenth.info" &
p2=$!
$tree_tool build "$work/small-nothing" --entries "$small_entries" --dirs "$small_dirs" --variant nothing >"$work/small-nothing.info" &
p3=$!
$tree_tool build "$work/small-tenth" --entries "$small_entries" --dirs "$small_dirs" --variant tenth >"$work/small-tenth.info" &
p4=$!
for p in $p1 $p2 $p3 $p4; do wait "$p" || die "building a tree"; done
for t in nothing tenth small-nothing small-tenth; do echo "  $t: $(cat "$work/$t.info")"; done

info() { # info TREE FIELD
  sed -n "s/.*\b$2=\([0-9]*\).*/\1/p" "$work/$1.info"
}

# What a walk of the tree reports: directories walked (the root and every
# subdirectory; symbolic links are not entered) and entries counted (every
# non-directory entry, plus "." and ".." of each subdirectory, less one per
# directory walked).
expected_summary() { # expected_summary TREE NUL -> "dirs files deleted nul"
  local t=$1 d f l e del
  d=$(info "$t" dirs)
  f=$(info "$t" files)
  l=$(info "$t" links)
  e=$(info "$t" nul)
  del=$(info "$t" deletable)
  if [ "$2" = 1 ]; then
    echo "$((d + 1)) $((f + l + 2 * d - (d + 1))) $del $e"
  else
    echo "$((d + 1)) $((f + l + 2 * d - (d + 1))) $del 0"
  fi
}

# --- timing helpers ---------------------------------------------------------
usec() { local t=${EPOCHREALTIME/./}; echo $((10#$t)); }

declare -A times      # "case|variant" -> list of seconds
declare -A peak_kb    # "case|variant" -> largest max RSS seen

record() { # record KEY SECONDS
  times[$1]="${times[$1]:-} $2"
}

# run_timed KEY CMD... : wall time of CMD, stdout to $work/out, stdin
# /dev/null; CPU and max RSS from /usr/bin/time. Fails on a non-zero exit.
run_timed() {
  local key=$1 s e rc kb
  shift
  s=$(usec)
  /usr/bin/time -f '%U %S %M' -o "$work/time" "$@" </dev/null >"$work/out" 2>"$work/err"
  rc=$?
  e=$(usec)
  if [ $rc -ne 0 ]; then
    cat "$work/err" >&2
    die "$key: '$*' exited with $rc"
  fi
  record "$key" "$(awk -v a="$s" -v b="$e" 'BEGIN{printf "%.4f", (b-a)/1e6}')"
  kb=$(awk 'END{print $3}' "$work/time")
  if [ -z "${peak_kb[$key]:-}" ] || [ "$kb" -gt "${peak_kb[$key]}" ]; then peak_kb[$key]=$kb; fi
}

# run_terminal KEY TREE ARGS... : sweepo full screen in an 80 x 25 tmux pane,
# timed inside the pane (its parent is the pane's shell, standard input the
# terminal). Leaves the pane's final screen in $work/screen.
pane_script=$work/pane.sh
cat >"$pane_script" <<'EOF'
#!/bin/bash
# pane.sh SOCKET CHANNEL RESULT SWEEPO ARGS...
sock=$1 chan=$2 result=$3
shift 3
s=$EPOCHREALTIME
"$@"
rc=$?
e=$EPOCHREALTIME
echo "$rc $s $e" >"$result"
tmux -L "$sock" wait-for -S "$chan-done"
tmux -L "$sock" wait-for "$chan-go"
EOF
# One tmux server for all terminal runs, kept while no session is open, so
# that no run meets a server that is just exiting.
tmux -L "$sock" -f /dev/null start-server \; set-option -g exit-empty off ||
  die "cannot start tmux"
terminal_runs=0
run_terminal() {
  local key=$1 chan rc s e
  shift
  terminal_runs=$((terminal_runs + 1))
  chan=run$terminal_runs
  rm -f "$work/pane.result"
  tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 -s "$chan" \
    bash "$pane_script" "$sock" "$chan" "$work/pane.result" "$@" || die "$key: tmux"
  tmux -L "$sock" wait-for "$chan-done"
  tmux -L "$sock" capture-pane -p -t "$chan" >"$work/screen"
  tmux -L "$sock" wait-for -S "$chan-go"
  read -r rc s e <"$work/pane.result" || die "$key: no result from the pane"
  [ "$rc" = 0 ] || { cat "$work/screen" >&2; die "$key: sweepo exited with $rc in the terminal"; }
  record "$key" "$(awk -v a="$s" -v b="$e" 'BEGIN{printf "%.4f", b-a}')"
}

# check_summary KEY FILE TREE NUL [terminal] : the summary on the final
# screen holds the counts the tree must give. In the terminal a final screen
# without any summary (not printed into the terminal's normal screen) is
# reported as a warning; the tree check still decides about the deletes.
warnings=""
check_summary() {
  local key=$1 file=$2 want got
  want=$(expected_summary "$3" "$4")
  got=$(tr -s ' \n' '  ' <"$file" | awk '{
      d = "?"; f = "?"; del = "?"; nul = 0
      if (match($0, /[0-9]+ Subdirectories,/)) d = substr($0, RSTART, RLENGTH) + 0
      else if (index($0, "One Subdirectory,")) d = 1
      if (match($0, /[0-9]+ Files\./)) f = substr($0, RSTART, RLENGTH) + 0
      else if (index($0, "One File.")) f = 1
      if (match($0, /[0-9]+ files deleted\./)) del = substr($0, RSTART, RLENGTH) + 0
      else if (index($0, "One file deleted.")) del = 1
      else if (index($0, "No files deleted.")) del = 0
      if (match($0, /[0-9]+ NUL-Files deleted\./)) nul = substr($0, RSTART, RLENGTH) + 0
      else if (index($0, "One NUL-File deleted.")) nul = 1
      print d, f, del, nul }')
  if [ "${5:-}" = terminal ] && [ "$got" = "? ? ? 0" ]; then
    case $warnings in
      *"final screen"*) ;;
      *) warnings="$warnings- $key: no summary in the terminal after the run (the final screen was not left in the terminal's normal screen).
" ;;
    esac
    return 0
  fi
  if [ "$got" != "$want" ]; then
    cat "$file" >&2
    die "$key: the summary says (dirs files deleted nul) '$got', the tree gives '$want'"
  fi
}

check_tree() { # check_tree KEY TREE EXPECT
  $tree_tool check "$work/$2" --expect "$3" >"$work/check" 2>&1 || {
    cat "$work/check" >&2
    die "$1: the tree is not as it should be after the run ($3)"
  }
}

# restore_tree TREE [verify]: puts back what a run deleted. Where the run's
# result was checked, the missing files are known to be the deleted ones and
# recreating them gives the pristine tree; after find -delete, which is not
# checked, "verify" compares the whole tree again.
restore_tree() {
  $tree_tool restore "$work/$1" >/dev/null || die "restoring $1"
  [ "${2:-}" = verify ] || return 0
  $tree_tool check "$work/$1" --expect pristine >"$work/check" 2>&1 || {
    cat "$work/check" >&2
    die "restoring $1 did not give the pristine tree"
  }
}

# --- warm up ----------------------------------------------------------------
echo "warming the cache ..."
for t in nothing tenth small-nothing small-tenth; do
  n=$("$floor" "$work/$t") || die "bare_walk on $t"
  [ "$n" = "$(info "$t" entries)" ] || die "bare_walk counts $n entries in $t, the tree has $(info "$t" entries)"
  find "$work/$t" -printf '%s\n' >/dev/null
  check_tree warmup "$t" pristine
done

sel_name=(-name '*.BAK' -o -name '*.SIK' -o -name '*.~??')
sel_iname=(-iname '*.BAK' -o -iname '*.SIK' -o -iname '*.~??')

# --- timed runs -------------------------------------------------------------
# Repetitions are interleaved, so that a slow moment of the machine touches
# every case alike.
echo "timing ($reps runs of each case) ..."
for ((r = 1; r <= reps; r++)); do
  for v in nothing tenth; do
    t=$work/$v
    run_timed "floor|$v" "$floor" "$t"
    run_timed "find-name|$v" find "$t" "${sel_name[@]}"
    run_timed "find-iname|$v" find "$t" "${sel_iname[@]}"
    if [ "$v" = tenth ]; then
      # The floor of a deleting walk: the bare walk plus one fstatat and one
      # unlinkat for each file the filespecs take.
      run_timed "floor-delete|$v" "$floor" -d "$t"
      [ "$(cat "$work/out")" = "$(info "$v" entries) $(info "$v" deletable)" ] ||
        die "bare_walk -d reports '$(cat "$work/out")', the tree gives '$(info "$v" entries) $(info "$v" deletable)'"
      check_tree "floor-delete|$v" "$v" cleaned
      restore_tree "$v"
      run_timed "find-delete|$v" find "$t" -type f \( "${sel_iname[@]}" \) -delete
      restore_tree "$v" verify
    fi
    [ "$have_sweepo" = 1 ] || continue

    expect=pristine
    [ "$v" = tenth ] && expect=cleaned

    # With a baseline: the two binaries in turn, the first of them changing
    # from one repetition to the next.
    plain_cases="sweepo-plain"
    if [ -n "$baseline" ]; then
      if ((r % 2)); then plain_cases="sweepo-plain baseline-plain"; else plain_cases="baseline-plain sweepo-plain"; fi
    fi
    for c in $plain_cases; do
      b=$sweepo
      [ "$c" = baseline-plain ] && b=$baseline
      run_timed "$c|$v" "$b" --drive "C=$t" C:
      check_summary "$c|$v" "$work/out" "$v" 0
      check_tree "$c|$v" "$v" "$expect"
      [ "$v" = tenth ] && restore_tree "$v"
    done

    run_terminal "sweepo-terminal|$v" "$sweepo" --drive "C=$t" C:
    check_summary "sweepo-terminal|$v" "$work/screen" "$v" 0 terminal
    check_tree "sweepo-terminal|$v" "$v" "$expect"
    [ "$v" = tenth ] && restore_tree "$v"

    if [ "$v" = tenth ]; then
      # /N: also every empty file, which needs each file's size.
      run_timed "sweepo-nul|$v" "$sweepo" --drive "C=$t" C: /N
      check_summary "sweepo-nul|$v" "$work/out" "$v" 1
      check_tree "sweepo-nul|$v" "$v" cleaned-nul
      restore_tree "$v"
    fi
  done
  echo "  run $r of $reps done"
done

# Peak memory on a tree ten times smaller.
if [ "$have_sweepo" = 1 ]; then
  for ((r = 1; r <= 3; r++)); do
    for v in nothing tenth; do
      run_timed "sweepo-plain|small-$v" "$sweepo" --drive "C=$work/small-$v" C:
      check_summary "sweepo-plain|small-$v" "$work/out" "small-$v" 0
      [ "$v" = tenth ] && { check_tree small "small-$v" cleaned; restore_tree "small-$v"; }
      [ "$v" = nothing ] && check_tree small "small-$v" pristine
    done
  done
fi

# --- report -----------------------------------------------------------------
median() { # median KEY -> seconds, or "-"
  local list=${times[$1]:-}
  [ -n "$list" ] || { echo "-"; return; }
  tr ' ' '\n' <<<"$list" | sed '/^$/d' | sort -g |
    awk '{a[NR]=$1} END{ if (NR % 2) printf "%.3f", a[(NR+1)/2]; else printf "%.3f", (a[NR/2]+a[NR/2+1])/2 }'
}
ratio() { # ratio A B -> A/B
  if [ "$1" = - ] || [ "$2" = - ]; then echo "-"; else awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", a/b}'; fi
}
mib() { [ -n "${peak_kb[$1]:-}" ] && awk -v k="${peak_kb[$1]}" 'BEGIN{printf "%.1f MiB", k/1024}' || echo "-"; }

declare -A m
for k in floor floor-delete find-name find-iname find-delete sweepo-plain sweepo-terminal sweepo-nul baseline-plain; do
  for v in nothing tenth; do m[$k|$v]=$(median "$k|$v"); done
done

row() { printf '| %s | %s | %s |\n' "$1" "$2" "$3"; }
report() {
  echo "# Walk benchmark results"
  echo
  echo "Written by bench/run.sh on $(date '+%Y-%m-%d %H:%M %Z'); $(nproc) processors ($(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -1)), $(uname -sr)."
  echo "Tree: $(info nothing entries) entries ($(info nothing dirs) directories, $(info nothing files) files of which $(info nothing empty) empty, $(info nothing links) symbolic links, depth up to 8), on $(findmnt -n -o FSTYPE -T "$work" 2>/dev/null || stat -f -c %T "$work") in $(dirname "$work"), cache warm."
  echo "The tree that deletes a tenth has the same shape; $(info tenth deletable) of its $(info tenth files) files match the factory filespecs and are deleted ($(info tenth matching) match, the rest hidden or read-only)."
  echo "Median of $reps runs, wall-clock seconds. sweepo: \`sweepo --drive C=TREE C: </dev/null\`, plain backend with standard output to a file; terminal backend in an 80 x 25 tmux pane, timed inside the pane. find prints its selection to a file; find's -name is case-sensitive, -iname compares like sweepo, and its \`*.~??\` takes exactly two characters after the tilde where sweepo's also takes one or none. The floor with deletes is bare_walk -d: the bare walk plus one fstatat and one unlinkat for each file the filespecs delete."
  [ -n "$baseline" ] && echo "Baseline: \`$baseline\`, timed in the plain backend alternately with sweepo (which of the two runs first changes from one repetition to the next)."
  echo
  row "run" "deletes nothing" "deletes a tenth"
  row "---" "---:" "---:"
  row "floor (bare_walk)" "${m[floor|nothing]}" "${m[floor|tenth]}"
  row "floor with deletes (bare_walk -d)" "-" "${m[floor-delete|tenth]}"
  row "find -name (selection printed)" "${m[find-name|nothing]}" "${m[find-name|tenth]}"
  row "find -iname (selection printed)" "${m[find-iname|nothing]}" "${m[find-iname|tenth]}"
  row "find -type f -iname ... -delete" "-" "${m[find-delete|tenth]}"
  row "sweepo, plain backend" "${m[sweepo-plain|nothing]}" "${m[sweepo-plain|tenth]}"
  row "sweepo, terminal (tmux)" "${m[sweepo-terminal|nothing]}" "${m[sweepo-terminal|tenth]}"
  row "sweepo /N, plain backend" "-" "${m[sweepo-nul|tenth]}"
  [ -n "$baseline" ] && row "baseline sweepo, plain backend (alternated)" "${m[baseline-plain|nothing]}" "${m[baseline-plain|tenth]}"
  echo
  row "ratio (target)" "deletes nothing" "deletes a tenth"
  row "---" "---:" "---:"
  row "sweepo plain / floor (<= 1.5)" "$(ratio "${m[sweepo-plain|nothing]}" "${m[floor|nothing]}")" "$(ratio "${m[sweepo-plain|tenth]}" "${m[floor|tenth]}")"
  row "sweepo terminal / floor (<= 1.5)" "$(ratio "${m[sweepo-terminal|nothing]}" "${m[floor|nothing]}")" "$(ratio "${m[sweepo-terminal|tenth]}" "${m[floor|tenth]}")"
  row "sweepo plain / floor with deletes (<= 1.5)" "-" "$(ratio "${m[sweepo-plain|tenth]}" "${m[floor-delete|tenth]}")"
  row "sweepo terminal / floor with deletes (<= 1.5)" "-" "$(ratio "${m[sweepo-terminal|tenth]}" "${m[floor-delete|tenth]}")"
  row "find -name / sweepo plain (~2.5)" "$(ratio "${m[find-name|nothing]}" "${m[sweepo-plain|nothing]}")" "$(ratio "${m[find-name|tenth]}" "${m[sweepo-plain|tenth]}")"
  row "find -iname / sweepo plain (~2.5)" "$(ratio "${m[find-iname|nothing]}" "${m[sweepo-plain|nothing]}")" "$(ratio "${m[find-iname|tenth]}" "${m[sweepo-plain|tenth]}")"
  row "find -iname / sweepo terminal (~2.5)" "$(ratio "${m[find-iname|nothing]}" "${m[sweepo-terminal|nothing]}")" "$(ratio "${m[find-iname|tenth]}" "${m[sweepo-terminal|tenth]}")"
  row "find -iname -delete / sweepo plain" "-" "$(ratio "${m[find-delete|tenth]}" "${m[sweepo-plain|tenth]}")"
  [ -n "$baseline" ] && row "sweepo plain / baseline plain (alternated)" "$(ratio "${m[sweepo-plain|nothing]}" "${m[baseline-plain|nothing]}")" "$(ratio "${m[sweepo-plain|tenth]}" "${m[baseline-plain|tenth]}")"
  echo
  echo "Peak memory (max RSS, /usr/bin/time), sweepo plain backend:"
  echo
  row "tree" "deletes nothing" "deletes a tenth"
  row "---" "---:" "---:"
  row "$(info nothing entries) entries" "$(mib "sweepo-plain|nothing")" "$(mib "sweepo-plain|tenth")"
  row "$(info small-nothing entries) entries" "$(mib "sweepo-plain|small-nothing")" "$(mib "sweepo-plain|small-tenth")"
  [ -n "$baseline" ] && row "baseline sweepo, $(info nothing entries) entries" "$(mib "baseline-plain|nothing")" "$(mib "baseline-plain|tenth")"
  row "floor, $(info nothing entries) entries" "$(mib "floor|nothing")" "$(mib "floor|tenth")"
  echo
  echo "Every sweepo run was checked: the summary's counts equal the tree's, the run that deletes nothing left every entry as it was, the deleting run removed exactly the matching files that are neither hidden nor read-only (with /N also every empty file) and nothing else."
  if [ -n "$warnings" ]; then
    echo
    echo "Warnings:"
    echo
    printf '%s' "$warnings"
  fi
}

report_text=$(report)
echo
echo "$report_text"
if [ "$have_sweepo" != 1 ]; then
  die "sweepo was not timed (not built)"
fi
if [ "$results" != - ]; then
  # Keep any notes below the generated part.
  notes=""
  [ -f "$results" ] && notes=$(sed -n '/^## Notes/,$p' "$results")
  { echo "$report_text"; [ -n "$notes" ] && { echo; echo "$notes"; }; } >"$results"
  echo
  echo "written to $results"
fi
