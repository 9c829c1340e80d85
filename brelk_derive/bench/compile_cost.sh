#!/usr/bin/env bash
# The two figures every change to the C++ core is judged by, both counted in
# instructions (valgrind), so that they do not depend on the machine's load:
#
# - compile: what the compiler executes for each unity unit that build.rs
#   cuts for UNITS jobs (the cold build waits for the costliest one), with
#   the flags build.rs uses (-O0, no debug info);
# - run: instructions of the -O0 core per derive on N typical items
#   (callgrind on bench/core_speed.cpp's harness, ROUNDS=3 minus ROUNDS=1, so
#   that lexing the file and starting up cancel out).
#
#   brelk_derive/bench/compile_cost.sh
#
# Environment: CXX (default clang++, which build.rs prefers), UNITS (default
# 2), CPUS (cores to pin the runs to, one per unit and one for the run-time
# count; default 0-2), N (items, default 200). Needs valgrind and rustc.
# Takes one to two minutes.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
cxx=${CXX:-clang++}
units=${UNITS:-2}
cpus=${CPUS:-0-2}
n=${N:-200}
command -v valgrind >/dev/null || { echo "valgrind is needed (apt-get install valgrind)" >&2; exit 2; }
command -v "$cxx" >/dev/null || { echo "no compiler $cxx (set CXX)" >&2; exit 2; }
work=$root/target/bench-compile-cost
rm -rf "$work"
mkdir -p "$work/out"

# The cores, one by one (a list such as 0-2 or 4,6,8).
mapfile -t cores < <(echo "$cpus" | tr ',' '\n' | while IFS=- read -r a b; do seq "$a" "${b:-$a}"; done)
((${#cores[@]} > units)) || { echo "CPUS needs $((units + 1)) cores" >&2; exit 2; }

# The units exactly as build.rs cuts them: its own binary, run with a
# compiler that does nothing, writes them and their flag stamps (the
# compiler, the flags, then the unit's members, one per line).
rustc --edition=2021 -o "$work/build-script" brelk_derive/build.rs
env CARGO_MANIFEST_DIR="$root/brelk_derive" OUT_DIR="$work/out" TARGET=x86_64-unknown-linux-gnu \
  NUM_JOBS="$units" CXX=true AR= "$work/build-script" >/dev/null
mapfile -t unit_files < <(ls "$work"/out/cpp/unity-*.cpp | sort -V)
first=${unit_files[0]}
member=$(sed -n 's/^#include "\(.*\)"$/\1/p' "$first" | head -1)
awk -v m="$member" 'NR > 1 && $0 == m { exit } NR > 1 { print }' "${first%.cpp}.flags" >"$work/flags.txt"
mapfile -t flags <"$work/flags.txt"

count() { # core, log, command...: the instructions the command executes
  local core=$1 log=$2
  shift 2
  taskset -c "$core" valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null \
    "$@" >/dev/null 2>"$log"
  sed -n 's/.*I *refs: *//p' "$log" | tr -d ','
}

# The -O0 core with the timing harness, as core_speed.sh builds it.
N=$n ROUNDS=1 CPUS=${cores[$units]} brelk_derive/bench/core_speed.sh 0 >/dev/null
bin=target/bench-core/O0/core_speed
items=target/bench-core/items.rs

k=0
for u in "${unit_files[@]}"; do
  name=$(basename "$u" .cpp)
  count "${cores[$k]}" "$work/$name.log" "$cxx" "${flags[@]}" -c "$u" -o "$work/$name.o" >"$work/$name.count" &
  k=$((k + 1))
done
core=${cores[$units]}
one=$(count "$core" "$work/run-1.log" "$bin" "$items" 1)
three=$(count "$core" "$work/run-3.log" "$bin" "$items" 3)
wait

total=0
for u in "${unit_files[@]}"; do
  name=$(basename "$u" .cpp)
  c=$(cat "$work/$name.count")
  total=$((total + c))
  printf '%s: %s members, %d.%03d G instructions to compile\n' "$name" \
    "$(grep -c '^#include' "$u")" $((c / 1000000000)) $((c / 1000000 % 1000))
done
printf 'all units: %d.%03d G\n' $((total / 1000000000)) $((total / 1000000 % 1000))
derives=$(sed -n 's/^[0-9]* items, \([0-9]*\) derives.*/\1/p' <("$bin" "$items" 1))
printf 'core at -O0: %d instructions per derive (%s derives, %s items)\n' \
  $(((three - one) / (2 * derives))) "$derives" "$n"
