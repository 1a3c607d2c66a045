#!/usr/bin/python3
"""zevastl beside numpy-stl: reads and writes of the same files, each timed in a fresh process.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/compare_numpy_stl.py [--runs 5] [--dir D]

Makes a 2 M-facet binary grid and a 500 k-facet text grid (kept in --dir), then times, each in a
new interpreter with the modules already imported and the input arrays loaded, only the
operation itself; prints the minimum and the median of --runs, and the ratios of the medians to
numpy-stl's against the goals (the ratio of the minima beside them).
Writes are timed without the flushes to the disk (durable=False), as numpy-stl writes; one row
shows the durable binary write beside them.
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))

# name: (setup, timed statement); {input} and {output} are replaced by paths.
OPERATIONS = {
    "zevastl read": ("import zevastl", "m = zevastl.read({input!r}); m.vectors"),
    "numpy-stl read, calculate_normals=False": (
        "from stl import mesh", "m = mesh.Mesh.from_file({input!r}, calculate_normals=False); m.vectors"),
    "numpy-stl read, defaults": ("from stl import mesh", "m = mesh.Mesh.from_file({input!r}); m.vectors"),
    "zevastl write binary": (
        "import numpy as np, zevastl; d = np.load({input!r})",
        "zevastl.write({output!r}, d['vectors'], normals=d['normals'], durable=False)"),
    "zevastl write binary, durable": (
        "import numpy as np, zevastl; d = np.load({input!r})",
        "zevastl.write({output!r}, d['vectors'], normals=d['normals'])"),
    "numpy-stl save binary, update_normals=False": (
        "import numpy as np; from stl import mesh, Mode; m = mesh.Mesh(np.load({input!r}), calculate_normals=False)",
        "m.save({output!r}, mode=Mode.BINARY, update_normals=False)"),
    "zevastl write text": (
        "import numpy as np, zevastl; d = np.load({input!r})",
        "zevastl.write({output!r}, d['vectors'], normals=d['normals'], form='text', precision='float', "
        "durable=False)"),
    "numpy-stl save text": (
        "import numpy as np; from stl import mesh, Mode; m = mesh.Mesh(np.load({input!r}), calculate_normals=False)",
        "m.save({output!r}, mode=Mode.ASCII, update_normals=False)"),
}

RUNNER = """
import time, warnings
warnings.simplefilter("ignore")
{setup}
t = time.perf_counter()
{statement}
print(time.perf_counter() - t)
"""


def grid(cells):
    """A height field of cells x cells squares, two facets each, as records."""
    import zevastl
    x, y = np.meshgrid(np.arange(cells + 1, dtype=np.float64), np.arange(cells + 1, dtype=np.float64))
    z = np.sin(x / 37.0) * np.cos(y / 23.0) * 10.0
    p = np.stack([x, y, z], axis=-1) * 0.731
    a, b, c, d = p[:-1, :-1], p[:-1, 1:], p[1:, 1:], p[1:, :-1]
    vectors = np.concatenate([np.stack([a, b, c], axis=-2).reshape(-1, 3, 3),
                              np.stack([a, c, d], axis=-2).reshape(-1, 3, 3)])
    records = np.zeros(len(vectors), dtype=zevastl.DTYPE)
    records["vectors"] = vectors
    n = np.cross(vectors[:, 1] - vectors[:, 0], vectors[:, 2] - vectors[:, 0])
    records["normals"] = n / np.linalg.norm(n, axis=1, keepdims=True)
    return records


def make_files(folder):
    import zevastl
    files = {}
    for name, cells, form in (("binary-2M", 1000, "binary"), ("text-500k", 500, "text")):
        stl = os.path.join(folder, f"{name}.stl")
        npy = os.path.join(folder, f"{name}.npy")
        if not (os.path.exists(stl) and os.path.exists(npy)):
            records = grid(cells)
            np.save(npy, records)
            zevastl.write(stl, records["vectors"], normals=records["normals"], form=form, precision="float")
        files[name] = (stl, npy)
    return files


def time_once(operation, input_path, output_path):
    setup, statement = OPERATIONS[operation]
    code = RUNNER.format(setup=setup.format(input=input_path, output=output_path),
                         statement=statement.format(input=input_path, output=output_path))
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=os.environ)
    if done.returncode != 0:
        raise RuntimeError(f"{operation}: {done.stderr.strip()}")
    return float(done.stdout.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--dir", default=os.path.join(tempfile.gettempdir(), "zevastl-python-bench"))
    args = parser.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    files = make_files(args.dir)
    out = os.path.join(args.dir, "out.stl")

    # (what, our operation, input, their operation, input, goal)
    rows = [
        ("binary read, 2 M facets", "zevastl read", files["binary-2M"][0],
         "numpy-stl read, calculate_normals=False", files["binary-2M"][0], 1.1),
        ("binary read, 2 M facets", "zevastl read", files["binary-2M"][0],
         "numpy-stl read, defaults", files["binary-2M"][0], 0.2),
        ("text read, 500 k facets", "zevastl read", files["text-500k"][0],
         "numpy-stl read, defaults", files["text-500k"][0], 0.2),
        ("binary write, 2 M facets", "zevastl write binary", files["binary-2M"][1],
         "numpy-stl save binary, update_normals=False", files["binary-2M"][1], 1.2),
        ("binary write, durable", "zevastl write binary, durable", files["binary-2M"][1],
         "numpy-stl save binary, update_normals=False", files["binary-2M"][1], None),
        ("text write, 500 k facets", "zevastl write text", files["text-500k"][1],
         "numpy-stl save text", files["text-500k"][1], 0.3),
    ]
    # Every run times each operation once, in a new order each time, so that what else the
    # machine does falls on both sides alike.
    wanted = []
    for _, ours, our_input, theirs, their_input, _ in rows:
        for job in ((ours, our_input), (theirs, their_input)):
            if job not in wanted:
                wanted.append(job)
    times = {job: [] for job in wanted}
    rng = random.Random(15)
    for _ in range(args.runs):
        for job in rng.sample(wanted, len(wanted)):
            times[job].append(time_once(job[0], job[1], out))
    measured = {job: statistics.median(t) for job, t in times.items()}
    least = {job: min(t) for job, t in times.items()}

    print(f"{args.runs} fresh processes each, minimum / median; {sys.executable}, numpy {np.__version__}")
    print(f"{'':26} {'zevastl s':>15} {'numpy-stl s':>15} {'ratio':>13} {'goal':>6}  numpy-stl as")
    failed = 0
    for what, ours, our_input, theirs, their_input, goal in rows:
        a, b = measured[ours, our_input], measured[theirs, their_input]
        a0, b0 = least[ours, our_input], least[theirs, their_input]
        ok = goal is None or a / b <= goal
        failed += not ok
        shown = "" if goal is None else f"{goal:.2f}"
        print(f"{what:26} {a0:7.4f} {a:7.4f} {b0:7.4f} {b:7.4f} {a0 / b0:6.3f} {a / b:6.3f} {shown:>6}  {theirs}"
              f"{'' if ok else '  (goal missed)'}")
    os.remove(out)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
