#!/usr/bin/env bash
# Benchmark: microseconds per derive spent in the C++ core, at the
# optimisation levels given, on N typical items (typical_items.sh), pinned
# to two cores. The core is compiled file by file with the compiler build.rs
# would pick (CXX, else clang++, c++, g++) and the flags it uses; the timing
# harness (core_speed.cpp) and the item finder are always -O2.
#
#   brelk_derive/bench/core_speed.sh [LEVEL...]     (default: 0 1 2 s)
#
# Environment: N (items, default 400), CPUS (taskset list, default 0,1),
# HOT (core sources, relative to cpp/, compiled at HOT_OPT instead, to time
# a split of the units), HOT_OPT (default 2), ROUNDS (default 15).
set -euo pipefail
cd "$(dirname "$0")/../.."
levels=("$@")
((${#levels[@]})) || levels=(0 1 2 s)
n=${N:-400}
cpus=${CPUS:-0,1}
hot=" ${HOT:-} "
hot_opt=${HOT_OPT:-2}
jobs=${CARGO_BUILD_JOBS:-4}
cxx=${CXX:-}
if [[ -z $cxx ]]; then
  for c in clang++ c++ g++; do
    if command -v "$c" >/dev/null; then cxx=$c; break; fi
  done
fi
[[ -n $cxx ]] || { echo "no C++ compiler found" >&2; exit 2; }
out=target/bench-core
mkdir -p "$out"
brelk_derive/bench/typical_items.sh "$n" >"$out/items.rs"
cpp=brelk_derive/cpp
mapfile -t sources < <(cd "$cpp" && find . -name '*.cpp' ! -name '*_test.cpp' ! -path './tools/*' ! -path './fuzz/*' | sed 's|^\./||' | sort)
flags=(-std=c++17 -fPIC -fvisibility=hidden -g0 -I"$cpp")

for level in "${levels[@]}"; do
  dir=$out/O$level${HOT:+-hot$hot_opt}
  mkdir -p "$dir"
  pids=()
  for s in "${sources[@]}" tools/items.cpp ../bench/core_speed.cpp; do
    o=-O$level
    [[ $s == tools/* || $s == ../bench/* ]] && o=-O2
    [[ $hot == *" $s "* ]] && o=-O$hot_opt
    "$cxx" "${flags[@]}" "$o" -c "$cpp/$s" -o "$dir/$(echo "$s" | tr '/.' '__').o" &
    pids+=($!)
    if ((${#pids[@]} >= jobs)); then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
  done
  wait
  "$cxx" "$dir"/*.o -o "$dir/core_speed"
  printf 'O%s%s: ' "$level" "${HOT:+ (hot at O$hot_opt:$hot)}"
  taskset -c "$cpus" "$dir/core_speed" "$out/items.rs" "${ROUNDS:-15}"
done
