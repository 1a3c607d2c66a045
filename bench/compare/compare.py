#!/usr/bin/env python3
"""Measures this library against the STL libraries people use and against the machine's limits.

One command (run.sh calls this script): it installs the other libraries from Debian packages where
they are missing, builds this library's driver and one driver per other library, makes the test
files, then times every library and every raw limit at each operation on the same files, each run
in a fresh process pinned to one core, and prints one table and the check of every goal.

Python 3 standard library only. See --help for the sizes and run counts.
"""

import argparse
import json
import os
import platform
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))

MiB = 1024 * 1024

# Debian packages: what the build needs, the peers the comparison always measures, and the peers
# it measures when they are installed (installed on request: they pull in much more).
BUILD_PACKAGES = ["cmake", "g++", "pkg-config", "libbenchmark-dev"]
PEER_PACKAGES = {"assimp": ["libassimp-dev"], "admesh": ["libadmesh-dev"], "numpy-stl": ["python3-stl"]}
OPTIONAL_PEER_PACKAGES = {"openmesh": ["libopenmesh-dev"], "vtk": ["libvtk9-dev"]}
PEER_LABELS = {"numpy-stl": "numpy-stl", "admesh": "ADMesh", "assimp": "assimp", "openmesh": "OpenMesh",
               "vtk": "VTK", "numpy-stl-normals": "numpy-stl, normals recomputed (its default)"}


def log(text):
    print(text, file=sys.stderr, flush=True)


# ---------------------------------------------------------------------------------------------
# Installing and building


def package_installed(name):
    probe = subprocess.run(["dpkg-query", "-W", "-f=${Status}", name], capture_output=True, text=True)
    return probe.returncode == 0 and probe.stdout.strip().endswith("install ok installed")


def install_packages(names):
    if shutil.which("dpkg-query") is None or shutil.which("apt-get") is None:
        log("no Debian package tools: install %s by hand if they are missing" % " ".join(names))
        return False
    missing = [n for n in names if not package_installed(n)]
    if not missing:
        return True
    if os.geteuid() != 0:
        log("not root: cannot install " + " ".join(missing) + "; install them with apt-get")
        return False
    log("installing " + " ".join(missing))
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    command = ["apt-get", "install", "-y", "-q", "--no-install-recommends"] + missing
    if subprocess.run(command, env=env, stdout=subprocess.DEVNULL).returncode != 0:
        # The package lists may be missing or stale on a fresh machine.
        subprocess.run(["apt-get", "update", "-q"], env=env, stdout=subprocess.DEVNULL)
        if subprocess.run(command, env=env, stdout=subprocess.DEVNULL).returncode != 0:
            log("could not install " + " ".join(missing))
            return False
    return True


def run_build(command):
    log("$ " + " ".join(command))
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        sys.stdout.write(done.stdout[-20000:])
        raise SystemExit("build failed: " + " ".join(command))


def build(args):
    jobs = str(max(1, os.cpu_count() or 1))
    run_build(["cmake", "-S", REPO, "-B", args.build_dir, "-DCMAKE_BUILD_TYPE=Release",
               "-DZEVASTL_BUILD_TESTS=OFF", "-DZEVASTL_BUILD_BENCH=ON"])
    run_build(["cmake", "--build", args.build_dir, "-j", jobs, "--target", "zevastl_compare_gen",
               "zevastl_compare_driver", "zevastl_compare_limits"])
    peers_build = os.path.join(args.build_dir, "compare-peers")
    run_build(["cmake", "-S", os.path.join(HERE, "peers"), "-B", peers_build, "-DCMAKE_BUILD_TYPE=Release"])
    run_build(["cmake", "--build", peers_build, "-j", jobs])


def tool(args, name):
    return os.path.join(args.build_dir, "bin", name)


def peer_command(args, peer):
    """The driver of a peer, or None when it is not there."""
    if peer == "numpy-stl":
        probe = subprocess.run([args.python, "-c", "import stl"], capture_output=True)
        return [args.python, os.path.join(HERE, "peers", "numpystl_driver.py")] if probe.returncode == 0 else None
    path = os.path.join(args.build_dir, "compare-peers", "compare_" + peer)
    return [path] if os.path.exists(path) else None


