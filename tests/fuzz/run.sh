#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (in build-fuzz) and runs each
# for a bounded time, then prints the executions per target.
#
#   tests/fuzz/run.sh [SECONDS_PER_TARGET [TARGET...]]
#
# SECONDS_PER_TARGET defaults to $FUZZ_SECONDS or 60; TARGET is one of
# ivt_reader, ivt_differential, command_line, hex, owner_map, elf_core, gdb_reply (default: all). $FUZZ_BUILD_DIR moves the
# build directory. The seed corpus in tests/fuzz/corpus/<target>/ is read, never
# written: what a run learns goes to <build>/corpus/<target>/, and an input that
# fails a check is saved to <build>/artifacts/<target>/ and printed. The script
# ends with a non-zero code if any target failed. Needs: clang, libclang-rt-14-dev.
# SPDX-License-Identifier: MIT
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-${FUZZ_SECONDS:-60}}
(($# > 0)) && shift
targets=("$@")
((${#targets[@]})) || targets=(ivt_reader ivt_differential command_line hex owner_map elf_core gdb_reply)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}

mkdir -p "$build"
if ! cmake -S "$root" -B "$build" -DVEXTOOL_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1; then
  cat "$build/configure.log" >&2
  exit 2
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}" >/dev/null

failed=0
summary=()
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  artifacts="$build/artifacts/$t/"
  log="$build/fuzz_$t.log"
  mkdir -p "$corpus" "$artifacts"
  status=0
  "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$artifacts" "$corpus" "$root/tests/fuzz/corpus/$t" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if ((status != 0)); then
    failed=1
    summary+=("fuzz_$t: FAILED after ${runs:-?} executions (exit $status); log $log")
    grep -E 'check failed|ERROR: |SUMMARY|^  ' "$log" | head -20 >&2 || true
    for a in "$artifacts"*; do
      [[ -f $a ]] && echo "  failing input: $a" >&2
    done
  else
    summary+=("fuzz_$t: ${runs:-?} executions in ${seconds} s, corpus $(ls "$corpus" | wc -l) inputs")
  fi
done
printf '%s\n' "${summary[@]}"
exit "$failed"
