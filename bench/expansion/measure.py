#!/usr/bin/env python3
"""Driver of bench/expansion/run.sh (see there).

    measure.py ROUNDS CPUS ITEMS BRELK_EXPAND
"""

import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
OUT = os.path.join(ROOT, "target", "bench-expansion")
WS = os.path.join(OUT, "ws")

# (row label, package, extra cargo arguments, target directory suffix)
# The bridge's code is in brelk_derive_bridge; brelk_derive holds its entry points.
OPT = ["--config", "profile.dev.package.brelk_derive.opt-level=3",
       "--config", "profile.dev.package.brelk_derive_bridge.opt-level=3"]
# The C++ core compiled at -O2 (build.rs reads BRELK_CXX_OPT).
CXX_O2 = ["--config", 'env.BRELK_CXX_OPT="2"']


def rows(bases):
    r = [
        ("expanded", "expanded", [], ""),
        ("derived", "derived", [], ""),
        ("derived +opt", "derived", OPT, "-opt"),
        ("derived +O2 core", "derived", CXX_O2, "-cxx2"),
        ("floor text", "floor_text", [], ""),
        ("floor tokens", "floor_tokens", [], ""),
    ]
    for i, (label, _) in enumerate(bases):
        r.insert(2 + i, (f"derived {label}", "derived", [], f"-{label}"))
    return r


def cargo(toolchain, args, extra, target, cpus=None, capture=False, ws=WS):
    cmd = ["cargo"] + ([f"+{toolchain}"] if toolchain else []) + extra + args
    if cpus:
        cmd = ["taskset", "-c", cpus] + cmd
    e = dict(os.environ, CARGO_TARGET_DIR=target)
    p = subprocess.run(cmd, cwd=ws, env=e, capture_output=True, text=True)
    if p.returncode != 0:
        sys.stderr.write(p.stderr)
        raise SystemExit(f"failed: {' '.join(cmd)}")
    return p.stderr if capture else None


def workspace(suffix):
    # Rows of other brelk trees have their own workspace; "-opt" shares WS.
    return WS if suffix in ("", "-opt", "-cxx2") else WS + suffix


def touch(package, suffix):
    os.utime(os.path.join(workspace(suffix), package, "src", "lib.rs"))


def check_ms(row, cpus):
    _, package, extra, suffix = row
    touch(package, suffix)
    start = time.perf_counter()
    cargo(None, ["check", "-q", "-p", package], extra, os.path.join(OUT, "stable" + suffix), cpus,
          ws=workspace(suffix))
    return (time.perf_counter() - start) * 1000


EXPAND = re.compile(r"^time:\s+([0-9.]+);.*\texpand_crate$", re.M)


def expand_ms(row, cpus):
    _, package, extra, suffix = row
    touch(package, suffix)
    err = cargo("nightly", ["rustc", "-q", "-p", package, "--lib", "--profile", "check", "--",
                            "-Ztime-passes"],
                extra, os.path.join(OUT, "nightly" + suffix), cpus, capture=True,
                ws=workspace(suffix))
    m = EXPAND.search(err)
    if not m:
        raise SystemExit(f"no expand_crate time for {package}")
    return float(m.group(1)) * 1000


def rustc_command(row):
    """The compiler command cargo runs for the row's crate after a touch,
    without incremental state and with plain-text diagnostics."""
    _, package, extra, suffix = row
    touch(package, suffix)
    out = cargo(None, ["check", "-v", "-p", package], extra,
                os.path.join(OUT, "stable" + suffix), capture=True, ws=workspace(suffix))
    line = [l for l in out.splitlines() if "Running `" in l and f"--crate-name {package} " in l][-1]
    args = shlex.split(line.split("Running `", 1)[1].rstrip("`"))
    keep = []
    i = 0
    while i < len(args):
        a = args[i]
        if a.startswith("--error-format") or a.startswith("--json"):
            pass
        elif a == "-C" and args[i + 1].startswith("incremental="):
            i += 1
        else:
            keep.append(a)
        i += 1
    return keep


