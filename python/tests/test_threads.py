"""Threads: reads and writes run at once, without the interpreter lock, and agree with one thread."""

import json
import os
import signal
import subprocess
import sys
import threading
import time
import warnings
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import zevastl
from conftest import TETRA, binary_stl, text_stl, tool


def summary(mesh):
    return (mesh.form, mesh.data.tobytes(), mesh.color_format, mesh.default_color, mesh.solids,
            mesh.has_color.tobytes(), mesh.colors.tobytes(), mesh.warnings)


@pytest.fixture
def files(write_file):
    rng = np.random.default_rng(7)
    made = []
    for i in range(6):
        vectors = rng.standard_normal((2000 + i, 3, 3))
        words = rng.integers(0, 0x10000, 2000 + i)
        if i % 3 == 0:
            data = binary_stl(vectors, attr=words, header=b"COLOR=\x01\x02\x03\x04")
        elif i % 3 == 1:
            data = binary_stl(vectors, attr=words, header=b"Colour")
        else:
            data = text_stl([("a", vectors[:1000]), ("b", vectors[1000:])]) + b"solid cut\nfacet normal 0 0 1\n"
        made.append(write_file(f"f{i}.stl", data))
    return made


def test_reads_in_threads_give_what_one_thread_gives(files):
    # Every combination of options, so that reads that need other process-wide values than
    # the ones running meet.
    jobs = [(path, strict, colors) for path in files for strict in (False, True) for colors in (True, False)] * 4

    def run(job):
        path, strict, colors = job
        try:
            return summary(zevastl.read(path, strict=strict, colors=colors))
        except zevastl.ReadError as e:
            return type(e), e.texts

    alone = {job: run(job) for job in set(jobs)}
    with ThreadPoolExecutor(8) as pool:
        together = list(pool.map(run, jobs))
    assert together == [alone[job] for job in jobs]


def test_writes_in_threads_give_what_one_thread_gives(tmp_path):
    rng = np.random.default_rng(8)
    vectors = rng.standard_normal((3000, 3, 3))
    colors = rng.integers(0, 256, (3000, 4), dtype=np.uint8)
    jobs = [(i, form, bool(c)) for i, (form, c) in enumerate([("binary", 0), ("binary", 1), ("text", 0)] * 8)]

    def run(job):
        i, form, coloured = job
        path = tmp_path / f"out{i}.stl"
        zevastl.write(path, vectors, form=form, colors=colors if coloured else None)
        return path.read_bytes()

    with ThreadPoolExecutor(8) as pool:
        together = list(pool.map(run, jobs))
    for job, data in zip(jobs, together):
        assert data == run(job)


def test_the_interpreter_lock_is_given_up_during_reads_and_writes(tmp_path):
    # With a long switch interval, the main thread gets to run while the other thread reads or
    # writes only if the native code lets go of the lock.
    path = tmp_path / "big.stl"
    # Floats, so that numpy makes no cast (which would give up the lock on its own).
    vectors = np.random.default_rng(9).standard_normal((100000, 3, 3)).astype(np.float32)
    zevastl.write(path, vectors)
    rounds = 20
    done = threading.Event()

    def work():
        for i in range(rounds):
            zevastl.read(path) if i % 2 else zevastl.write(tmp_path / "copy.stl", vectors)
        done.set()

    interval = sys.getswitchinterval()
    sys.setswitchinterval(30)
    try:
        worker = threading.Thread(target=work)
        worker.start()
        turns = 0
        while not done.is_set():
            turns += 1
            done.wait(0.0005)
        worker.join()
    finally:
        sys.setswitchinterval(interval)
    assert turns >= rounds


@pytest.mark.skipif(not hasattr(os, "fork"), reason="no fork on this system")
def test_a_child_forked_while_threads_read_reads_with_either_value_of_strict(write_file):
    """The threads that read in the parent do not exist in a child: whatever they held must not
    make the child's reads wait for them."""
    rng = np.random.default_rng(10)
    path = write_file("big.stl", text_stl([("a", rng.standard_normal((20000, 3, 3)))]))
    small = write_file("small.stl", text_stl([("t", TETRA)]))
    stop = threading.Event()

    def read_strictly():
        while not stop.is_set():
            zevastl.read(path, strict=True)

    readers = [threading.Thread(target=read_strictly) for _ in range(4)]
    for reader in readers:
        reader.start()
    hung = exited = 0
    try:
        with warnings.catch_warnings():
            # Python warns of fork in a process with threads; this test forks there on purpose.
            warnings.simplefilter("ignore", DeprecationWarning)
            for i in range(24):
                pid = os.fork()
                if pid == 0:
                    code = 1
                    try:
                        code = 0 if len(zevastl.read(small, strict=bool(i % 2 == 0))) == 4 else 1
                    finally:
                        os._exit(code)
                # A child that has not ended long after its small read is hung: it is killed,
                # so that the test reports it rather than waits for it.
                deadline = time.monotonic() + 20
                while True:
                    done, status = os.waitpid(pid, os.WNOHANG)
                    if done:
                        exited += os.waitstatus_to_exitcode(status) == 0
                        break
                    if time.monotonic() > deadline:
                        os.kill(pid, signal.SIGKILL)
                        os.waitpid(pid, 0)
                        hung += 1
                        break
                    time.sleep(0.01)
                if hung:
                    break
    finally:
        stop.set()
        for reader in readers:
            reader.join()
    assert hung == 0, f"a child hung after {exited} children had read"
    assert exited == 24