# ---------------------------------------------------------------------------------------------
# Files


def binary_size(facets):
    return 84 + 50 * facets


class Files:
    """The input files, made once per run in the work folder."""

    def __init__(self, args, folder):
        self.args = args
        self.folder = folder
        self.made = {}

    def get(self, kind, facets, *extra):
        key = (kind, facets) + extra
        if key not in self.made:
            name = "%s-%d%s.stl" % (kind, facets, "".join("-%d" % e for e in extra))
            path = os.path.join(self.folder, name)
            command = [tool(self.args, "zevastl_compare_gen"), kind, path, str(facets)] + [str(e) for e in extra]
            if subprocess.run(command).returncode != 0:
                raise SystemExit("could not make " + path)
            self.made[key] = path
        return self.made[key]

    def output(self, name):
        return os.path.join(self.folder, "out-" + name + ".stl")


# ---------------------------------------------------------------------------------------------
# Measurement


class Impl:
    """One way to do a group's operation: this library, a peer or a raw limit."""

    def __init__(self, key, label, kind, argv, facets, output=None, output_size=None):
        self.key = key
        self.label = label
        self.kind = kind  # "ours", "peer" or "limit"
        self.argv = argv
        self.facets = facets
        self.output = output
        self.output_size = output_size  # exact length a binary write must have
        self.written_bytes = None
        self.seconds = []
        self.peaks_kib = []
        self.errors = []


class Group:
    """One operation on one file; the first of this library's ways is the reference of the ratios."""

    def __init__(self, key, title, bytes_moved, facets):
        self.key = key
        self.title = title
        self.bytes = bytes_moved
        self.facets = facets
        self.impls = []

    def add(self, impl):
        self.impls.append(impl)
        return impl

    def reference(self):
        return next((i for i in self.impls if i.kind == "ours"), None)

    def find(self, key):
        return next((i for i in self.impls if i.key == key), None)


def child_environment():
    env = dict(os.environ)
    # The save mode from the environment would override the one the driver sets.
    env.pop("OMX_SAVE_MODE", None)
    env.setdefault("PYTHONWARNINGS", "ignore")
    return env


def run_once(args, impl, record):
    if impl.output:
        if os.path.exists(impl.output):
            # Removing a large file frees its pages: no library's cost, so it happens before the run.
            os.remove(impl.output)
        # Dirty pages of earlier writes, ours or another program's, would be written back during
        # the run and slow it by chance; sync gives every write the same start.
        os.sync()
    command = list(impl.argv)
    if args.cpu is not None:
        command = ["taskset", "-c", str(args.cpu)] + command
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=args.timeout, env=child_environment())
    except subprocess.TimeoutExpired:
        impl.errors.append("timed out after %d s" % args.timeout)
        return
    result = None
    for line in done.stdout.splitlines():
        if line.startswith("RESULT "):
            result = json.loads(line[len("RESULT "):])
    problem = None
    if done.returncode != 0 or result is None:
        problem = "exit %d: %s" % (done.returncode, (done.stderr.strip().splitlines() or [""])[-1][:200])
    elif impl.facets is not None and result["facets"] != impl.facets:
        problem = "delivered %d facets, not %d" % (result["facets"], impl.facets)
    elif impl.output:
        size = os.path.getsize(impl.output) if os.path.exists(impl.output) else -1
        if size <= 0 or (impl.output_size is not None and size != impl.output_size):
            problem = "wrote %d bytes%s" % (size, "" if impl.output_size is None else ", not %d" % impl.output_size)
    if problem:
        impl.errors.append(problem)
        return
    if impl.output and os.path.exists(impl.output):
        impl.written_bytes = os.path.getsize(impl.output)
        os.remove(impl.output)
    elif result.get("bytes"):
        impl.written_bytes = result["bytes"]
    if record:
        impl.seconds.append(result["seconds"])
        impl.peaks_kib.append(result["peak_above_base_kib"])


