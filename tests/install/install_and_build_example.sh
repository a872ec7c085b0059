#!/usr/bin/env bash
# install_and_build_example.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
internal=$(find "$work/prefix/include" -name '*_internal.h')
if [ -n "$internal" ]; then
  echo "headers of a unit's own were installed:"; echo "$internal"; exit 1
fi
flags=()
if grep -q '^KX_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  flags+=(-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined)
fi
cmake -S "$source/examples" -B "$work/example" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" "${flags[@]}" >/dev/null
cmake --build "$work/example" >/dev/null
cp "$source/tests/fixtures/thirdparty/perl_types.dbf" "$work/movie.dbf"
out=$(cd "$work" && "$work/example/print_fields")
expected='NAME       C  12 0
QTY        N   5 0
PRICE      N   8 2
RATIO      F  10 4
BORN       D   8 0
ACTIVE     L   1 0'
if [ "$out" != "$expected" ]; then
  echo "unexpected output:"; echo "$out"; exit 1
fi
tour=$(cd "$work" && "$work/example/api_tour")
expected='Alien      1979 19790525 About Alien
Brazil     1985          About Brazil
Metropolis 1927 19270110 About Metropolis
found record 1
refused: code 220
3 records'
if [ "$tour" != "$expected" ]; then
  echo "unexpected output of api_tour:"; echo "$tour"; exit 1
fi
if [ -e "$work/prefix/include/kestrix/kestrix.hpp" ] && [ ! -e "$work/prefix/include/kestrix/tools" ]; then :; else
  echo "kestrix.hpp not installed as expected"; exit 1
fi
echo "example programs built against the installed package and ran"
