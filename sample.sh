#!/usr/bin/env bash
# The main job on a small generated sample: installs what the build lacks
# (a compiler, CMake, ncursesw; nothing of the tests), builds sweepo alone in
# build-sample/, makes a sample tree of backup, temporary and ordinary files
# in sample-tree/, and lets sweepo clean it as drive C, started inside it,
# writing a log.
#
#   ./sample.sh [host options] [switches]   (./sample.sh -n, ./sample.sh /Q)
#
# Host options go before the drive, switches before the log's /P:, which
# takes the rest of the command line.
set -euo pipefail
cd "$(dirname "$0")"
src=$PWD
./.ci/install-deps build
cmake -S . -B build-sample -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build-sample -j "$(nproc)" --target sweepo

host=()
switches=()
while [ $# -gt 0 ]; do
  case $1 in
    --drive | --list | --skip)
      host+=("$1" "${2:-}")
      shift $(($# > 1 ? 2 : 1)) ;;
    -*)
      host+=("$1")
      shift ;;
    *)
      switches+=("$1")
      shift ;;
  esac
done

tree="$PWD/sample-tree"
rm -rf "$tree"
mkdir -p "$tree/letters/old" "$tree/src/lib" "$tree/photos"
printf 'Dear Sir,\r\n' >"$tree/letters/offer.txt"
printf 'Dear Sir,\r\nold\r\n' >"$tree/letters/offer.bak"
printf 'draft\r\n' >"$tree/letters/old/draft.~01"
printf 'int main() {}\n' >"$tree/src/main.c"
printf 'int main() { return 1; }\n' >"$tree/src/main.sik"
printf 'x' >"$tree/src/lib/util.c"
printf 'y' >"$tree/src/lib/util.c.bak"
: >"$tree/src/lib/empty.o"
head -c 20000 /dev/zero >"$tree/photos/holiday.jpg"
head -c 20000 /dev/zero >"$tree/photos/holiday.BAK"
printf 'keep me\n' >"$tree/photos/IMPORTANT.BAKERY"

echo "Before:"; (cd "$tree" && find . -type f | sort)
status=0
(cd "$tree" && "$src/build-sample/sweepo" "${host[@]}" --drive C="$tree" C: "${switches[@]}" "/P:C:\\SWEEPO.LOG") ||
  status=$?
echo "After:"; (cd "$tree" && find . -type f | sort)
exit "$status"
