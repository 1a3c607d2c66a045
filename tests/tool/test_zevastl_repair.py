"""zevastl repair end to end: cubes with the usual faults, in both forms, mended to meshes check finds
nothing wrong with; what survives of colours and solids; folders, standard output, in-place saves,
and the problems no step mends."""

import json
import os
import struct

import pytest

from test_zevastl import CUBE_TRIANGLES, binary_stl, corpus_folder, records, text_stl


def flipped(triangle):
    normal, (a, b, c) = triangle
    return normal, [a, c, b]


def without(triangles, *drop):
    return [t for i, t in enumerate(triangles) if i not in drop]


def corner_moved(triangles):
    out = list(triangles)
    normal, (a, b, c) = out[2]
    out[2] = (normal, [a, b, (1.001, 1, 1)])
    return out


FAULTS = [
    # name, triangles, options, the counts the report must hold (others 0), facets out
    ("one facet missing", without(CUBE_TRIANGLES, 4), [], {"holes_filled": 1, "facets_added": 1}, 12),
    ("three facets flipped", [flipped(t) if i in (0, 5, 9) else t for i, t in enumerate(CUBE_TRIANGLES)], [],
     {"facets_reversed": 3}, 12),
    ("a stray facet beside it", CUBE_TRIANGLES + [((0, 0, 1), [(3, 0, 0), (4, 0, 0), (3, 1, 0)])], [],
     {"unconnected_removed": 1}, 12),
    ("a corner moved by 1e-3", corner_moved(CUBE_TRIANGLES), ["--tolerance", "0.002"], {"vertices_merged": 1}, 12),
    ("inside out", [flipped(t) for t in CUBE_TRIANGLES], [], {"facets_reversed": 12, "parts_reversed": 1}, 12),
    ("a duplicate and a degenerate facet",
     CUBE_TRIANGLES + [CUBE_TRIANGLES[3], ((0, 0, 1), [(0, 0, 0), (0.5, 0, 0), (1, 0, 0)])], [],
     {"duplicates_removed": 1, "degenerate_removed": 1}, 12),
]

STEP_KEYS = ["vertices_merged", "degenerate_removed", "duplicates_removed", "unconnected_removed", "holes_filled",
             "holes_fanned", "holes_left", "facets_added", "facets_reversed", "parts_reversed",
             "parts_nonorientable"]


def mesh(form, triangles):
    return text_stl("cube", triangles) if form == "text" else binary_stl(b"cube", [0] * len(triangles), triangles)


@pytest.mark.parametrize("form", ["text", "binary"])
@pytest.mark.parametrize("name, triangles, options, counts, facets", FAULTS, ids=[f[0] for f in FAULTS])
def test_each_fault_is_mended(tool, form, name, triangles, options, counts, facets):
    source = tool.write("in.stl", mesh(form, triangles))
    result = tool.run("repair", "--json", *options, source, tool.path("out.stl"))
    assert result.returncode == 0, result.stderr
    report = json.loads(result.stdout)
    assert report["file"] == source and report["output"] == tool.path("out.stl")
    assert report["facets_in"] == len(triangles) and report["facets_out"] == facets
    assert {k: report[k] for k in STEP_KEYS} == {k: counts.get(k, 0) for k in STEP_KEYS}
    assert report["after"]["problems"] == 0 and report["after"]["closed"] is True
    assert report["after"]["volume"] == 1
    # The output's form is the input's, and check agrees with the report's after.
    check = tool.run("check", "--json", *options, tool.path("out.stl"))
    assert check.returncode == 0
    assert json.loads(check.stdout) == report["after"]
    assert report["after"]["form"] == form
    # Repairing the repair changes nothing.
    again = json.loads(tool.run("repair", "--json", *options, tool.path("out.stl"), tool.path("again.stl")).stdout)
    assert all(again[k] == 0 for k in STEP_KEYS)


