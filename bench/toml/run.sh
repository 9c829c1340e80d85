#!/usr/bin/env bash
# Read throughput of brelk_toml against toml++ (Debian's libtomlplusplus-dev,
# C++), side by side in one run, on two generated documents (a Cargo.lock-like
# file of 10,000 [[package]] tables, a configuration of many nested tables).
# usage (from the project root): bench/toml/run.sh [ROUNDS]
# Environment: CPUS (default 0,1) pins both sides to two cores;
# CXX (default g++) compiles the peer, header-only, at -O3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[[ -f brelk_toml/Cargo.toml ]] || { echo "run from the project root (brelk_toml/ not found)" >&2; exit 2; }
if [[ ! -f /usr/include/toml++/toml.h ]]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends libtomlplusplus-dev >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
${CXX:-g++} -std=c++17 -O3 -DNDEBUG -DTOML_HEADER_ONLY=1 "$here/tomlpp_parse.cpp" -o "$work/tomlpp_parse"
CARGO_BUILD_JOBS=${CARGO_BUILD_JOBS:-4} cargo build -q --release -p brelk_toml --example toml_throughput
exec taskset -c "${CPUS:-0,1}" target/release/examples/toml_throughput "$work/tomlpp_parse" "${1:-20}"