def measure(args, groups):
    """Warm-up, then the runs round by round over every way, so that a change of the machine's
    load during the run falls on all of them alike. Each round takes the ways in another order:
    on a virtual machine a run can be slowed by what the run before it did (one large write
    after a process that freed much memory was seen to take four times as long), and no way
    should always follow the same one. The orders are the same on every run of the comparison."""
    for group in groups:
        log("measuring: " + group.title)
        for impl in group.impls:
            run_once(args, impl, record=False)
        order = list(group.impls)
        shuffler = random.Random(group.title)
        for _ in range(args.runs):
            shuffler.shuffle(order)
            for impl in order:
                if not impl.errors:
                    run_once(args, impl, record=True)


def best(impl):
    return min(impl.seconds) if impl.seconds and not impl.errors else None


def median(impl):
    return statistics.median(impl.seconds) if impl.seconds and not impl.errors else None


def fastest_peer(group, leave_out=()):
    peers = [i for i in group.impls if i.kind == "peer" and best(i) is not None and i.key not in leave_out]
    return min(peers, key=best) if peers else None


# ---------------------------------------------------------------------------------------------
# The plan: which operations, on which files, by whom


def plan(args, files):
    driver = tool(args, "zevastl_compare_driver")
    limits = tool(args, "zevastl_compare_limits")
    peers = {}
    for peer in args.peers:
        command = peer_command(args, peer)
        if command:
            peers[peer] = command
            if peer == "numpy-stl" and args.numpy_default_normals:
                peers["numpy-stl-normals"] = command + ["--default-normals"]
        else:
            log("peer %s is not available; it is left out" % peer)
    nb, nt = args.binary_facets, args.text_facets
    groups = []

    def add_reads(key, title, path, facets, limit):
        group = Group(key, title, os.path.getsize(path), facets)
        group.add(Impl("bodies", "this library, into bodies", "ours", [driver, "read-bodies", path], facets))
        group.add(Impl("buffer", "this library, into a facet buffer", "ours", [driver, "read-buffer", path], facets))
        for peer, command in peers.items():
            group.add(Impl(peer, PEER_LABELS[peer], "peer", command + ["read", path], facets))
        group.add(Impl("limit", limit[0], "limit", [limits] + limit[1:] + [path], facets))
        if limit[1] == "fread":
            # Not a goal's measure: it shows what fresh memory costs in page faults.
            group.add(Impl("limit-huge", "limit: one fread into fresh huge pages", "limit",
                           [limits, "fread-huge-pages", path], facets))
        groups.append(group)

    binary = files.get("binary", nb)
    add_reads("read-binary", "read binary, %s facets" % f"{nb:,}", binary, nb, ["limit: one fread into fresh memory", "fread"])
    colours = files.get("colours", nb)
    add_reads("read-colours", "read binary with colours, %s facets" % f"{nb:,}", colours, nb,
              ["limit: one fread into fresh memory", "fread"])
    for kind, printed in (("text-e", '"%e"'), ("text-f", '"%.6f"')):
        path = files.get(kind, nt)
        add_reads("read-" + kind, "read text printed %s, %s facets" % (printed, f"{nt:,}"), path, nt,
                  ["limit: tokenise + from_chars", "from-chars"])

    out = files.output("binary")
    group = Group("write-binary", "write binary, %s facets" % f"{nb:,}", binary_size(nb), nb)
    group.add(Impl("facets", "this library, from facets", "ours", [driver, "write-binary-facets", binary, out], nb, out, binary_size(nb)))
    group.add(Impl("buffer", "this library, from a facet buffer", "ours", [driver, "write-binary-buffer", binary, out], nb, out, binary_size(nb)))
    # The peers never flush to the disk, so neither do the rows above; this one shows what the
    # durable save, the library's default, costs on top.
    group.add(Impl("buffer-flushed", "this library, from a facet buffer, flushed to disk", "ours",
                   [driver, "write-binary-buffer", binary, out, "flush"], nb, out, binary_size(nb)))
    for peer, command in peers.items():
        group.add(Impl(peer, PEER_LABELS[peer], "peer", command + ["write-binary", binary, out], nb, out, binary_size(nb)))
    group.add(Impl("limit", "limit: one fwrite of the buffer", "limit", [limits, "fwrite", binary, out], nb, out, binary_size(nb)))
    groups.append(group)

    source = binary if nt == nb else files.get("binary", nt)
    out = files.output("text")
    group = Group("write-text", "write text, %s facets" % f"{nt:,}", None, nt)
    group.add(Impl("facets", "this library, from facets", "ours", [driver, "write-text", source, out], nt, out))
    group.add(Impl("facets-flushed", "this library, from facets, flushed to disk", "ours",
                   [driver, "write-text", source, out, "flush"], nt, out))
    for peer, command in peers.items():
        group.add(Impl(peer, PEER_LABELS[peer], "peer", command + ["write-text", source, out], nt, out))
    group.add(Impl("limit", "limit: to_chars of every number", "limit", [limits, "to-chars", source], nt))
    groups.append(group)
    return groups, peers


