#!/usr/bin/env python3
"""Measures `zevastl repair` against admesh's repair of the same damaged mesh.

The mesh is a closed torus of about 2 M facets (1 M and 4 M for the linearity goal) with the
damage both tools mend: 1 % of its facets taken out (holes), 1 % flipped, 0.5 % repeated
(duplicates), written as a binary file in a temporary folder. Each command runs in a fresh
process, one warm-up and then --runs rounds in a shuffled order; the best time and the peak
resident memory (wait4) of each are kept.

    zevastl repair IN OUT
    admesh --exact --fill-holes --normal-directions --normal-values --remove-unconnected
           --write-binary-stl=OUT IN

"Above the read" is the peak of repair less the peak of `zevastl info` on the same file, which
reads it and examines it; per facet of the input. The goals: repair within half of admesh's time,
at most 200 B a facet above the read, and 4 M facets within 4.5 times the time of 1 M.

    bench/tool/compare_repair.py [--build-dir build-compare] [--runs 3] [--quick]

Python 3 standard library only; admesh is the Debian package "admesh".
"""

import argparse
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))


def log(text):
    print(text, file=sys.stderr, flush=True)


def build(build_dir):
    jobs = str(max(1, min(4, os.cpu_count() or 1)))
    for command in (["cmake", "-S", REPO, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release", "-DZEVASTL_BUILD_TESTS=OFF",
                     "-DZEVASTL_BUILD_BENCH=OFF", "-DZEVASTL_BUILD_PYTHON=OFF"],
                    ["cmake", "--build", build_dir, "-j", jobs, "--target", "zevastl"]):
        log("$ " + " ".join(command))
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            sys.stdout.write(done.stdout[-20000:])
            raise SystemExit("build failed")


def damaged_torus(path, facets, seed=1):
    """A closed torus of about facets facets, then damaged; returns the facet count written."""
    rng = random.Random(seed)
    nu = max(3, int(math.sqrt(facets / 2)))
    nv = max(3, facets // (2 * nu))
    def at(i, j):
        u, v = 2 * math.pi * (i % nu) / nu, 2 * math.pi * (j % nv) / nv
        r = 10 + 3 * math.cos(v)
        return (r * math.cos(u), r * math.sin(u), 3 * math.sin(v))
    points = [[at(i, j) for j in range(nv)] for i in range(nu)]
    record = struct.Struct("<12fH")
    out = bytearray()
    count = 0
    for i in range(nu):
        for j in range(nv):
            a, b = points[i][j], points[(i + 1) % nu][j]
            c, d = points[(i + 1) % nu][(j + 1) % nv], points[i][(j + 1) % nv]
            for tri in ((a, b, c), (a, c, d)):
                roll = rng.random()
                if roll < 0.01:
                    continue  # a hole
                if roll < 0.02:
                    tri = (tri[0], tri[2], tri[1])  # flipped
                packed = record.pack(0, 0, 0, *tri[0], *tri[1], *tri[2], 0)
                out += packed
                count += 1
                if roll < 0.025:
                    out += packed  # a duplicate
                    count += 1
    with open(path, "wb") as f:
        f.write(b"damaged torus".ljust(80, b" ") + struct.pack("<I", count) + out)
    return count


def measure(argv, timeout=1800):
    """(seconds, peak KiB, exit status) of one fresh process."""
    start = time.monotonic()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    return time.monotonic() - start, usage.ru_maxrss, os.waitstatus_to_exitcode(status)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build-dir", default=os.path.join(REPO, "build-compare"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--quick", action="store_true", help="small meshes, one run: checks that everything runs")
    parser.add_argument("--make", nargs=2, metavar=("PATH", "FACETS"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.make:
        print(damaged_torus(args.make[0], int(args.make[1])))
        return
    admesh = shutil.which("admesh")
    if not admesh:
        raise SystemExit("admesh is needed: apt-get install admesh")
    build(args.build_dir)
    tool = os.path.join(args.build_dir, "bin", "zevastl")
    sizes = {"1M": 1_000_000, "2M": 2_000_000, "4M": 4_000_000}
    if args.quick:
        sizes = {"1M": 10_000, "2M": 20_000, "4M": 40_000}
        args.runs = 1
    with tempfile.TemporaryDirectory() as folder:
        files = {}
        for name, facets in sizes.items():
            path = os.path.join(folder, name + ".stl")
            log(f"making {path}")
            # Made by a process of its own: a child forked from a process that held the mesh would
            # count its pages in the peaks measured below.
            made = subprocess.run([sys.executable, os.path.abspath(__file__), "--make", path, str(facets)],
                                  stdout=subprocess.PIPE, text=True, check=True)
            files[name] = (path, int(made.stdout))
        out = os.path.join(folder, "out.stl")
        commands = {}
        for name, (path, _) in files.items():
            commands["repair " + name] = [tool, "repair", path, out]
        commands["info 2M"] = [tool, "info", files["2M"][0]]
        commands["admesh 2M"] = [admesh, "--exact", "--fill-holes", "--normal-directions", "--normal-values",
                                 "--remove-unconnected", "--write-binary-stl=" + out, files["2M"][0]]
        best = {key: (math.inf, 0) for key in commands}
        order = list(commands)
        for round_ in range(args.runs + 1):
            random.shuffle(order)
            for key in order:
                seconds, peak, status = measure(commands[key])
                if status not in (0, 3):
                    raise SystemExit(f"{key} failed with status {status}: {' '.join(commands[key])}")
                if round_ > 0:
                    best[key] = (min(best[key][0], seconds), max(best[key][1], peak))
        facets2 = files["2M"][1]
        print(f"| command | facets | best s | peak MiB |")
        print(f"|---|---:|---:|---:|")
        for key in commands:
            facets = files[key.split()[-1]][1]
            print(f"| {key} | {facets} | {best[key][0]:.3f} | {best[key][1] / 1024:.1f} |")
        ratio = best["repair 2M"][0] / best["admesh 2M"][0]
        above = (best["repair 2M"][1] - best["info 2M"][1]) * 1024 / facets2
        growth = best["repair 4M"][0] / best["repair 1M"][0]
        print()
        print(f"- repair / admesh, 2M: {ratio:.2f} (goal <= 0.5): {'met' if ratio <= 0.5 else 'NOT met'}")
        print(f"- repair above the read (info), 2M: {above:.0f} B/facet (goal <= 200): "
              f"{'met' if above <= 200 else 'NOT met'}")
        print(f"- repair 4M / 1M: {growth:.2f} (goal <= 4.5): {'met' if growth <= 4.5 else 'NOT met'}")


if __name__ == "__main__":
    main()
