"""zevastl split and merge end to end: the parts of a mesh in files of their own, largest first, by
part or by solid, in either form, without replacing files unless asked; meshes merged into one
file with their solids or their colours."""

import json
import os

import pytest

from test_zevastl import CUBE_TRIANGLES, bgr_color, binary_stl, moved, records, rgb_color, text_stl
from test_zevastl_convert_forms import solids

TETRAHEDRON = [
    ((0, 0, -1), [(0, 0, 0), (0, 1, 0), (1, 0, 0)]),
    ((0, -1, 0), [(0, 0, 0), (1, 0, 0), (0, 0, 1)]),
    ((-1, 0, 0), [(0, 0, 0), (0, 0, 1), (0, 1, 0)]),
    ((1, 1, 1), [(1, 0, 0), (0, 1, 0), (0, 0, 1)]),
]
# A tetrahedron first in the file, then a cube beside it, then a facet on its own.
LONE = ((0, 0, 1), [(9, 0, 0), (10, 0, 0), (9, 1, 0)])
PIECES = moved(TETRAHEDRON, offset=(5, 0, 0)) + CUBE_TRIANGLES + [LONE]


def corners(triangles):
    return [tuple(c for v in vertices for c in v) for _, vertices in triangles]


def split(tool, *args):
    result = tool.run("split", *args)
    assert result.returncode == 0, result.stderr
    return result


@pytest.mark.parametrize("form", ["text", "binary"])
def test_each_part_is_a_file_largest_first(tool, form):
    data = text_stl("pieces", PIECES) if form == "text" else binary_stl(b"pieces", [0] * len(PIECES), PIECES)
    source = tool.write("pieces.stl", data)
    result = split(tool, source, tool.path("parts"))
    names = ["pieces-1.stl", "pieces-2.stl", "pieces-3.stl"]
    assert sorted(os.listdir(tool.path("parts"))) == names
    assert result.stdout.splitlines() == ["%s -> %s: %s" % (source, tool.path("parts", n), facets)
                                          for n, facets in zip(names, ["12 facets", "4 facets", "1 facet"])]
    expected = [CUBE_TRIANGLES, moved(TETRAHEDRON, offset=(5, 0, 0)), [LONE]]
    for name, triangles in zip(names, expected):
        info = tool.info(tool.path("parts", name))
        assert info["form"] == form and info["facets"] == len(triangles)
        if form == "binary":
            assert [r[3:12] for r in records(tool.read(os.path.join("parts", name)))] == corners(triangles)
        else:
            assert [s["name"] for s in info["solids"]] == ["pieces"]
    cube = json.loads(tool.run("check", "--json", tool.path("parts", "pieces-1.stl")).stdout)
    assert cube["closed"] and cube["parts"] == 1


def test_parts_of_equal_size_keep_the_order_of_their_first_facets(tool):
    second = moved(TETRAHEDRON, offset=(5, 0, 0))
    # The second tetrahedron's facets come first, interleaved with the first's.
    triangles = [t for pair in zip(second, TETRAHEDRON) for t in pair]
    source = tool.write("two.stl", binary_stl(b"two", [0] * 8, triangles))
    split(tool, source, tool.path("out"))
    assert [r[3:12] for r in records(tool.read("out/two-1.stl"))] == corners(second)
    assert [r[3:12] for r in records(tool.read("out/two-2.stl"))] == corners(TETRAHEDRON)


def test_a_part_across_solids_keeps_them_and_by_solid_splits_by_name(tool):
    # The cube's bottom in one solid, its sides in another, and the tetrahedron in a third.
    data = (text_stl("bottom", CUBE_TRIANGLES[:2]) + text_stl("sides", CUBE_TRIANGLES[2:]) +
            text_stl("tip", moved(TETRAHEDRON, offset=(5, 0, 0))))
    source = tool.write("model.STL", data)
    split(tool, source, tool.path("parts"))
    assert solids(tool.read("parts/model-1.stl")) == [("bottom", 2), ("sides", 10)]
    assert solids(tool.read("parts/model-2.stl")) == [("tip", 4)]
    split(tool, "--by-solid", source, tool.path("solids"))
    assert [solids(tool.read("solids/model-%d.stl" % k)) for k in (1, 2, 3)] == [
        [("bottom", 2)], [("sides", 10)], [("tip", 4)]]
    assert not os.path.exists(tool.path("solids", "model-4.stl"))


