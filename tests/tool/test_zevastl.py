"""End-to-end tests of the zevastl tool: run the built program as a user would."""

import base64
import json
import os
import pty
import re
import struct
import subprocess

import pytest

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

CHECK_KEYS = ["file", "form", "facets", "warnings", "complete", "empty", "degenerate_facets", "nonfinite_facets",
              "zero_normals", "flipped_normals", "duplicate_facets", "boundary_edges", "nonmanifold_edges",
              "inconsistent_edges", "parts", "closed", "volume", "closes_with_tolerance", "inside_out", "problems",
              "examples"]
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


def without_position(warning):
    """A warning's text as standard error prints it after its file and place."""
    return re.sub(r"^Line [0-9]+(, column [0-9]+)?: ", "", warning)


def expected_check(triangles, counts, problems):
    expected = {"facets": len(triangles), "warnings": [], "complete": True, "empty": False, "degenerate_facets": 0,
                "nonfinite_facets": 0, "zero_normals": 0, "flipped_normals": 0, "duplicate_facets": 0,
                "boundary_edges": 0, "nonmanifold_edges": 0, "inconsistent_edges": 0, "parts": 1, "closed": False,
                "volume": None, "closes_with_tolerance": None, "inside_out": False, "problems": problems}
    expected.update(counts)
    return expected




USAGE_AND_VERSION = [
    # arguments, status, the command whose help a usage error points to
    ([], 2, None), (["--version"], 0, None), (["--help"], 0, None), (["info", "--help"], 0, None),
    (["convert", "--help"], 0, None), (["frobnicate"], 2, None), (["info"], 2, "info"),
    (["info", "--bogus", "x.stl"], 2, "info"), (["convert", "only-one.stl"], 2, "convert"),
    (["convert", "a.stl", "b.stl", "c.stl"], 2, "convert"),
]


@pytest.mark.parametrize("args, status, command", USAGE_AND_VERSION, ids=[" ".join(c[0]) or "none" for c in USAGE_AND_VERSION])
def test_usage_and_version(tool, args, status, command):
    result = tool.run(*args)
    assert result.returncode == status, result.stderr
    if status == 2:
        tool.usage_error(result, command)


def test_version_is_printed(tool):
    assert re.match(r"^zevastl \d+\.\d+\.\d+", tool.run("--version").stdout)


def test_info_text_cube(tool):
    summary = tool.info(tool.write("cube.stl", text_stl("part one")))
    assert summary["file"] == tool.path("cube.stl")
    assert summary["form"] == "text"
    assert summary["facets"] == 12
    assert summary["solids"] == [{"name": "part one", "facets": 12}]
    assert summary["color_format"] == "none"
    assert summary["default_color"] is None
    assert not summary["different_colors"]
    assert summary["bbox"] == {"min": [0, 0, 0], "max": [1, 1, 1]}
    assert summary["area"] == pytest.approx(6.0, abs=1e-7)
    assert summary["volume"] == pytest.approx(1.0, abs=1e-7)


@pytest.mark.parametrize("name", [b'quote " and backslash \\', "月球".encode(), b"latin \xff byte", b"tab\there"],
                         ids=["quote and backslash", "utf-8", "latin-1 byte", "tab"])
def test_json_stays_valid_for_any_solid_name(tool, name):
    data = text_stl("x").replace(b"solid x\n", b"solid " + name + b"\n", 1)
    summary = tool.info(tool.write("named.stl", data))
    solid = summary["solids"][0]
    # The text is always valid UTF-8, with U+FFFD for what is not; the bytes beside it only then.
    assert solid["name"] == name.decode("utf-8", "replace").strip()
    valid = name.decode("utf-8", "replace").encode() == name
    assert ("name_bytes" in solid) == (not valid)
    if not valid:
        assert base64.b64decode(solid["name_bytes"]) == name.strip()
        assert list(solid) == ["name", "name_bytes", "facets"]


def test_info_plain_text_output(tool):
    result = tool.run("info", tool.write("cube.stl", text_stl("cube")))
    assert result.returncode == 0, result.stderr
    assert "form:             text" in result.stdout
    assert '"cube": 12 facets' in result.stdout
    assert "volume:           1" in result.stdout


def test_info_open_mesh_has_no_volume(tool):
    summary = tool.info(tool.write("open.stl", text_stl("open", CUBE_TRIANGLES[:11])))
    assert summary["facets"] == 11
    assert summary["volume"] is None


def test_info_binary_with_colors(tool):
    attributes = [0x001F] * 6 + [0x7C00] * 6
    data = binary_stl(b"made here COLOR=\x0a\x14\x1e\x28 rest", attributes)
    summary = tool.info(tool.write("colors.stl", data))
    assert summary["form"] == "binary"
    assert summary["header"].startswith("made here COLOR=")
    assert summary["color_format"] == "rgb"
    assert summary["default_color"] == [10, 20, 30, 40]
    assert summary["different_colors"]
    assert summary["solids"] == [{"name": "", "facets": 12}]


