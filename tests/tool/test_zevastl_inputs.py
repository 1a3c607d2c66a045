"""End-to-end tests of what the tool takes as its inputs: streams (standard input, FIFO paths,
devices) copied only as far as they can be an STL file, folders with parts it may not read, files
it may not open, and reads that run out of memory."""

import json
import os
import resource
import stat
import struct
import subprocess
import threading

import pytest

from test_zevastl import binary_stl, text_stl

NOBODY = 65534
STOPPED = "is not an STL file: more than %d bytes follow the %d facets its header announces (read no further)"


def zero_records(count):
    return b"\0" * (50 * count)


def feed(path, data):
    """A thread that writes data into the FIFO at path and closes it, however the reader ends."""
    def run():
        try:
            with open(path, "wb") as f:
                f.write(data)
        except (BrokenPipeError, OSError):
            pass
    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    return thread


# name, what the stream holds (bytes, or None for endless zero bytes), the facets read or None when
# the tool stops it with STOPPED for the count given.
STREAMS = [
    ("endless zeros", None, None, 0),
    ("text", text_stl(), 12, None),
    ("binary", binary_stl(b"plain", [0] * 12), 12, None),
    # What follows the counted records, up to as much again or 1 MiB, is only warned of.
    ("count 0 before 1000 records", b"plain".ljust(80, b" ") + struct.pack("<I", 0) + zero_records(1000), 0, None),
    ("a file appended to itself", binary_stl(b"plain", [0] * 12) * 2, 12, None),
    ("count 1 before 2 MiB", b"plain".ljust(80, b" ") + struct.pack("<I", 1) + b"\0" * (2 << 20), None, 1),
]


def stream_result(tool, how, data):
    """The run of `info --json` on a stream holding data, given as how says."""
    if how == "stdin":
        if data is None:
            return subprocess.run(["sh", "-c", 'cat /dev/zero | "$0" info --json -', tool.program],
                                  capture_output=True, text=True, timeout=120, env=tool.env)
        return tool.run("info", "--json", "-", input=data.decode("latin-1"))
    fifo = tool.path("stream.stl")
    os.mkfifo(fifo)
    feed(fifo, data if data is not None else b"\0" * (64 << 20))
    return tool.run("info", "--json", fifo)


@pytest.mark.parametrize("how", ["stdin", "fifo"])
@pytest.mark.parametrize("name, data, facets, count", STREAMS, ids=[c[0] for c in STREAMS])
def test_streams_are_read_only_as_far_as_they_can_be_an_stl_file(tool, how, name, data, facets, count):
    result = stream_result(tool, how, data)
    if facets is None:
        assert result.returncode == 1, result.stderr
        assert STOPPED % (1 << 20, count) in result.stderr
        line = json.loads(result.stdout)
        assert line["error"] == STOPPED % (1 << 20, count)
        assert line["error_kind"] == "ReadContentError"
    else:
        assert result.returncode == 0, result.stderr
        assert json.loads(result.stdout)["facets"] == facets


def test_a_fifo_path_reads_as_standard_input_does(tool):
    source = tool.write("cube.stl", text_stl())
    expected = json.loads(tool.run("info", "--json", source).stdout)
    result = subprocess.run(["bash", "-c", '"$0" info --json <(cat "$1") <(cat "$1")', tool.program, source],
                            capture_output=True, text=True, timeout=120, env=tool.env)
    assert result.returncode == 0, result.stderr
    lines = [json.loads(line) for line in result.stdout.splitlines()]
    assert len(lines) == 2
    for line in lines:
        assert line["file"].startswith("/dev/fd/")
        assert {k: v for k, v in line.items() if k != "file"} == {k: v for k, v in expected.items() if k != "file"}


def test_the_same_fifo_named_twice_is_read_once(tool):
    fifo = tool.path("once.stl")
    os.mkfifo(fifo)
    feed(fifo, binary_stl(b"plain", [0] * 12))
    result = tool.run("info", "--json", "-j", "2", fifo, fifo)
    assert result.returncode == 0, result.stderr
    assert [json.loads(line)["facets"] for line in result.stdout.splitlines()] == [12, 12]