def test_colours_go_with_their_facets_and_the_form_can_change(tool):
    header = b"COLOR=\x10\x20\x30\xff pieces"
    words = [0x0400 + i for i in range(len(PIECES))]
    source = tool.write("c.stl", binary_stl(header, words, PIECES))
    split(tool, source, tool.path("parts"))
    assert [r[-1] for r in records(tool.read("parts/c-1.stl"))] == words[4:16]
    assert [r[-1] for r in records(tool.read("parts/c-2.stl"))] == words[:4]
    assert tool.read("parts/c-1.stl")[:80].startswith(b"QUORVAL OMNIXEL STL WRITER COLOR=\x10\x20\x30\xff")
    split(tool, "--text", source, tool.path("text"))
    assert tool.info(tool.path("text", "c-1.stl"))["form"] == "text"
    # A text source goes out without colours: every word 0.
    text = tool.write("t.stl", text_stl("t", PIECES))
    split(tool, "--binary", text, tool.path("binary"))
    assert {r[-1] for r in records(tool.read("binary/t-1.stl"))} == {0}


def test_existing_files_stay_unless_forced(tool):
    source = tool.write("pieces.stl", binary_stl(b"pieces", [0] * len(PIECES), PIECES))
    tool.write("parts/pieces-3.stl", b"mine")
    result = tool.run("split", source, tool.path("parts"))
    assert result.returncode == 1 and not result.stdout
    assert result.stderr == "zevastl: %s: exists; --force replaces it\n" % tool.path("parts", "pieces-3.stl")
    # Nothing was written, not even the parts whose names were free.
    assert os.listdir(tool.path("parts")) == ["pieces-3.stl"]
    split(tool, "--force", source, tool.path("parts"))
    assert tool.info(tool.path("parts", "pieces-3.stl"))["facets"] == 1


def test_standard_input_and_failures(tool):
    data = binary_stl(b"pieces", [0] * len(PIECES), PIECES)
    result = tool.run("split", "-", tool.path("out"), input=data, text=False)
    assert result.returncode == 0, result.stderr
    assert sorted(os.listdir(tool.path("out"))) == ["mesh-1.stl", "mesh-2.stl", "mesh-3.stl"]
    missing = tool.run("split", tool.path("none.stl"), tool.path("out2"))
    assert missing.returncode == 1 and missing.stderr.startswith("zevastl: %s: " % tool.path("none.stl"))
    assert not os.path.exists(tool.path("out2"))
    blocker = tool.write("file", b"x")
    blocked = tool.run("split", tool.write("p.stl", data), os.path.join(blocker, "sub"))
    assert blocked.returncode == 1 and "cannot be made" in blocked.stderr


USAGE = [
    (["split", "a.stl"], "split", "split needs an input and an output folder"),
    (["split", "a.stl", "b", "c"], "split", "split needs an input and an output folder"),
    (["split", "a.stl", "-"], "split", "split writes into a folder, not standard output"),
    (["merge", "a.stl"], "merge", "merge needs at least one input and an output"),
    (["merge", "-", "-", "o.stl"], "merge", "standard input (-) can be read only once"),
    (["merge", "--text", "--binary", "a.stl", "o.stl"], "merge", None),
]


@pytest.mark.parametrize("args, command, problem", USAGE, ids=[" ".join(u[0]) for u in USAGE])
def test_usage_errors(tool, args, command, problem):
    found = tool.usage_error(tool.run(*args), command)
    if problem:
        assert found == problem


