#!/usr/bin/env python3
"""Measures the zevastl tool against admesh and against this library's own read and write.

One command: builds the tool and the comparison's programs (Release, in build-compare/), makes the
test files in a temporary folder, then runs every command in a fresh process, one warm-up and then
--runs rounds over all of them in a shuffled order, and prints one table and the check of every
goal. Each process is timed from outside (wall clock) and its peak resident memory comes from the
system (wait4); "above baseline" subtracts the peak of the same command on a file of one facet,
which is what the process costs before it reads anything.

    bench/tool/compare_tool.py                 # about 3 minutes
    bench/tool/compare_tool.py --quick         # small files, to check that everything runs
    bench/tool/compare_tool.py --markdown FILE # also write the table as Markdown

admesh (the Debian package "admesh") is run twice: with --exact, its cheapest check (perfectly
matched edges only), and with its defaults (every check and repair). The library's figures are
the comparison's driver (bench/compare): a facet-buffer read plus a buffer write of the same
records, each in its own process, the way `zevastl convert` goes, the write flushed to the disk as
every save is by default.

Python 3 standard library only.
"""

import argparse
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


def log(text):
    print(text, file=sys.stderr, flush=True)


def run_build(command):
    log("$ " + " ".join(command))
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        sys.stdout.write(done.stdout[-20000:])
        raise SystemExit("build failed: " + " ".join(command))


def build(args):
    jobs = str(max(1, min(4, os.cpu_count() or 1)))
    run_build(["cmake", "-S", REPO, "-B", args.build_dir, "-DCMAKE_BUILD_TYPE=Release", "-DZEVASTL_BUILD_TESTS=OFF",
               "-DZEVASTL_BUILD_BENCH=ON"])
    run_build(["cmake", "--build", args.build_dir, "-j", jobs, "--target", "zevastl", "zevastl_compare_gen",
               "zevastl_compare_driver"])


def program(args, name):
    return os.path.join(args.build_dir, "bin", name)


def measure(argv, timeout, remove=None):
    """(seconds, peak KiB, exit status, CPU seconds) of one fresh process; seconds None after a timeout."""
    if remove and os.path.exists(remove):
        os.remove(remove)
    start = time.monotonic()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = start + timeout
    while True:
        pid, status, usage = os.wait4(child.pid, os.WNOHANG)
        if pid:
            return (time.monotonic() - start, usage.ru_maxrss, os.waitstatus_to_exitcode(status),
                    usage.ru_utime + usage.ru_stime)
        if time.monotonic() > deadline:
            child.kill()
            os.wait4(child.pid, 0)
            return None, 0, None, None
        time.sleep(0.002)


def driver_seconds(argv, remove=None):
    """The seconds the comparison's driver reports for its own operation."""
    if remove and os.path.exists(remove):
        os.remove(remove)
    out = subprocess.run(argv, capture_output=True, text=True)
    for line in out.stdout.splitlines():
        if line.startswith("RESULT "):
            import json
            return json.loads(line[7:])["seconds"]
    raise SystemExit("the driver failed: " + " ".join(argv) + "\n" + out.stderr)


