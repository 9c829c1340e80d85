#!/usr/bin/env bash
# Re-measures the cost table (`WEIGHTS`) that build.rs cuts its unity units
# by, after the C++ sources changed. For every source of a unit, it counts
# what the unit costs more with the source than with only the source's
# includes (instructions of the compiler under `valgrind --tool=cachegrind`,
# so the figures do not depend on the machine's load), divides by the
# source's bytes and prints, in percent of the average cost per byte, the
# sources that are 15% or more off it: the table to paste over `WEIGHTS` in
# build.rs. It also prints each unit's count (how well the current cut
# balances them) and the part of it that no source's own code accounts for
# (standard headers, parsing the project headers, header code several
# sources share: what `unit_cost` assumes to be about the same per unit).
#
#   brelk_derive/bench/weights.sh
#
# Environment: CXX (default clang++: the compiler build.rs prefers), UNITS
# (the job count whose cut is measured, default 2), JOBS (compilers run at
# once, default 4). Needs valgrind and rustc. Takes about 15 minutes with 4
# jobs (two units of ~4.5 G instructions, one run per source).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
cxx=${CXX:-clang++}
units=${UNITS:-2}
jobs=${JOBS:-4}
command -v valgrind >/dev/null || { echo "valgrind is needed (apt-get install valgrind)" >&2; exit 2; }
command -v "$cxx" >/dev/null || { echo "no compiler $cxx (set CXX)" >&2; exit 2; }
work=$root/target/bench-weights
rm -rf "$work"
mkdir -p "$work/out" "$work/runs"
cpp=$root/brelk_derive/cpp

# The units exactly as build.rs cuts them for $units jobs: its own binary,
# run with a compiler that does nothing, writes them and their flag stamps.
rustc --edition=2021 -o "$work/build-script" brelk_derive/build.rs
env CARGO_MANIFEST_DIR="$root/brelk_derive" OUT_DIR="$work/out" TARGET=x86_64-unknown-linux-gnu \
  NUM_JOBS="$units" CXX=true AR= "$work/build-script" >/dev/null
mapfile -t unit_files < <(ls "$work"/out/cpp/unity-*.cpp | sort -V)

# The flags build.rs gives the compiler: its stamp is the compiler, the
# flags, then the unit's members, one per line.
members() { sed -n 's/^#include "\(.*\)"$/\1/p' "$1"; }
first=${unit_files[0]}
awk -v m="$(members "$first" | head -1)" 'NR > 1 && $0 == m { exit } NR > 1 { print }' \
  "${first%.cpp}.flags" >"$work/flags.txt"

# One run per unit (all members) and one per member left out.
list=$work/runs.txt
: >"$list"
mapfile -t flags <"$work/flags.txt"
for u in "${unit_files[@]}"; do
  name=$(basename "$u" .cpp)
  cp "$u" "$work/runs/$name.cpp"
  # The bytes of the project headers the unit includes.
  "$cxx" "${flags[@]}" -MM "$u" | tr ' \\' '\n\n' | grep '\.h$' | sort -u | xargs cat | wc -c >"$work/runs/$name.headers"
  echo "$name" >>"$list"
  k=0
  while read -r m; do
    k=$((k + 1))
    # The unit without the source's own code: its includes stay (resolved
    # as the compiler would from the source's folder), so what is measured
    # is the code it adds, not headers only it happened to bring in (those
    # are `unit_cost`'s header term).
    {
      grep -vF "#include \"$m\"" "$u"
      dir=$(dirname "$m")
      sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*//p' "$m" | while read -r inc; do
        case $inc in
          \"*) h=${inc#\"} h=${h%%\"*}
            if [[ -f $cpp/$h ]]; then echo "#include \"$cpp/$h\""; else echo "#include \"$dir/$h\""; fi ;;
          *) echo "#include $inc" ;;
        esac
      done
    } >"$work/runs/$name-without-$k.cpp"
    printf '%s\t%s\n' "$m" "$name-without-$k" >>"$work/members.txt"
    echo "$name-without-$k" >>"$list"
  done < <(members "$u")
done
count() { # run name: instructions of compiling it
  local flags
  mapfile -t flags <"$work/flags.txt"
  valgrind --tool=cachegrind --cache-sim=no --trace-children=yes --cachegrind-out-file=/dev/null \
    "$cxx" "${flags[@]}" -c "$work/runs/$1.cpp" -o "$work/runs/$1.o" 2>"$work/runs/$1.log"
  awk '/I *refs:/ { gsub(",", "", $NF); s += $NF } END { printf "%.0f\n", s }' "$work/runs/$1.log" >"$work/runs/$1.ir"
}
export -f count
export work cxx
echo "measuring $(wc -l <"$list") compiler runs with $cxx, $jobs at once" >&2
xargs -P "$jobs" -I{} bash -c 'count "$1"' _ {} <"$list"

python3 - "$work" "$root/brelk_derive/cpp/" <<'EOF'
import os, sys
work, cpp = sys.argv[1], sys.argv[2]
ir = lambda name: int(open(f"{work}/runs/{name}.ir").read())
rows = []
for line in open(f"{work}/members.txt"):
    path, run = line.rstrip("\n").split("\t")
    unit = run.split("-without-")[0]
    rows.append((path[len(cpp):] if path.startswith(cpp) else path, ir(unit) - ir(run), os.path.getsize(path), unit))
per_byte = sum(m for _, m, _, _ in rows) / sum(b for _, _, b, _ in rows)
print(f"// average: {per_byte:.0f} instructions per source byte")
for u in sorted({unit for _, _, _, unit in rows}):
    own = sum(m for _, m, _, x in rows if x == u)
    headers = int(open(f"{work}/runs/{u}.headers").read())
    rest = ir(u) - own
    print(f"// {u}: {ir(u) / 1e9:.2f} G instructions, {own / 1e9:.2f} G of them its sources' own code,"
          f" {rest / 1e9:.2f} G the rest ({headers} bytes of project headers)")
for path, marginal, size, _ in sorted(rows):
    # A negative difference (a few million instructions for a tiny source)
    # counts as none.
    percent = max(0, 5 * round(20 * marginal / size / per_byte))
    if abs(percent - 100) >= 15:
        print(f'    ("{path}", {percent}),')
EOF