def test_merge_keeps_each_inputs_solids_in_a_text_output(tool):
    a = tool.write("a.stl", text_stl("lid", CUBE_TRIANGLES[:4]) + text_stl("rest", CUBE_TRIANGLES[4:]))
    b = tool.write("b.stl", binary_stl(b"tip", [0] * 4, TETRAHEDRON))
    result = tool.run("merge", a, b, tool.path("m.stl"))
    assert result.returncode == 0, result.stderr
    assert result.stdout == "%s: 16 facets from 2 files\n" % tool.path("m.stl")
    assert solids(tool.read("m.stl")) == [("lid", 4), ("rest", 8), ("", 4)]
    # The first input's form unless asked.
    result = tool.run("merge", "--binary", a, b, tool.path("m2.stl"))
    assert result.returncode == 0, result.stderr
    got = records(tool.read("m2.stl"))
    assert [r[3:12] for r in got] == corners(CUBE_TRIANGLES + TETRAHEDRON)
    assert {r[-1] for r in got} == {0}


def test_merge_translates_colours_to_the_writers_convention(tool):
    # An RGB file under a default colour, a BGR file (bit 15 marks a colour), and a text file.
    rgb = tool.write("rgb.stl", binary_stl(b"COLOR=\x10\x20\x30\xff", [0x001F, 0x8000] + [0x03E0] * 10,
                                           CUBE_TRIANGLES))
    bgr = tool.write("bgr.stl", binary_stl(b"Colored by hand", [0xFC00, 0x0000, 0x801F, 0x83E0], TETRAHEDRON))
    text = tool.write("t.stl", text_stl("t", [LONE]))
    result = tool.run("merge", rgb, bgr, text, tool.path("m.stl"))
    assert result.returncode == 0, result.stderr
    data = tool.read("m.stl")
    assert b"COLOR=\x10\x20\x30\xff" in data[:80]
    got = [rgb_color(r[-1]) for r in records(data)]
    assert got[:12] == [rgb_color(0x001F), None] + [rgb_color(0x03E0)] * 10
    assert got[12:16] == [bgr_color(0xFC00), None, bgr_color(0x801F), bgr_color(0x83E0)]
    assert got[16] is None
    assert records(data)[16][-1] == 0x8000


def test_merge_without_colours_writes_words_of_none(tool):
    a = tool.write("a.stl", binary_stl(b"a", [0] * 12, CUBE_TRIANGLES))
    b = tool.write("b.stl", binary_stl(b"b", [0] * 4, TETRAHEDRON))
    result = tool.run("merge", a, b, "-", text=False)
    assert result.returncode == 0, result.stderr
    assert b"COLOR=" not in result.stdout[:80]
    assert [r[-1] for r in records(result.stdout)] == [0] * 16


def test_merge_differing_default_colours_become_facet_colours(tool):
    a = tool.write("a.stl", binary_stl(b"COLOR=\xf8\x00\x00\xff", [0x8000] * 4, TETRAHEDRON))
    b = tool.write("b.stl", binary_stl(b"COLOR=\x00\x00\xf8\xff", [0x8000] * 4, TETRAHEDRON))
    assert tool.run("merge", a, b, tool.path("m.stl")).returncode == 0
    data = tool.read("m.stl")
    assert b"COLOR=\xf8\x00\x00\xff" in data[:80]
    assert [rgb_color(r[-1]) for r in records(data)] == [None] * 4 + [(0, 0, 248)] * 4


def test_merge_replaces_nothing_unless_forced(tool):
    a = tool.write("a.stl", binary_stl(b"a", [0] * 4, TETRAHEDRON))
    out = tool.write("out.stl", b"mine")
    result = tool.run("merge", a, a, out)
    assert result.returncode == 1 and result.stderr == "zevastl: %s: exists; --force replaces it\n" % out
    assert tool.read("out.stl") == b"mine"
    assert tool.run("merge", "--force", a, a, out).returncode == 0
    assert tool.info(out)["facets"] == 8
    assert tool.usage_error(tool.run("merge", "--force", a, out, out), "merge") == \
        "the output %s is one of the inputs" % out
    missing = tool.run("merge", a, tool.path("none.stl"), tool.path("n.stl"))
    assert missing.returncode == 1 and not os.path.exists(tool.path("n.stl"))
