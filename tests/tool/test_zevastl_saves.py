"""End-to-end tests of the zevastl tool's saves when something cuts them short or limits them:
signals, a file-size limit, and outputs that name a descriptor of the shell; and a read whose
input another process replaces while it runs."""

import json
import os
import resource
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

TOOL = None
INTERPOSER = None


def binary_stl(count):
    data = b"saves".ljust(80, b" ") + struct.pack("<I", count)
    for i in range(count):
        data += struct.pack("<12fH", 0, 0, 1, i, 0, 0, i + 1, 0, 0, i, 1, 0, 0)
    return data


class ToolSaveTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.env = dict(os.environ)
        self.env.pop("OMX_SAVE_MODE", None)
        self.source = self.path("in.stl")
        with open(self.source, "wb") as f:
            f.write(binary_stl(200))
        os.mkdir(self.path("out"))
        self.target = self.path("out/part.stl")
        # What a save of the source writes, to compare with.
        done = subprocess.run([TOOL, "convert", self.source, self.path("expected.stl")], capture_output=True, env=self.env)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.path("expected.stl"), "rb") as f:
            self.expected = f.read()

    def tearDown(self):
        self.dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def write_old_target(self):
        with open(self.target, "wb") as f:
            f.write(b"an earlier file that must survive\n")

    def assert_old_target_alone(self):
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["part.stl"])
        with open(self.target, "rb") as f:
            self.assertEqual(f.read(), b"an earlier file that must survive\n")

    def test_standard_output_appended_to_a_file_keeps_it(self):
        log = self.path("log.txt")
        script = '{ echo before; "$0" convert "$1" /dev/stdout; echo after; } >> "$2"'
        for start in (b"", b"earlier line\n"):
            with self.subTest(start=start):
                with open(log, "wb") as f:
                    f.write(start)
                done = subprocess.run(["bash", "-c", script, TOOL, self.source, log], capture_output=True, env=self.env)
                self.assertEqual(done.returncode, 0, done.stderr)
                with open(log, "rb") as f:
                    self.assertEqual(f.read(), start + b"before\n" + self.expected + b"after\n")

    def test_standard_output_leaves_no_scratch_file(self):
        scratch = self.path("scratch")
        os.mkdir(scratch)
        env = dict(self.env, TMPDIR=scratch)
        done = subprocess.run([TOOL, "convert", self.source, "-"], capture_output=True, env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, self.expected)
        self.assertEqual(os.listdir(scratch), [])
        # Stopped by a signal while it opens its input, with the scratch file made.
        marker = self.path("paused")
        env.update(LD_PRELOAD=INTERPOSER, ZEVASTL_TEST_PAUSE_MARKER=marker, ZEVASTL_TEST_PAUSE_OPENING=self.source)
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0").lstrip(":")
        tool = subprocess.Popen([TOOL, "convert", self.source, "-"], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        try:
            self.wait_for(marker, tool)
            tool.send_signal(signal.SIGINT)
            _, errors = tool.communicate(timeout=60)
        finally:
            if tool.poll() is None:
                tool.kill()
                tool.wait()
        self.assertEqual(tool.returncode, 128 + signal.SIGINT, errors)
        self.assertEqual(os.listdir(scratch), [])

    def wait_for(self, marker, tool):
        deadline = time.monotonic() + 60
        while not os.path.exists(marker) and tool.poll() is None and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertTrue(os.path.exists(marker), "the save never reached its flush")

    def test_file_size_limit_fails_the_save_and_keeps_the_old_file(self):
        self.write_old_target()

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (4096, resource.RLIM_INFINITY))

        self.assertGreater(len(self.expected), 4096)
        done = subprocess.run([TOOL, "convert", self.source, self.target], capture_output=True, text=True,
                              env=self.env, preexec_fn=limit)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("error: Unable to write file.", done.stderr)
        self.assert_old_target_alone()

    def test_a_signal_during_a_save_removes_its_temporary_file(self):
        for named in (False, True):
            for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE):
                with self.subTest(temporary="named" if named else "unnamed", signal=number.name):
                    self.write_old_target()
                    marker = self.path("paused")
                    if os.path.exists(marker):
                        os.remove(marker)
                    env = dict(self.env, LD_PRELOAD=INTERPOSER, ZEVASTL_TEST_PAUSE_MARKER=marker)
                    # The sanitizer build's runtime would insist on coming before the interposer.
                    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0").lstrip(":")
                    if named:
                        env["ZEVASTL_TEST_NO_UNNAMED_FILES"] = "1"
                    tool = subprocess.Popen([TOOL, "convert", self.source, self.target], env=env,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                    try:
                        self.wait_for(marker, tool)
                        # The complete new file waits beside the old one, named or not.
                        entries = sorted(os.listdir(self.path("out")))
                        self.assertEqual(len(entries), 2 if named else 1, entries)
                        tool.send_signal(number)
                        _, errors = tool.communicate(timeout=60)
                    finally:
                        if tool.poll() is None:
                            tool.kill()
                            tool.wait()
                    self.assertEqual(tool.returncode, 128 + number, errors)
                    self.assert_old_target_alone()

    def test_a_read_takes_everything_from_the_file_it_opened(self):
        # Another file, with another header, colour and count, is renamed over the input as soon
        # as the read has opened it: everything info reports is the first file's.
        other = self.path("other.stl")
        with open(other, "wb") as f:
            f.write(b"the other file COLOR=\x10\x20\x30\xff".ljust(80, b" ") + binary_stl(3)[80:])
        env = dict(self.env, LD_PRELOAD=INTERPOSER, ZEVASTL_TEST_REPLACE_OPENED=self.source,
                   ZEVASTL_TEST_REPLACE_WITH=other)
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0").lstrip(":")
        done = subprocess.run([TOOL, "info", "--json", self.source], capture_output=True, text=True, env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertFalse(os.path.exists(other), "the other file was never renamed over the input")
        info = json.loads(done.stdout)
        self.assertEqual((info["header"], info["facets"], info["default_color"]), ("saves", 200, None))

    def test_a_text_file_that_replaces_a_binary_input_keeps_its_doubles_and_names(self):
        # The text conversion looks at the input's form before it reads it; a text file renamed
        # over the binary input in between is converted as the text file it is.
        other = self.path("other.stl")
        text = ("solid named part\nfacet normal 0 0 1\n outer loop\n vertex 0.123456789012 0 0\n"
                " vertex 1 0 0\n vertex 0 1 0\n endloop\nendfacet\nendsolid named part\n")
        with open(other, "w") as f:
            f.write(text)
        env = dict(self.env, LD_PRELOAD=INTERPOSER, ZEVASTL_TEST_REPLACE_OPENED=self.source,
                   ZEVASTL_TEST_REPLACE_WITH=other)
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0").lstrip(":")
        output = self.path("out.stl")
        done = subprocess.run([TOOL, "convert", self.source, output, "--text"], capture_output=True, text=True,
                              env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertFalse(os.path.exists(other), "the other file was never renamed over the input")
        with open(output) as f:
            written = f.read()
        self.assertIn("solid named part\n", written)
        self.assertIn("vertex 0.123456789012 0 0\n", written)


if __name__ == "__main__":
    TOOL = os.path.abspath(sys.argv.pop(1))
    INTERPOSER = os.path.abspath(sys.argv.pop(1))
    unittest.main()
