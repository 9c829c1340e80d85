#!/usr/bin/env bash
# Benchmark: peak memory and time per variant of brelk-expand (Release build)
# on large generated items, to check that both stay in proportion to the
# output: an internally tagged enum of one-field struct variants at 5,000
# and 50,000 variants, unit-variant enums of the same sizes, and a
# 10,000-field struct. Prints, per input, the wall time, the peak resident
# memory (from /usr/bin/time -v), the output size, their ratio, and the time
# per variant (field); then the 50,000 / 5,000 per-variant time ratios.
#
#   brelk_derive/bench/memory.sh [CPUS]
#
# CPUS is a taskset cpu list (default 0,1: a two-core machine).
set -euo pipefail
cd "$(dirname "$0")/../.."
cpus=${1:-0,1}
jobs=${CARGO_BUILD_JOBS:-4}
build=target/cmake-release
out=target/bench-memory
mkdir -p "$out"
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (Debian package: time)" >&2; exit 2; }

cmake -S brelk_derive -B "$build" -DCMAKE_BUILD_TYPE=Release -DBRELK_SANITIZE=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target brelk-expand >/dev/null
tool=$build/brelk-expand

# generate KIND N: `tagged` (internally tagged, `V<i> { value: u32 }`),
# `unit` (`V<i>`), or `fields` (a struct with N u32 fields).
generate() {
  awk -v kind="$1" -v n="$2" 'BEGIN {
    if (kind == "fields") {
      print "#[derive(Serialize, Deserialize)]\npub struct Big {"
      for (i = 0; i < n; i++) printf "    pub field_%d: u32,\n", i
    } else {
      if (kind == "tagged") print "#[derive(Serialize, Deserialize)]\n#[brelk(tag = \"type\")]\npub enum Big {"
      else print "#[derive(Serialize, Deserialize)]\npub enum Big {"
      for (i = 0; i < n; i++) {
        if (kind == "tagged") printf "    Variant%d { value: u32 },\n", i
        else printf "    Variant%d,\n", i
      }
    }
    print "}"
  }'
}

declare -A per
printf '%-14s %9s %11s %11s %9s %13s\n' input "time s" "peak MB" "output MB" peak/out "us/variant"
for input in tagged:5000 tagged:50000 unit:5000 unit:50000 fields:10000; do
  kind=${input%%:*} n=${input##*:}
  src=$out/$kind-$n.rs
  generate "$kind" "$n" >"$src"
  log=$out/$kind-$n.time
  taskset -c "$cpus" /usr/bin/time -v "$tool" "$src" >"$out/$kind-$n.out" 2>"$log"
  peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log")
  secs=$(awk -v w="$wall" 'BEGIN { n = split(w, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }')
  bytes=$(wc -c <"$out/$kind-$n.out")
  per[$input]=$(awk -v s="$secs" -v n="$n" 'BEGIN { printf "%.2f", s * 1e6 / n }')
  awk -v i="$kind $n" -v s="$secs" -v p="$peak_kb" -v b="$bytes" -v u="${per[$input]}" \
    'BEGIN { printf "%-14s %9.2f %11.1f %11.1f %9.2f %13s\n", i, s, p / 1024, b / 1048576, p * 1024 / b, u }'
done
awk -v a="${per[tagged:5000]}" -v b="${per[tagged:50000]}" -v c="${per[unit:5000]}" -v d="${per[unit:50000]}" \
  'BEGIN { printf "time per variant, 50,000 / 5,000: tagged %.2f, unit %.2f\n", b / a, d / c }'