def plan_detection(args, files):
    driver = tool(args, "zevastl_compare_driver")
    big = args.detect_big_bytes
    small_binary = files.get("binary", 19)  # 1,034 bytes
    big_facets = (big - 84) // 50
    big_binary = files.get("sparse-binary", big_facets, MiB)
    small_text = files.get("text-e", 4)  # about a kilobyte
    big_text = files.get("sparse-text", big, MiB)
    group = Group("detect", "detection (time of one)", None, None)
    for key, label, path in (("binary-small", "binary, %s bytes", small_binary),
                             ("binary-big", "binary, %s bytes", big_binary),
                             ("text-small", "text, %s bytes", small_text),
                             ("text-big", "text, %s bytes", big_text)):
        label = label % f"{os.path.getsize(path):,}"
        group.add(Impl(key, label, "ours", [driver, "detect", path, str(args.detect_repeat)], None))
    return group


SCALING_OPS = [
    ("read binary into bodies", "binary", ["read-bodies"]),
    ("read binary into a buffer", "binary", ["read-buffer"]),
    ('read text "%e" into bodies', "text-e", ["read-bodies"]),
    ('read text "%e" into a buffer', "text-e", ["read-buffer"]),
    ("write binary from facets", "binary", ["write-binary-facets"]),
    ("write binary from a buffer", "binary", ["write-binary-buffer"]),
    ("write text from facets", "binary", ["write-text"]),
]


def plan_scaling(args, files):
    driver = tool(args, "zevastl_compare_driver")
    groups = []
    for title, kind, op in SCALING_OPS:
        group = Group("scale", title, None, None)
        for n in args.scaling_sizes:
            path = files.get(kind, n)
            impl = Impl(str(n), f"{n:,}", "ours", [driver] + op + [path], n)
            if op[0].startswith("write"):
                impl.output = files.output("scale")
                impl.argv.append(impl.output)
                impl.output_size = binary_size(n) if "binary" in op[0] else None
            group.add(impl)
        groups.append(group)
    return groups


# ---------------------------------------------------------------------------------------------
# Report


def fmt_s(value):
    return "—" if value is None else "%.4f" % value


def table_rows(groups):
    rows = []
    for group in groups:
        ref = best(group.reference())
        for impl in group.impls:
            b, m = best(impl), median(impl)
            if impl.errors:
                rows.append([group.title, impl.label, "failed", "", "", "", "", impl.errors[0]])
                continue
            # A write's speed is that of the bytes it wrote itself: the text writers print their
            # numbers differently, so their files differ in length.
            moved = impl.written_bytes if group.key.startswith("write") else group.bytes
            mbs = "%.0f" % (moved / 1e6 / b) if moved and b else ""
            ratio = "%.2f" % (b / ref) if b and ref else ""
            peak = ""
            per_facet = ""
            if impl.peaks_kib and impl.kind != "limit" and group.key.startswith("read"):
                top = max(impl.peaks_kib)
                peak = "%.0f" % (top / 1024)
                per_facet = "%.0f" % (top * 1024 / group.facets)
            rows.append([group.title, impl.label, fmt_s(b), fmt_s(m), mbs, ratio, peak, per_facet])
    return rows


HEADER = ["operation", "implementation", "min s", "median s", "MB/s", "× ours", "peak MiB", "B/facet"]


