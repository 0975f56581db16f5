#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   0. the layout check (clang-format over every tracked C and C++ file),
#   1. the normal build with all tests (every benchmark program runs once on a small input too,
#      as the tests bench_smoke.*; full benchmark runs: scripts/run-bench.sh),
#   2. AddressSanitizer + UndefinedBehaviorSanitizer (clang): the tests of the parsers of outside
#      input (label "sanitize") built and run,
#   3. ThreadSanitizer (clang, with the test kit's operator new(nothrow) put in by the linker;
#      warnings are errors as in the main build): the thread and task tests (label "tsan") built
#      and run,
#   4. each libFuzzer target for a short, bounded time (FUZZ_SECONDS, default 10), as many at once
#      as there are cores; the fuzzers are built in the asan stage's build folder.
# While a stage's tests run, the next stage builds at the lowest priority. In each stage the tests
# labelled realtime (they wait on peers' real timers: the rack update engine against rx) run in a
# ctest of their own beside the rest, many at once.
# Set HALVARD_STAGES to a subset of "format main asan tsan fuzz" to run fewer stages.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh

jobs=$(nproc)
stages=${HALVARD_STAGES:-"format main asan tsan fuzz"}
fuzz_seconds=${FUZZ_SECONDS:-10}
export CTEST_OUTPUT_ON_FAILURE=1
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp"

# ccache speeds up repeated local builds; CI machines start without it.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# Each stage configures through the preset of its name in CMakePresets.json, so
# "cmake --workflow --preset <stage>" repeats a stage by hand. The main build compiles the libraries
# at -O2 without debug information (the level of a plain configure, so that the warnings that need
# gcc's optimizer, -Wnull-dereference and -Wstringop-truncation above all, fail CI as they would
# show in a developer's build; -O1 missed some) and the test programs' own sources at -O0. The tsan build compiles the libraries at
# -O0 too (the main build has the optimizer's warnings already); the asan build keeps -O1, which
# cost clang no more compile time there and ran its tests faster. Sanitizer builds keep line
# tables (-g1) for their reports. The asan and tsan builds use clang (its AddressSanitizer
# instrumentation compiles about twice as fast as gcc's, and the fuzzers need it), and with clang
# every target compiles with a precompiled header of the outside headers, shared by the targets of
# equal options (HALVARD_PCH; hosts halvard_pch_<n>_<set>, see cmake/HalvardModules.cmake): clang
# reads from it only what a file uses. The main build (gcc) goes without: gcc loads the whole
# header on every run, which cost about as much as it saved. clang's TSan build compiles the tsan
# programs in about three fifths of gcc's compile work (both at -O0). Its runtime is linked
# statically with its own operator new(nothrow), so the test kit's takes the programs' calls
# through the linker's --wrap (tests/support/CMakeLists.txt). Every build writes its static
# libraries as thin archives in one ar run (cmake/Linker.cmake: about a third of the archive steps'
# work, and faster links) and runs moc without the compiler's predefined macros (CMakeLists.txt:
# about a quarter less AUTOMOC work, same generated files).

stage() { [[ " $stages " == *" $1 "* ]]; }

# ctest prints two lines per test; keep the log to failures and summaries.
quiet_ctest() {
  ctest "$@" 2>&1 | grep -vE '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* +Passed +[0-9.]+ sec$'
}

if stage format; then
  echo "== layout check"
  scripts/check-format.sh
fi

# Each stage's build and its tests. The main build checks its warnings as errors.
build_main() {
  echo "== build and test"
  # The programs labelled sanitize are built and run in the asan stage only, when it runs (see
  # HALVARD_SANITIZED_ELSEWHERE); without it they run here, each as one ctest test, as the asan
  # stage would (see HALVARD_CTEST_PER_CASE). The preset itself keeps one ctest test per case.
  # Likewise the programs labelled tsan are built (with clang, warnings as errors) and run in the
  # tsan stage only, when it runs (HALVARD_TSAN_ELSEWHERE).
  local elsewhere=OFF tsan_elsewhere=OFF
  if stage asan; then elsewhere=ON; fi
  if stage tsan; then tsan_elsewhere=ON; fi
  cmake --preset test "${launcher[@]}" -DHALVARD_CTEST_PER_CASE=OFF -DHALVARD_SANITIZED_ELSEWHERE=$elsewhere \
    -DHALVARD_TSAN_ELSEWHERE=$tsan_elsewhere >/dev/null
  cmake --build build -j"$jobs"
}
build_asan() {
  cmake --preset asan "${launcher[@]}" >/dev/null
  cmake --build build-asan -j"$jobs" --target sanitize_tests
}
build_tsan() {
  cmake --preset tsan "${launcher[@]}" >/dev/null
  cmake --build build-tsan -j"$jobs" --target tsan_tests
}
build_fuzz() {
  cmake --preset fuzz "${launcher[@]}" >/dev/null
  cmake --build build-asan -j"$jobs" --target fuzzers
}

