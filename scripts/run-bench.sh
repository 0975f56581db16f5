#!/usr/bin/env bash
# Full benchmark runs: builds the benchmarks optimised (-O2) in build-bench and runs each program
# with repetitions, printing the median lines (our throughput, the peer's and their ratio), then
# a summary of the line decoders' ratios and of the client's ceiling under a replayed flood.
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

cores=$(nproc)
echo "cores: $cores, load: $(cut -d' ' -f1-3 /proc/loadavg)"
medians=$(mktemp)
trap 'rm -f "$medians"' EXIT
for program in "${programs[@]}"; do
  echo "== $program"
  build-bench/bin-bench/"$program" --benchmark_repetitions="${BENCH_REPETITIONS:-5}" \
      --benchmark_report_aggregates_only=true 2>&1 | grep -E '_median|ERROR' | tee -a "$medians" || true
done

# The figures read most often, from the medians above: counter of a benchmark's median line.
counter() { grep -E "^$1/.*_median" "$medians" | grep -oE "$2=[^ ]+" | head -1 | cut -d= -f2; }
if grep -q '^BM_ScpDecode' "$medians"; then
  echo "== control-protocol line decoding against a memchr line split" \
       "(median of ${BENCH_REPETITIONS:-5}, cores: $cores, target >= 0.25x)"
  for input in rack_mix set_lines; do
    echo "  $input: raw $(counter "BM_ScpDecodeRaw/$input" ratio)x, JSON $(counter "BM_ScpDecodeJson/$input" ratio)x"
  done
  echo "  rack_mix, every text read (widened) as well: raw $(counter "BM_ScpDecodeRaw/rack_mix_every_text" ratio)x," \
       "JSON $(counter "BM_ScpDecodeJson/rack_mix_every_text" ratio)x"
  if grep -q '^BM_ScpDecodeJsonAgainstSimdjson' "$medians"; then
    echo "  JSON against simdjson's parse of the same lines (its own ratio, ours / simdjson):" \
         "rack_mix $(counter "BM_ScpDecodeJsonAgainstSimdjson/rack_mix" ratio)x," \
         "set_lines $(counter "BM_ScpDecodeJsonAgainstSimdjson/set_lines" ratio)x"
  fi
  for form in Raw Json; do
    line="  rack_mix by kind of line alone, $([ $form = Raw ] && echo raw || echo JSON):"
    for kind in meter set label devinfo; do
      line+=" $kind $(counter "BM_ScpDecode${form}Kind/$kind" ratio)x"
    done
    echo "$line"
  done
fi
if grep -q '^BM_NotifyFloodReplayed' "$medians"; then
  echo "== the client's ceiling under a replayed NOTIFY flood (median of ${BENCH_REPETITIONS:-5}, cores: $cores)"
  for lines in 0 1; do
    name=$([ $lines = 0 ] && echo "set lines" || echo "set and meter lines")
    echo "  $name: $(counter "BM_NotifyFloodReplayed/$lines" 'taken_lines/s') lines/s," \
         "$(counter "BM_NotifyFloodReplayed/$lines" 'client_us/line') us of client thread CPU per line," \
         "$(counter "BM_NotifyFloodReplayed/$lines" 'process_us/line') us of process CPU per line"
  done
fi
