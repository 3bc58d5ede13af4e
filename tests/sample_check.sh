#!/bin/sh
# ./sample.sh on a fresh machine, with the machine's tools stood in for:
# dpkg knows no package, apt-get and sudo note what they are asked, cmake
# notes its steps and makes a sweepo that notes where and how it is run. The
# sample must install the build's packages and nothing else, and pass host
# options before the drive and switches before the log. A test of CTest.
#   tests/sample_check.sh SOURCE_DIR
src="${1:-.}"
work=$(mktemp -d "${TMPDIR:-/tmp}/sweepo-sample-XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "sample check: $*"
  failed=1
}

mkdir -p "$work/bin" "$work/checkout/.ci"
cp "$src/sample.sh" "$work/checkout/"
cp "$src/.ci/install-deps" "$work/checkout/.ci/"
cat >"$work/bin/dpkg" <<'TOOL'
#!/bin/sh
exit 1
TOOL
cat >"$work/bin/apt-get" <<'TOOL'
#!/bin/sh
[ "$1" = install ] && { shift; shift; shift; echo "$*" >>"$NOTES/apt"; }
exit 0
TOOL
cat >"$work/bin/sudo" <<'TOOL'
#!/bin/sh
exec "$@"
TOOL
cat >"$work/bin/cmake" <<'TOOL'
#!/bin/sh
echo "$*" >>"$NOTES/cmake"
if [ "$1" = --build ]; then
  mkdir -p "$2"
  printf '#!/bin/sh\n{ pwd; for a in "$@"; do printf "%%s|" "$a"; done; echo; } >>"$NOTES/sweepo"\n' >"$2/sweepo"
  chmod +x "$2/sweepo"
fi
TOOL
chmod +x "$work/bin/"*

# arguments of sample.sh | what sweepo must be given (| between arguments;
# TREE for the sample tree)
while IFS='#' read -r arguments expected; do
  [ -n "$expected" ] || continue
  notes="$work/notes"
  rm -rf "$notes" && mkdir "$notes"
  # shellcheck disable=SC2086
  (cd "$work/checkout" && NOTES=$notes PATH="$work/bin:$PATH" ./sample.sh $arguments >"$notes/out" 2>&1) ||
    fail "./sample.sh $arguments failed: $(cat "$notes/out")"
  [ "$(cat "$notes/apt" 2>/dev/null)" = "cmake g++ make libncurses-dev" ] ||
    fail "./sample.sh $arguments installed: $(cat "$notes/apt" 2>/dev/null)"
  grep -q -- "-DBUILD_TESTING=OFF" "$notes/cmake" || fail "./sample.sh $arguments builds the tests"
  tree="$work/checkout/sample-tree"
  want=$(printf '%s\n%s' "$tree" "$expected" | sed "s|TREE|$tree|g")
  [ "$(cat "$notes/sweepo" 2>/dev/null)" = "$want" ] ||
    fail "./sample.sh $arguments ran sweepo as:
$(cat "$notes/sweepo" 2>/dev/null)
not as:
$want"
done <<'CASES'
#--drive|C=TREE|C:|/P:C:\SWEEPO.LOG|
/Q#--drive|C=TREE|C:|/Q|/P:C:\SWEEPO.LOG|
-n /H /R-#-n|--drive|C=TREE|C:|/H|/R-|/P:C:\SWEEPO.LOG|
--list /tmp/gone.txt --skip src /N#--list|/tmp/gone.txt|--skip|src|--drive|C=TREE|C:|/N|/P:C:\SWEEPO.LOG|
CASES

# The groups as the install step lists them: the build's alone, every
# group in all, an unknown group refused.
[ "$("$src/.ci/install-deps" --print build | tr '\n' ' ')" = "cmake g++ make libncurses-dev " ] ||
  fail "the build group is $("$src/.ci/install-deps" --print build | tr '\n' ' ')"
all=$("$src/.ci/install-deps" --print all)
for group in build test clang package fuzz windows; do
  for pkg in $("$src/.ci/install-deps" --print "$group"); do
    echo "$all" | grep -qx -- "$pkg" || fail "all lacks $pkg of $group"
  done
done
"$src/.ci/install-deps" --print bogus >/dev/null 2>&1
[ $? -eq 2 ] || fail "an unknown group is not refused"
exit "$failed"
