"""End-to-end tests of the progress line, which the tool shows on a terminal for a large input: its
stages each show at once, and writing counts its percentage as reading does."""

import os
import pty
import re
import struct
import subprocess

import pytest


def on_a_terminal(tool, *args):
    """(status, what standard error showed) of a run whose standard error is a terminal."""
    master, slave = pty.openpty()
    try:
        done = tool.run(*args, stdout=subprocess.PIPE, stderr=slave, text=False)
        os.close(slave)
        slave = None
        seen = b""
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
    finally:
        if slave is not None:
            os.close(slave)
        os.close(master)
    return done.returncode, seen


@pytest.fixture
def large(tool):
    record = struct.pack("<12fH", 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0)
    count = (64 << 20) // 50 + 1000
    return tool.write("large.stl", b"large".ljust(80, b" ") + struct.pack("<I", count) + record * count)


@pytest.mark.parametrize("form", ["--binary", "--text"])
def test_writing_shows_its_percentage(tool, large, form):
    status, seen = on_a_terminal(tool, "convert", large, tool.path("out.stl"), form)
    assert status == 0, seen[-400:]
    assert b"large.stl: reading 0%" in seen
    assert re.search(rb"large\.stl: writing \d+%", seen), seen[-400:]
    assert seen.endswith(b"\r\x1b[K"), seen[-40:]


def test_examining_shows_at_once(tool, large):
    status, seen = on_a_terminal(tool, "check", large)
    assert status == 3
    assert re.search(rb"large\.stl: examining \d+%", seen), seen[-400:]
