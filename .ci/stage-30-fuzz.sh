#!/usr/bin/env bash
# Fuzzing: builds the libFuzzer targets with AddressSanitizer and UndefinedBehaviorSanitizer (the fuzz
# preset, which also replays the committed corpus), then fuzzes each target for a bounded time, starting
# from the committed corpus. A crash or failed check fails the stage; the input that caused it is left
# in build/fuzz/artifacts/, and belongs in fuzz/corpus/<target>/ once understood.
set -euo pipefail
cd "$(dirname "$0")/.."

. .ci/packages.sh
ensure_packages cmake ninja-build clang clang-14 libclang-rt-14-dev libgtest-dev

cmake --workflow --preset fuzz

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# Seconds per target: about two and a half minutes in all.
declare -A seconds=([iconv_loop]=45 [iconvstr]=25 [euccn]=20 [differential]=30 [round_trip]=30)
artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
status=0
for target in iconv_loop iconvstr euccn differential round_trip; do
  work=build/fuzz/corpus-work/$target   # new inputs go here; the committed corpus is only read
  mkdir -p "$work"
  log=build/fuzz/$target.log
  echo "-- fuzz_$target for ${seconds[$target]} s"
  if build/fuzz/fuzz/fuzz_$target -max_total_time="${seconds[$target]}" -print_final_stats=1 \
       -rss_limit_mb=2048 -artifact_prefix="$artifacts/$target-" "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$log" || true
  else
    status=1
    echo "fuzz_$target failed:"
    tail -n 40 "$log"
    ls -l "$artifacts"
  fi
done
exit $status
