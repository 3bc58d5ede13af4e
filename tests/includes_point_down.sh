#!/bin/sh
# The house has one direction: every include of a program folder names its
# own folder or one below it, in this order from the top. A test of CTest.
#   tests/includes_point_down.sh SOURCE_DIR
#
# Below platform/, each host has a folder of its own (platform/host_folders
# lists them). Only a host's own files include from its folder: neither the
# program nor the host-free model of platform/ itself does, no host folder
# includes from another, and a variant includes from its own folder and from
# the host it is a variant of.
order="run engine params screens platform"
cd "${1:-.}" || exit 2
# The host folders, the longest first, so that a variant inside its host's
# folder is found before the host; and each variant with its host.
hosts=$(grep -v '^[[:space:]]*#' platform/host_folders | awk 'NF { print length($1), $1 }' | sort -rn | cut -d' ' -f2)
variants=$(grep -v '^[[:space:]]*#' platform/host_folders | awk 'NF && $2 != "-" { print $1 ":" $2 }')
rank() {
  i=0
  for f in $order; do
    [ "$f" = "$1" ] && { echo $i; return; }
    i=$((i + 1))
  done
  echo -1
}
# The host folder that holds the path $1, or nothing (the longest first).
host_of() {
  for h in $hosts; do
    case "$1" in "$h"/*) echo "$h"; return ;; esac
  done
}
# Whether a file of host folder $1 may include from host folder $2.
host_may_include() {
  [ "$1" = "$2" ] && return 0
  for v in $variants; do
    [ "$v" = "$1:$2" ] && return 0
  done
  return 1
}
bad=0
for folder in $order; do
  mine=$(rank "$folder")
  for file in "$folder"/*.h "$folder"/*.cpp "$folder"/*/*.h "$folder"/*/*.cpp "$folder"/*/*/*.h "$folder"/*/*/*.cpp; do
    [ -f "$file" ] || continue
    home=$(host_of "$file")
    for path in $(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_]*/[^"]*\)".*|\1|p' "$file"); do
      target=${path%%/*}
      theirs=$(rank "$target")
      [ "$theirs" -lt 0 ] && continue
      if [ "$theirs" -lt "$mine" ]; then
        echo "$file includes $target/, which stands above $folder/ ($order)"
        bad=1
      fi
      there=$(host_of "$path")
      [ -n "$there" ] || continue
      if [ -z "$home" ]; then
        echo "$file includes $path of the host folder $there/: only that host's own files may"
        bad=1
      elif ! host_may_include "$home" "$there"; then
        echo "$file of $home/ includes $path of another host's folder ($there/)"
        bad=1
      fi
    done
  done
done
exit $bad