# Above the size from which the plug-in reads a file on several threads (8 MiB), with room to spare.
LARGE_FACETS = 60000


@pytest.fixture(scope="module")
def large_files(tmp_path_factory):
    """A text file of two solids and a facet cut short at its end (the read warns and drops it),
    and a binary one with colours: both large enough to be read on several threads."""
    folder = tmp_path_factory.mktemp("large")
    rng = np.random.default_rng(21)
    vectors = rng.standard_normal((LARGE_FACETS, 3, 3))
    half = LARGE_FACETS // 2
    text = folder / "text.stl"
    text.write_bytes(text_stl([("first", vectors[:half]), ("second", vectors[half:])]) +
                     b"solid cut\nfacet normal 0 0 1\n outer loop\n vertex 1 2 3\n")
    binary = folder / "binary.stl"
    binary.write_bytes(binary_stl(vectors[:, :, :], attr=rng.integers(0, 0x10000, LARGE_FACETS),
                                  header=b"COLOR=\x01\x02\x03\x04"))
    assert text.stat().st_size > 8 << 20 and binary.stat().st_size > 2 << 20
    return {"text": text, "binary": binary}


READS = [
    ("path", lambda path, threads: zevastl.read(path, threads=threads)),
    ("file object", lambda path, threads: zevastl.read(open(path, "rb"), threads=threads)),
    ("bytes", lambda path, threads: zevastl.read_bytes(path.read_bytes(), threads=threads)),
    ("strict", lambda path, threads: zevastl.read(path, strict=True, threads=threads)),
]


@pytest.mark.parametrize("how,reader", READS, ids=[r[0] for r in READS])
@pytest.mark.parametrize("form", ["text", "binary"])
def test_a_large_read_gives_the_same_on_one_thread_and_on_many(large_files, how, reader, form):
    def outcome(threads):
        try:
            mesh = reader(large_files[form], threads)
            return summary(mesh), mesh.complete, mesh.info(threads=threads), mesh.check(threads=threads)["problems"]
        except zevastl.ReadError as e:
            return type(e), e.texts, e.positions

    one = outcome(1)
    if form == "text" and how != "strict":
        assert one[0][-1], "the facet cut short is warned of"
    assert outcome(4) == one
    assert outcome(0) == one


@pytest.mark.parametrize("form,precision", [("binary", "double"), ("text", "double"), ("text", "float")])
def test_a_large_write_gives_the_same_bytes_on_one_thread_and_on_many(tmp_path, form, precision):
    rng = np.random.default_rng(22)
    vectors = rng.standard_normal((LARGE_FACETS, 3, 3))
    solids = [("a", 0, 1000), ("b", 1000, LARGE_FACETS)] if form == "text" else None
    written = []
    for threads in (1, 4, 0):
        path = tmp_path / f"out{threads}.stl"
        zevastl.write(path, vectors, form=form, precision=precision, solids=solids, threads=threads)
        written.append(path.read_bytes())
        mesh = zevastl.read(path, threads=threads)
        saved = tmp_path / f"saved{threads}.stl"
        mesh.save(saved, form=form, threads=threads)
        written.append(saved.read_bytes())
    assert written[2:4] == written[0:2] and written[4:6] == written[0:2]


def test_the_package_reports_a_large_file_as_the_tool_does_on_any_count(large_files):
    tool_program = tool()
    for form in ("text", "binary"):
        path = large_files[form]
        for threads in (1, 4):
            line = subprocess.run([tool_program, "info", "--json", "-t", str(threads), str(path)],
                                  capture_output=True, text=True, check=True).stdout
            ours, theirs = zevastl.read(path, threads=threads).info(threads=threads), json.loads(line)
            # The tool writes the box's floats in their shortest form; the package gives them as doubles.
            for report in (ours, theirs):
                report["bbox"] = {k: np.float32(v).tolist() for k, v in report["bbox"].items()}
            assert ours == theirs, (form, threads)


@pytest.mark.parametrize("threads", [0, 1, 3])
def test_the_count_reaches_the_document(write_file, threads):
    path = write_file("t.stl", text_stl([("t", TETRA)]))
    for document in (zevastl._zevastl.read_path(os.fsencode(path), threads=threads),
                     zevastl._zevastl.read_memory(open(path, "rb").read(), threads=threads),
                     zevastl.read(path, threads=threads)._document,
                     zevastl.read_bytes(open(path, "rb").read(), threads=threads)._document):
        assert document.threads_option == threads


@pytest.mark.parametrize("value,error", [(-1, ValueError), (1.0, TypeError), ("2", TypeError), (True, TypeError),
                                         (None, TypeError)])
def test_a_count_that_is_not_one_is_refused_before_anything_is_done(tmp_path, write_file, value, error):
    path = write_file("t.stl", text_stl([("t", TETRA)]))
    with pytest.raises(error, match="threads"):
        zevastl.read(path, threads=value)
    with pytest.raises(error, match="threads"):
        zevastl.read_bytes(b"solid t\nendsolid t\n", threads=value)
    target = tmp_path / "never.stl"
    with pytest.raises(error, match="threads"):
        zevastl.write(target, TETRA, threads=value)
    assert not target.exists()