def instructions(row):
    """Instructions the compiler runs to check the row's crate from
    scratch, counted by callgrind: a count that other load on the machine
    does not disturb."""
    cmd = rustc_command(row)
    p = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + cmd,
                       cwd=workspace(row[3]), capture_output=True, text=True)
    m = re.search(r"Collected : (\d+)", p.stderr)
    if not m:
        sys.stderr.write(p.stderr[-2000:])
        raise SystemExit(f"callgrind failed for {row[0]}")
    return int(m.group(1))


def fmt(values, scale=1.0, digits=0):
    v = [x * scale for x in values]
    return (f"{statistics.median(v):8.{digits}f} ({min(v):.{digits}f}-{max(v):.{digits}f})")


def main():
    rounds, cpus, items, tool = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
    bases = [(os.path.basename(os.path.normpath(b)), b)
             for b in os.environ.get("BASE", "").split(":") if b]
    nightly = os.environ.get("NIGHTLY", "1") != "0" and subprocess.run(
        ["cargo", "+nightly", "--version"], capture_output=True).returncode == 0
    for d in [WS] + [f"{WS}-{label}" for label, _ in bases]:
        if os.path.isdir(d):
            shutil.rmtree(d)
    print(gen.generate(WS, items, os.path.abspath(tool), ROOT, bases))
    derives = 2 * items
    table = rows(bases)

    # Builds everything once (dependencies, the proc macros) so that the
    # rounds measure only the touched crate.
    print("building...", flush=True)
    for row in table:
        check_ms(row, None)
        if nightly:
            expand_ms(row, None)

    checks = {row[0]: [] for row in table}
    expands = {row[0]: [] for row in table}
    for r in range(rounds):
        # Rotate the order every round so no row always runs first.
        order = table[r % len(table):] + table[:r % len(table)]
        for row in order:
            checks[row[0]].append(check_ms(row, cpus))
            if nightly:
                expands[row[0]].append(expand_ms(row, cpus))
        print(f"round {r + 1}/{rounds} done", flush=True)

    print(f"\n{rounds} rounds, pinned to cpus {cpus}; median (min-max)")
    print("\n(a) cargo check after a touch, ms; ratio to the hand-expanded crate")
    plain = checks["expanded"]
    for label, *_ in table:
        ratios = [a / b for a, b in zip(checks[label], plain)]
        print(f"  {label:16} {fmt(checks[label])}   ratio {fmt(ratios, digits=3)}")
    if nightly:
        print(f"\n(b) expansion pass, ms; net of the hand-expanded crate's, per derive "
              f"({derives} derives), us")
        base_ms = expands["expanded"]
        per = {}
        for label, *_ in table:
            net = [(a - b) * 1000 / derives for a, b in zip(expands[label], base_ms)]
            per[label] = net
            extra = "" if label == "expanded" else f"   per derive {fmt(net, digits=0)}"
            print(f"  {label:16} {fmt(expands[label])}{extra}")
        floor = per["floor text"]
        print("\n  per derive, relative to the text floor (round by round):")
        for label, *_ in table:
            if label in ("expanded", "floor text"):
                continue
            ratios = [a / b for a, b in zip(per[label], floor) if b > 0]
            if ratios:
                print(f"  {label:16} {fmt(ratios, digits=2)}")

    if os.environ.get("CALLGRIND") == "1":
        print("\n(c) instructions of a from-scratch check (callgrind, once per crate); per "
              "derive beyond the text floor's crate", flush=True)
        counts = {row[0]: instructions(row) for row in table}
        for label, *_ in table:
            net = (counts[label] - counts["floor text"]) / derives
            print(f"  {label:16} {counts[label] / 1e6:10.1f} M   per derive {net / 1e3:+9.0f} k")


if __name__ == "__main__":
    main()
