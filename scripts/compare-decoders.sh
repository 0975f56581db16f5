#!/usr/bin/env bash
# Compares the control-protocol line decoders of a git revision (default HEAD) with those of the
# working tree, in one program that runs the two in turn on the same input, round by round
# (bench/scp/compare/). On a shared machine whose speed drifts from minute to minute the medians
# of separate benchmark runs can differ by a third; the two sides of one program see the same
# drift, so that a change of a few per cent shows.
#   scripts/compare-decoders.sh [revision] [rounds]
# COMPARE_CPU (default: the last core) pins the timed run; COMPARE_ANYWAY set times sides that
# disagree (an experiment that leaves out work, to see what it costs); EXTRA_FLAGS_before and
# EXTRA_FLAGS_after add compiler options to one side (e.g. -O3). Both sides link the KLIB
# and OSWRAP of build-bench (the working tree's): revisions whose KLIB differs are not compared
# this way.
set -euo pipefail
cd "$(dirname "$0")/.."
revision=${1:-HEAD}
rounds=${2:-15}

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVARD_BUILD_TESTS=ON \
      "${launcher[@]}" >/dev/null
# BENCH_JOBS (default 4) bounds the compilers at once, here and for the two sides below.
jobs_limit=${BENCH_JOBS:-4}
cmake --build build-bench -j"$jobs_limit" --target KLIB OSWRAP >/dev/null

work=build-bench/compare-decoders
rm -rf "$work"
mkdir -p "$work/before" "$work/objects/before" "$work/objects/after"
git archive "$revision" libs/scp/common libs/KLIB libs/OSWRAP | tar -x -C "$work/before"

flags=(-O2 -g -DNDEBUG -fsigned-char -std=c++17 -Wall -Wextra -Ibench/scp -Ibench/scp/compare)
# At most jobs_limit compilers at once (all 47 at once have held gigabytes while tests ran
# beside them); a compiler that fails ends the script at the wait that reaps it.
running=0
compile() {
  if [ "$running" -ge "$jobs_limit" ]; then
    wait -n
    running=$((running - 1))
  fi
  c++ "${flags[@]}" "$@" &
  running=$((running + 1))
}
# side tree namespace feed: the side's decoders and its feed, each source compiled on its own.
compile_side() {
  local side=$1 tree=$2 namespace=$3 feed=$4
  local extra_var="EXTRA_FLAGS_$side"
  for source in "$tree"/libs/scp/common/*.cpp bench/scp/compare/compare_side.cpp; do
    compile ${!extra_var:-} -I"$tree/libs" -DSCP="$namespace" -DSCP_COMPARE_FEED="$feed" \
        -c "$source" -o "$work/objects/$side/$(basename "$source" .cpp).o"
  done
}
compile_side before "$work/before" ScpBefore feedBefore
compile_side after . ScpAfter feedAfter
compile -c bench/scp/compare/compare_decoders.cpp -o "$work/objects/compare_decoders.o"
while [ "$running" -gt 0 ]; do
  wait -n
  running=$((running - 1))
done
c++ -o "$work/compare_decoders" "$work/objects/compare_decoders.o" "$work"/objects/before/*.o \
    "$work"/objects/after/*.o -Wl,--start-group build-bench/libs/KLIB/libKLIB.a \
    build-bench/libs/OSWRAP/libOSWRAP.a -Wl,--end-group -lpthread

echo "decoders of $revision (before) against the working tree (after), $rounds rounds:"
taskset -c "${COMPARE_CPU:-$(($(nproc) - 1))}" "$work/compare_decoders" "$rounds"
