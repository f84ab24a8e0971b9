#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang 14 (ASan + UBSan; preset and
# build tree: fuzz) and runs each for a bounded time on a copy of its seeds, so
# the repository is not changed. The targets run side by side, as many at once
# as there are CPUs (PEL_FUZZ_JOBS for fewer), each with its output in its own
# log. Any finding (crash, leak, timeout, out-of-memory, broken invariant) fails
# the script and prints the end of the target's log; its input is kept under
# build/fuzz/run/<target>/artifacts/ and replays with:
#   build/fuzz/fuzz/fuzz_<target> <input>
#
#   scripts/fuzz.sh                  # every target, 60 s each
#   PEL_FUZZ_SECONDS=10 scripts/fuzz.sh decode encode
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh fuzz

build=build/fuzz
seconds=${PEL_FUZZ_SECONDS:-60}
# Every target fuzz/CMakeLists.txt defines.
mapfile -t all_targets < <(sed -n 's/^pel_add_fuzzer(\([a-z0-9_]*\) .*/\1/p' fuzz/CMakeLists.txt)
if [ "$#" -gt 0 ]; then targets=("$@"); else targets=("${all_targets[@]}"); fi
parallel=${PEL_FUZZ_JOBS:-$(nproc)}
if [ "$parallel" -gt "$(nproc)" ]; then parallel=$(nproc); fi
if [ "$parallel" -gt "${#targets[@]}" ]; then parallel=${#targets[@]}; fi

cmake --preset fuzz
cmake --build --preset fuzz -j"${PEL_BUILD_JOBS:-$(nproc)}"

export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# fuzz <target>: one run in build/fuzz/run/<target>/, its output in log there,
# its exit status in status.
fuzz() {
  local target=$1 work=$build/run/$1
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                 -artifact_prefix="$work/artifacts/")
  case "$target" in
    encode | decode | routes) options+=(-dict=fuzz/json.dict) ;;
  esac
  # Every failed call writes a line to stderr; -close_fd_mask=2 silences the
  # target's stderr while the fuzzer and sanitizer reports still get through.
  options+=(-close_fd_mask=2)
  local status=0
  "$build/fuzz/fuzz_$target" "${options[@]}" "$work/corpus" >"$work/log" 2>&1 || status=$?
  echo "$status" >"$work/status"
}

echo "=== ${#targets[@]} targets, ${seconds} s each, ${parallel} at once"
running=0
for target in "${targets[@]}"; do
  work=$build/run/$target
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp -R "fuzz/corpus/$target/." "$work/corpus/"
  if [ "$running" -ge "$parallel" ]; then
    wait -n
    running=$((running - 1))
  fi
  fuzz "$target" &
  running=$((running + 1))
done
wait

failed=()
summary=()
for target in "${targets[@]}"; do
  work=$build/run/$target
  status=$(cat "$work/status" 2>/dev/null || echo "none")
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/log" | tail -n 1 || true)
  runs=$(grep -E '^stat::number_of_executed_units:' "$work/log" | awk '{print $2}' | tail -n 1 || true)
  summary+=("$(printf '%-14s executions %-10s %s' "$target" "${runs:-?}" "$(grep -oE 'cov: [0-9]+ ft: [0-9]+' <<<"$done_line" || true)")")

  if [ "$status" != 0 ] || [ -n "$(ls -A "$work/artifacts")" ]; then
    failed+=("$target")
    echo "--- fuzz_$target FAILED (exit $status); end of its log ($work/log):"
    tail -n 60 "$work/log"
    for input in "$work"/artifacts/*; do
      if [ -f "$input" ]; then echo "replay: $build/fuzz/fuzz_$target $input"; fi
    done
  fi
done

echo
echo "=== summary (${seconds} s per target, ${parallel} at once)"
printf '%s\n' "${summary[@]}"
if [ "${#failed[@]}" -gt 0 ]; then
  echo "findings in: ${failed[*]}"
  exit 1
fi
echo "no findings"