def test_human_report_names_what_each_step_did_and_what_remains(tool):
    # A fin on an edge of the cube away from the hole: the edge is used three times, which no step
    # mends, and the fin's other two edges make a chain, not a loop.
    fin = ((0, 0, 1), [(0, 1, 1), (1, 1, 1), (0.5, 2, 1)])
    source = tool.write("fin.stl", text_stl("cube", without(CUBE_TRIANGLES, 4) + [fin]))
    result = tool.run("repair", source, tool.path("out.stl"))
    assert result.returncode == 3, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0] == source + " -> " + tool.path("out.stl")
    assert "  facets in:            12" in lines
    assert "  after:" in lines
    after = lines[lines.index("  after:") + 1:]
    assert after[0] == "    " + tool.path("out.stl")
    assert any(line.startswith("      non-manifold edges: 1 ") for line in after), after
    assert after[-1].endswith("problems")


def test_colours_survive_and_an_added_facet_has_none(tool):
    header = b"COLOR=\x10\x20\x30\xff cube"
    words = [0x1234 + i for i in range(12)]
    source = tool.write("c.stl", binary_stl(header, words[:4] + words[5:], without(CUBE_TRIANGLES, 4)))
    assert tool.run("repair", source, tool.path("out.stl")).returncode == 0
    out = records(tool.read("out.stl"))
    assert [r[-1] for r in out] == words[:4] + words[5:] + [0x8000]
    assert b"COLOR=\x10\x20\x30\xff" in tool.read("out.stl")[:80]


def test_a_text_file_keeps_its_solids(tool):
    triangles = without(CUBE_TRIANGLES, 4)
    data = text_stl("bottom", triangles[:4]) + text_stl("sides", triangles[4:])
    source = tool.write("two.stl", data)
    assert tool.run("repair", source, tool.path("out.stl")).returncode == 0
    info = json.loads(tool.run("info", "--json", tool.path("out.stl")).stdout)
    assert info["form"] == "text"
    assert [s["name"] for s in info["solids"]] == ["bottom", "sides"]
    assert sum(s["facets"] for s in info["solids"]) == 12
    assert info["closed"] is True


@pytest.mark.parametrize("flag, form", [("--text", "text"), ("--binary", "binary")])
def test_the_form_follows_the_flag(tool, flag, form):
    source = tool.write("in.stl", mesh("binary" if form == "text" else "text", CUBE_TRIANGLES))
    report = json.loads(tool.run("repair", "--json", flag, source, tool.path("out.stl")).stdout)
    assert report["after"]["form"] == form


def test_folders_in_and_out_keep_the_relative_names(tool):
    tool.write("in/a.stl", mesh("text", without(CUBE_TRIANGLES, 4)))
    tool.write("in/sub/b.stl", mesh("binary", CUBE_TRIANGLES))
    tool.write("in/notes.txt", b"not a mesh")
    result = tool.run("repair", "--json", "-j", "2", tool.path("in"), tool.path("out"))
    assert result.returncode == 0, result.stderr
    reports = [json.loads(line) for line in result.stdout.splitlines()]
    assert [r["output"] for r in reports] == [tool.path("out", "a.stl"), tool.path("out", "sub", "b.stl")]
    assert sorted(os.listdir(tool.path("out"))) == ["a.stl", "sub"]


def test_jobs_that_make_the_same_output_folder_at_once_all_succeed(tool):
    # Many files of one new folder, repaired side by side: every job finds the folder made,
    # whichever of them made it.
    names = ["f%02d.stl" % i for i in range(24)]
    for name in names:
        tool.write(os.path.join("in", "deep", "er", name), mesh("binary", CUBE_TRIANGLES))
    for round in range(3):
        out = tool.path("out%d" % round)
        result = tool.run("repair", "--json", "-j", "12", tool.path("in"), out)
        assert result.returncode == 0, result.stderr
        assert sorted(os.listdir(os.path.join(out, "deep", "er"))) == names


def test_standard_output_gets_the_mesh_and_standard_error_the_report(tool):
    source = tool.write("in.stl", mesh("binary", without(CUBE_TRIANGLES, 4)))
    result = tool.run("repair", "--json", source, "-", text=False)
    assert result.returncode == 0
    assert len(result.stdout) == 84 + 50 * 12
    report = json.loads(result.stderr.decode().splitlines()[-1])
    assert report["output"] == "-" and report["facets_added"] == 1


def test_in_place_only_when_asked(tool):
    source = tool.write("in.stl", mesh("binary", without(CUBE_TRIANGLES, 4)))
    before = tool.read("in.stl")
    assert tool.usage_error(tool.run("repair", source, source), "repair") == (
        "the output %s is the input; --in-place replaces it" % source)
    assert tool.read("in.stl") == before
    result = tool.run("repair", "--in-place", source)
    assert result.returncode == 0, result.stderr
    assert len(records(tool.read("in.stl"))) == 12