@pytest.mark.parametrize("device, message", [("/dev/zero", STOPPED % (1 << 20, 0)), ("/dev/null", "is empty")])
def test_devices_are_read_as_streams(tool, device, message):
    for args in (["info", device], ["convert", device, tool.path("out.stl")]):
        result = tool.run(*args)
        assert result.returncode == 1, result.stderr
        assert result.stderr.startswith("zevastl: %s: %s" % (device, message)), result.stderr
        assert "0 bytes long" not in result.stderr
    assert not os.path.exists(tool.path("out.stl"))


def unprivileged(tool):
    """Keyword arguments for a run that the file modes bind: as nobody when the tests run as root
    (who may read anything), with the test folder open to nobody."""
    if os.geteuid() != 0:
        return {}
    os.chmod(tool.folder, 0o755)
    def drop():
        os.setgroups([])
        os.setgid(NOBODY)
        os.setuid(NOBODY)
    # A folder on the tool's path may be closed to other users (a clone in a private temporary
    # folder): then there is no unprivileged run to make.
    try:
        probe = subprocess.run([tool.program, "--version"], preexec_fn=drop, capture_output=True)
    except OSError as error:
        pytest.skip("the tool cannot run as nobody here: %s" % error)
    if probe.returncode != 0:
        pytest.skip("the tool cannot run as nobody here: %s" % probe.stderr.decode(errors="replace").strip())
    return {"preexec_fn": drop}


def test_an_unreadable_folder_under_a_folder_is_named_and_the_rest_done(tool):
    as_nobody = unprivileged(tool)
    for name in ("models/a.stl", "models/locked/b.stl", "models/z/c.stl"):
        tool.write(name, text_stl())
    for folder in ("models", "models/z"):
        os.chmod(tool.path(folder), 0o755)
    os.chmod(tool.path("models/locked"), 0)
    try:
        for command in ("info", "check"):
            result = tool.run(command, "--json", tool.path("models"), **as_nobody)
            assert result.returncode == 1, result.stderr
            assert ("zevastl: %s: cannot read the folder: Permission denied\n" % tool.path("models/locked")
                    in result.stderr)
            files = [json.loads(line)["file"] for line in result.stdout.splitlines() if '"error"' not in line]
            assert files == [tool.path("models/a.stl"), tool.path("models/z/c.stl")]
    finally:
        os.chmod(tool.path("models/locked"), 0o755)


def test_an_unreadable_file_gives_the_systems_reason(tool):
    as_nobody = unprivileged(tool)
    path = tool.write("secret.stl", text_stl())
    os.chmod(path, 0)
    for args in (["info", path], ["check", path], ["convert", path, tool.path("out.stl")]):
        result = tool.run(*args, **as_nobody)
        assert result.returncode == 1, result.stderr
        assert "zevastl: %s: Permission denied\n" % path in result.stderr
        assert "cannot be read as an STL file" not in result.stderr


def sanitized(program):
    with open(program, "rb") as f:
        return b"__asan_init" in f.read()


def test_a_read_that_runs_out_of_memory_says_so(tool):
    if sanitized(tool.program):
        pytest.skip("the sanitizer's allocator reserves more address space than any limit would leave")
    # 40 million records need 2 GB at once; the file is sparse and takes no room on the disk.
    count = 40_000_000
    path = tool.path("large.stl")
    with open(path, "wb") as f:
        f.write(b"plain".ljust(80, b" ") + struct.pack("<I", count))
        f.truncate(84 + 50 * count)
    limit = 1 << 30
    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    for args in (["info", "-j", "1", path], ["convert", path, tool.path("out.stl")]):
        result = tool.run(*args, preexec_fn=limited)
        assert result.returncode == 1, result.stderr
        assert "zevastl: %s: out of memory\n" % path in result.stderr
        assert "cannot be read as an STL file" not in result.stderr
