#!/usr/bin/python3
"""Files a second through zevastl.dask.map_files on a LocalCluster of 1, 2 and 4 workers.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/dask_files.py [--func info] [--runs 3]

Two collections: the shared corpus (../shared/corpus beside the repository, when there) and
2,000 generated small files (1,000 binary and 1,000 text, 100 to 1,000 facets each, kept in
--dir). Each worker is a process of one thread, as on a cluster; the threaded scheduler of one
process is measured beside them. The time is that of the whole call (listing, scheduling, reads,
examination, gathering the rows), the best of --runs, on a cluster started beforehand.
"""

import argparse
import os
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
REPOSITORY = os.path.dirname(os.path.dirname(HERE))


def make_small_files(folder, count=2000):
    import zevastl
    done = os.path.join(folder, "complete")
    if os.path.exists(done):
        return
    rng = np.random.default_rng(2000)
    for i in range(count):
        n = int(rng.integers(100, 1001))
        sub = os.path.join(folder, f"{i // 100:02d}")
        os.makedirs(sub, exist_ok=True)
        vectors = rng.standard_normal((n, 3, 3)).astype(np.float32)
        zevastl.write(os.path.join(sub, f"part{i:04d}.stl"), vectors, form="binary" if i % 2 else "text",
                      precision="float")
    open(done, "w").close()


def best_rate(call, files, runs):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        rows = call()
        seconds = time.perf_counter() - start
        assert len(rows) == files
        best = seconds if best is None else min(best, seconds)
    return files / best, best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--func", default="info", choices=["info", "check"])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--workers", default="1,2,4")
    parser.add_argument("--dir", default=os.path.join(tempfile.gettempdir(), "zevastl-dask-bench"))
    args = parser.parse_args()

    import distributed
    import zevastl
    import zevastl.dask

    # Worker processes find the package where this one found it.
    package = os.path.dirname(os.path.dirname(zevastl.__file__))
    os.environ["PYTHONPATH"] = os.pathsep.join(p for p in (package, os.environ.get("PYTHONPATH")) if p)

    os.makedirs(args.dir, exist_ok=True)
    make_small_files(args.dir)
    collections = {"2,000 small files": zevastl.dask.list_files(args.dir)}
    corpus = os.path.join(os.path.dirname(REPOSITORY), "shared", "corpus")
    if os.path.isdir(corpus):
        collections = {f"corpus ({len(zevastl.dask.list_files(corpus))} files)": zevastl.dask.list_files(corpus),
                       **collections}
    facets = {name: sum(os.path.getsize(p) for p in paths) for name, paths in collections.items()}

    print(f"zevastl.dask.map_files(..., {args.func!r}), files a second, best of {args.runs}; "
          f"{os.cpu_count()} cores")
    print(f"{'':28} " + " ".join(f"{name:>24}" for name in collections))
    print(f"{'size':28} " + " ".join(f"{facets[n] / 2**20:>21.1f} MB" for n in collections))

    def row(label, call_for):
        cells = []
        for name, paths in collections.items():
            rate, seconds = best_rate(call_for(paths), len(paths), args.runs)
            cells.append(f"{rate:>15.0f} ({seconds:5.2f} s)")
        print(f"{label:28} " + " ".join(cells), flush=True)

    row("threads of one process", lambda paths: lambda: zevastl.dask.map_files(paths, args.func, dataframe=False))
    for workers in (int(w) for w in args.workers.split(",")):
        with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                      dashboard_address=None) as cluster, distributed.Client(cluster) as client:
            client.wait_for_workers(workers)
            row(f"LocalCluster, {workers} worker{'s' if workers > 1 else ''}",
                lambda paths: lambda: zevastl.dask.map_files(paths, args.func, client=client, dataframe=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
