"""End-to-end tests of convert's transforms (--scale, --translate, --rotate, --mirror, --center,
--to-origin) and --name, and of the mass properties and distinct vertices that info reports."""

import json
import math
import os
import struct

import pytest

from test_zevastl import CUBE_TRIANGLES, binary_stl, moved, records, text_stl
from test_zevastl_convert_forms import convert, solids

WORDS = list(range(0x8000, 0x8000 + 12))


def vertices(data):
    """The vertices of each binary record, as tuples of three."""
    return [[tuple(r[3 + 3 * k:6 + 3 * k]) for k in range(3)] for r in records(data)]


def box(tool, name="box.stl", scale=1.0, offset=(0, 0, 0)):
    return tool.write(name, binary_stl(b"COLOR=\x10\x20\x30\xff", WORDS, moved(CUBE_TRIANGLES, scale, offset)))


def test_each_transform_moves_the_vertices_as_named(tool):
    # The cube from (1, 2, 3) to (3, 4, 5).
    source = box(tool, scale=2.0, offset=(1, 2, 3))
    cases = [
        (["--translate", "1,-2,0.5"], (2, 0, 3.5), (4, 2, 5.5)),
        (["--scale", "0.5"], (0.5, 1, 1.5), (1.5, 2, 2.5)),
        (["--scale", "1,2,-1"], (1, 4, -5), (3, 8, -3)),
        # z:90 takes x to y and y to -x.
        (["--rotate", "z:90"], (-4, 1, 3), (-2, 3, 5)),
        (["--rotate", "x:180"], (1, -4, -5), (3, -2, -3)),
        (["--mirror", "xy"], (1, 2, -5), (3, 4, -3)),
        (["--center"], (-1, -1, -1), (1, 1, 1)),
        (["--to-origin"], (0, 0, 0), (2, 2, 2)),
        # In the order given: the second turns what the first moved.
        (["--translate", "-1,-2,-3", "--rotate", "z:90"], (-2, 0, 0), (0, 2, 2)),
        (["--rotate", "z:90", "--translate", "-1,-2,-3"], (-5, -1, 0), (-3, 1, 2)),
        (["--mirror", "yz", "--to-origin", "--translate", "0,0,1"], (0, 0, 1), (2, 2, 3)),
    ]
    for options, low, high in cases:
        out = tool.path("out.stl")
        convert(tool, source, out, *options)
        info = tool.info(out)
        assert info["bbox"] == {"min": list(low), "max": list(high)}, options
        # Whatever turned the mesh inside out turned it back: closed, outward, nothing to mend.
        result = tool.run("check", "--json", out)
        assert result.returncode == 0, (options, result.stdout)
        check = json.loads(result.stdout)
        assert check["volume"] == math.prod(h - l for l, h in zip(low, high)), options
        assert check["flipped_normals"] == 0 and check["zero_normals"] == 0, options
        # Colours and the default colour stay with their facets.
        assert [r[12] for r in records(tool.read("out.stl"))] == WORDS, options
        assert info["default_color"] == [16, 32, 48, 255], options


def test_a_mirror_reverses_each_facets_order_and_recomputes_its_normal(tool):
    source = box(tool)
    data = convert(tool, source, tool.path("out.stl"), "--mirror", "yz")
    before = vertices(tool.read("box.stl"))
    for i, (record, was) in enumerate(zip(records(data), before)):
        mirrored = [(-x, y, z) for x, y, z in was]
        assert vertices(data)[i] == [mirrored[0], mirrored[2], mirrored[1]]
        n = CUBE_TRIANGLES[i][0]
        assert record[:3] == (-n[0], n[1], n[2])


def test_quarter_turns_are_exact_and_other_angles_round_once(tool):
    source = box(tool, scale=3.0)
    data = convert(tool, source, tool.path("out.stl"), "--rotate", "y:-270")
    assert all(c == int(c) for facet in vertices(data) for v in facet for c in v)
    data = convert(tool, source, tool.path("out.stl"), "--rotate", "z:30")
    c, s = math.cos(math.radians(30)), math.sin(math.radians(30))
    f32 = lambda x: struct.unpack("<f", struct.pack("<f", x))[0]  # noqa: E731
    for facet, was in zip(vertices(data), vertices(tool.read("box.stl"))):
        for (x, y, z), (a, b, w) in zip(facet, was):
            assert (x, y, z) == (f32(c * a - s * b), f32(s * a + c * b), f32(w))


def test_a_text_source_keeps_its_solids_through_a_transform(tool):
    source = tool.write("parts.stl", text_stl("lid", CUBE_TRIANGLES[:4]) + text_stl("base", CUBE_TRIANGLES[4:]))
    written = convert(tool, source, tool.path("out.stl"), "--text", "--translate", "0.1,0,0")
    assert solids(written) == [("lid", 4), ("base", 8)]
    # Through floats, written as floats.
    assert b"vertex 0.1 0 0\n" in written and b"vertex 1.1 1 0\n" in written
    named = convert(tool, source, tool.path("named.stl"), "--text", "--name", "part 7", "--scale", "2")
    assert solids(named) == [("part 7", 12)]
    assert named.startswith(b"solid part 7\n")


def test_name_sets_the_solid_of_a_text_output_and_is_warned_of_for_a_binary_one(tool):
    source = tool.write("parts.stl", text_stl("lid", CUBE_TRIANGLES[:4]) + text_stl("base", CUBE_TRIANGLES[4:]))
    written = convert(tool, source, tool.path("out.stl"), "--text", "--name", "whole")
    assert solids(written) == [("whole", 12)]
    result = tool.run("convert", source, tool.path("out.stl"), "--name", "whole")
    assert result.returncode == 0
    assert ("zevastl: warning: --name names the solid of a text output; %s is written binary\n"
            % tool.path("out.stl")) in result.stderr


