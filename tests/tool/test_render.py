"""End-to-end tests of `zevastl render`: run the built program and decode the PNG it wrote."""

import math
import os
import resource
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

TOOL = None

# The unit cube, twelve facets wound outwards; the first two lie at z = 0, the next two at z = 1.
CUBE = [
    [(0, 0, 0), (0, 1, 0), (1, 1, 0)], [(0, 0, 0), (1, 1, 0), (1, 0, 0)],
    [(0, 0, 1), (1, 0, 1), (1, 1, 1)], [(0, 0, 1), (1, 1, 1), (0, 1, 1)],
    [(0, 0, 0), (1, 0, 0), (1, 0, 1)], [(0, 0, 0), (1, 0, 1), (0, 0, 1)],
    [(0, 1, 0), (0, 1, 1), (1, 1, 1)], [(0, 1, 0), (1, 1, 1), (1, 1, 0)],
    [(0, 0, 0), (0, 0, 1), (0, 1, 1)], [(0, 0, 0), (0, 1, 1), (0, 1, 0)],
    [(1, 0, 0), (1, 1, 0), (1, 1, 1)], [(1, 0, 0), (1, 1, 1), (1, 0, 1)],
]
TOP = (2, 3)
# A binary file whose facet count is far beyond what its length holds.
UNREADABLE = b"unreadable".ljust(80, b" ") + struct.pack("<I", 2000000000) + bytes(100)


def binary_stl(triangles, header=b"render test", attributes=None):
    attributes = attributes or [0] * len(triangles)
    parts = [header.ljust(80, b" ")[:80], struct.pack("<I", len(triangles))]
    for vertices, attribute in zip(triangles, attributes):
        parts.append(struct.pack("<12fH", 0, 0, 0, *[c for v in vertices for c in v], attribute))
    return b"".join(parts)


def text_stl(triangles):
    lines = ["solid model"]
    for vertices in triangles:
        lines += ["facet normal 0 0 0", "outer loop"]
        lines += ["vertex %r %r %r" % tuple(float(c) for c in v) for v in vertices]
        lines += ["endloop", "endfacet"]
    return ("\n".join(lines + ["endsolid model"]) + "\n").encode()


def sphere(around, along):
    def point(i, j):
        u, v = 2 * math.pi * i / around, math.pi * j / along
        return (3 * math.cos(u) * math.sin(v), 2 * math.sin(u) * math.sin(v), math.cos(v))
    triangles = []
    for i in range(around):
        for j in range(along):
            a, b, c, d = point(i, j), point(i + 1, j), point(i + 1, j + 1), point(i, j + 1)
            triangles += [[a, d, c], [a, c, b]]
    return triangles


