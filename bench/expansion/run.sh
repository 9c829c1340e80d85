#!/usr/bin/env bash
# Benchmark: what brelk's derives cost the compiler, against the same code
# written out by hand and against a trivial derive handing back the same
# stream (the floor).
#
#   bench/expansion/run.sh [ROUNDS] [CPUS]      (from anywhere; default 5 0,1)
#
# Generates (in target/bench-expansion/) a workspace with a crate of ITEMS
# typical items (default 400: named structs of 5-12 fields with common
# attributes, tuple and newtype structs, enums of every representation)
# deriving both traits, the same crate with brelk-expand's output in place
# of the derives, and the floor: the same items deriving a proc macro that
# hands back exactly brelk's output for each item, parsed from text
# (`TokenStream::from_str`) or built token by token. Then, alternating the
# crates in every round and pinned to CPUS with taskset, it measures
#
#   (a) `cargo check` of each crate after a touch of its source, and
#   (b) with the nightly toolchain, the compiler's macro-expansion pass
#       (`-Ztime-passes`, `expand_crate`), net of the hand-written crate's,
#       per derive,
#
# and prints median and range over the rounds. Proc macros are built as
# cargo builds them in a user's dev profile (opt-level 0); the `+opt` row
# is the derive compiled with `opt-level = 3` (brelk_derive and its bridge
# crate brelk_derive_bridge), the `+O2 core` row its C++ core with
# BRELK_CXX_OPT=2.
#
# Needs CMake and a C++17 compiler (for brelk-expand), python3, taskset,
# and for (b) the nightly toolchain, for (c) valgrind. Never part of the
# tests.
#
# Environment: ITEMS (default 400); BASE=DIR[:DIR...] adds a row for the
# brelk tree at each DIR (e.g. `git archive COMMIT | tar -x -C DIR`), named
# after the directory, to compare versions side by side; NIGHTLY=0 skips
# (b); CALLGRIND=1 adds (c), the instructions of one from-scratch check of
# each crate under callgrind (deterministic where timings are noisy, but
# slow: use a small ITEMS); CARGO_BUILD_JOBS (default 4) for the builds
# before the measurement.
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-5}
cpus=${2:-0,1}
jobs=${CARGO_BUILD_JOBS:-4}
build=target/cmake-release

cmake -S brelk_derive -B "$build" -DCMAKE_BUILD_TYPE=Release -DBRELK_SANITIZE=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target brelk-expand >/dev/null

exec python3 bench/expansion/measure.py "$rounds" "$cpus" "${ITEMS:-400}" "$build/brelk-expand"
