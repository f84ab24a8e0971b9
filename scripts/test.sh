#!/usr/bin/env bash
# Builds and runs every check of the project, in stages:
#   release   the test suite, release build; on x86-64 the known answers once
#             more with the C library's cos and sin of CPUs without FMA
#   memcheck  the cipher's constant-time check under valgrind's memcheck, every
#             engine, built by GCC and by clang 19 (scripts/memcheck.sh)
#   libcxx    the test suite built by clang 19 with LLVM's libc++ 19
#             (scripts/libcxx.sh)
#   sanitize  the test suite under AddressSanitizer and UndefinedBehaviorSanitizer,
#             built without the FMA clones of x86-64
#   tsan      the concurrent-calls test under ThreadSanitizer (scripts/tsan.sh)
#   fuzz      each fuzz target for a minute, side by side (scripts/fuzz.sh;
#             PEL_FUZZ_SECONDS to change)
#   aarch64   the test suite cross-built for Linux on aarch64, run under qemu
#             (scripts/aarch64.sh)
# After each run of the suite, the cipher engine it took is printed ("[ engine   ] selected: ...").
#
# Every configuration is a preset of CMakePresets.json, built in build/<preset>.
# Stages that share no build tree run side by side, in lanes, each lane its
# stages in order (memcheck reuses the release build):
#   aarch64 | sanitize | release, memcheck | libcxx, tsan | fuzz
# A stage's output goes to build/ci/<stage>.log and is printed whole when the
# stage ends. The first stage to fail stops the others (killed, they are not
# reported as failed), has its log printed last and fails the script. A table of
# the stages' times closes the run.
#
#   scripts/test.sh                    every stage
#   scripts/test.sh sanitize tsan      the named stages; one alone runs in the
#                                      foreground, with its output as it comes
set -euo pipefail
cd "$(dirname "$0")/.."

all_stages=(release memcheck libcxx sanitize tsan fuzz aarch64)
lanes=("aarch64" "sanitize" "release memcheck" "libcxx tsan" "fuzz")
# Build jobs of each stage, in eighths of the CPUs: the lanes build at once,
# about 2.5 jobs a CPU (a job of the sanitized build may take a gigabyte).
# Release and aarch64 end on single tests of a minute or more, which should run
# while the largest build, the sanitized one, still keeps the other CPUs busy.
declare -A eighths=([release]=5 [aarch64]=5 [sanitize]=5 [libcxx]=3 [fuzz]=2 [memcheck]=4 [tsan]=3)
# A fuzz target's minute counts executions, which builds beside it would take:
# the fuzz stage runs at a higher priority where the script may raise it (root).
declare -A niceness=([fuzz]=-10)
cpus=$(nproc)
log_dir=build/ci

stage_release() {
  cmake --preset release
  cmake --build --preset release -j"${PEL_BUILD_JOBS:-$cpus}"
  ctest --preset release -j"$cpus"
  scripts/aes_engine.sh build/release
  if [ "$(uname -m)" = x86_64 ]; then
    ctest --preset known-answers-nofma -j"$cpus"
    GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA scripts/aes_engine.sh build/release
  fi
}

# Without the FMA clones: the whole suite, the known answers and the block
# route against the sparse route among it, on the code a CPU without FMA runs.
stage_sanitize() {
  cmake --preset sanitize
  cmake --build --preset sanitize -j"${PEL_BUILD_JOBS:-$cpus}"
  ctest --preset sanitize -j"$cpus"
  scripts/aes_engine.sh build/sanitize
}

stage_memcheck() { scripts/memcheck.sh; }
stage_libcxx() { scripts/libcxx.sh; }
stage_tsan() { scripts/tsan.sh; }
stage_fuzz() { scripts/fuzz.sh; }
stage_aarch64() { scripts/aarch64.sh; }

# One stage in this process, as a lane runs it: the CPU time of all it ran is
# written to build/ci/<stage>.cpu, whatever its end.
if [ "${1:-}" = --stage ]; then
  stage=$2
  trap 'times >"$log_dir/$stage.cpu"' EXIT
  "stage_$stage"
  exit 0
fi

requested=("$@")
if [ "${#requested[@]}" -eq 0 ]; then requested=("${all_stages[@]}"); fi
for stage in "${requested[@]}"; do
  case " ${all_stages[*]} " in
    *" $stage "*) ;;
    *) echo "test.sh: no stage $stage (stages: ${all_stages[*]})" >&2; exit 2 ;;
  esac
done
wanted() { case " ${requested[*]} " in *" $1 "*) return 0 ;; esac; return 1; }

# Every package first, at once: the stages' own installs then find nothing to do.
configurations=()
for stage in libcxx memcheck fuzz aarch64; do
  if wanted "$stage"; then configurations+=("$stage"); fi
done
scripts/setup.sh ${configurations[@]+"${configurations[@]}"}

if [ "${#requested[@]}" -eq 1 ]; then
  "stage_${requested[0]}"
  exit 0