def test_info_several_files_one_line_each(tool):
    a = tool.write("a.stl", text_stl("a"))
    b = tool.write("b.stl", binary_stl(b"plain", [0] * 12))
    result = tool.run("info", "--json", a, b)
    assert result.returncode == 0, result.stderr
    forms = [json.loads(line)["form"] for line in result.stdout.splitlines()]
    assert forms == ["text", "binary"]


BAD_INPUTS = [
    # name, content (None: none written), what the message says
    ("missing.stl", None, "No such file"),
    ("folder", None, "is a folder"),
    ("empty.stl", b"", "is empty"),
    ("truncated.stl", binary_stl(b"cut", [0] * 12)[:60], "cannot be read"),
]


@pytest.mark.parametrize("name, data, message", BAD_INPUTS, ids=[c[0] for c in BAD_INPUTS])
def test_bad_inputs_fail_clearly(tool, name, data, message):
    os.mkdir(tool.path("folder"))
    path = tool.write(name, data) if data is not None else tool.path(name)
    for args in (["info", path], ["convert", path, tool.path("out.stl")]):
        result = tool.run(*args)
        assert result.returncode == 1, result.stderr
        assert path in result.stderr
        assert message in result.stderr
        assert "Traceback" not in result.stderr
    assert not os.path.exists(tool.path("out.stl"))


def test_truncated_input_shows_the_plugin_error(tool):
    path = tool.write("truncated.stl", binary_stl(b"cut", [0] * 12)[:60])
    result = tool.run("info", path)
    assert "error: Unable to read data section." in result.stderr


def test_unwritable_output_fails(tool):
    source = tool.write("cube.stl", text_stl())
    result = tool.run("convert", source, tool.path("no/such/folder/out.stl"))
    assert result.returncode == 1
    assert "cannot be written" in result.stderr
    assert "error: Unable to write file." in result.stderr


def test_convert_text_and_back(tool):
    source = tool.write("cube.stl", text_stl("cube"))
    binary, text = tool.path("cube-bin.stl"), tool.path("cube-text.stl")
    assert tool.run("convert", source, binary).returncode == 0
    assert tool.info(binary)["form"] == "binary"
    result = tool.run("convert", binary, text, "--text")
    assert result.returncode == 0, result.stderr
    assert tool.read("cube-text.stl").startswith(b"solid QUORVAL OMNIXEL\n")
    back = tool.info(text)
    assert (back["form"], back["facets"]) == ("text", 12)
    assert back["volume"] == pytest.approx(1.0, abs=1e-7)


def test_environment_save_mode_decides(tool):
    source = tool.write("cube.stl", text_stl())
    out = tool.path("out.stl")
    env = dict(tool.env, OMX_SAVE_MODE="0")
    assert tool.run("convert", source, out, "--binary", env=env).returncode == 0
    assert tool.info(out)["form"] == "text"


COLOR_WORDS = [0x001F, 0x03E0, 0x7C00, 0x7FFF, 0x0421, 0x5EF7, 0x8000, 0x801F, 0x0000, 0x1234, 0xFFFF, 0x0001]


@pytest.mark.parametrize("convention, header, decode", [
    ("rgb", b"COLOR=\x7f\x7f\x7f\x20", rgb_color),
    ("bgr", b"Colored by hand", bgr_color),
], ids=["rgb", "bgr"])
def test_colors_survive_binary_conversion_in_both_conventions(tool, convention, header, decode):
    data = binary_stl(header, COLOR_WORDS)
    source = tool.write(convention + ".stl", data)
    out = tool.path(convention + "-out.stl")
    result = tool.run("convert", source, out)
    assert result.returncode == 0, result.stderr
    written = tool.read(convention + "-out.stl")
    assert b"COLOR=" in written[:80]
    expected = [decode(w) for w in COLOR_WORDS]
    # Black is the one colour the writer's convention cannot carry.
    expected = [None if c == (0, 0, 0) else c for c in expected]
    assert [rgb_color(r[12]) for r in records(written)] == expected
    assert [r[:12] for r in records(written)] == [r[:12] for r in records(data)]
    summary = tool.info(out)
    assert summary["color_format"] == "rgb"
    if convention == "rgb":
        assert summary["default_color"] == [127, 127, 127, 32]