def print_text_table(rows, out):
    widths = [max(len(str(r[i])) for r in rows + [HEADER]) for i in range(len(HEADER))]
    line = "  ".join(h.ljust(w) if i < 2 else h.rjust(w) for i, (h, w) in enumerate(zip(HEADER, widths)))
    print(line, file=out)
    print("-" * len(line), file=out)
    last = None
    for r in rows:
        title = r[0] if r[0] != last else ""
        if r[0] != last and last is not None:
            print("", file=out)
        last = r[0]
        cells = [title] + r[1:]
        print("  ".join(str(c).ljust(w) if i < 2 or c == "failed" else str(c).rjust(w)
                        for i, (c, w) in enumerate(zip(cells, widths))), file=out)


def markdown_table(rows):
    lines = ["| " + " | ".join(HEADER) + " |", "|" + "|".join(["---", "---"] + ["---:"] * (len(HEADER) - 2)) + "|"]
    last = None
    for r in rows:
        title = r[0] if r[0] != last else ""
        last = r[0]
        lines.append("| " + " | ".join([title] + [str(c) for c in r[1:]]) + " |")
    return "\n".join(lines)


def check(goals, ok, text):
    goals.append(("PASS" if ok else ("FAIL" if ok is not None else "n/a "), text))


def goal_checks(groups, detection, scaling):
    goals = []
    by_key = {g.key: g for g in groups}

    def ratio_goal(group_key, impl_key, against, bound, text):
        group = by_key[group_key]
        impl = group.find(impl_key)
        other = fastest_peer(group) if against == "peer" else group.find("limit")
        t, o = best(impl), best(other) if other else None
        if t is None or o is None:
            check(goals, None, "%s: not measured" % text)
            return
        name = other.label if against == "peer" else other.label.replace("limit: ", "")
        check(goals, t <= bound * o, "%s: %.4f s = %.2f× %s (%.4f s); goal ≤ %.2f×" % (text, t, t / o, name, o, bound))
        if against == "peer" and other.key == "numpy-stl" and group.find("numpy-stl-normals"):
            # numpy-stl recomputes normals unless told not to; measured with its defaults, as
            # the anchors were, another peer may be the fastest.
            other = fastest_peer(group, leave_out=("numpy-stl",))
            o = best(other)
            check(goals, t <= bound * o, "%s, every peer with its defaults: %.4f s = %.2f× %s (%.4f s); goal ≤ %.2f×"
                  % (text, t, t / o, other.label, o, bound))

    ratio_goal("read-binary", "buffer", "limit", 1.1, "binary read into a facet buffer vs one fread")
    ratio_goal("read-binary", "bodies", "peer", 0.8, "binary read into bodies vs the fastest peer")
    ratio_goal("read-colours", "bodies", "peer", 1.0, "binary read with colours into bodies vs the fastest peer")
    for kind, printed in (("text-e", '"%e"'), ("text-f", '"%.6f"')):
        for impl, what in (("bodies", "into bodies"), ("buffer", "into a buffer")):
            ratio_goal("read-" + kind, impl, "peer", 0.6, "text %s read %s vs the fastest peer" % (printed, what))
            ratio_goal("read-" + kind, impl, "limit", 1.5, "text %s read %s vs tokenise + from_chars" % (printed, what))
    ratio_goal("write-binary", "facets", "peer", 0.5, "binary write from facets vs the fastest peer")
    ratio_goal("write-binary", "buffer", "limit", 1.5, "binary write from a buffer vs one fwrite")
    ratio_goal("write-text", "facets", "peer", 0.35, "text write vs the fastest peer")

    group = by_key["read-binary"]
    for impl_key, what in (("bodies", "into bodies"), ("buffer", "into a buffer")):
        impl = group.find(impl_key)
        if not impl.peaks_kib or impl.errors:
            check(goals, None, "memory of binary read %s: not measured" % what)
            continue
        peak = max(impl.peaks_kib) * 1024
        if impl_key == "bodies":
            per = peak / group.facets
            check(goals, per <= 140, "memory of binary read into bodies: %.1f bytes a facet above the baseline; goal ≤ 140" % per)
        else:
            bound = group.bytes + 16 * MiB
            check(goals, peak <= bound, "memory of binary read into a buffer: %.1f MiB above the baseline; goal ≤ file %.1f MiB + 16 MiB"
                  % (peak / MiB, group.bytes / MiB))

    for group in scaling:
        per = [(int(i.key), best(i) / int(i.key)) for i in group.impls if best(i) is not None]
        if len(per) < 2 or len(per) < len(group.impls):
            check(goals, None, "linear cost of %s: not measured" % group.title)
            continue
        low, high = min(p for _, p in per), max(p for _, p in per)
        detail = ", ".join("%s: %.1f ns" % (f"{n:,}", p * 1e9) for n, p in per)
        check(goals, high / low < 1.3, "linear cost of %s: time a facet varies %.2f× (%s); goal < 1.3×" % (group.title, high / low, detail))

    if detection:
        for form in ("binary", "text"):
            small, big = detection.find(form + "-small"), detection.find(form + "-big")
            s, b = best(small), best(big)
            if s is None or b is None:
                check(goals, None, "detection of a %s file: not measured" % form)
                continue
            # "The same time" allows the noise of a measurement of microseconds.
            check(goals, b <= 1.3 * s, "detection, %s: %.1f µs for %s, %.1f µs for %s (%.2f×); goal: the same (≤ 1.3×)"
                  % (form, s * 1e6, small.label, b * 1e6, big.label, b / s))
    return goals


