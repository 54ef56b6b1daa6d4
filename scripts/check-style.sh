#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>
# Style checks of the test command: the licence lines at the top of every source
# file (scripts/spdx-headers.sh), every C++ source formatted by .clang-format,
# and clang-tidy (.clang-tidy) clean over the program's sources.
#   scripts/check-style.sh <build folder with compile_commands.json>
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

scripts/spdx-headers.sh --check

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
echo "clang-format: ${#sources[@]} files"
clang-format --dry-run --Werror "${sources[@]}"

# The program's own code; tests, benchmarks and fuzz targets are held to the
# format only.
mapfile -t program < <(git ls-files 'app/*.cpp' 'audio/*.cpp' 'core/*.cpp' 'platform/*.cpp' \
  'store/*.cpp' 'ui/*.cpp' 'update/*.cpp')
echo "clang-tidy: ${#program[@]} files"
printf '%s\n' "${program[@]}" |
  xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet \
    --extra-arg=-Wno-unknown-warning-option 2>/dev/null