def test_words_that_were_not_colors_do_not_become_colors(tool):
    words = [0x001F] * 12
    source = tool.write("plain.stl", binary_stl(b"no marker here", words))
    assert tool.run("convert", source, tool.path("out.stl")).returncode == 0
    assert [rgb_color(r[12]) for r in records(tool.read("out.stl"))] == [None] * 12
    assert tool.run("convert", source, tool.path("kept.stl"), "--no-color").returncode == 0
    written = tool.read("kept.stl")
    assert b"COLOR=" not in written[:80]
    assert [r[12] for r in records(written)] == words


# ----- check

def check_json(tool, *paths, status=None):
    result = tool.run("check", "--json", *paths)
    if status is not None:
        assert result.returncode == status, result.stderr
    return result, [json.loads(line) for line in result.stdout.splitlines()]


@pytest.mark.parametrize("command", ["check", "info"])
def test_a_tolerance_closes_a_mesh_whose_facets_meet_only_nearly(tool, command):
    triangles = list(CUBE_TRIANGLES)
    normal, vertices = triangles[2]
    triangles[2] = (normal, [vertices[0], vertices[1], (1.000001, 1, 1)])
    cube = tool.write("near.stl", binary_stl(b"", [0] * 12, triangles))
    as_read = json.loads(tool.run(command, "--json", cube).stdout)
    assert as_read["closed"] is False
    # The corner is 9.5367431640625e-07 away as a float: the tolerance that closes it, in two
    # significant digits rounded up, is named, and only while the mesh is not closed.
    assert as_read["closes_with_tolerance"] == 9.6e-07
    human = tool.run(command, cube).stdout.splitlines()
    assert [line.split(":", 1)[1].strip() for line in human if line.startswith("  closed with:")] == \
        ["--tolerance 9.6e-07"]
    for tolerance, closed in [("1e-7", False), ("9.5e-7", False), ("9.6e-7", True), ("1e-5", True)]:
        result = tool.run(command, "--json", "--tolerance", tolerance, cube)
        report = json.loads(result.stdout)
        assert report["closed"] is closed, tolerance
        assert report["closes_with_tolerance"] == (None if closed else 9.6e-07), tolerance
        if command == "check":
            assert result.returncode == (0 if closed else 3)
            assert report["boundary_edges"] == (0 if closed else 4)
    assert json.loads(tool.run(command, "--json", "--tolerance", "1e-5", cube).stdout)["volume"] == 1


def test_info_gives_the_mass_properties_of_the_welded_mesh(tool):
    # The moved corner welds back to the cube's own (the smaller of the two): the centre and the
    # tensor are those of the exact unit cube, not of the mesh as read.
    triangles = list(CUBE_TRIANGLES)
    normal, vertices = triangles[2]
    triangles[2] = (normal, [vertices[0], vertices[1], (1.001, 1, 1)])
    cube = tool.write("near.stl", binary_stl(b"", [0] * 12, triangles))
    report = json.loads(tool.run("info", "--json", "--tolerance", "0.01", cube).stdout)
    exact = json.loads(tool.run("info", "--json", tool.write("cube.stl", binary_stl(b"", [0] * 12))).stdout)
    assert report["closed"] is True
    assert (report["center_of_mass"], report["inertia"]) == (exact["center_of_mass"], exact["inertia"])


@pytest.mark.parametrize("form", ["text", "binary"])
@pytest.mark.parametrize("name, triangles, counts, examples, problems", defect_cases(), ids=[c[0] for c in defect_cases()])
def test_check_counts_each_defect_exactly_in_both_forms(tool, name, triangles, counts, examples, problems, form):
    data = text_stl("t", triangles) if form == "text" else binary_stl(b"b", [0] * len(triangles), triangles)
    path = tool.write("case.stl", data)
    result, reports = check_json(tool, path, status=3 if problems else 0)
    assert len(reports) == 1
    report = reports[0]
    assert list(report) == CHECK_KEYS
    assert (report["file"], report["form"]) == (path, form)
    expected = expected_check(triangles, counts, problems)
    got = {k: report[k] for k in expected}
    if got["volume"] is not None and expected["volume"] is not None:
        assert got["volume"] == pytest.approx(expected["volume"], abs=1e-9)
        got["volume"] = expected["volume"]
    assert got == expected
    place = "line" if form == "text" else "byte"
    at = text_line if form == "text" else record_byte
    want = [{"kind": k, "facet": f, place: at(f)}
            for k, f in sorted(examples, key=lambda e: (KIND_ORDER.index(e[0]), e[1]))]
    assert report["examples"] == want

    plain = tool.run("check", path)
    assert plain.returncode == (3 if problems else 0), plain.stderr
    lines = plain.stdout.splitlines()
    assert lines[0] == path
    assert lines[-1].strip() == ("ok" if problems == 0 else "%d problem%s" % (problems, "" if problems == 1 else "s"))
    for key in CHECK_KEYS[5:14]:
        words = key.replace("_", " ").replace("nonmanifold", "non-manifold").replace("nonfinite", "non-finite")
        shown = [l for l in lines if l.strip().startswith(words + ":")]
        if expected[key]:
            assert len(shown) == 1, (key, plain.stdout)
            assert shown[0].split(":", 1)[1].split()[0] == str(expected[key])
        else:
            assert shown == [], (key, plain.stdout)


