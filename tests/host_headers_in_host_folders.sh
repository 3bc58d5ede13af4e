#!/bin/sh
# Only the host folders (those that platform/host_folders lists, and below)
# include the host's own headers. The rest of the program (run, engine,
# params, screens and the host-free model of platform/ itself) includes its own headers and the C++ standard library's alone: a name
# without ".h" or a folder, such as <cstdio> or <csignal>. Every other name
# in angle brackets (<unistd.h>, <sys/stat.h>, <curses.h>, <windows.h>, and
# so the C library's <signal.h> and <stdio.h> too) is a host's. A test of
# CTest.
#   tests/host_headers_in_host_folders.sh SOURCE_DIR
cd "${1:-.}" || exit 2
bad=0
for file in run/*.h run/*.cpp engine/*.h engine/*.cpp params/*.h params/*.cpp \
            screens/*.h screens/*.cpp platform/*.h platform/*.cpp; do
  [ -f "$file" ] || continue
  for name in $(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*|\1|p' "$file"); do
    case "$name" in
      *.* | */*)
        echo "$file includes the host header <$name>: host calls go in a host folder below platform/"
        bad=1
        ;;
    esac
  done
done
exit $bad
