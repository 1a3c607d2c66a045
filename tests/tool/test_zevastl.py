"""End-to-end tests of the zevastl tool: run the built program as a user would."""

import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest

TOOL = None

CUBE_TRIANGLES = [
    ((0, 0, -1), [(0, 0, 0), (0, 1, 0), (1, 1, 0)]),
    ((0, 0, -1), [(0, 0, 0), (1, 1, 0), (1, 0, 0)]),
    ((0, 0, 1), [(0, 0, 1), (1, 0, 1), (1, 1, 1)]),
    ((0, 0, 1), [(0, 0, 1), (1, 1, 1), (0, 1, 1)]),
    ((0, -1, 0), [(0, 0, 0), (1, 0, 0), (1, 0, 1)]),
    ((0, -1, 0), [(0, 0, 0), (1, 0, 1), (0, 0, 1)]),
    ((0, 1, 0), [(0, 1, 0), (0, 1, 1), (1, 1, 1)]),
    ((0, 1, 0), [(0, 1, 0), (1, 1, 1), (1, 1, 0)]),
    ((-1, 0, 0), [(0, 0, 0), (0, 0, 1), (0, 1, 1)]),
    ((-1, 0, 0), [(0, 0, 0), (0, 1, 1), (0, 1, 0)]),
    ((1, 0, 0), [(1, 0, 0), (1, 1, 0), (1, 1, 1)]),
    ((1, 0, 0), [(1, 0, 0), (1, 1, 1), (1, 0, 1)]),
]


def text_stl(name="cube", triangles=CUBE_TRIANGLES):
    lines = ["solid %s" % name]
    for normal, vertices in triangles:
        lines.append("  facet normal %g %g %g" % normal)
        lines.append("    outer loop")
        for v in vertices:
            lines.append("      vertex %g %g %g" % v)
        lines.append("    endloop")
        lines.append("  endfacet")
    lines.append("endsolid %s" % name)
    return ("\n".join(lines) + "\n").encode()


def binary_stl(header, attributes, triangles=CUBE_TRIANGLES):
    data = header.ljust(80, b" ")[:80] + struct.pack("<I", len(triangles))
    for (normal, vertices), attribute in zip(triangles, attributes):
        data += struct.pack("<12fH", *normal, *[c for v in vertices for c in v], attribute)
    return data


def records(data):
    count = struct.unpack_from("<I", data, 80)[0]
    return [struct.unpack_from("<12fH", data, 84 + 50 * i) for i in range(count)]


def rgb_color(word):
    if word == 0 or word & 0x8000:
        return None
    return ((word & 31) * 8, ((word >> 5) & 31) * 8, ((word >> 10) & 31) * 8)


def bgr_color(word):
    if not word & 0x8000:
        return None
    return (((word >> 10) & 31) * 8, ((word >> 5) & 31) * 8, (word & 31) * 8)


class ZevastlTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.env = dict(os.environ)
        self.env.pop("OMX_SAVE_MODE", None)

    def tearDown(self):
        self.dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def write(self, name, data):
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def run_tool(self, *args, env=None):
        return subprocess.run([TOOL, *args], capture_output=True, text=True, env=env or self.env, timeout=120)

    def info(self, path):
        result = self.run_tool("info", "--json", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual(len(lines), 1)
        return json.loads(lines[0])

    def test_usage_and_version(self):
        cases = [
            ([], 2), (["--version"], 0), (["--help"], 0), (["info", "--help"], 0), (["convert", "--help"], 0),
            (["frobnicate"], 2), (["info"], 2), (["info", "--bogus", "x.stl"], 2), (["convert", "only-one.stl"], 2),
            (["convert", "a.stl", "b.stl", "c.stl"], 2),
        ]
        for args, status in cases:
            with self.subTest(args=args):
                result = self.run_tool(*args)
                self.assertEqual(result.returncode, status, result.stderr)
                if status == 2:
                    self.assertIn("usage:", result.stderr)
        self.assertRegex(self.run_tool("--version").stdout, r"^zevastl \d+\.\d+\.\d+")

    def test_info_text_cube(self):
        summary = self.info(self.write("cube.stl", text_stl("part one")))
        self.assertEqual(summary["file"], self.path("cube.stl"))
        self.assertEqual(summary["form"], "text")
        self.assertEqual(summary["facets"], 12)
        self.assertEqual(summary["solids"], [{"name": "part one", "facets": 12}])
        self.assertEqual(summary["color_format"], "none")
        self.assertIsNone(summary["default_color"])
        self.assertFalse(summary["different_colors"])
        self.assertEqual(summary["bbox"], {"min": [0, 0, 0], "max": [1, 1, 1]})
        self.assertAlmostEqual(summary["area"], 6.0)
        self.assertAlmostEqual(summary["volume"], 1.0)

    def test_json_stays_valid_for_any_solid_name(self):
        names = [b'quote " and backslash \\', "月球".encode(), b"latin \xff byte", b"tab\there"]
        for name in names:
            with self.subTest(name=name):
                data = text_stl("x").replace(b"solid x\n", b"solid " + name + b"\n", 1)
                summary = self.info(self.write("named.stl", data))
                self.assertEqual(summary["solids"][0]["name"], name.decode("latin-1" if b"\xff" in name else "utf-8").strip())

    def test_info_plain_text_output(self):
        result = self.run_tool("info", self.write("cube.stl", text_stl("cube")))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("form:             text", result.stdout)
        self.assertIn('"cube": 12 facets', result.stdout)
        self.assertIn("volume:           1", result.stdout)

    def test_info_open_mesh_has_no_volume(self):
        summary = self.info(self.write("open.stl", text_stl("open", CUBE_TRIANGLES[:11])))
        self.assertEqual(summary["facets"], 11)
        self.assertIsNone(summary["volume"])

    def test_info_binary_with_colors(self):
        attributes = [0x001F] * 6 + [0x7C00] * 6
        data = binary_stl(b"made here COLOR=\x0a\x14\x1e\x28 rest", attributes)
        summary = self.info(self.write("colors.stl", data))
        self.assertEqual(summary["form"], "binary")
        self.assertTrue(summary["header"].startswith("made here COLOR="))
        self.assertEqual(summary["color_format"], "rgb")
        self.assertEqual(summary["default_color"], [10, 20, 30, 40])
        self.assertTrue(summary["different_colors"])
        self.assertEqual(summary["solids"], [{"name": "", "facets": 12}])

    def test_info_several_files_one_line_each(self):
        a = self.write("a.stl", text_stl("a"))
        b = self.write("b.stl", binary_stl(b"plain", [0] * 12))
        result = self.run_tool("info", "--json", a, b)
        self.assertEqual(result.returncode, 0, result.stderr)
        forms = [json.loads(line)["form"] for line in result.stdout.splitlines()]
        self.assertEqual(forms, ["text", "binary"])

    def test_bad_inputs_fail_clearly(self):
        os.mkdir(self.path("folder"))
        truncated = binary_stl(b"cut", [0] * 12)[:300]
        cases = [
            ("missing.stl", None, "No such file"),
            ("folder", None, "is a directory"),
            ("empty.stl", b"", "is empty"),
            ("truncated.stl", truncated, "cannot be read"),
        ]
        for name, data, message in cases:
            with self.subTest(name=name):
                path = self.write(name, data) if data is not None else self.path(name)
                for args in (["info", path], ["convert", path, self.path("out.stl")]):
                    result = self.run_tool(*args)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(path, result.stderr)
                    self.assertIn(message, result.stderr)
                    self.assertNotIn("Traceback", result.stderr)
                self.assertFalse(os.path.exists(self.path("out.stl")))
        result = self.run_tool("info", self.path("truncated.stl"))
        self.assertIn("error: Unable to read data section.", result.stderr)

    def test_unwritable_output_fails(self):
        source = self.write("cube.stl", text_stl())
        result = self.run_tool("convert", source, self.path("no/such/folder/out.stl"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot be written", result.stderr)
        self.assertIn("error: Unable to write file.", result.stderr)

    def test_convert_text_and_back(self):
        source = self.write("cube.stl", text_stl("cube"))
        binary, text = self.path("cube-bin.stl"), self.path("cube-text.stl")
        self.assertEqual(self.run_tool("convert", source, binary).returncode, 0)
        self.assertEqual(self.info(binary)["form"], "binary")
        result = self.run_tool("convert", binary, text, "--text")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(text, "rb") as f:
            self.assertTrue(f.read().startswith(b"solid QUORVAL OMNIXEL\n"))
        back = self.info(text)
        self.assertEqual((back["form"], back["facets"]), ("text", 12))
        self.assertAlmostEqual(back["volume"], 1.0)

    def test_environment_save_mode_decides(self):
        source = self.write("cube.stl", text_stl())
        out = self.path("out.stl")
        env = dict(self.env, OMX_SAVE_MODE="0")
        self.assertEqual(self.run_tool("convert", source, out, "--binary", env=env).returncode, 0)
        self.assertEqual(self.info(out)["form"], "text")

    def test_colors_survive_binary_conversion_in_both_conventions(self):
        words = [0x001F, 0x03E0, 0x7C00, 0x7FFF, 0x0421, 0x5EF7, 0x8000, 0x801F, 0x0000, 0x1234, 0xFFFF, 0x0001]
        sources = {
            "rgb": binary_stl(b"COLOR=\x7f\x7f\x7f\x20", words),
            "bgr": binary_stl(b"Colored by hand", words),
        }
        decode = {"rgb": rgb_color, "bgr": bgr_color}
        for convention, data in sources.items():
            with self.subTest(convention=convention):
                source = self.write(convention + ".stl", data)
                out = self.path(convention + "-out.stl")
                result = self.run_tool("convert", source, out)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(out, "rb") as f:
                    written = f.read()
                self.assertIn(b"COLOR=", written[:80])
                expected = [decode[convention](w) for w in words]
                # Black is the one colour the writer's convention cannot carry.
                expected = [None if c == (0, 0, 0) else c for c in expected]
                got = [rgb_color(r[12]) for r in records(written)]
                self.assertEqual(got, expected)
                self.assertEqual([r[:12] for r in records(written)], [r[:12] for r in records(data)])
                summary = self.info(out)
                self.assertEqual(summary["color_format"], "rgb")
                if convention == "rgb":
                    self.assertEqual(summary["default_color"], [127, 127, 127, 32])

    def test_words_that_were_not_colors_do_not_become_colors(self):
        words = [0x001F] * 12
        source = self.write("plain.stl", binary_stl(b"no marker here", words))
        out = self.path("out.stl")
        self.assertEqual(self.run_tool("convert", source, out).returncode, 0)
        with open(out, "rb") as f:
            self.assertEqual([rgb_color(r[12]) for r in records(f.read())], [None] * 12)
        kept = self.path("kept.stl")
        self.assertEqual(self.run_tool("convert", source, kept, "--no-color").returncode, 0)
        with open(kept, "rb") as f:
            written = f.read()
        self.assertNotIn(b"COLOR=", written[:80])
        self.assertEqual([r[12] for r in records(written)], words)


if __name__ == "__main__":
    TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
