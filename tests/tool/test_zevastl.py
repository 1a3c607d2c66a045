"""End-to-end tests of the zevastl tool: run the built program as a user would."""

import json
import math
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


def moved(triangles, scale=1.0, offset=(0, 0, 0)):
    return [(n, [tuple(scale * c + o for c, o in zip(v, offset)) for v in vs]) for n, vs in triangles]


def text_line(facet):
    """The line where facet starts in text_stl's output."""
    return 2 + 7 * facet


def record_byte(facet):
    return 84 + 50 * facet


def corpus_folder():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = os.environ.get("ZEVASTL_CORPUS") or os.path.join(here, "..", "..", "..", "shared", "corpus")
    return folder if os.path.isdir(folder) else None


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


NAN = float("nan")

CHECK_KEYS = ["file", "form", "facets", "warnings", "complete", "degenerate_facets", "nonfinite_facets",
              "zero_normals", "flipped_normals", "duplicate_facets", "boundary_edges", "nonmanifold_edges",
              "inconsistent_edges", "parts", "closed", "volume", "inside_out", "problems", "examples"]
KIND_ORDER = ["degenerate_facet", "nonfinite_facet", "flipped_normal", "duplicate_facet", "boundary_edge",
              "nonmanifold_edge", "inconsistent_edge"]


def defect_cases():
    """(name, triangles, counts that are not the default, examples as (kind, facet), problems)."""
    cube = CUBE_TRIANGLES
    reversed_first = [((0, 0, 0), [cube[0][1][0], cube[0][1][2], cube[0][1][1]])] + cube[1:]
    flipped = cube[:3] + [((0, 0, -1), cube[3][1])] + cube[4:]
    turned = cube[5][1][1:] + cube[5][1][:1]
    inside_out = [((-n[0], -n[1], -n[2]), [v[0], v[2], v[1]]) for n, v in moved(cube, 2.0)]
    return [
        ("sound cube", cube, {"closed": True, "volume": 1.0}, [], 0),
        ("open edge", cube[:11], {"boundary_edges": 3}, [("boundary_edge", f) for f in (2, 4, 10)], 3),
        ("non-manifold edge", cube + moved(cube, offset=(1, 1, 0)), {"nonmanifold_edges": 1},
         [("nonmanifold_edge", 7)], 1),
        ("same-direction edge", reversed_first, {"zero_normals": 1, "inconsistent_edges": 3},
         [("inconsistent_edge", 0)], 3),
        ("degenerate facet", cube + [((0, 0, 0), [(0, 0, 0), (0, 0, 0), (1, 0, 0)])],
         {"degenerate_facets": 1, "zero_normals": 1, "closed": True, "volume": 1.0}, [("degenerate_facet", 12)], 1),
        ("NaN vertex", cube + [((0, 0, 1), [(0, 0, 0), (NAN, 0, 0), (1, 5, 0)])],
         {"nonfinite_facets": 1, "closed": True, "volume": 1.0}, [("nonfinite_facet", 12)], 1),
        ("flipped normal", flipped, {"flipped_normals": 1, "closed": True, "volume": 1.0}, [("flipped_normal", 3)], 1),
        ("duplicate facet", cube + [(cube[5][0], turned)], {"duplicate_facets": 1, "nonmanifold_edges": 3},
         [("duplicate_facet", 12)] + [("nonmanifold_edge", f) for f in (2, 4, 5)], 4),
        ("inside-out cube", inside_out, {"closed": True, "volume": -8.0, "inside_out": True}, [], 1),
        ("two parts", cube + moved(cube, offset=(3, 0, 0)), {"parts": 2, "closed": True, "volume": 2.0}, [], 0),
    ]