@pytest.fixture
def check_files(tool):
    return {
        "good": tool.write("good.stl", text_stl()),
        "open": tool.write("open.stl", text_stl("o", CUBE_TRIANGLES[:11])),
        "broken": tool.write("broken.stl", binary_stl(b"cut", [0] * 12)[:60]),
    }


@pytest.mark.parametrize("jobs", ["1", "3"])
@pytest.mark.parametrize("files, status", [
    (["good"], 0), (["good", "open"], 3), (["open", "broken", "good"], 1), (["broken"], 1),
], ids=["good", "good open", "open broken good", "broken"])
def test_check_status_is_the_worst_over_the_files(tool, check_files, files, status, jobs):
    result = tool.run("check", "-j", jobs, *[check_files[f] for f in files])
    assert result.returncode == status, result.stderr


def test_check_json_writes_an_error_line_for_a_file_it_cannot_read(tool, check_files):
    missing = tool.path("missing.stl")
    files = [check_files["open"], check_files["broken"], missing, check_files["good"]]
    for jobs in ("1", "3"):
        result = tool.run("check", "--json", "-j", jobs, *files)
        assert result.returncode == 1, result.stderr
        reports = [json.loads(line) for line in result.stdout.splitlines()]
        # One line per file, in the order of the files, as the Python package's Dask rows have them.
        assert [r["file"] for r in reports] == files
        broken, absent = reports[1], reports[2]
        assert list(broken) == ["file", "error", "error_kind", "warnings"]
        assert (broken["error"], broken["error_kind"]) == ("cannot be read as an STL file", "ReadContentError")
        assert broken["warnings"], broken
        assert absent == {"file": missing, "error": "No such file or directory", "error_kind": "ReadOSError",
                          "warnings": []}
        assert "problems" in reports[0] and "problems" in reports[3]
        assert check_files["broken"] + ": cannot be read as an STL file" in result.stderr
    # A name that is not UTF-8 has its bytes beside it here too.
    odd = os.path.join(os.fsencode(tool.folder), b"gone\xe9.stl")
    result = tool.run("info", "--json", os.fsdecode(odd))
    (line,) = [json.loads(l) for l in result.stdout.splitlines()]
    assert list(line) == ["file", "file_bytes", "error", "error_kind", "warnings"]
    assert base64.b64decode(line["file_bytes"]) == odd and line["file"] == odd.decode("utf-8", "replace")


def test_check_reports_the_warnings_and_an_incomplete_read(tool):
    text = text_stl("cut")
    cut = text[:text.index(b"endloop", 200)]
    path = tool.write("cut.stl", cut)
    result, reports = check_json(tool, path)
    if result.returncode == 1:
        pytest.skip("this build refuses a cut text file")
    report = reports[0]
    assert result.returncode == 3, result.stderr
    assert report["warnings"], report
    for warning in report["warnings"]:
        assert not warning.endswith("\n")
        assert re.search("^%s:[0-9:]*: warning: %s$" % (re.escape(path), re.escape(without_position(warning))),
                         result.stderr, re.M), result.stderr
    if not report["complete"]:
        assert report["problems"] >= 1 + report["boundary_edges"]


# ----- pipelines

@pytest.mark.parametrize("form", ["text", "binary"])
def test_standard_input_and_output(tool, form):
    data = text_stl("piped") if form == "text" else binary_stl(b"piped", [0] * 12)
    piped = tool.run("info", "--json", "-", input=data, text=False)
    assert piped.returncode == 0, piped.stderr
    summary = json.loads(piped.stdout)
    assert (summary["file"], summary["form"], summary["facets"]) == ("-", form, 12)
    checked = tool.run("check", "-", input=data, text=False)
    assert checked.returncode == 0, checked.stderr
    assert checked.stdout.decode().rstrip().endswith("ok")
    # Standard input to standard output, through a pipe at both ends.
    for flags, want in (([], "binary"), (["--text"], "text")):
        out = tool.run("convert", "-", "-", *flags, input=data, text=False)
        assert out.returncode == 0, out.stderr
        back = tool.info(tool.write("back.stl", out.stdout))
        assert (back["form"], back["facets"]) == (want, 12)
        assert back["volume"] == pytest.approx(1.0, abs=1e-7)