# The tests labelled realtime spend minutes each mostly asleep on peers' timers (a rack update
# against rx waits out rx's own time-outs). Among the others they held the CPU-bound tests' slots
# for most of the stage; they run beside them instead, in a ctest of their own with many slots
# (they cost little CPU). That ctest runs from a folder of its own over the same tests
# (<build>/realtime/), so that each keeps its own Testing/ logs; the test lists are discovered
# once before, not by both at once. Its output comes after the other's, and either failing fails
# the stage.
realtime_jobs=$((jobs * 16))
realtime_pid=""
realtime_log=""
start_realtime() {
  local dir=$1
  shift
  mkdir -p "$dir/realtime"
  printf 'subdirs("%s")\n' "$root/$dir" >"$dir/realtime/CTestTestfile.cmake"
  ctest --test-dir "$dir" -N >/dev/null
  realtime_log=$(mktemp)
  # A process group of its own, as the build's: a failing stage stops it whole.
  set -m
  quiet_ctest --test-dir "$dir/realtime" -L realtime -j"$realtime_jobs" "$@" >"$realtime_log" 2>&1 &
  realtime_pid=$!
  set +m
}
finish_realtime() {
  local status=0
  wait "$realtime_pid" || status=$?
  realtime_pid=""
  echo "-- the tests labelled realtime"
  cat "$realtime_log"
  rm -f "$realtime_log"
  return "$status"
}
# Runs one stage's tests: the realtime ones beside the rest. Arguments: the build folder, the
# number of tests at once for the rest, then ctest's own (label filter, time limit).
run_stage_tests() {
  local dir=$1 parallel=$2 status=0
  shift 2
  start_realtime "$dir" "$@"
  quiet_ctest --test-dir "$dir" -LE realtime -j"$parallel" "$@" || status=$?
  finish_realtime || status=$?
  return "$status"
}

test_main() {
  # Twice as many tests as cores: most of the network and program tests spend their time waiting
  # for peers and timers, not computing.
  run_stage_tests build "$((jobs * 2))" --timeout 120
}
test_asan() {
  echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
  run_stage_tests build-asan "$jobs" -L sanitize --timeout 180
}
test_tsan() {
  echo "== ThreadSanitizer"
  run_stage_tests build-tsan "$jobs" -L tsan --timeout 180
}

# One fuzzer for fuzz_seconds in a fresh folder (it writes crash files into the current one);
# on failure the tail of its log. What the code under test prints (the application log echoes
# every line) goes to a file of its own, not into the CI log.
fuzz_one() {
  local name=$1 corpus=$2 work
  work=$(mktemp -d)
  mkdir "$work/corpus"
  if (cd "$work" && "$root/build-asan/bin-fuzz/$name" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 \
        -malloc_limit_mb=1024 -timeout=10 -print_final_stats=0 "$work/corpus" "$corpus" >"$work/stdout" 2>"$work/log"); then
    echo "-- $name"
    rm -rf "$work"
  else
    tail -n 60 "$work/log"
    echo "fuzzer $name failed (files in $work)"
    return 1
  fi
}

test_fuzz() {
  echo "== fuzzers (${fuzz_seconds} s each, ${jobs} at once)"
  export -f fuzz_one
  export root fuzz_seconds
  grep '=' build-asan/fuzzers.txt | tr '=' '\n' |
    xargs -d '\n' -n 2 -P "$jobs" bash -c 'fuzz_one "$1" "$2"' fuzz_one || {
    echo "fuzzers failed"; exit 1; }
}

# Most tests wait on peers and timers while the cores sit idle, so the next stage builds meanwhile,
# at the lowest priority: it takes only what the tests leave. Its output goes to a log of its own,
# shown when it fails. The main build runs first and alone.
build_pid=""
build_log=""
# The build runs in a process group of its own, so that a failing stage stops it whole.
start_build() {
  build_log=$(mktemp)
  set -m
  (
    renice -n 19 -p "$BASHPID" >/dev/null
    "build_$1"
  ) >"$build_log" 2>&1 &
  build_pid=$!
  set +m
}
stop_build() {
  if [[ -n $build_pid ]]; then kill -- "-$build_pid" 2>/dev/null || true; fi
  if [[ -n $realtime_pid ]]; then kill -- "-$realtime_pid" 2>/dev/null || true; fi
}
trap stop_build EXIT
finish_build() {
  local name=$1
  if [[ -z $build_pid ]]; then
    "build_$name"
    return
  fi
  if ! wait "$build_pid"; then
    tail -n 200 "$build_log"
    echo "the $name build failed"
    exit 1
  fi
  grep -E 'warning:|error:' "$build_log" || true
  rm -f "$build_log"
  build_pid=""
}

ordered=()
for s in main asan tsan fuzz; do
  if stage "$s"; then ordered+=("$s"); fi
done
for i in "${!ordered[@]}"; do
  finish_build "${ordered[$i]}"
  if ((i + 1 < ${#ordered[@]})); then start_build "${ordered[$((i + 1))]}"; fi
  "test_${ordered[$i]}"
done

echo "== all tests passed"
