#!/usr/bin/env bash
# Benchmark: cost of `derive(Serialize)` per item in the core, measured
# through the brelk-expand CLI (Release build) on a generated file of 1,000
# structs and enums of mixed shapes and attributes. Prints the best-of-N
# wall time per derive, with the CLI's own lexing and parsing of the same
# file without derives subtracted.
#
#   brelk_derive/bench/expand_serialize.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-7}
jobs=${CARGO_BUILD_JOBS:-4}
build=target/cmake-release
out=target/bench-expand
mkdir -p "$out"

cmake -S brelk_derive -B "$build" -DCMAKE_BUILD_TYPE=Release -DBRELK_SANITIZE=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target brelk-expand >/dev/null
tool=$build/brelk-expand

# Writes 1,000 items: 600 structs and 400 enums, cycling through shapes,
# generics and the common attributes. $1 is the derive line (or nothing).
generate() {
  local derive=$1 i
  for ((i = 0; i < 200; i++)); do
    printf '%s\n#[brelk(rename_all = "camelCase")]\npub struct Config%d {\n    pub user_id: u64,\n    #[brelk(skip_serializing_if = "Option::is_none")]\n    pub display_name: Option<String>,\n    pub tags: Vec<String>,\n    #[brelk(rename = "v")]\n    pub version: u32,\n}\n\n' "$derive" "$i"
    printf '%s\npub struct Pair%d<T, U: Clone>(pub T, #[brelk(skip)] pub U, pub Vec<T>);\n\n' "$derive" "$i"
    printf '%s\npub struct Wrapper%d<'"'"'a, T> {\n    #[brelk(flatten)]\n    pub inner: &'"'"'a T,\n    #[brelk(serialize_with = "ser_len")]\n    pub items: Vec<u8>,\n}\n\n' "$derive" "$i"
    printf '%s\n#[brelk(tag = "type")]\npub enum Event%d {\n    Started { at: u64 },\n    Message(Payload),\n    #[brelk(rename = "stop")]\n    Stopped,\n}\n\n' "$derive" "$i"
    printf '%s\n#[brelk(tag = "t", content = "c")]\npub enum Shape%d<T> {\n    Circle(f64),\n    Rect { w: T, h: T },\n    Poly(Vec<T>, u8),\n    Empty,\n}\n\n' "$derive" "$i"
  done
}

generate '#[derive(Serialize)]' >"$out/derived.rs"
generate '' >"$out/plain.rs"

# Best wall time in microseconds of one CLI run over $1.
best_us() {
  local file=$1 best=0 r start end t
  for ((r = 0; r < rounds; r++)); do
    start=$(date +%s%N)
    "$tool" --derive Serialize "$file" >/dev/null
    end=$(date +%s%N)
    t=$(((end - start) / 1000))
    if ((best == 0 || t < best)); then best=$t; fi
  done
  echo "$best"
}

items=$(grep -c '^#\[derive(Serialize)\]' "$out/derived.rs")
derived=$(best_us "$out/derived.rs")
plain=$(best_us "$out/plain.rs")
echo "items: $items (best of $rounds runs)"
echo "with derives:    $derived us"
echo "without derives: $plain us (reading, lexing, scanning)"
awk -v d="$derived" -v p="$plain" -v n="$items" \
  'BEGIN { printf "per derive:      %.1f us (%.1f us including the file reading)\n", (d - p) / n, d / n }'