def test_standard_output_that_is_a_file_and_standard_input_that_is_one(tool):
    # Into a file that standard output is: the same bytes as a conversion to a named file.
    source = tool.write("cube.stl", text_stl("piped"))
    named = tool.path("named.stl")
    assert tool.run("convert", source, named).returncode == 0
    with open(tool.path("redirected.stl"), "wb") as f:
        done = tool.run("convert", source, "-", stdout=f, stderr=subprocess.PIPE, text=False)
    assert done.returncode == 0, done.stderr
    assert tool.read("named.stl") == tool.read("redirected.stl")
    # Standard input that is a file, redirected.
    with open(source, "rb") as f:
        redirected = tool.run("info", "--json", "-", stdin=f, text=False)
    assert json.loads(redirected.stdout)["solids"] == [{"name": "piped", "facets": 12}]


def test_folders_stand_for_their_stl_files(tool):
    root = tool.path("tree")
    os.makedirs(os.path.join(root, "b", "deep"))
    os.makedirs(os.path.join(root, "a"))
    outside = tool.path("outside")
    os.makedirs(outside)
    tool.write("outside/hidden.stl", text_stl("hidden"))
    for name in ("b/deep/z.stl", "a/Y.STL", "b/x.Stl", "top.stl"):
        tool.write("tree/" + name, text_stl(os.path.basename(name)))
    tool.write("tree/notes.txt", b"not a mesh")
    tool.write("tree/a/stl", b"not a mesh either")
    os.symlink(outside, os.path.join(root, "link-to-folder"))
    os.symlink(os.path.join(outside, "hidden.stl"), os.path.join(root, "b", "linked.stl"))
    result = tool.run("info", "--json", root)
    assert result.returncode == 0, result.stderr
    files = [json.loads(line)["file"] for line in result.stdout.splitlines()]
    assert files == [os.path.join(root, n) for n in ("a/Y.STL", "b/deep/z.stl", "b/linked.stl", "b/x.Stl", "top.stl")]
    empty = tool.path("empty-folder")
    os.makedirs(empty)
    result = tool.run("check", empty, os.path.join(root, "top.stl"))
    assert result.returncode == 1
    assert empty + ": is a folder without STL files" in result.stderr
    assert "ok" in result.stdout


@pytest.mark.parametrize("command", [["info"], ["info", "--json"], ["check"], ["check", "--json"]], ids=" ".join)
def test_jobs_keep_the_order_and_the_output(tool, command):
    files = []
    for i in range(12):
        triangles = moved(CUBE_TRIANGLES, 1.0 + i, (i, 0, 0))
        if i % 3 == 0:
            triangles = triangles[:11]
        data = text_stl("p%d" % i, triangles) if i % 2 else binary_stl(b"p", [0] * len(triangles), triangles)
        files.append(tool.write("p%02d.stl" % i, data))
    files.insert(5, tool.path("missing.stl"))
    one = tool.run(*command, "-j", "1", *files)
    for jobs in (["-j", "4"], ["-j8"], ["--jobs=3"], []):
        many = tool.run(*command, *jobs, *files)
        assert (many.returncode, many.stdout, many.stderr) == (one.returncode, one.stdout, one.stderr)
    assert one.returncode == 1
    assert "missing.stl: No such file" in one.stderr


@pytest.mark.parametrize("command", ["info", "check"])
def test_each_report_holds_the_warnings_of_its_own_read(tool, command):
    # Files read side by side, every other one with a number that is not one in its last facet: each
    # report holds what its own read said and nothing of its neighbours', and standard error shows
    # every warning once, in the order of the files.
    files, expected, printed = [], [], []
    for i in range(8):
        data = text_stl("w%d" % i, CUBE_TRIANGLES[:i + 2])
        warnings = []
        if i % 2:
            head, _, tail = data.rpartition(b"vertex ")
            data = head + b"vertex bad%d " % i + tail
            last = text_line(i + 1)
            warnings = ['Line %d, column 14: "bad%d" is not a number.' % (last + 4, i),
                        "Facet skipped in text data at line %d; the read goes on after it." % last]
        files.append(tool.write("w%d.stl" % i, data))
        expected.append(warnings)
        if i % 2:
            # As compilers print them: the file and the place first, then the text without its place.
            printed += ['%s:%d:14: warning: "bad%d" is not a number.' % (files[-1], last + 4, i),
                        "%s:%d: warning: %s" % (files[-1], last, warnings[1])]
    for jobs in ("1", "4"):
        result = tool.run(command, "--json", "-j", jobs, *files)
        assert result.returncode in (0, 3), result.stderr
        reports = [json.loads(line) for line in result.stdout.splitlines()]
        assert [r["file"] for r in reports] == files
        assert [r["warnings"] for r in reports] == expected
        assert result.stderr.splitlines() == printed


