#!/bin/sh
# The house has one direction: every include of a program folder names its
# own folder or one below it, in this order from the top. A test of CTest.
#   tests/includes_point_down.sh SOURCE_DIR
order="run engine params screens platform"
cd "${1:-.}" || exit 2
rank() {
  i=0
  for f in $order; do
    [ "$f" = "$1" ] && { echo $i; return; }
    i=$((i + 1))
  done
  echo -1
}
bad=0
for folder in $order; do
  mine=$(rank "$folder")
  for file in "$folder"/*.h "$folder"/*.cpp "$folder"/*/*.h "$folder"/*/*.cpp; do
    [ -f "$file" ] || continue
    for target in $(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_]*\)/.*|\1|p' "$file"); do
      theirs=$(rank "$target")
      [ "$theirs" -lt 0 ] && continue
      if [ "$theirs" -lt "$mine" ]; then
        echo "$file includes $target/, which stands above $folder/ ($order)"
        bad=1
      fi
    done
  done
done
exit $bad
