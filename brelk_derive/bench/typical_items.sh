#!/usr/bin/env bash
# Writes N typical items deriving Serialize and Deserialize to stdout, in a
# cycle of eight shapes: named structs of 5, 8 and 12 fields with common
# attributes, a tuple struct, a newtype struct, and enums externally,
# internally and adjacently tagged (an untagged one every other cycle).
#
#   brelk_derive/bench/typical_items.sh N
set -euo pipefail
n=${1:?usage: typical_items.sh N}
awk -v n="$n" '
function fields(k, i,   s, j) {
  s = ""
  for (j = 0; j < k; j++) {
    if (j == 1) s = s "    #[brelk(default)]\n"
    if (j == 2) s = s "    #[brelk(skip_serializing_if = \"Option::is_none\")]\n"
    if (j == 3) s = s "    #[brelk(rename = \"kind\")]\n"
    if (j % 4 == 2) s = s sprintf("    pub field_%d: Option<String>,\n", j)
    else if (j % 4 == 3) s = s sprintf("    pub field_%d: Vec<u32>,\n", j)
    else s = s sprintf("    pub field_%d: u64,\n", j)
  }
  return s
}
BEGIN {
  d = "#[derive(Serialize, Deserialize)]\n"
  for (i = 0; i < n; i++) {
    s = i % 8
    if (s == 0) printf "%s#[brelk(rename_all = \"camelCase\")]\npub struct Record%d {\n%s}\n\n", d, i, fields(8)
    else if (s == 1) printf "%s#[brelk(deny_unknown_fields)]\npub struct Small%d {\n%s}\n\n", d, i, fields(5)
    else if (s == 2) printf "%spub struct Large%d {\n%s}\n\n", d, i, fields(12)
    else if (s == 3) printf "%spub struct Pair%d(pub u32, pub String, pub Vec<u8>);\n\n", d, i
    else if (s == 4) printf "%spub struct Id%d(pub u64);\n\n", d, i
    else if (s == 5) printf "%spub enum Command%d {\n    Start,\n    Move { x: i32, y: i32 },\n    Say(String),\n    Wait(u32, u32),\n}\n\n", d, i
    else if (s == 6) printf "%s#[brelk(tag = \"type\")]\npub enum Event%d {\n    Started { at: u64 },\n    Message { text: String, from: Option<String> },\n    Stopped,\n}\n\n", d, i
    else if (i % 16 == 7) printf "%s#[brelk(untagged)]\npub enum Value%d {\n    Int(i64),\n    Text(String),\n    List(Vec<u32>),\n}\n\n", d, i
    else printf "%s#[brelk(tag = \"t\", content = \"c\")]\npub enum Shape%d {\n    Circle(f64),\n    Rect { w: f64, h: f64 },\n    Empty,\n}\n\n", d, i
  }
}'