def test_only_and_no_choose_the_steps(tool):
    source = tool.write("in.stl", mesh("binary", [flipped(CUBE_TRIANGLES[0])] + without(CUBE_TRIANGLES, 0, 4)))
    only = json.loads(tool.run("repair", "--json", "--only", "holes", source, tool.path("o.stl")).stdout)
    assert only["holes_filled"] == 1 and only["facets_reversed"] == 0 and only["normals_fixed"] == 0
    assert only["after"]["inconsistent_edges"] > 0
    no = json.loads(tool.run("repair", "--json", "--no-holes", source, tool.path("n.stl")).stdout)
    assert no["holes_filled"] == 0 and no["facets_reversed"] == 1
    assert no["after"]["boundary_edges"] == 3


@pytest.mark.parametrize("args, message", [
    (["--only", "holes,hole", "IN", "OUT"],
     '--only needs steps among merge, degenerate, duplicates, unconnected, holes, orientation, normals, not "hole"'),
    (["--only", "holes", "--no-holes", "IN", "OUT"], "repair has no step left to run"),
    (["IN"], "repair needs an input and an output"),
    (["IN", "OUT", "MORE"], 'repair takes one input and one output; "MORE" is one too many (--in-place repairs '
                            'several files)'),
    (["--in-place"], "repair --in-place needs at least one file"),
    (["--min-part-facets", "x", "IN", "OUT"], '--min-part-facets needs a whole number of facets, not "x"'),
    (["--text", "--binary", "IN", "OUT"], None),
], ids=["unknown step", "no step", "no output", "too many", "in place without files", "min part facets", "forms"])
def test_usage_errors(tool, args, message):
    names = {"IN": tool.write("in.stl", mesh("binary", CUBE_TRIANGLES)), "OUT": tool.path("out.stl")}
    error = tool.usage_error(tool.run("repair", *[names.get(a, a) for a in args]), "repair")
    if message is not None:
        assert error == message
    assert not os.path.exists(tool.path("out.stl"))


def test_the_shared_corpus_repairs_to_meshes_check_passes(tool):
    corpus = corpus_folder()
    if corpus is None:
        pytest.skip("no shared corpus beside the repository")
    failures, empties = [], []
    for folder, _, files in sorted(os.walk(corpus)):
        for name in sorted(files):
            if not name.lower().endswith(".stl"):
                continue
            path = os.path.join(folder, name)
            result = tool.run("repair", "--json", path, tool.path("out.stl"))
            if result.returncode == 1:
                continue  # a file the read refuses is the corpus's own test of the reader
            report = json.loads(result.stdout)
            if report["after"]["empty"]:
                empties.append(os.path.relpath(path, corpus))
            elif report["after"]["problems"]:
                failures.append((os.path.relpath(path, corpus), report["after"]["problems"]))
    # Each corpus file that keeps a problem, and why, is listed in docs/tool.md; so are those whose
    # output has no facet, which check counts as a problem of its own.
    assert failures == KEPT_PROBLEMS
    assert empties == LEFT_EMPTY


# The corpus files whose repair keeps problems, with the count check gives (docs/tool.md says why).
KEPT_PROBLEMS = [
    ("assimp/test/models/STL/3DSMaxExport.STL", 16),
    ("openscad/tests/data/stl/adns2610_dev_circuit_inv.stl", 6),
    ("prusaslicer/resources/profiles/LNL3D/LNL3D_D3_VULCAN_bed.stl", 47),
    ("trimesh/models/angle_block.STL", 4),
]
# Files without a facet, or whose only facets share no edge with another (unconnected removes them).
LEFT_EMPTY = [
    "assimp/test/models/STL/triangle.stl",
    "assimp/test/models/STL/triangle_with_empty_solid.stl",
    "openscad/tests/data/scad/3D/misc/single-triangle.stl",
    "openscad/tests/data/stl/empty2.stl",
    "openscad/tests/data/stl/unparseable.stl",
    "trimesh/models/emptyIO/stl_empty_ascii.stl",
    "trimesh/models/emptyIO/stl_empty_bin.stl",
]
