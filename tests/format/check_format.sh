#!/usr/bin/env bash
# Fails when a C++ source of the project is not laid out as .clang-format
# says; clang-format names the places, and `clang-format -i FILE` mends one.
set -euo pipefail
cd "$1"
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.hpp')
clang-format --dry-run -Werror "${files[@]}"