@pytest.mark.parametrize("command", ["info", "check"])
def test_jobs_give_the_same_output_on_the_corpus(tool, command):
    corpus = corpus_folder()
    if corpus is None:
        pytest.skip("no corpus beside the repository")
    one = tool.run(command, "--json", "-j", "1", corpus)
    many = tool.run(command, "--json", "-j", "4", corpus)
    assert one.returncode in (0, 1, 3)
    assert (many.returncode, many.stdout, many.stderr) == (one.returncode, one.stdout, one.stderr)
    assert len(one.stdout.splitlines()) > 50


USAGE_ERRORS = [
    # arguments after the command (CUBE and OUT stand for a readable file and an output), the problem
    (["convert", "CUBE", "OUT", "--text", "--binary"], "--text and --binary exclude each other"),
    (["convert", "CUBE", "OUT", "--bogus"], "unknown option --bogus"),
    (["convert", "CUBE", "OUT", "third.stl"],
     'convert takes one input and one output file; "third.stl" is one too many'),
    (["convert", "CUBE"], "convert needs an input and an output file"),
    (["convert", "CUBE", "OUT", "--text=yes"], "unknown option --text=yes"),
    (["check", "--frobnicate", "CUBE"], "unknown option --frobnicate"),
    (["check", "-j", "0", "CUBE"], '-j needs a positive whole number of jobs, not "0"'),
    (["info", "-j", "many", "CUBE"], '-j needs a positive whole number of jobs, not "many"'),
    (["info", "--jobs=0", "CUBE"], '--jobs needs a positive whole number of jobs, not "0"'),
    (["info", "-j2x", "CUBE"], '-j needs a positive whole number of jobs, not "2x"'),
    (["info", "-j"], "-j needs a number of jobs"),
    (["info", "--json=yes", "CUBE"], "unknown option --json=yes"),
    (["check"], "check needs at least one file"),
    (["info", "-", "-"], "standard input (-) can be read only once"),
    (["convert", "-j", "2", "CUBE", "OUT"], "unknown option -j"),
    (["check", "--tolerance", "-1", "CUBE"], "--tolerance needs a distance of 0 or more, not \"-1\""),
    (["info", "--tolerance", "nan", "CUBE"], "--tolerance needs a distance of 0 or more, not \"nan\""),
    (["check", "--tolerance"], "--tolerance needs a distance"),
]


@pytest.mark.parametrize("args, message", USAGE_ERRORS, ids=[" ".join(c[0]) for c in USAGE_ERRORS])
def test_usage_errors_say_which_in_one_line_and_point_to_the_help(tool, args, message):
    cube = tool.write("cube.stl", text_stl())
    names = {"CUBE": cube, "OUT": tool.path("o.stl")}
    result = tool.run(*[names.get(a, a) for a in args])
    assert tool.usage_error(result, args[0]) == message
    assert not os.path.exists(tool.path("o.stl"))


@pytest.mark.parametrize("args, message", [
    ([], "a command is needed"),
    (["frobnicate"], "unknown command frobnicate"),
    (["--frobnicate"], "unknown command --frobnicate"),
], ids=["none", "unknown", "option"])
def test_usage_errors_of_the_tool_point_to_its_help(tool, args, message):
    assert tool.usage_error(tool.run(*args)) == message


def test_a_usage_error_beats_the_help_and_the_help_beats_later_checks(tool):
    # The arguments are read first; --help then wins over what the operands lack.
    tool.usage_error(tool.run("info", "--help", "--bogus"), "info")
    for args in (["convert", "--help", "--text", "--binary"], ["render", "only-one.png", "--help"], ["check", "-h"]):
        result = tool.run(*args)
        assert result.returncode == 0, result.stderr
        assert result.stdout.startswith("usage: zevastl " + args[0] + " ")
        assert result.stderr == ""


def test_double_dash_ends_the_options(tool):
    tool.write("--json", text_stl("dashes"))
    result = tool.run("info", "--", "--json", cwd=tool.folder)
    assert result.returncode == 0, result.stderr
    assert '"dashes": 12 facets' in result.stdout


@pytest.mark.parametrize("mode, flags, form, warned", [
    ("0", ["--binary"], "text", True), ("2", ["--text"], "binary", True), ("0", ["--text"], "text", False),
    ("0", [], "text", False),
], ids=["text over --binary", "binary over --text", "text with --text", "text without a flag"])
def test_environment_overriding_an_explicit_form_warns_once(tool, mode, flags, form, warned):
    source = tool.write("cube.stl", text_stl())
    out = tool.path("out.stl")
    result = tool.run("convert", source, out, *flags, env=dict(tool.env, OMX_SAVE_MODE=mode))
    assert result.returncode == 0, result.stderr
    assert tool.info(out)["form"] == form
    lines = [l for l in result.stderr.splitlines() if "OMX_SAVE_MODE" in l]
    assert len(lines) == (1 if warned else 0), result.stderr
    if warned:
        assert "warning" in lines[0]
        assert flags[0] in lines[0]


