#!/usr/bin/env python3
"""Driver of bench/expansion/run.sh (see there).

    measure.py ROUNDS CPUS ITEMS BRELK_EXPAND
"""

import os
import re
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
OPT = ["--config", "profile.dev.package.brelk_derive.opt-level=3"]


def rows(base):
    r = [
        ("expanded", "expanded", [], ""),
        ("derived", "derived", [], ""),
        ("derived +opt", "derived", OPT, "-opt"),
        ("floor text", "floor_text", [], ""),
        ("floor tokens", "floor_tokens", [], ""),
    ]
    if base:
        r.insert(2, ("derived BASE", "derived_base", [], "-base"))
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
    return WS + "-base" if suffix == "-base" else WS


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


def fmt(values, scale=1.0, digits=0):
    v = [x * scale for x in values]
    return (f"{statistics.median(v):8.{digits}f} ({min(v):.{digits}f}-{max(v):.{digits}f})")


def main():
    rounds, cpus, items, tool = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
    base = os.environ.get("BASE")
    nightly = os.environ.get("NIGHTLY", "1") != "0" and subprocess.run(
        ["cargo", "+nightly", "--version"], capture_output=True).returncode == 0
    for d in (WS, WS + "-base"):
        if os.path.isdir(d):
            shutil.rmtree(d)
    print(gen.generate(WS, items, os.path.abspath(tool), ROOT, base))
    derives = 2 * items
    table = rows(base)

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
        print(f"  {label:14} {fmt(checks[label])}   ratio {fmt(ratios, digits=3)}")
    if nightly:
        print(f"\n(b) expansion pass, ms; net of the hand-expanded crate's, per derive "
              f"({derives} derives), us")
        base_ms = expands["expanded"]
        per = {}
        for label, *_ in table:
            net = [(a - b) * 1000 / derives for a, b in zip(expands[label], base_ms)]
            per[label] = net
            extra = "" if label == "expanded" else f"   per derive {fmt(net, digits=0)}"
            print(f"  {label:14} {fmt(expands[label])}{extra}")
        floor = per["floor text"]
        print("\n  per derive, relative to the text floor (round by round):")
        for label, *_ in table:
            if label in ("expanded", "floor text"):
                continue
            ratios = [a / b for a, b in zip(per[label], floor) if b > 0]
            if ratios:
                print(f"  {label:14} {fmt(ratios, digits=2)}")


if __name__ == "__main__":
    main()
