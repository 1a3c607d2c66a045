"""End-to-end tests of the zevastl tool's saves when something cuts them short or limits them:
signals, a file-size limit, and outputs that name a descriptor of the shell; and a read whose
input another process replaces while it runs."""

import errno
import json
import os
import resource
import signal
import struct
import subprocess
import time

import pytest


def binary_stl(count):
    data = b"saves".ljust(80, b" ") + struct.pack("<I", count)
    for i in range(count):
        data += struct.pack("<12fH", 0, 0, 1, i, 0, 0, i + 1, 0, 0, i, 1, 0, 0)
    return data


class Saves:
    """A binary source, the folder out/ for the target part.stl, and the bytes a save of the source
    writes, to compare with."""

    OLD = b"an earlier file that must survive\n"

    def __init__(self, tool, interposer):
        self.tool = tool
        self.interposer = interposer
        self.source = tool.write("in.stl", binary_stl(200))
        os.mkdir(tool.path("out"))
        self.target = tool.path("out/part.stl")
        done = tool.run("convert", self.source, tool.path("expected.stl"), text=False)
        assert done.returncode == 0, done.stderr
        self.expected = tool.read("expected.stl")

    def interposed(self, env=None, **settings):
        """The environment that preloads the interposer with its settings."""
        env = dict(env or self.tool.env, LD_PRELOAD=self.interposer, **settings)
        # The sanitizer build's runtime would insist on coming before the interposer.
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0").lstrip(":")
        return env

    def write_old_target(self):
        with open(self.target, "wb") as f:
            f.write(self.OLD)

    def assert_old_target_alone(self):
        assert sorted(os.listdir(self.tool.path("out"))) == ["part.stl"]
        assert self.tool.read("out/part.stl") == self.OLD

    def wait_for(self, marker, process):
        deadline = time.monotonic() + 60
        while not os.path.exists(marker) and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.01)
        assert os.path.exists(marker), "the save never reached its flush"

    def stopped(self, args, env, marker, number, at_marker=None):
        """Runs the tool with args until it reaches marker, calls at_marker, then stops it with signal
        number; returns its status and standard error."""
        process = subprocess.Popen([self.tool.program, *args], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        try:
            self.wait_for(marker, process)
            if at_marker:
                at_marker()
            process.send_signal(number)
            _, errors = process.communicate(timeout=60)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        return process.returncode, errors


@pytest.fixture
def saves(tool, interposer):
    return Saves(tool, interposer)


@pytest.mark.parametrize("start", [b"", b"earlier line\n"], ids=["empty", "with a line"])
def test_standard_output_appended_to_a_file_keeps_it(tool, saves, start):
    log = tool.write("log.txt", start)
    script = '{ echo before; "$0" convert "$1" /dev/stdout; echo after; } >> "$2"'
    done = subprocess.run(["bash", "-c", script, tool.program, saves.source, log], capture_output=True, env=tool.env)
    assert done.returncode == 0, done.stderr
    assert tool.read("log.txt") == start + b"before\n" + saves.expected + b"after\n"


def test_standard_output_leaves_no_scratch_file(tool, saves):
    scratch = tool.path("scratch")
    os.mkdir(scratch)
    env = dict(tool.env, TMPDIR=scratch)
    done = tool.run("convert", saves.source, "-", env=env, text=False)
    assert done.returncode == 0, done.stderr
    assert done.stdout == saves.expected
    assert os.listdir(scratch) == []
    # Stopped by a signal while it opens its input, with the scratch file made.
    marker = tool.path("paused")
    env = saves.interposed(env, ZEVASTL_TEST_PAUSE_MARKER=marker, ZEVASTL_TEST_PAUSE_OPENING=saves.source)
    status, errors = saves.stopped(["convert", saves.source, "-"], env, marker, signal.SIGINT)
    assert status == 128 + signal.SIGINT, errors
    assert os.listdir(scratch) == []


@pytest.mark.parametrize("second_name", [False, True], ids=["replaced", "in place, a second name"])
def test_file_size_limit_fails_the_save_and_keeps_the_old_file(tool, saves, second_name):
    saves.write_old_target()
    if second_name:
        # A file with two names is written in place; it once became the first 4096 bytes of the new one.
        os.link(saves.target, tool.path("second.stl"))

    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, resource.RLIM_INFINITY))

    assert len(saves.expected) > 4096
    done = tool.run("convert", saves.source, saves.target, preexec_fn=limit)
    assert done.returncode == 1, done.stderr
    assert "error: Unable to write file." in done.stderr
    assert f"{saves.target}: cannot be written: {os.strerror(errno.EFBIG)}" in done.stderr
    saves.assert_old_target_alone()
    if second_name:
        assert tool.read("second.stl") == saves.OLD