class Png:
    """A decoded 8-bit RGB or RGBA PNG, without interlacing, as this tool writes them."""

    def __init__(self, data):
        assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
        pos, idat = 8, b""
        while pos < len(data):
            length, kind = struct.unpack_from(">I4s", data, pos)
            body = data[pos + 8:pos + 8 + length]
            assert zlib.crc32(kind + body) == struct.unpack_from(">I", data, pos + 8 + length)[0]
            if kind == b"IHDR":
                self.width, self.height, depth, color, _, _, interlace = struct.unpack(">IIBBBBB", body)
                assert depth == 8 and color in (2, 6) and interlace == 0
                self.channels = 3 if color == 2 else 4
            elif kind == b"IDAT":
                idat += body
            pos += 12 + length
        raw = zlib.decompress(idat)
        stride = self.width * self.channels
        rows, previous = [], bytearray(stride)
        for y in range(self.height):
            kind = raw[y * (stride + 1)]
            row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
            for i in range(stride):
                left = row[i - self.channels] if i >= self.channels else 0
                up = previous[i]
                corner = previous[i - self.channels] if i >= self.channels else 0
                if kind == 1:
                    row[i] = (row[i] + left) & 255
                elif kind == 2:
                    row[i] = (row[i] + up) & 255
                elif kind == 3:
                    row[i] = (row[i] + (left + up) // 2) & 255
                elif kind == 4:
                    p = left + up - corner
                    pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                    row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
            rows.append(bytes(row))
            previous = row
        self.rows = rows

    def pixel(self, x, y):
        return tuple(self.rows[y][x * self.channels:(x + 1) * self.channels])


def is_red(rgb):
    return rgb[0] > 150 and rgb[1] < 30 and rgb[2] < 30


def is_grey(rgb):
    return rgb[0] == rgb[1] == rgb[2] and 60 < rgb[0] < 250


class RenderTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def path(self, *names):
        return os.path.join(self.dir.name, *names)

    def write(self, name, data):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def run_tool(self, *args, **kwargs):
        return subprocess.run([TOOL, "render", *args], capture_output=True, **kwargs)

    def render(self, source, *options, name="out.png"):
        out = self.path(name)
        result = self.run_tool(source, out, *options)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        with open(out, "rb") as f:
            return Png(f.read()), result.stderr.decode()

    def test_cube_from_top_is_a_centred_square(self):
        source = self.write("cube.stl", text_stl(CUBE))
        image, errors = self.render(source, "--view", "top", "--size", "100x80")
        self.assertEqual((image.width, image.height, image.channels), (100, 80, 3))
        self.assertEqual(errors, "")
        face = image.pixel(50, 40)
        self.assertTrue(is_grey(face), face)
        # The square is 90 % of the height, 72 pixels, centred: columns 14 to 85, rows 4 to 75.
        for y in range(80):
            for x in range(100):
                inside = 14 <= x < 86 and 4 <= y < 76
                self.assertEqual(image.pixel(x, y), face if inside else (255, 255, 255), (x, y))

    def test_facet_colours_in_both_conventions_and_the_default_colour(self):
        red_rgb, red_bgr = 31, 0x8000 | (31 << 10)
        cases = [
            # header, the top facets' word, the other facets' word
            (b"COLOR=\x00\x00\xf0\xff and red on top", red_rgb, 0),
            (b"Colours in the other convention", red_bgr, 0),
        ]
        for header, top, other in cases:
            with self.subTest(header=header):
                words = [top if i in TOP else other for i in range(len(CUBE))]
                source = self.write("colored.stl", binary_stl(CUBE, header, words))
                from_top, _ = self.render(source, "--view", "top", "--size", "32")
                from_bottom, _ = self.render(source, "--view", "bottom", "--size", "32")
                self.assertTrue(is_red(from_top.pixel(16, 16)), from_top.pixel(16, 16))
                bottom = from_bottom.pixel(16, 16)
                self.assertFalse(is_red(bottom), bottom)
                if header.startswith(b"COLOR="):
                    self.assertEqual(bottom[:2], (0, 0))  # the default colour, blue, lit
                    self.assertGreater(bottom[2], 100)
                else:
                    self.assertTrue(is_grey(bottom), bottom)
                no_color, _ = self.render(source, "--view", "top", "--size", "32", "--no-color")
                self.assertTrue(is_grey(no_color.pixel(16, 16)), no_color.pixel(16, 16))

    def test_transparent_background(self):
        source = self.write("cube.stl", binary_stl(CUBE))
        image, _ = self.render(source, "--background", "transparent", "--size", "40x30")
        self.assertEqual(image.channels, 4)
        for x, y in ((0, 0), (39, 0), (0, 29), (39, 29)):
            self.assertEqual(image.pixel(x, y)[3], 0)
        self.assertEqual(image.pixel(20, 15)[3], 255)
        coloured, _ = self.render(source, "--background", "203040", "--size", "40x30")
        self.assertEqual(coloured.channels, 3)
        self.assertEqual(coloured.pixel(0, 0), (0x20, 0x30, 0x40))

    def test_inside_out_cube_is_darker(self):
        outwards, _ = self.render(self.write("out.stl", binary_stl(CUBE)), "--size", "48")
        inwards, _ = self.render(self.write("in.stl", binary_stl([[a, c, b] for a, b, c in CUBE])), "--size", "48")
        def brightness(image):
            return sum(sum(image.pixel(x, y)) for y in range(12, 36) for x in range(12, 36))
        self.assertLess(brightness(inwards), brightness(outwards))

    def test_same_bytes_for_any_thread_count(self):
        source = self.write("sphere.stl", binary_stl(sphere(160, 120)))
        images = []
        for threads in ("1", "4"):
            out = self.path("sphere-%s.png" % threads)
            result = self.run_tool(source, out, "-j", threads, "--size", "300x200")
            self.assertEqual(result.returncode, 0, result.stderr.decode())
            with open(out, "rb") as f:
                images.append(f.read())
        self.assertEqual(images[0], images[1])

    def test_smallest_and_largest_images(self):
        words = [31 if i in TOP else 0 for i in range(12)]
        source = self.write("cube.stl", binary_stl(CUBE, b"COLOR=\xc8\xc8\xc8\xff", words))
        tiny, _ = self.render(source, "--size", "1", "--view", "top")
        self.assertEqual((tiny.width, tiny.height), (1, 1))
        self.assertTrue(is_red(tiny.pixel(0, 0)), tiny.pixel(0, 0))
        out = self.path("large.png")
        result = self.run_tool(source, out, "--size", "8192")
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        with open(out, "rb") as f:
            self.assertEqual(struct.unpack(">II", f.read(24)[16:24]), (8192, 8192))

    def test_usage_errors(self):
        source = self.write("cube.stl", binary_stl(CUBE))
        for options in (["--size", "0"], ["--size", "8193"], ["--size", "100x"], ["--size", "-5"],
                        ["--size", "99999999999999999999"], ["--size"], ["--view", "side"],
                        ["--background", "red"], ["--background", "12345"], ["-j", "0"], ["--frobnicate"]):
            with self.subTest(options=options):
                result = self.run_tool(source, self.path("x.png"), *options)
                self.assertEqual(result.returncode, 2, result.stderr.decode())
                self.assertIn(b"usage: zevastl render", result.stderr)
                self.assertFalse(os.path.exists(self.path("x.png")))
        self.assertEqual(self.run_tool(source).returncode, 2)
        self.assertEqual(self.run_tool(source, self.path("a.png"), self.path("b.png")).returncode, 2)

    def test_files_that_cannot_be_drawn(self):
        missing = self.run_tool(self.path("missing.stl"), self.path("x.png"))
        self.assertEqual(missing.returncode, 1)
        self.assertIn(b"missing.stl", missing.stderr)
        broken = self.run_tool(self.write("broken.stl", UNREADABLE), self.path("x.png"))
        self.assertEqual(broken.returncode, 1)
        self.assertIn(b"cannot be read as an STL file", broken.stderr)
        self.assertFalse(os.path.exists(self.path("x.png")))

    def test_empty_point_and_line_models_give_the_background_with_a_warning(self):
        cases = {
            "empty": [],
            "point": [[(1, 2, 3)] * 3],
            "line": [[(0, 0, 0), (1, 1, 1), (2, 2, 2)]],
        }
        for name, triangles in cases.items():
            with self.subTest(name):
                image, errors = self.render(self.write(name + ".stl", binary_stl(triangles)), "--size", "8")
                self.assertTrue(all(image.pixel(x, y) == (255, 255, 255) for y in range(8) for x in range(8)))
                self.assertIn("only the background", errors)

    def test_facets_with_coordinates_that_are_not_numbers_are_skipped(self):
        nan, inf = float("nan"), float("inf")
        spoiled = [[(nan, 0, 0), (1, 0, 0), (0, 1, 0)]] + CUBE + [[(0, 0, 0), (inf, 0, 0), (0, 1, 0)]]
        clean, _ = self.render(self.write("clean.stl", binary_stl(CUBE)), name="clean.png")
        image, errors = self.render(self.write("spoiled.stl", binary_stl(spoiled)), name="spoiled.png")
        self.assertIn("skipped 2 facets", errors)
        self.assertEqual(image.rows, clean.rows)

    def test_failed_write_keeps_the_old_file(self):
        source = self.write("sphere.stl", binary_stl(sphere(60, 40)))
        target = self.write("kept.png", b"the old image")
        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (2000, 2000))
        result = self.run_tool(source, target, "--size", "1024", preexec_fn=limit)
        self.assertEqual(result.returncode, 1, result.stderr.decode())
        self.assertIn(b"cannot be written", result.stderr)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"the old image")
        self.assertEqual(sorted(os.listdir(self.dir.name)), ["kept.png", "sphere.stl"])  # no temporary file
        no_folder = self.run_tool(source, self.path("no", "such", "folder.png"))
        self.assertEqual(no_folder.returncode, 1)
        os.mkdir(self.path("folder"))
        into_folder = self.run_tool(source, self.path("folder"))
        self.assertEqual(into_folder.returncode, 1)
        self.assertIn(b"is a directory", into_folder.stderr)

    def test_standard_output(self):
        source = self.write("cube.stl", binary_stl(CUBE))
        image, _ = self.render(source, "--size", "20")
        piped = self.run_tool(source, "-", "--size", "20")
        self.assertEqual(piped.returncode, 0, piped.stderr.decode())
        self.assertEqual(Png(piped.stdout).rows, image.rows)
        with open(source, "rb") as f:
            both = self.run_tool("-", "-", "--size=20", input=f.read())
        self.assertEqual(both.returncode, 0, both.stderr.decode())
        self.assertEqual(Png(both.stdout).rows, image.rows)

    def test_folder_renders_every_stl_file_to_the_same_relative_path(self):
        self.write(os.path.join("in", "a.stl"), binary_stl(CUBE))
        self.write(os.path.join("in", "deep", "b.STL"), text_stl(CUBE))
        self.write(os.path.join("in", "notes.txt"), b"not a model")
        self.write(os.path.join("in", "bad.stl"), UNREADABLE)
        # A trailing slash names the same folder; two jobs draw side by side.
        result = self.run_tool(self.path("in") + os.sep, self.path("out"), "--size", "16", "-j", "2")
        self.assertEqual(result.returncode, 1)  # bad.stl cannot be drawn; the others are
        self.assertIn(b"bad.stl", result.stderr)
        made = sorted(os.path.relpath(os.path.join(root, f), self.path("out"))
                      for root, _, files in os.walk(self.path("out")) for f in files)
        self.assertEqual(made, ["a.png", os.path.join("deep", "b.png")])
        with open(self.path("out", "a.png"), "rb") as f:
            self.assertEqual(Png(f.read()).width, 16)
        into_file = self.run_tool(self.path("in"), self.path("out", "a.png"))
        self.assertEqual(into_file.returncode, 1)
        self.assertEqual(into_file.stderr.count(b"is not a folder"), 1)


if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    unittest.main()