fi

mkdir -p "$log_dir"
start=$(date +%s)

clock() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

# User and system CPU seconds of a stage's processes, from what times wrote
# (its second line: the children's); 0 for a stage that wrote none.
cpu_seconds() {
  if [ ! -f "$log_dir/$1.cpu" ]; then echo 0; return; fi
  awk 'NR == 2 {
         total = 0
         for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); total += t[1] * 60 + t[2] }
         printf "%d", total
       }' "$log_dir/$1.cpu"
}

# print_stage <stage>: its log, under a header with its verdict and times.
print_stage() {
  local stage=$1 status began ended verdict=passed
  read -r status began ended <"$log_dir/$stage.result"
  if [ "$status" -ne 0 ]; then verdict="FAILED (exit $status)"; fi
  echo
  echo "=== $stage: $verdict in $(clock $((ended - began))), $(clock "$ended") into the run;" \
       "CPU $(clock "$(cpu_seconds "$stage")") ($log_dir/$stage.log)"
  cat "$log_dir/$stage.log"
  echo "=== end of $stage"
}

# run_stage <stage>: runs it with its output in its log and records
# "<status> <start> <end>" in build/ci/<stage>.result. A stage that passed is
# printed at once; one that failed is left to the end of the run.
run_stage() {
  local stage=$1 status=0 began jobs=$((cpus * eighths[$1] / 8))
  if [ "$jobs" -lt 1 ]; then jobs=1; fi
  began=$(date +%s)
  local priority=(nice -n "${niceness[$stage]:-0}")
  if [ "$(id -u)" != 0 ]; then priority=(); fi
  PEL_BUILD_JOBS=$jobs ${priority[@]+"${priority[@]}"} "$0" --stage "$stage" \
    >"$log_dir/$stage.log" 2>&1 </dev/null || status=$?
  echo "$status $((began - start)) $(($(date +%s) - start))" >"$log_dir/$stage.result"
  if [ "$status" -eq 0 ]; then
    # One log at a time on the terminal.
    { flock 9; print_stage "$stage"; } 9>"$log_dir/print.lock"
  fi
  return "$status"
}

run_lane() {
  local stage
  for stage in $1; do
    if wanted "$stage"; then run_stage "$stage" || exit 1; fi
  done
}

rm -f "$log_dir"/*.result "$log_dir"/*.cpu "$log_dir"/*.log
echo "=== stages: ${requested[*]}; $cpus CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"

# Each lane in a process group of its own, so that a failure stops a lane whole.
set -m
lane_pids=()
for lane in "${lanes[@]}"; do
  for stage in $lane; do
    if wanted "$stage"; then
      run_lane "$lane" &
      lane_pids+=($!)
      break
    fi
  done
done

stop_lanes() {
  local pid
  for pid in "${lane_pids[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap 'stop_lanes; exit 130' INT TERM

failed=()
while [ "${#lane_pids[@]}" -gt 0 ]; do
  status=0
  wait -n -p finished "${lane_pids[@]}" || status=$?
  remaining=()
  for pid in "${lane_pids[@]}"; do
    if [ "$pid" != "$finished" ]; then remaining+=("$pid"); fi
  done
  lane_pids=(${remaining[@]+"${remaining[@]}"})
  if [ "$status" -ne 0 ]; then
    # What failed before the others are stopped: a stage stopped may record a
    # failure too.
    for stage in "${all_stages[@]}"; do
      if [ -f "$log_dir/$stage.result" ] && [ "$(cut -d' ' -f1 "$log_dir/$stage.result")" != 0 ]; then
        failed+=("$stage")
      fi
    done
    stop_lanes
    lane_pids=()
  fi
done
set +m

for stage in ${failed[@]+"${failed[@]}"}; do print_stage "$stage"; done

echo
echo "=== times (load $(cut -d' ' -f1-3 /proc/loadavg) at the end)"
printf '%-9s %-10s %8s %8s %8s %9s\n' stage result start end took CPU
for stage in "${all_stages[@]}"; do
  wanted "$stage" || continue
  if [ -f "$log_dir/$stage.result" ]; then
    read -r status began ended <"$log_dir/$stage.result"
    result=passed
    if [ "$status" -ne 0 ]; then result=FAILED; fi
    printf '%-9s %-10s %8s %8s %8s %9s\n' "$stage" "$result" "$(clock "$began")" "$(clock "$ended")" \
      "$(clock $((ended - began)))" "$(clock "$(cpu_seconds "$stage")")"
  elif [ "${#failed[@]}" -gt 0 ]; then
    printf '%-9s %-10s\n' "$stage" "stopped"
  else
    printf '%-9s %-10s\n' "$stage" "not run"
  fi
done
echo "whole run: $(clock $(($(date +%s) - start)))"
if [ "${#failed[@]}" -gt 0 ]; then
  echo "test.sh: failed; the log of the stage that failed is printed above the times" >&2
  exit 1
fi