@pytest.mark.parametrize("target, number", [("out", errno.EISDIR), ("/dev/full", errno.ENOSPC)],
                         ids=["a folder", "a full device"])
def test_a_failed_save_names_the_systems_reason(tool, saves, target, number):
    target = tool.path(target) if target == "out" else target
    done = tool.run("convert", saves.source, target)
    assert done.returncode == 1
    assert f"zevastl: {target}: cannot be written: {os.strerror(number)}\n" in done.stderr


@pytest.mark.parametrize("number", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE],
                         ids=lambda number: number.name)
@pytest.mark.parametrize("named", [False, True], ids=["unnamed", "named"])
def test_a_signal_during_a_save_removes_its_temporary_file(tool, saves, named, number):
    saves.write_old_target()
    marker = tool.path("paused")
    settings = {"ZEVASTL_TEST_PAUSE_MARKER": marker}
    if named:
        settings["ZEVASTL_TEST_NO_UNNAMED_FILES"] = "1"

    def new_file_waits_beside_the_old_one():
        # The complete new file waits beside the old one, named or not.
        entries = sorted(os.listdir(tool.path("out")))
        assert len(entries) == (2 if named else 1), entries

    status, errors = saves.stopped(["convert", saves.source, saves.target], saves.interposed(**settings), marker,
                                   number, new_file_waits_beside_the_old_one)
    assert status == 128 + number, errors
    saves.assert_old_target_alone()


def test_a_read_takes_everything_from_the_file_it_opened(tool, saves):
    # Another file, with another header, colour and count, is renamed over the input as soon
    # as the read has opened it: everything info reports is the first file's.
    other = tool.write("other.stl", b"the other file COLOR=\x10\x20\x30\xff".ljust(80, b" ") + binary_stl(3)[80:])
    env = saves.interposed(ZEVASTL_TEST_REPLACE_OPENED=saves.source, ZEVASTL_TEST_REPLACE_WITH=other)
    done = tool.run("info", "--json", saves.source, env=env)
    assert done.returncode == 0, done.stderr
    assert not os.path.exists(other), "the other file was never renamed over the input"
    info = json.loads(done.stdout)
    assert (info["header"], info["facets"], info["default_color"]) == ("saves", 200, None)


def test_a_text_file_that_replaces_a_binary_input_keeps_its_doubles_and_names(tool, saves):
    # The text conversion looks at the input's form before it reads it; a text file renamed
    # over the binary input in between is converted as the text file it is.
    text = ("solid named part\nfacet normal 0 0 1\n outer loop\n vertex 0.123456789012 0 0\n"
            " vertex 1 0 0\n vertex 0 1 0\n endloop\nendfacet\nendsolid named part\n")
    other = tool.write("other.stl", text.encode())
    env = saves.interposed(ZEVASTL_TEST_REPLACE_OPENED=saves.source, ZEVASTL_TEST_REPLACE_WITH=other)
    output = tool.path("out.stl")
    done = tool.run("convert", saves.source, output, "--text", env=env)
    assert done.returncode == 0, done.stderr
    assert not os.path.exists(other), "the other file was never renamed over the input"
    written = tool.read("out.stl").decode()
    assert "solid named part\n" in written
    assert "vertex 0.123456789012 0 0\n" in written