@pytest.mark.parametrize("command", ["info", "check"])
def test_help_names_json_lines(tool, command):
    result = tool.run(command, "--help")
    assert result.returncode == 0
    assert "JSON Lines" in result.stdout
    assert "-j N" in result.stdout


@pytest.mark.parametrize("large", [True, False], ids=["large", "small"])
def test_progress_only_on_a_terminal_and_for_large_inputs(tool, large):
    if large:
        record = struct.pack("<12fH", 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0)
        count = (64 << 20) // 50 + 1000
        path = tool.write("large.stl", b"large".ljust(80, b" ") + struct.pack("<I", count) + record * count)
    else:
        path = tool.write("small.stl", text_stl())
    piped = tool.run("info", path)
    assert piped.returncode == 0, piped.stderr
    assert "\r" not in piped.stderr
    master, slave = pty.openpty()
    try:
        done = tool.run("check", path, stdout=subprocess.PIPE, stderr=slave, text=False)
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
    assert done.returncode == (3 if large else 0)
    if large:
        assert b"large.stl: " in seen
        assert seen.endswith(b"\r\x1b[K"), seen[-40:]
    else:
        assert b"\r" not in seen


# Bytes a terminal acts on: a title change, a screen clear, and the same clear as a C1 control.
HOSTILE = b"\x1b]0;owned\x07\x1b[2J\xc2\x9b2J"


def test_human_output_escapes_what_a_terminal_would_act_on(tool):
    data = text_stl("x").replace(b"solid x\n", b"solid " + HOSTILE + b"\n", 1)
    named = os.fsdecode(os.path.join(os.fsencode(tool.folder), b"n\x1b[2J\nform: x \xe9.stl"))
    with open(named, "wb") as f:
        f.write(data)
    missing = tool.path("gone\r\x1b[1A.stl")
    for command in ("info", "check"):
        result = tool.run(command, named, missing, text=False)
        assert result.returncode == 1, result.stderr
        for stream in (result.stdout, result.stderr):
            assert not re.search(rb"[\x00-\x08\x0b-\x1f\x7f]", stream), stream
        lines = result.stdout.decode().split("\n")
        # The name in quotes with its escapes, so that it cannot be taken for a line of the report.
        assert lines[0] == '"%s"' % os.path.join(tool.folder, "n\\x1b[2J\\nform: x \\xe9.stl")
        assert not any(line.startswith("form:") for line in lines)
        assert result.stderr.decode().splitlines() == [
            'zevastl: "%s": No such file or directory' % tool.path("gone\\r\\x1b[1A.stl")]
    info = tool.run("info", named).stdout
    assert '    "\\x1b]0;owned\\x07\\x1b[2J\\u009b2J": 12 facets\n' in info
    # JSON has escapes of its own, and the same text.
    (line,) = [json.loads(l) for l in tool.run("info", "--json", named).stdout.splitlines()]
    assert line["solids"][0]["name"] == HOSTILE.decode()


@pytest.mark.parametrize("args", [
    ["info", "CUBE"], ["check", "CUBE"], ["info", "--json", "CUBE"], ["check", "--json", "CUBE"],
    ["--help"], ["--version"], ["--man"], ["info", "--help"], ["convert", "--help"],
], ids=" ".join)
def test_output_into_a_full_device_is_a_failure(tool, args):
    cube = tool.write("cube.stl", text_stl())
    args = [cube if a == "CUBE" else a for a in args]
    with open("/dev/full", "w") as full:
        result = tool.run(*args, stdout=full, stderr=subprocess.PIPE, text=True)
    assert result.returncode == 1, result.stderr
    assert result.stderr.splitlines()[-1] == "zevastl: cannot write to standard output: No space left on device"


def test_check_of_a_mesh_with_problems_into_a_full_device_fails(tool):
    with open("/dev/full", "w") as full:
        result = tool.run("check", tool.write("open.stl", text_stl("o", CUBE_TRIANGLES[:11])), stdout=full,
                          stderr=subprocess.PIPE, text=True)
    # The problems were found, but nobody was told: a failure beats them.
    assert result.returncode == 1, result.stderr


@pytest.fixture
def small_filesystem(tool):
    """A folder on a filesystem of 16 KiB, which a report of many files fills."""
    folder = tool.path("small")
    os.mkdir(folder)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", folder], capture_output=True,
                             text=True)
    if mounted.returncode != 0:
        pytest.skip("cannot mount a small tmpfs here (%s)" % (mounted.stderr.strip() or "mount failed"))
    try:
        yield folder
    finally:
        subprocess.run(["umount", folder], check=True)