def test_transforms_to_standard_output(tool):
    source = box(tool)
    result = tool.run("convert", source, "-", "--to-origin", "--translate", "5,5,0", text=False)
    assert result.returncode == 0, result.stderr
    assert min(c for facet in vertices(result.stdout) for v in facet for c in v[:2]) == 5


def test_wrong_transforms_are_usage_errors(tool):
    source = box(tool)
    cases = [
        (["--scale", "0"], '--scale takes S or X,Y,Z, finite numbers other than 0, not "0"'),
        (["--scale", "1,2"], '--scale takes S or X,Y,Z, finite numbers other than 0, not "1,2"'),
        (["--translate", "1,2"], '--translate takes X,Y,Z, three finite numbers, not "1,2"'),
        (["--translate", "1,2,nan"], '--translate takes X,Y,Z, three finite numbers, not "1,2,nan"'),
        (["--rotate", "90"], '--rotate takes AXIS:DEGREES, an axis x, y or z and a finite number, not "90"'),
        (["--rotate", "X:90"], '--rotate takes AXIS:DEGREES, an axis x, y or z and a finite number, not "X:90"'),
        (["--mirror", "z"], '--mirror takes the plane xy, yz or xz, not "z"'),
        (["--name", "a\nb"], "--name takes a name on one line"),
        (["--rotate"], "--rotate needs a value"),
        (["--center=yes"], "unknown option --center=yes"),
    ]
    for options, problem in cases:
        result = tool.run("convert", source, tool.path("never.stl"), *options)
        assert tool.usage_error(result, "convert") == problem, options
    assert not os.path.exists(tool.path("never.stl"))


def test_info_reports_vertices_and_the_mass_properties_of_a_closed_mesh(tool):
    # A 2x4x8 box at (1, 2, 3): centre (2, 4, 7), moments V (b^2 + c^2) / 12 and so on.
    triangles = [(n, [(1 + 2 * x, 2 + 4 * y, 3 + 8 * z) for x, y, z in vs]) for n, vs in CUBE_TRIANGLES]
    closed = tool.info(tool.write("box.stl", binary_stl(b"", [0] * 12, triangles)))
    assert closed["vertices"] == 8
    assert closed["center_of_mass"] == [2, 4, 7]
    v = 64.0
    expected = [[v * (16 + 64) / 12, 0, 0], [0, v * (4 + 64) / 12, 0], [0, 0, v * (4 + 16) / 12]]
    for row, want in zip(closed["inertia"], expected):
        assert row == pytest.approx(want, rel=1e-15, abs=1e-12)
    keys = list(closed)
    assert keys[keys.index("facets") + 1] == "vertices"
    assert keys[-4:] == ["volume", "closes_with_tolerance", "center_of_mass", "inertia"]
    opened = tool.info(tool.write("open.stl", binary_stl(b"", [0] * 11, triangles[:-1])))
    assert opened["vertices"] == 8
    assert opened["center_of_mass"] is None and opened["inertia"] is None
    # For a person: the centre on a line, the tensor on three.
    human = tool.run("info", tool.path("box.stl")).stdout.splitlines()
    at = human.index("  center of mass:   2 4 7")
    assert human[at + 1].startswith("  inertia:          ")
    assert human[at + 2].startswith(" " * 20) and human[at + 3].startswith(" " * 20)
    assert "  vertices:         8" in human
    assert not any("center of mass" in line for line in tool.run("info", tool.path("open.stl")).stdout.splitlines())


def test_header_begins_a_binary_output_and_must_fit_beside_the_colour_marker(tool):
    source = box(tool)
    data = convert(tool, source, tool.path("out.stl"), "--header", "bracket v2, mm", "--rotate", "z:90")
    assert data[:80] == (b"bracket v2, mm" + b"COLOR=\x10\x20\x30\xff").ljust(80, b" ")
    assert tool.info(tool.path("out.stl"))["default_color"] == [16, 32, 48, 255]
    # Without colours there is no marker, and the whole header is the text's.
    data = convert(tool, source, tool.path("out.stl"), "--no-color", "--header", "y" * 80)
    assert data[:80] == b"y" * 80
    cases = [
        (["--header", "x" * 71], "--header TEXT is longer than the 70 bytes beside the colour marker"),
        (["--header", "x" * 81, "--no-color"], "--header TEXT is longer than the 80 bytes of a header"),
        (["--header", "part COLOR=red"], "--header TEXT holds the colour marker COLOR="),
        (["--header", " solid part"], '--header TEXT begins with "solid", which readers take for a text file'),
    ]
    for options, problem in cases:
        result = tool.run("convert", source, tool.path("never.stl"), *options)
        assert tool.usage_error(result, "convert") == problem, options
    assert not os.path.exists(tool.path("never.stl"))
    result = tool.run("convert", source, tool.path("out.stl"), "--text", "--header", "x")
    assert result.returncode == 0
    assert ("zevastl: warning: --header is the text of a binary header; %s is written as text\n"
            % tool.path("out.stl")) in result.stderr


def test_a_transform_beyond_the_range_of_float_writes_nothing(tool):
    # Such a coordinate was once written as "inf" (or its float bits) with exit 0.
    source = box(tool)
    for form in (["--text"], ["--binary"]):
        out = tool.path("far.stl")
        result = tool.run("convert", *form, "--scale", "1e39", source, out)
        assert result.returncode == 1, (form, result.stderr)
        assert "cannot be transformed: the transforms take 12 facets beyond the range of float" in result.stderr
        assert not os.path.exists(out), form
    # Large, but within float: written.
    result = tool.run("convert", "--scale", "1e30", source, tool.path("near.stl"))
    assert result.returncode == 0, result.stderr