def machine_summary(args, load_before, load_after):
    cpu = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return ("%s: %s, %d cores, Linux %s; pinned to core %s; load average %.2f before, %.2f after; %d runs each after a warm-up"
            % (time.strftime("%Y-%m-%d %H:%M"), cpu, os.cpu_count() or 0, platform.release(), args.cpu, load_before,
               load_after, args.runs))


# ---------------------------------------------------------------------------------------------


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary-facets", type=int, default=2_000_000, help="facets of the binary files (2,000,000)")
    parser.add_argument("--text-facets", type=int, default=500_000, help="facets of the text files (500,000)")
    parser.add_argument("--runs", type=int, default=5, help="measured runs of each, after one warm-up (5)")
    parser.add_argument("--scaling-sizes", default="10000,100000,1000000,2000000",
                        help="facet counts for the linear-cost goal, this library only; empty to skip")
    parser.add_argument("--detect-big-bytes", type=int, default=1 << 30, help="length of the large detection files (1 GiB)")
    parser.add_argument("--detect-repeat", type=int, default=2000, help="detections per run, averaged (2000)")
    parser.add_argument("--peers", default="numpy-stl,admesh,assimp,openmesh,vtk",
                        help="peers to measure; OpenMesh and VTK only where installed or with --install-optional")
    parser.add_argument("--numpy-default-normals", action=argparse.BooleanOptionalAction, default=True,
                        help="also measure numpy-stl with its defaults, which recompute normals (on)")
    parser.add_argument("--install-optional", action="store_true", help="also install OpenMesh and VTK")
    parser.add_argument("--no-install", action="store_true", help="install nothing")
    parser.add_argument("--no-build", action="store_true", help="use the drivers already built in --build-dir")
    parser.add_argument("--build-dir", default=os.path.join(REPO, "build-compare"))
    parser.add_argument("--work-dir", help="folder for the files (default: a new temporary folder, removed at the end)")
    parser.add_argument("--cpu", type=int, help="core to pin every run to (default: the last one this process may use)")
    parser.add_argument("--python", default="/usr/bin/python3", help="the Python that has numpy-stl (Debian's)")
    parser.add_argument("--timeout", type=int, default=600, help="seconds a single run may take")
    parser.add_argument("--json", help="write every measured time to this file")
    parser.add_argument("--markdown", help="write the tables and goal checks as Markdown to this file")
    parser.add_argument("--quick", action="store_true",
                        help="small files and sizes, for a check that everything runs (not for the goals)")
    args = parser.parse_args()
    if args.quick:
        args.binary_facets, args.text_facets = 200_000, 50_000
        args.scaling_sizes = "10000,100000,200000"
        args.detect_big_bytes = 64 * MiB
        args.detect_repeat = 200
    args.scaling_sizes = [int(s) for s in args.scaling_sizes.split(",") if s.strip()]
    args.peers = [p.strip() for p in args.peers.split(",") if p.strip()]
    unknown = [p for p in args.peers if p not in PEER_LABELS or p == "numpy-stl-normals"]
    if unknown:
        parser.error("unknown peers: " + ", ".join(unknown))
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    if args.cpu is None:
        allowed = sorted(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else []
        args.cpu = allowed[-1] if allowed else None
    if args.cpu is not None and shutil.which("taskset") is None:
        log("taskset is missing: runs are not pinned")
        args.cpu = None
    return args


def main():
    args = parse_args()
    started = time.monotonic()
    if not args.no_install:
        install_packages(BUILD_PACKAGES)
        for peer in args.peers:
            if peer in PEER_PACKAGES:
                install_packages(PEER_PACKAGES[peer])
            elif args.install_optional:
                install_packages(OPTIONAL_PEER_PACKAGES[peer])
    if not args.no_build:
        build(args)

    work = args.work_dir or tempfile.mkdtemp(prefix="zevastl-compare-")
    os.makedirs(work, exist_ok=True)
    try:
        load_before = os.getloadavg()[0]
        files = Files(args, work)
        log("making the test files in " + work)
        groups, peers = plan(args, files)
        detection = plan_detection(args, files)
        scaling = plan_scaling(args, files) if args.scaling_sizes else []
        measure(args, groups)
        measure(args, [detection])
        for group in scaling:
            measure(args, [group])
        load_after = os.getloadavg()[0]
    finally:
        if not args.work_dir:
            shutil.rmtree(work, ignore_errors=True)

    rows = table_rows(groups)
    goals = goal_checks(groups, detection, scaling)
    summary = machine_summary(args, load_before, load_after)
    out = sys.stdout
    print("", file=out)
    print(summary, file=out)
    print("", file=out)
    print_text_table(rows, out)
    print("", file=out)
    print("Detection (this library; one detection on a new file and format reader, averaged over %d):" % args.detect_repeat, file=out)
    for impl in detection.impls:
        b = best(impl)
        print("  %-28s %s" % (impl.label, "failed: " + impl.errors[0] if impl.errors else "%.1f µs (median %.1f µs)" % (b * 1e6, median(impl) * 1e6)), file=out)
    if scaling:
        print("", file=out)
        print("Time a facet at %s facets (this library, min of %d runs):" % (", ".join(f"{n:,}" for n in args.scaling_sizes), args.runs), file=out)
        for group in scaling:
            cells = ["failed" if i.errors else "%.1f ns" % (best(i) / int(i.key) * 1e9) for i in group.impls]
            print("  %-32s %s" % (group.title, "  ".join(c.rjust(9) for c in cells)), file=out)
    print("", file=out)
    print("Goals:", file=out)
    for verdict, text in goals:
        print("  %s  %s" % (verdict, text), file=out)
    print("", file=out)
    print("total time of the comparison: %.0f s" % (time.monotonic() - started), file=out)

    if args.markdown:
        with open(args.markdown, "w") as md:
            md.write(summary + "\n\n" + markdown_table(rows) + "\n\n")
            md.write("Detection (this library, one detection averaged over %d):\n\n" % args.detect_repeat)
            for impl in detection.impls:
                b = best(impl)
                md.write("- %s: %s\n" % (impl.label, "failed" if impl.errors else "%.1f µs" % (b * 1e6)))
            if scaling:
                md.write("\nTime a facet (this library):\n\n| operation | " + " | ".join(f"{n:,}" for n in args.scaling_sizes) + " |\n")
                md.write("|---|" + "---:|" * len(args.scaling_sizes) + "\n")
                for group in scaling:
                    cells = ["failed" if i.errors else "%.1f ns" % (best(i) / int(i.key) * 1e9) for i in group.impls]
                    md.write("| %s | %s |\n" % (group.title, " | ".join(cells)))
            md.write("\nGoals:\n\n")
            for verdict, text in goals:
                md.write("- **%s** %s\n" % (verdict.strip(), text))
    if args.json:
        data = {"machine": summary, "groups": []}
        for group in groups + [detection] + scaling:
            data["groups"].append({"title": group.title, "bytes": group.bytes, "facets": group.facets, "impls": [
                {"key": i.key, "label": i.label, "kind": i.kind, "seconds": i.seconds, "peak_above_base_kib": i.peaks_kib,
                 "errors": i.errors} for i in group.impls]})
        with open(args.json, "w") as js:
            json.dump(data, js, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
