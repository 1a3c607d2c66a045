"""Threads: reads and writes run at once, without the interpreter lock, and agree with one thread."""

import os
import signal
import sys
import threading
import time
import warnings
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import zevastl
from conftest import TETRA, binary_stl, text_stl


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
