#!/bin/sh
# The checks of the house catch what they are for: each case puts one
# include into one file of a small tree and runs one check on it. A test of
# CTest.
#   tests/house_checks_test.sh SOURCE_DIR
here="${1:-.}/tests"
tree=$(mktemp -d "${TMPDIR:-/tmp}/sweepo-house-XXXXXX") || exit 2
trap 'rm -rf "$tree"' EXIT
failed=0
# file | include line | check (includes, or hosts) | what the check must say (pass, fail)
while IFS='|' read -r file line check expected; do
  [ -n "$file" ] || continue
  rm -rf "$tree"/*
  mkdir -p "$tree/run" "$tree/engine" "$tree/params" "$tree/screens" "$tree/platform"
  # The tree's list holds one port more, added as a port adds its folder.
  cp "${1:-.}/platform/host_folders" "$tree/platform/"
  echo "platform/posix/bsd  platform/posix  FreeBSD" >>"$tree/platform/host_folders"
  for folder in $(grep -v '^[[:space:]]*#' "$tree/platform/host_folders" | awk 'NF { print $1 }'); do
    mkdir -p "$tree/$folder"
  done
  mkdir -p "$tree/$(dirname "$file")"
  printf '// A case.\n%s\n' "$line" >"$tree/$file"
  case "$check" in
    includes) sh "$here/includes_point_down.sh" "$tree" >/dev/null ;;
    hosts) sh "$here/host_headers_in_host_folders.sh" "$tree" >/dev/null ;;
  esac
  got=$([ $? -eq 0 ] && echo pass || echo fail)
  if [ "$got" != "$expected" ]; then
    echo "$file with $line: the $check check says $got, not $expected"
    failed=1
  fi
done <<'EOF'
engine/walk.cpp|#include "platform/files.h"|includes|pass
engine/walk.cpp|#include "run/run_state.h"|includes|fail
engine/walk.cpp|#include "platform/posix/drives.h"|includes|fail
platform/console.cpp|#include "platform/posix/host_calls.h"|includes|fail
platform/console.h|#include "platform/windows/console.h"|includes|fail
platform/posix/search.cpp|#include "platform/posix/drives.h"|includes|pass
platform/posix/search.cpp|#include "platform/windows/files.h"|includes|fail
platform/posix/search.cpp|#include "platform/posix/linux/x.h"|includes|fail
platform/posix/search.cpp|#include "platform/posix/portable/x.h"|includes|fail
platform/windows/search.cpp|#include "platform/posix/drives.h"|includes|fail
platform/posix/linux/files.cpp|#include "platform/posix/host_calls.h"|includes|pass
platform/posix/linux/files.cpp|#include "platform/posix/portable/x.h"|includes|fail
platform/posix/portable/files.cpp|#include "platform/posix/host_calls.h"|includes|pass
platform/posix/portable/files.cpp|#include "platform/posix/linux/x.h"|includes|fail
platform/posix/bsd/files.cpp|#include "platform/posix/host_calls.h"|includes|pass
platform/posix/bsd/files.cpp|#include "platform/posix/portable/x.h"|includes|fail
platform/posix/search.cpp|#include "platform/posix/bsd/x.h"|includes|fail
platform/console.cpp|#include <csignal>|hosts|pass
platform/console.cpp|#include <string_view>|hosts|pass
platform/console.cpp|#include <signal.h>|hosts|fail
platform/handle_io.h|#include <sys/types.h>|hosts|fail
engine/walk.cpp|#include <unistd.h>|hosts|fail
screens/panel.cpp|#include <curses.h>|hosts|fail
run/main.cpp|#include <windows.h>|hosts|fail
platform/posix/console.cpp|#include <termios.h>|hosts|pass
platform/posix/linux/files.cpp|#include <linux/openat2.h>|hosts|pass
platform/posix/portable/files.cpp|#include <dirent.h>|hosts|pass
platform/windows/files.h|#include <winternl.h>|hosts|pass
EOF
exit $failed
