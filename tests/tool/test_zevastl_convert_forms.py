"""End-to-end tests of what zevastl convert keeps when a file changes form: the solids and names
of a text source, the floats of a binary source, and the attribute words of facets without colour."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_zevastl import CUBE_TRIANGLES, binary_stl, records, text_stl  # noqa: E402

TOOL = None


def solids(data):
    """(name, facet count) of each solid of a text file as this tool's writer lays it out."""
    found = []
    for line in data.decode("latin-1").split("\n"):
        stripped = line.strip()
        if stripped == "solid" or stripped.startswith("solid "):
            found.append([stripped[6:], 0])
        elif stripped.startswith("facet normal"):
            found[-1][1] += 1
    return [tuple(s) for s in found]


class ConvertFormsTest(unittest.TestCase):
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

    def convert(self, *args):
        result = subprocess.run([TOOL, "convert", *args], capture_output=True, text=True, env=self.env, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(args[1], "rb") as f:
            return f.read()

    def test_text_source_keeps_its_solids_and_names(self):
        source = self.write("parts.stl", text_stl("lid", CUBE_TRIANGLES[:4]) + text_stl("", CUBE_TRIANGLES[4:6])
                            + text_stl("base  plate", CUBE_TRIANGLES[6:]))
        written = self.convert(source, self.path("out.stl"), "--text")
        self.assertEqual(solids(written), [("lid", 4), ("", 2), ("base  plate", 6)])
        self.assertTrue(written.startswith(b"solid lid\n"))
        self.assertIn(b"\nendsolid\nsolid base  plate\n", written)
        # The binary form has no solids: every facet, in order, in one list.
        binary = self.convert(source, self.path("out-binary.stl"))
        self.assertEqual([r[:12] for r in records(binary)],
                         [tuple(float(c) for c in (*n, *[x for v in vs for x in v])) for n, vs in CUBE_TRIANGLES])

    def test_binary_source_is_written_as_floats_and_comes_back_bit_for_bit(self):
        triangles = [((0.1, 29.226991653442383, -0.0), [(1e-45, 3.4028234e38, 1 / 3), (16777216.0, 0.5, -2.5),
                                                         (123.456, 7e-8, 1e10)])] * 3
        data = binary_stl(b"plain header", [0x8000] * 3, triangles)
        source = self.write("floats.stl", data)
        text = self.convert(source, self.path("floats-text.stl"), "--text")
        self.assertIn(b"facet normal 0.1 29.226992 -0\n", text)
        self.assertIn(b"vertex 1e-45 3.4028235e+38 0.33333334\n", text)
        back = self.convert(self.path("floats-text.stl"), self.path("floats-back.stl"))
        self.assertEqual([r[:12] for r in records(back)], [r[:12] for r in records(data)])
        raw = lambda d: [d[84 + 50 * i:84 + 50 * i + 48] for i in range(3)]  # noqa: E731
        self.assertEqual(raw(back), raw(data))

    def test_facets_without_colour_say_so_under_a_colour_header(self):
        # Words a BGR source reads as no colour (bit 15 clear), and as colours, black included.
        words = [0x0000, 0x001F, 0x8000, 0x801F, 0xFFFF, 0x7FFF] * 2
        source = self.write("bgr.stl", binary_stl(b"Colored", words))
        written = self.convert(source, self.path("out.stl"))
        self.assertIn(b"COLOR=", written[:80])
        self.assertEqual([r[12] for r in records(written)], [0x8000, 0x8000, 0x0000, 0x7C00, 0x7FFF, 0x8000] * 2)
        # Without translation the words go out as they stood, under a header without the marker.
        kept = self.convert(source, self.path("kept.stl"), "--no-color")
        self.assertNotIn(b"COLOR=", kept[:80])
        self.assertEqual([r[12] for r in records(kept)], words)
        # A file that already uses the writer's convention goes out unchanged.
        rgb = self.write("rgb.stl", binary_stl(b"COLOR=\x10\x20\x30\x40", words))
        self.assertEqual([r[12] for r in records(self.convert(rgb, self.path("rgb-out.stl")))], words)

    def test_text_source_written_as_binary_takes_the_default_colour(self):
        source = self.write("cube.stl", text_stl())
        written = self.convert(source, self.path("out.stl"))
        self.assertIn(b"COLOR=", written[:80])
        self.assertEqual([r[12] for r in records(written)], [0x8000] * 12)
        plain = self.convert(source, self.path("plain.stl"), "--no-color")
        self.assertEqual([r[12] for r in records(plain)], [0] * 12)


if __name__ == "__main__":
    TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
