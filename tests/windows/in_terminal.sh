#!/bin/sh
# Runs a command in a terminal of its own, a detached tmux session, so that a
# Windows program under wine gets a console (wine gives one only to a
# program started in a terminal); writes what the command wrote and ends
# with its exit code. Without tmux the command runs as it is.
#   tests/windows/in_terminal.sh COMMAND [ARGUMENTS...]
if ! command -v tmux >/dev/null 2>&1; then
  exec "$@"
fi
place=$(mktemp -d "${TMPDIR:-/tmp}/sweepo-windows.XXXXXX") || exit 1
trap 'tmux -L "sweepo-windows-$$" kill-server 2>/dev/null; rm -rf "$place"' EXIT
for argument in "$@"; do
  printf "'%s' " "$(printf '%s' "$argument" | sed "s/'/'\\\\''/g")"
done >"$place/command"
tmux -L "sweepo-windows-$$" -f /dev/null new-session -d -x 100 -y 30 \
  "sh -c \"\$(cat '$place/command')\" >'$place/output' 2>&1; echo \$? >'$place/status'"
while [ ! -f "$place/status" ]; do
  if ! tmux -L "sweepo-windows-$$" has-session 2>/dev/null; then
    sleep 1
    [ -f "$place/status" ] || { cat "$place/output" 2>/dev/null; echo "the terminal ended before the command" >&2; exit 1; }
  fi
  sleep 1
done
cat "$place/output"
exit "$(cat "$place/status")"
