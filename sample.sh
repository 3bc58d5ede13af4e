#!/usr/bin/env bash
# The main job on a small generated sample: installs what is missing, builds
# sweepo, makes a sample tree of backup, temporary and ordinary files in
# sample-tree/, and lets sweepo clean it as drive C, writing a log.
set -euo pipefail
cd "$(dirname "$0")"
./.ci/install-deps
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target sweepo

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
./build/sweepo --drive C="$tree" C: "/P:C:\\SWEEPO.LOG" "$@"
echo "After:"; (cd "$tree" && find . -type f | sort)
