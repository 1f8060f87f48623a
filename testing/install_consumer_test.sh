#!/usr/bin/env bash
# Installs the build into a new prefix, builds a program against that prefix
# alone with find_package(rectifier), and runs it on the sample photo; every
# installed header must also compile on its own.
# Usage: install_consumer_test.sh BUILD_DIR CONSUMER_SOURCE_DIR CXX PHOTO
set -u
build=$1
consumer=$2
cxx=$3
photo=$4
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$dir/prefix" >"$dir/install.log" 2>&1 ||
  { cat "$dir/install.log"; fail "cmake --install"; }
config=$(find "$dir/prefix" -name rectifierConfig.cmake)
[[ -n $config ]] || fail "no rectifierConfig.cmake installed"
echo "ok: installed ($(find "$dir/prefix" -type f | wc -l) files)"

cmake -S "$consumer" -B "$dir/build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$dir/prefix" >"$dir/configure.log" 2>&1 ||
  { cat "$dir/configure.log"; fail "the program does not configure against the installed package"; }
cmake --build "$dir/build" >"$dir/build.log" 2>&1 ||
  { cat "$dir/build.log"; fail "the program does not build against the installed package"; }
# Against the installed library, not the build tree's.
libs=$(ldd "$dir/build/find_page" | grep rectifier)
[[ $libs == *"$dir/prefix/"* ]] || fail "find_page loads ${libs:-no librectifier}"
out=$("$dir/build/find_page" "$photo") || fail "find_page exited $? on the sample photo: $out"
[[ $out == found* ]] || fail "find_page: $out"
echo "ok: find_page against the installed package: $out"

# Each public header alone, as a program would include it.
include=$dir/prefix/include
failures=0
while read -r header; do
  echo "#include <${header#"$include/"}>" >"$dir/one.cc"
  "$cxx" -std=c++17 -fsyntax-only -I"$include" -I"$include/rectifier" "$dir/one.cc" 2>"$dir/header.log" ||
    { echo "FAIL: ${header#"$include/"} does not compile on its own:"; head -5 "$dir/header.log"; failures=$((failures + 1)); }
done < <(find "$include/rectifier" -name '*.h' | sort)
[[ $failures -eq 0 ]] || exit 1
echo "ok: every installed header compiles on its own"
