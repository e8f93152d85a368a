#!/usr/bin/env bash
# Fuzzing: builds the libFuzzer targets with AddressSanitizer and UndefinedBehaviorSanitizer (the fuzz
# preset, which also replays the committed corpus), then fuzzes each target for a bounded time, starting
# from the committed corpus. The targets are those the build lists in build/fuzz/fuzz/fuzz_targets.txt:
# among them one differential target per shipped binding. A crash or failed check fails the stage; the
# input that caused it is left in build/fuzz/artifacts/, and belongs in fuzz/corpus/<target>/ once
# understood.
set -euo pipefail
cd "$(dirname "$0")/.."

. .ci/packages.sh
ensure_packages cmake ninja-build clang clang-14 libclang-rt-14-dev libgtest-dev

cmake --workflow --preset fuzz

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# Seconds per target: about eight and a half minutes in all, each target's start included. The thirty
# bindings' differential targets share the six minutes that twelve had at 30 s each: 11 s each (a
# second less than the even share pays for the starts of the eighteen more), from seeds that already
# reach every path of a run (the replay tests hold them on every build), so the time goes to
# mutations of them.
seconds_for() {
  case "$1" in
    iconv_loop) echo 45 ;;
    iconvstr) echo 25 ;;
    euccn) echo 20 ;;
    round_trip) echo 30 ;;
    gb_round_trip) echo 20 ;;
    differential_*) echo 11 ;;
    *) echo 20 ;;
  esac
}

mapfile -t targets < build/fuzz/fuzz/fuzz_targets.txt
artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
status=0
for target in "${targets[@]}"; do
  [ -n "$target" ] || continue
  seconds=$(seconds_for "$target")
  work=build/fuzz/corpus-work/$target   # new inputs go here; the committed corpus is only read
  mkdir -p "$work"
  log=build/fuzz/$target.log
  echo "-- fuzz_$target for $seconds s"
  if [ ! -d "fuzz/corpus/$target" ]; then
    status=1
    echo "fuzz_$target has no corpus: fuzz/corpus/$target/ is missing (python3 fuzz/make_seeds.py writes its seeds)"
    continue
  fi
  if build/fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -print_final_stats=1 \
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
