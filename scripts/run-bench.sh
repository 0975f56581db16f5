#!/usr/bin/env bash
# Full benchmark runs: builds the benchmarks optimised (-O2) in build-bench and runs each program
# with repetitions, printing the median lines (our throughput, the peer's and their ratio).
#   scripts/run-bench.sh [program ...]     e.g. scripts/run-bench.sh bench_md5 bench_sjis
# BENCH_REPETITIONS (default 5) sets the repetitions. The machine's core count is printed first:
# the ratios are read from the same run, but a busy machine still widens their spread.
set -euo pipefail
cd "$(dirname "$0")/.."

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVARD_BUILD_TESTS=ON \
      "${launcher[@]}" >/dev/null
mapfile -t programs < <(if [ $# -gt 0 ]; then printf '%s\n' "$@"; else grep -v '^$' build-bench/benchmarks.txt; fi)
cmake --build build-bench -j"${BENCH_JOBS:-4}" --target "${programs[@]}"

echo "cores: $(nproc), load: $(cut -d' ' -f1-3 /proc/loadavg)"
for program in "${programs[@]}"; do
  echo "== $program"
  build-bench/bin-bench/"$program" --benchmark_repetitions="${BENCH_REPETITIONS:-5}" \
      --benchmark_report_aggregates_only=true 2>&1 | grep -E '_median|ERROR' || true
done
