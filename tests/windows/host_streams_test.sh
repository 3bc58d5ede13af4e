#!/bin/bash
# sweepo.exe under wine as a user of a Linux shell runs it: answers piped
# from a Linux program into the prompts and the manual entry ("pipes"), and
# the keys of wine's terminal console, typed into a real terminal (tmux),
# at the delete prompt and in the file viewer ("keys"). Each run is on a
# scratch tree of its own below TMPDIR, with drive C mapped to it and the
# program started inside it.
#   tests/windows/host_streams_test.sh pipes|keys EMULATOR SWEEPO_EXE
set -u
group=$1
emulator=$2
program=$3
export WINEDEBUG=-all
base=$(mktemp -d "${TMPDIR:-/tmp}/sweepo-streams.XXXXXX") || exit 1
server="sweepo-streams-$$"
trap 'tmux -L "$server" kill-server 2>/dev/null; rm -rf "$base"' EXIT
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# A fresh tree with the files named, each holding its own name.
new_tree() {
  tree=$(mktemp -d "$base/tree.XXXXXX")
  for name in "$@"; do printf '%s\n' "$name" >"$tree/$name"; done
}

# Runs sweepo.exe on $tree with the parameters given, standard input from
# the command in $feed, through a pipe; sets $status and $output.
run_piped() {
  output=$(cd "$tree" && sh -c "$feed" | timeout 60 "$emulator" "$program" --drive "C=$tree" C: "$@" 2>&1)
  status=$?
}

expect_files() {
  local what=$1
  shift
  local have
  have=$(cd "$tree" && ls -A | tr '\n' ' ')
  [ "$have" = "$* " ] || fail "$what: files left: '$have', expected '$* '"
}

pipes() {
  # One answer a line: Y deletes, N keeps, in the order the walk asks.
  new_tree a.bak b.bak keep.txt
  feed="printf 'y\nn\n'"
  run_piped /Q
  [ "$status" = 0 ] || fail "printf y n at /Q: exit $status: $output"
  # The walk asks in the order the directory lists; one of the two is left.
  left=$(cd "$tree" && ls -A | grep -c '\.bak$')
  [ "$left" = 1 ] || fail "printf y n at /Q: $left of a.bak, b.bak left: $output"

  new_tree a.bak b.bak keep.txt
  feed="yes"
  run_piped /Q
  [ "$status" = 0 ] || fail "yes at /Q: exit $status: $output"
  expect_files "yes at /Q" keep.txt

  new_tree a.bak old.tmp keep.txt
  feed="printf '*.tmp\n\n'"
  run_piped /M
  [ "$status" = 0 ] || fail "a filespec piped at /M: exit $status: $output"
  expect_files "a filespec piped at /M" keep.txt

  # The end of the input is No at every prompt, and the run ends.
  new_tree a.bak
  feed="true"
  run_piped /Q
  [ "$status" = 0 ] || fail "nothing piped at /Q: exit $status: $output"
  expect_files "nothing piped at /Q" a.bak
}

# Waits up to 60 s for the window to show the text; false when it does not.
wait_for_screen() {
  for _ in $(seq 1 120); do
    tmux -L "$server" capture-pane -p -t run 2>/dev/null | grep -qF -- "$1" && return 0
    sleep 0.5
  done
  return 1
}

keys() {
  new_tree a.bak
  printf 'viewed text\n' >"$tree/a.bak"
  printf 'cd %q && %q %q --drive %q C: /Q; echo "ended $?" >%q\n' "$tree" "$emulator" "$program" "C=$tree" \
    "$base/ended" >"$base/command"
  tmux -L "$server" -f /dev/null new-session -d -s run -x 80 -y 25 "sh $base/command; sleep 600"
  if ! wait_for_screen "DELETE ("; then
    fail "the prompt was never shown: $(tmux -L "$server" capture-pane -p -t run)"
    return
  fi
  tmux -L "$server" send-keys -t run F3
  wait_for_screen "viewed text" || fail "F3 did not show the file: $(tmux -L "$server" capture-pane -p -t run)"
  # Esc leaves the viewer for the same prompt.
  tmux -L "$server" send-keys -t run Escape
  for _ in $(seq 1 60); do
    screen=$(tmux -L "$server" capture-pane -p -t run)
    if ! grep -qF "viewed text" <<<"$screen" && grep -qF "DELETE (" <<<"$screen"; then break; fi
    sleep 0.5
  done
  grep -qF "viewed text" <<<"$screen" && fail "Esc did not leave the viewer: $screen"
  # Esc at the prompt is No: the file stays, the run ends without a wait.
  tmux -L "$server" send-keys -t run Escape
  for _ in $(seq 1 120); do
    [ -s "$base/ended" ] && break
    sleep 0.5
  done
  if [ ! -s "$base/ended" ]; then
    fail "the run did not end after Esc at the prompt: $(tmux -L "$server" capture-pane -p -t run)"
    return
  fi
  [ "$(cat "$base/ended")" = "ended 0" ] || fail "Esc at the prompt: $(cat "$base/ended")"
  expect_files "Esc at the prompt" a.bak
}

case "$group" in
  pipes) pipes ;;
  keys) keys ;;
  *) echo "usage: $0 pipes|keys EMULATOR SWEEPO_EXE" >&2; exit 2 ;;
esac
[ "$failures" = 0 ] || exit 1
echo "all passed"