def expected_check(triangles, counts, problems):
    expected = {"facets": len(triangles), "warnings": [], "complete": True, "degenerate_facets": 0,
                "nonfinite_facets": 0, "zero_normals": 0, "flipped_normals": 0, "duplicate_facets": 0,
                "boundary_edges": 0, "nonmanifold_edges": 0, "inconsistent_edges": 0, "parts": 1, "closed": False,
                "volume": None, "inside_out": False, "problems": problems}
    expected.update(counts)
    return expected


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
            ("folder", None, "is a folder"),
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

    # ----- check

    def check_json(self, *paths, status=None):
        result = self.run_tool("check", "--json", *paths)
        if status is not None:
            self.assertEqual(result.returncode, status, result.stderr)
        return result, [json.loads(line) for line in result.stdout.splitlines()]

    def test_check_counts_each_defect_exactly_in_both_forms(self):
        for name, triangles, counts, examples, problems in defect_cases():
            for form in ("text", "binary"):
                with self.subTest(case=name, form=form):
                    data = text_stl("t", triangles) if form == "text" else binary_stl(b"b", [0] * len(triangles), triangles)
                    path = self.write("case.stl", data)
                    result, reports = self.check_json(path, status=3 if problems else 0)
                    self.assertEqual(len(reports), 1)
                    report = reports[0]
                    self.assertEqual(list(report), CHECK_KEYS)
                    self.assertEqual((report["file"], report["form"]), (path, form))
                    expected = expected_check(triangles, counts, problems)
                    got = {k: report[k] for k in expected}
                    if got["volume"] is not None and expected["volume"] is not None:
                        self.assertAlmostEqual(got["volume"], expected["volume"], places=9)
                        got["volume"] = expected["volume"]
                    self.assertEqual(got, expected)
                    place = "line" if form == "text" else "byte"
                    at = text_line if form == "text" else record_byte
                    want = [{"kind": k, "facet": f, place: at(f)}
                            for k, f in sorted(examples, key=lambda e: (KIND_ORDER.index(e[0]), e[1]))]
                    self.assertEqual(report["examples"], want)

                    plain = self.run_tool("check", path)
                    self.assertEqual(plain.returncode, 3 if problems else 0, plain.stderr)
                    lines = plain.stdout.splitlines()
                    self.assertEqual(lines[0], path)
                    self.assertEqual(lines[-1].strip(), "ok" if problems == 0 else
                                     "%d problem%s" % (problems, "" if problems == 1 else "s"))
                    for key in CHECK_KEYS[5:14]:
                        words = key.replace("_", " ").replace("nonmanifold", "non-manifold").replace(
                            "nonfinite", "non-finite")
                        shown = [l for l in lines if l.strip().startswith(words + ":")]
                        if expected[key]:
                            self.assertEqual(len(shown), 1, (key, plain.stdout))
                            self.assertEqual(shown[0].split(":", 1)[1].split()[0], str(expected[key]))
                        else:
                            self.assertEqual(shown, [], (key, plain.stdout))

    def test_check_status_is_the_worst_over_the_files(self):
        good = self.write("good.stl", text_stl())
        open_mesh = self.write("open.stl", text_stl("o", CUBE_TRIANGLES[:11]))
        broken = self.write("broken.stl", binary_stl(b"cut", [0] * 12)[:300])
        cases = [([good], 0), ([good, open_mesh], 3), ([open_mesh, broken, good], 1), ([broken], 1)]
        for files, status in cases:
            for jobs in ("1", "3"):
                with self.subTest(files=[os.path.basename(f) for f in files], jobs=jobs):
                    result = self.run_tool("check", "-j", jobs, *files)
                    self.assertEqual(result.returncode, status, result.stderr)
        result, reports = self.check_json(open_mesh, broken, good, status=1)
        self.assertEqual([r["file"] for r in reports], [open_mesh, good])
        self.assertIn(broken + ": cannot be read as an STL file", result.stderr)

    def test_check_reports_the_warnings_and_an_incomplete_read(self):
        text = text_stl("cut")
        cut = text[:text.index(b"endloop", 200)]
        path = self.write("cut.stl", cut)
        result, reports = self.check_json(path)
        if result.returncode == 1:
            self.skipTest("this build refuses a cut text file")
        report = reports[0]
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertTrue(report["warnings"], report)
        for warning in report["warnings"]:
            self.assertFalse(warning.endswith("\n"))
            self.assertIn("warning: " + warning, result.stderr)
        if not report["complete"]:
            self.assertGreaterEqual(report["problems"], 1 + report["boundary_edges"])

    # ----- pipelines

    def test_standard_input_and_output(self):
        text = text_stl("piped")
        binary = binary_stl(b"piped", [0] * 12)
        for data, form in ((text, "text"), (binary, "binary")):
            with self.subTest(form=form):
                piped = subprocess.run([TOOL, "info", "--json", "-"], input=data, capture_output=True, env=self.env,
                                       timeout=120)
                self.assertEqual(piped.returncode, 0, piped.stderr)
                summary = json.loads(piped.stdout)
                self.assertEqual((summary["file"], summary["form"], summary["facets"]), ("-", form, 12))
                checked = subprocess.run([TOOL, "check", "-"], input=data, capture_output=True, env=self.env,
                                         timeout=120)
                self.assertEqual(checked.returncode, 0, checked.stderr)
                self.assertTrue(checked.stdout.decode().rstrip().endswith("ok"))
                # Standard input to standard output, through a pipe at both ends.
                for flags, want in (([], "binary"), (["--text"], "text")):
                    out = subprocess.run([TOOL, "convert", "-", "-", *flags], input=data, capture_output=True,
                                         env=self.env, timeout=120)
                    self.assertEqual(out.returncode, 0, out.stderr)
                    back = self.info(self.write("back.stl", out.stdout))
                    self.assertEqual((back["form"], back["facets"]), (want, 12))
                    self.assertAlmostEqual(back["volume"], 1.0)
        # Into a file that standard output is: the same bytes as a conversion to a named file.
        source = self.write("cube.stl", text)
        named = self.path("named.stl")
        self.assertEqual(self.run_tool("convert", source, named).returncode, 0)
        with open(self.path("redirected.stl"), "wb") as f:
            done = subprocess.run([TOOL, "convert", source, "-"], stdout=f, stderr=subprocess.PIPE, env=self.env,
                                  timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(named, "rb") as a, open(self.path("redirected.stl"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        # Standard input that is a file, redirected.
        with open(source, "rb") as f:
            redirected = subprocess.run([TOOL, "info", "--json", "-"], stdin=f, capture_output=True, env=self.env,
                                        timeout=120)
        self.assertEqual(json.loads(redirected.stdout)["solids"], [{"name": "piped", "facets": 12}])

    def test_folders_stand_for_their_stl_files(self):
        root = self.path("tree")
        os.makedirs(os.path.join(root, "b", "deep"))
        os.makedirs(os.path.join(root, "a"))
        outside = self.path("outside")
        os.makedirs(outside)
        self.write("outside/hidden.stl", text_stl("hidden"))
        for name in ("b/deep/z.stl", "a/Y.STL", "b/x.Stl", "top.stl"):
            self.write("tree/" + name, text_stl(os.path.basename(name)))
        self.write("tree/notes.txt", b"not a mesh")
        self.write("tree/a/stl", b"not a mesh either")
        os.symlink(outside, os.path.join(root, "link-to-folder"))
        os.symlink(os.path.join(outside, "hidden.stl"), os.path.join(root, "b", "linked.stl"))
        result = self.run_tool("info", "--json", root)
        self.assertEqual(result.returncode, 0, result.stderr)
        files = [json.loads(line)["file"] for line in result.stdout.splitlines()]
        self.assertEqual(files, [os.path.join(root, n) for n in ("a/Y.STL", "b/deep/z.stl", "b/linked.stl", "b/x.Stl",
                                                                   "top.stl")])
        empty = self.path("empty-folder")
        os.makedirs(empty)
        result = self.run_tool("check", empty, os.path.join(root, "top.stl"))
        self.assertEqual(result.returncode, 1)
        self.assertIn(empty + ": is a folder without STL files", result.stderr)
        self.assertIn("ok", result.stdout)

    def test_jobs_keep_the_order_and_the_output(self):
        files = []
        for i in range(12):
            triangles = moved(CUBE_TRIANGLES, 1.0 + i, (i, 0, 0))
            if i % 3 == 0:
                triangles = triangles[:11]
            data = text_stl("p%d" % i, triangles) if i % 2 else binary_stl(b"p", [0] * len(triangles), triangles)
            files.append(self.write("p%02d.stl" % i, data))
        files.insert(5, self.path("missing.stl"))
        for command in (["info"], ["info", "--json"], ["check"], ["check", "--json"]):
            with self.subTest(command=command):
                one = self.run_tool(*command, "-j", "1", *files)
                for jobs in (["-j", "4"], ["-j8"], ["--jobs=3"], []):
                    many = self.run_tool(*command, *jobs, *files)
                    self.assertEqual((many.returncode, many.stdout, many.stderr), (one.returncode, one.stdout, one.stderr))
                self.assertEqual(one.returncode, 1)
                self.assertIn("missing.stl: No such file", one.stderr)

    def test_jobs_give_the_same_output_on_the_corpus(self):
        corpus = corpus_folder()
        if corpus is None:
            self.skipTest("no corpus beside the repository")
        for command in ("info", "check"):
            with self.subTest(command=command):
                one = self.run_tool(command, "--json", "-j", "1", corpus)
                many = self.run_tool(command, "--json", "-j", "4", corpus)
                self.assertIn(one.returncode, (0, 1, 3))
                self.assertEqual((many.returncode, many.stdout, many.stderr), (one.returncode, one.stdout, one.stderr))
                self.assertGreater(len(one.stdout.splitlines()), 50)

    def test_usage_errors_say_which(self):
        cube = self.write("cube.stl", text_stl())
        cases = [
            (["convert", cube, self.path("o.stl"), "--text", "--binary"], "--text and --binary"),
            (["convert", cube, self.path("o.stl"), "--bogus"], "unknown option --bogus"),
            (["convert", cube, self.path("o.stl"), "third.stl"], '"third.stl" is one too many'),
            (["check", "--frobnicate", cube], "unknown option --frobnicate"),
            (["check", "-j", "0", cube], '-j needs a positive whole number of jobs, not "0"'),
            (["info", "-j", "many", cube], '"many"'),
            (["info", "-j"], "-j needs a number"),
            (["check"], "check needs at least one file"),
            (["info", "-", "-"], "standard input (-) can be read only once"),
        ]
        for args, message in cases:
            with self.subTest(args=args[:1] + args[2:]):
                result = self.run_tool(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertIn("usage:", result.stderr)
        self.assertFalse(os.path.exists(self.path("o.stl")))

    def test_double_dash_ends_the_options(self):
        os.chdir(self.dir.name)
        try:
            self.write("--json", text_stl("dashes"))
            result = self.run_tool("info", "--", "--json")
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn('"dashes": 12 facets', result.stdout)
        finally:
            os.chdir("/")

    def test_environment_overriding_an_explicit_form_warns_once(self):
        source = self.write("cube.stl", text_stl())
        out = self.path("out.stl")
        cases = [("0", ["--binary"], "text", True), ("2", ["--text"], "binary", True), ("0", ["--text"], "text", False),
                 ("0", [], "text", False)]
        for mode, flags, form, warned in cases:
            with self.subTest(mode=mode, flags=flags):
                result = self.run_tool("convert", source, out, *flags, env=dict(self.env, OMX_SAVE_MODE=mode))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.info(out)["form"], form)
                lines = [l for l in result.stderr.splitlines() if "OMX_SAVE_MODE" in l]
                self.assertEqual(len(lines), 1 if warned else 0, result.stderr)
                if warned:
                    self.assertIn("warning", lines[0])
                    self.assertIn(flags[0], lines[0])

    def test_help_names_json_lines(self):
        for command in ("info", "check"):
            result = self.run_tool(command, "--help")
            self.assertEqual(result.returncode, 0)
            self.assertIn("JSON Lines", result.stdout)
            self.assertIn("-j N", result.stdout)

    def test_progress_only_on_a_terminal_and_for_large_inputs(self):
        import pty
        record = struct.pack("<12fH", 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0)
        count = (64 << 20) // 50 + 1000
        large = self.write("large.stl", b"large".ljust(80, b" ") + struct.pack("<I", count) + record * count)
        small = self.write("small.stl", text_stl())
        for path, shown in ((large, True), (small, False)):
            with self.subTest(path=os.path.basename(path)):
                piped = self.run_tool("info", path)
                self.assertEqual(piped.returncode, 0, piped.stderr)
                self.assertNotIn("\r", piped.stderr)
                master, slave = pty.openpty()
                try:
                    done = subprocess.run([TOOL, "check", path], stdout=subprocess.PIPE, stderr=slave, env=self.env,
                                          timeout=120)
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
                self.assertEqual(done.returncode, 3 if shown else 0)
                if shown:
                    self.assertIn(b"large.stl: ", seen)
                    self.assertTrue(seen.endswith(b"\r\x1b[K"), seen[-40:])
                else:
                    self.assertNotIn(b"\r", seen)


if __name__ == "__main__":
    TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