def test_check_json_into_a_full_filesystem_is_a_failure(tool, small_filesystem):
    files = [tool.write("m%03d.stl" % i, text_stl("m%d" % i)) for i in range(200)]
    out = os.path.join(small_filesystem, "reports.jsonl")
    with open(out, "w") as f:
        result = tool.run("check", "--json", "-j", "4", *files, stdout=f, stderr=subprocess.PIPE, text=True)
    assert result.returncode == 1, result.stderr
    assert result.stderr.splitlines() == ["zevastl: cannot write to standard output: No space left on device"]
    # What was written before the disk was full holds the first files' lines, in order.
    with open(out) as f:
        whole = f.read().split("\n")[:-1]
    assert 0 < len(whole) < len(files)
    assert [json.loads(line)["file"] for line in whole] == files[:len(whole)]


def test_a_mesh_without_facets_is_a_problem_for_check(tool):
    empty_text = tool.write("empty.stl", b"solid nothing\nendsolid nothing\n")
    empty_binary = tool.write("empty-binary.stl", b"no facets".ljust(80, b" ") + struct.pack("<I", 0))
    for path in (empty_text, empty_binary):
        result = tool.run("check", path)
        assert result.returncode == 3, result.stderr
        assert result.stdout.splitlines()[1:] == [
            "  form:               " + ("text" if path == empty_text else "binary"),
            "  facets:             0", "  empty:              the mesh has no facets", "  1 problem"]
        result, (report,) = check_json(tool, path, status=3)
        assert (report["empty"], report["problems"], report["facets"]) == (True, 1, 0)
        # info only says what the file holds.
        assert tool.run("info", path).returncode == 0
    assert tool.run("check", tool.write("cube.stl", text_stl())).returncode == 0
    assert check_json(tool, tool.path("cube.stl"), status=0)[1][0]["empty"] is False


def test_box_values_print_as_the_floats_they_are(tool):
    # Floats whose doubles have long forms: 0.1f is 0.10000000149011612, 1e38f 9.999999680285692e+37.
    triangle = ((0, 0, 1), [(0.1, -2.5, 1e-7), (1e38, 0.3, 0.2), (0.5, 1, 3.4028234663852886e38)])
    path = tool.write("floats.stl", binary_stl(b"floats", [0], [triangle]))
    box = tool.info(path)["bbox"]
    assert box == {"min": [0.1, -2.5, 1e-7], "max": [1e38, 1, 3.4028235e38]}
    assert tool.run("info", "--json", path).stdout.count('"bbox": {"min": [0.1, -2.5, 1e-07], "max": [1e+38, 1, '
                                                          '3.4028235e+38]}') == 1
    human = tool.run("info", path).stdout
    assert "  bounding box:     min 0.1 -2.5 1e-07\n                    max 1e+38 1 3.4028235e+38\n" in human
    # The area is a double made from the floats, and stays in a double's form.
    small = ((0, 0, 1), [(0, 0, 0), (0.1, 0, 0), (0, 0.1, 0)])
    area = tool.info(tool.write("small.stl", binary_stl(b"small", [0], [small])))["area"]
    tenth = struct.unpack("<f", struct.pack("<f", 0.1))[0]
    assert area == pytest.approx(tenth * tenth / 2, rel=1e-15)
    assert area != struct.unpack("<f", struct.pack("<f", area))[0]


def test_warnings_name_their_file_and_place_as_compilers_do(tool):
    # A binary file whose count is larger than its records: a warning without a line and column.
    data = binary_stl(b"short", [0] * 12)
    cut = tool.write("cut.stl", data[:-20])
    bad = tool.write("bad.stl", text_stl().replace(b"vertex 0 1 1\n", b"vertex 0 1 x1\n", 1))
    result = tool.run("info", "-j", "2", cut, bad)
    lines = result.stderr.splitlines()
    cut_lines = [l for l in lines if l.startswith(cut)]
    bad_lines = [l for l in lines if l.startswith(bad)]
    assert len(cut_lines) + len(bad_lines) == len(lines) and cut_lines and bad_lines, lines
    # A text place is FILE:LINE:COLUMN or FILE:LINE, and the text no longer starts with it.
    assert re.match(r"^%s:[0-9]+:[0-9]+: warning: \"x1\" is not a number\.$" % re.escape(bad), bad_lines[0])
    for line in cut_lines:
        assert re.match(r"^%s(:[0-9]+)?: (warning|error): " % re.escape(cut), line), line
        assert not re.match(r"^%s: (warning|error): Line [0-9]" % re.escape(cut), line)
