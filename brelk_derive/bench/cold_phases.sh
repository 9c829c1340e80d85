#!/usr/bin/env bash
# Where a cold build of brelk_derive spends its time, for this tree against
# another one (a base commit), side by side: alternating cold dev builds
# (`cargo build -p brelk_derive --timings` from an empty target folder,
# pinned to CPUS), with the median start and duration of each step (the
# build script's compile, the bridge crate beside it, the build script's
# run, that is the C++, and the proc-macro crate's compile and link), the
# wall time and the CPU time. With INSTR=1 it then counts the instructions
# of the three rustc runs of each tree (their exact command lines from
# `cargo build -v`, under `valgrind --tool=cachegrind`, linker included),
# which unlike the timings do not depend on the machine's load.
#
#   brelk_derive/bench/cold_phases.sh BASE [ROUNDS] [CPUS]
#
# BASE is the root of the other tree (for instance
# `git archive COMMIT | tar -x -C DIR`); ROUNDS defaults to 5, CPUS to 0,1.
# Needs python3 (and valgrind for INSTR=1).
set -euo pipefail
cd "$(dirname "$0")/../.."
ours=$PWD
base=$(cd "${1:?usage: cold_phases.sh BASE [ROUNDS] [CPUS]}" && pwd)
rounds=${2:-5}
cpus=${3:-0,1}
[[ -f $base/brelk_derive/Cargo.toml ]] || { echo "$base is not a brelk tree" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

phases() { # NAME TREE: one cold build, one line of figures
  local target=$work/target-$1
  rm -rf "$target"
  local t0 t1
  t0=$(date +%s.%N)
  (cd "$2" && CARGO_TARGET_DIR=$target /usr/bin/time -f "%U %S" -o "$work/cpu" \
    taskset -c "$cpus" cargo build -v -p brelk_derive --timings >"$work/log-$1" 2>&1)
  t1=$(date +%s.%N)
  python3 - "$1" "$t0" "$t1" "$work/cpu" "$target"/cargo-timings/cargo-timing-2*.html <<'PY'
import json, sys
name, t0, t1, cpu, html = sys.argv[1:6]
text = open(html).read()
start = text.index("const UNIT_DATA = ") + len("const UNIT_DATA = ")
units = json.loads(text[start:text.index("];", start) + 1])
user, system = map(float, open(cpu).read().split())
fields = [f"wall={float(t1) - float(t0):.3f}", f"cpu={user + system:.3f}"]
for u in units:
    step = {"build-script": "script-compile", "build-script (run)": "script-run"}.get(
        u["target"].strip(), "bridge" if u["name"] == "brelk_derive_bridge" else "lib")
    fields += [f"{step}-start={u['start']:.3f}", f"{step}={u['duration']:.3f}"]
print(name, " ".join(fields))
PY
}

for ((r = 0; r < rounds; r++)); do
  phases base "$base" >>"$work/runs"
  phases ours "$ours" >>"$work/runs"
done
python3 - "$work/runs" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    name, *fields = line.split()
    for f in fields:
        key, value = f.split("=")
        runs.setdefault(key, {}).setdefault(name, []).append(float(value))
print(f"{'median seconds':24} {'base':>8} {'ours':>8}")
for key, by in runs.items():
    print(f"{key:24} {statistics.median(by['base']):8.3f} {statistics.median(by['ours']):8.3f}")
PY

if [[ ${INSTR:-0} == 1 ]]; then
  command -v valgrind >/dev/null || { echo "INSTR=1 needs valgrind" >&2; exit 2; }
  echo "instructions (rustc and the linker it runs)"
  for name in base ours; do
    tree=$base; [[ $name == ours ]] && tree=$ours
    for crate in build_script_build brelk_derive_bridge brelk_derive; do
      cmd=$(sed -n "s/^ *Running \`\(.*rustc --crate-name $crate .*\)\`$/\1/p" "$work/log-$name" | head -1)
      [[ -n $cmd ]] || { echo "no rustc command for $crate in the $name build" >&2; exit 1; }
      rm -f "$work"/cg.*
      (cd "$tree" && eval "taskset -c ${cpus%%,*} valgrind --tool=cachegrind --cache-sim=no \
        --trace-children=yes --cachegrind-out-file=$work/cg.%p $cmd" >/dev/null 2>&1)
      total=$(cat "$work"/cg.* | awk '/^summary/ { s += $2 } END { printf "%.0f", s / 1e6 }')
      echo "$name $crate ${total} M"
    done
  done
fi
