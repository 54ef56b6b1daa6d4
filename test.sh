#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>
# Builds Orvanto and runs every test.
#   ./test.sh             normal build in build/, the tests, then the style checks
#                         (clang-format and clang-tidy, scripts/check-style.sh)
#   ./test.sh --sanitize  the fuzz targets built with clang in build-fuzz/, each
#                         run over its seeds and 30 s more; the same suite
#                         built with AddressSanitizer + UBSan in
#                         build-sanitize/; then the audio tests built with
#                         ThreadSanitizer in build-tsan/, with a canary race
#                         that must be reported
# One test: ctest --test-dir build -R <name> --output-on-failure
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

if [ "${1:-}" = "--sanitize" ]; then
  ./scripts/run-fuzzers.sh

  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
  export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  cmake -S . -B build-sanitize -G Ninja -DORVANTO_WERROR=ON -DORVANTO_SANITIZE=ON
  cmake --build build-sanitize
  ctest --test-dir build-sanitize --output-on-failure -j2 -LE documentation

  # The sound path hands buffers between threads: its tests run under
  # ThreadSanitizer too, on a build of just what they need, with the project's
  # suppressions (tests/CMakeLists.txt), beside a canary race that must be
  # reported with them (tests/tsan).
  cmake -S . -B build-tsan -G Ninja -DORVANTO_WERROR=ON -DORVANTO_TSAN=ON
  cmake --build build-tsan --target test_tsan_canary
  mapfile -t audio_tests < <(ctest --test-dir build-tsan -N -L audio | sed -n 's/^ *Test *#[0-9]*: //p')
  cmake --build build-tsan --target "${audio_tests[@]}"
  ctest --test-dir build-tsan --output-on-failure -j2 -L 'audio|tsan'
  exit 0
fi

cmake -S . -B build -G Ninja -DORVANTO_WERROR=ON
cmake --build build
ctest --test-dir build --output-on-failure -j2
./scripts/check-style.sh build
