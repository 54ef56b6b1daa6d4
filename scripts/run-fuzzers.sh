#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>
# Builds every libFuzzer target with clang (AddressSanitizer + UBSan) in
# build-fuzz/ and runs each over its seed corpus, then for a while longer
# (FUZZ_SECONDS, 30 by default). A crash, a leak, a sanitizer report or a
# target without seeds fails the run; what a target finds is kept in
# build-fuzz/found/<target>/, the seeds stay as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
# clang and its sanitizer runtimes come with the build's packages.
./scripts/install-deps.sh
seconds=${FUZZ_SECONDS:-30}

cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DORVANTO_FUZZ=ON \
  -DORVANTO_BUILD_TESTS=OFF -DORVANTO_WERROR=ON >/dev/null
cmake --build build-fuzz --target fuzzers

targets=()
for exe in build-fuzz/fuzz/fuzz_*; do
  [ -f "$exe" ] && [ -x "$exe" ] && targets+=("$(basename "$exe")")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "No fuzz target was built." >&2
  exit 1
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
failed=0
for t in "${targets[@]}"; do
  seeds="fuzz/corpus/$t"
  if ! compgen -G "$seeds/*" >/dev/null; then
    echo "FAIL $t: no seed inputs in $seeds" >&2
    failed=$((failed + 1))
    continue
  fi
  found="build-fuzz/found/$t"
  mkdir -p "$found"
  log="build-fuzz/$t.log"
  if "build-fuzz/fuzz/$t" "$found" "$seeds" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="build-fuzz/$t-" >"$log" 2>&1; then
    echo "ok   $t: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log" | tail -1)"
  else
    echo "FAIL $t (log: $log)" >&2
    tail -n 40 "$log" >&2
    failed=$((failed + 1))
  fi
done
echo "Fuzzing: $((${#targets[@]} - failed)) of ${#targets[@]} targets clean."
[ "$failed" -eq 0 ]