class Row:
    def __init__(self, key, label, argv, facets, output=None, timeout=600, baseline=None):
        self.key, self.label, self.argv, self.facets = key, label, argv, facets
        self.output, self.timeout, self.baseline = output, timeout, baseline
        self.times, self.peaks, self.cpu, self.statuses = [], [], [], set()
        self.timed_out = False

    def run(self):
        if self.timed_out:
            return
        seconds, peak, status, cpu = measure(self.argv, self.timeout, self.output)
        if seconds is None:
            self.timed_out = True
            return
        self.times.append(seconds)
        self.peaks.append(peak)
        self.cpu.append(cpu)
        self.statuses.add(status)

    def best(self):
        return min(self.times) if self.times else None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5, help="timed runs of each command (default 5)")
    parser.add_argument("--quick", action="store_true", help="small files, one run: checks that everything runs")
    parser.add_argument("--build-dir", default=os.path.join(REPO, "build-compare"))
    parser.add_argument("--no-build", action="store_true", help="use the programs already in --build-dir")
    parser.add_argument("--markdown", help="also write the table and the goals to this file")
    parser.add_argument("--admesh-timeout", type=float, default=120, help="seconds before admesh is given up (default 120)")
    args = parser.parse_args()
    if args.quick:
        args.runs = 1

    if not args.no_build:
        build(args)
    admesh = shutil.which("admesh")
    if admesh is None:
        log("admesh is not installed (Debian package admesh): its rows stay empty")

    scale = 100 if args.quick else 1
    grid, soup, text = 2_000_000 // scale, 5_000_000 // scale, 500_000 // scale
    ladder = [10_000, 100_000, 1_000_000, 5_000_000] if not args.quick else [10_000, 50_000]
    zevastl = program(args, "zevastl")
    gen = program(args, "zevastl_compare_gen")
    drv = program(args, "zevastl_compare_driver")

    folder = tempfile.mkdtemp(prefix="zevastl-tool-bench-")
    try:
        def make(kind, name, facets):
            path = os.path.join(folder, name)
            subprocess.run([gen, kind, path, str(facets)], check=True)
            return path

        log("making the files in " + folder)
        grid_file = make("binary", "grid.stl", grid)
        soup_file = make("soup", "soup.stl", soup)
        text_file = make("text-e", "text.stl", text)
        one_file = make("binary", "one.stl", 1)
        ladder_files = {n: (grid_file if n == grid else make("binary", "grid-%d.stl" % n, n)) for n in ladder}
        text_as_binary = os.path.join(folder, "text-records.stl")
        subprocess.run([zevastl, "convert", text_file, text_as_binary], check=True, capture_output=True)
        out = os.path.join(folder, "out.stl")

        rows = []
        baselines = {c: Row("base-" + c, "baseline", [zevastl, c, one_file], 1) for c in ("info", "check")}
        rows += baselines.values()
        files = [("binary grid", grid_file, grid), ("binary soup", soup_file, soup), ("text", text_file, text)]
        for title, path, facets in files:
            for command in ("info", "check"):
                rows.append(Row(command + " " + title, "zevastl " + command, [zevastl, command, path], facets,
                                baseline=baselines[command]))
            if admesh:
                rows.append(Row("admesh-exact " + title, "admesh --exact", [admesh, "--exact", path], facets,
                                timeout=args.admesh_timeout))
                rows.append(Row("admesh " + title, "admesh (its defaults)", [admesh, path], facets,
                                timeout=args.admesh_timeout))
        for n, path in ladder_files.items():
            for command in ("info", "check"):
                key = "%s ladder %d" % (command, n)
                if n == grid:
                    continue
                rows.append(Row(key, "zevastl " + command, [zevastl, command, path], n, baseline=baselines[command]))
        rows.append(Row("convert b2t", "zevastl convert to text", [zevastl, "convert", grid_file, out, "--text"], grid,
                        output=out))
        rows.append(Row("convert t2b", "zevastl convert to binary", [zevastl, "convert", text_file, out], text,
                        output=out))

        log("warm-up")
        for row in rows:
            row.run()
            row.times.clear()
            row.peaks.clear()
            row.cpu.clear()
        order = list(rows)
        shuffle = random.Random(13)
        for round_ in range(args.runs):
            log("round %d of %d" % (round_ + 1, args.runs))
            shuffle.shuffle(order)
            for row in order:
                row.run()

        # The library's own read and write of the same files, by the comparison's driver.
        library = {}
        for key, read_input, write_op, write_input in (
                ("b2t", grid_file, "write-text-float-buffer", grid_file),
                ("t2b", text_file, "write-binary-buffer", text_as_binary)):
            reads = [driver_seconds([drv, "read-buffer", read_input]) for _ in range(max(1, args.runs))]
            # Flushed to the disk, as a save is by default and as zevastl convert saves.
            writes = [driver_seconds([drv, write_op, write_input, out, "flush"], remove=out)
                      for _ in range(max(1, args.runs))]
            library[key] = (min(reads), min(writes))
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    by_key = {r.key: r for r in rows}
    lines = []
    load = os.getloadavg()
    lines.append("%s: %s, %d cores, Linux %s; load average %.2f; %d runs each after a warm-up, fresh processes, "
                 "not pinned" % (time.strftime("%Y-%m-%d %H:%M"), platform.processor() or platform.machine(),
                                 os.cpu_count() or 0, platform.release(), load[0], args.runs))
    lines.append("")
    lines.append("| file | command | min s | median s | × admesh --exact | × admesh | peak MiB | B/facet above baseline |")
    lines.append("|---|---|---:|---:|---:|---:|---:|---:|")

    def cell(value, form):
        return form % value if value is not None else ""

    goals = []
    for title, _, facets in files:
        exact = by_key.get("admesh-exact " + title)
        full = by_key.get("admesh " + title)
        for key in ("info " + title, "check " + title, "admesh-exact " + title, "admesh " + title):
            row = by_key.get(key)
            if row is None:
                continue
            best = row.best()
            median = statistics.median(row.times) if row.times else None
            peak = max(row.peaks) / 1024 if row.peaks else None
            above = None
            if row.baseline is not None and row.peaks and row.baseline.peaks:
                above = (max(row.peaks) - max(row.baseline.peaks)) * 1024 / facets
            ratio_exact = best / exact.best() if best and exact and exact.best() else None
            ratio_full = best / full.best() if best and full and full.best() else None
            shown = "timed out after %d s" % row.timeout if row.timed_out else cell(best, "%.3f")
            lines.append("| %s, %s facets | %s | %s | %s | %s | %s | %s | %s |" % (
                title, format(facets, ","), row.label, shown, cell(median, "%.3f"), cell(ratio_exact, "%.2f"),
                cell(ratio_full, "%.2f"), cell(peak, "%.0f"), cell(above, "%.0f")))
            if key.startswith(("info", "check")) and best is not None:
                command = key.split()[0]
                limit = 0.2 if command == "info" else 0.3
                for name, ratio in (("admesh --exact", ratio_exact), ("admesh", ratio_full)):
                    if ratio is not None:
                        goals.append((ratio <= limit, "%s on the %s: %.3f s = %.2f× %s; goal ≤ %.1f×" % (
                            command, title, best, ratio, name, limit)))
                if above is not None and title.startswith("binary"):
                    goals.append((above <= 100, "%s on the %s: %.0f bytes a facet above the baseline; goal ≤ 100" % (
                        command, title, above)))
                if command == "info" and title == "binary soup":
                    goals.append((best <= 1.5, "info on the soup of %s facets: %.3f s; goal ≤ 1.5 s" % (
                        format(facets, ","), best)))
    lines.append("")
    lines.append("Time a facet (binary grid, the whole process):")
    lines.append("")
    lines.append("| command | " + " | ".join(format(n, ",") for n in ladder) + " |")
    lines.append("|---|" + "---:|" * len(ladder))
    for command in ("info", "check"):
        base = by_key["base-" + command].best()
        rows_of = [by_key.get("%s binary grid" % command) if n == grid else by_key.get("%s ladder %d" % (command, n))
                   for n in ladder]
        for label, offset in (("zevastl %s" % command, 0.0),
                              ("zevastl %s, above the process of one facet" % command, base or 0.0)):
            per = [(r.best() - offset) / n * 1e9 if r and r.best() else None for r, n in zip(rows_of, ladder)]
            lines.append("| %s | " % label + " | ".join(cell(p, "%.1f ns") for p in per) + " |")
            known = [p for p in per if p and p > 0]
            if offset:
                # The work itself: processor time of every thread, above that of the process of one facet.
                base_cpu = min(by_key["base-" + command].cpu)
                used = [(min(r.cpu) - base_cpu) / n * 1e9 if r and r.cpu else None for r, n in zip(rows_of, ladder)]
                lines.append("| zevastl %s, processor time above the process of one facet | " % command +
                             " | ".join(cell(p, "%.1f ns") for p in used) + " |")
            if len(known) == len(per):
                spread = max(known) / min(known)
                goals.append((spread <= 1.5, "linear cost of %s%s: time a facet varies %.2f× from %s to %s facets; "
                              "goal ≤ 1.5×" % (command, "" if offset == 0 else " above the process of one facet "
                                               "(%.1f ms)" % (offset * 1e3), spread, format(ladder[0], ","),
                                               format(ladder[-1], ","))))
    lines.append("")
    lines.append("Conversion against the library's own read and write of the same records:")
    lines.append("")
    lines.append("| conversion | zevastl convert min s | library read + write s | × library |")
    lines.append("|---|---:|---:|---:|")
    for key, title in (("b2t", "binary grid to text, %s facets" % format(grid, ",")),
                       ("t2b", "text to binary, %s facets" % format(text, ","))):
        row = by_key["convert " + key]
        read, write = library[key]
        ratio = row.best() / (read + write)
        lines.append("| %s | %.3f | %.3f + %.3f = %.3f | %.2f |" % (title, row.best(), read, write, read + write, ratio))
        goals.append((ratio <= 1.3, "convert %s: %.3f s = %.2f× the library's read and write (%.3f s); goal ≤ 1.3×" % (
            title, row.best(), ratio, read + write)))
    lines.append("")
    lines.append("Goals:")
    lines.append("")
    for passed, text_ in goals:
        lines.append("- **%s** %s" % ("PASS" if passed else "FAIL", text_))
    report = "\n".join(lines) + "\n"
    sys.stdout.write(report)
    if args.markdown:
        with open(args.markdown, "w", encoding="utf-8") as f:
            f.write(report)
    odd = [r.key for r in rows if r.statuses - {0, 3}]
    if odd:
        log("commands that failed: " + ", ".join(odd))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
