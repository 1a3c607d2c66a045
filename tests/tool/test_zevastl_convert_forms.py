"""End-to-end tests of what zevastl convert keeps when a file changes form: the solids and names
of a text source, the floats of a binary source, and the attribute words of facets without colour."""

import pytest

from test_zevastl import CUBE_TRIANGLES, binary_stl, records, text_stl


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


def convert(tool, *args):
    """The bytes convert writes to args[1]."""
    result = tool.run("convert", *args)
    assert result.returncode == 0, result.stderr
    with open(args[1], "rb") as f:
        return f.read()


def test_text_source_keeps_its_solids_and_names(tool):
    source = tool.write("parts.stl", text_stl("lid", CUBE_TRIANGLES[:4]) + text_stl("", CUBE_TRIANGLES[4:6])
                        + text_stl("base  plate", CUBE_TRIANGLES[6:]))
    written = convert(tool, source, tool.path("out.stl"), "--text")
    assert solids(written) == [("lid", 4), ("", 2), ("base  plate", 6)]
    assert written.startswith(b"solid lid\n")
    assert b"\nendsolid\nsolid base  plate\n" in written
    # The binary form has no solids: every facet, in order, in one list.
    binary = convert(tool, source, tool.path("out-binary.stl"))
    assert ([r[:12] for r in records(binary)]
            == [tuple(float(c) for c in (*n, *[x for v in vs for x in v])) for n, vs in CUBE_TRIANGLES])


def test_binary_source_is_written_as_floats_and_comes_back_bit_for_bit(tool):
    triangles = [((0.1, 29.226991653442383, -0.0), [(1e-45, 3.4028234e38, 1 / 3), (16777216.0, 0.5, -2.5),
                                                     (123.456, 7e-8, 1e10)])] * 3
    data = binary_stl(b"plain header", [0x8000] * 3, triangles)
    source = tool.write("floats.stl", data)
    text = convert(tool, source, tool.path("floats-text.stl"), "--text")
    assert b"facet normal 0.1 29.226992 -0\n" in text
    assert b"vertex 1e-45 3.4028235e+38 0.33333334\n" in text
    back = convert(tool, tool.path("floats-text.stl"), tool.path("floats-back.stl"))
    assert [r[:12] for r in records(back)] == [r[:12] for r in records(data)]
    raw = lambda d: [d[84 + 50 * i:84 + 50 * i + 48] for i in range(3)]  # noqa: E731
    assert raw(back) == raw(data)


def test_facets_without_colour_say_so_under_a_colour_header(tool):
    # Words a BGR source reads as no colour (bit 15 clear), and as colours, black included.
    words = [0x0000, 0x001F, 0x8000, 0x801F, 0xFFFF, 0x7FFF] * 2
    source = tool.write("bgr.stl", binary_stl(b"Colored", words))
    written = convert(tool, source, tool.path("out.stl"))
    assert b"COLOR=" in written[:80]
    assert [r[12] for r in records(written)] == [0x8000, 0x8000, 0x0000, 0x7C00, 0x7FFF, 0x8000] * 2
    # Without translation the words go out as they stood, under a header without the marker.
    kept = convert(tool, source, tool.path("kept.stl"), "--no-color")
    assert b"COLOR=" not in kept[:80]
    assert [r[12] for r in records(kept)] == words
    # A file that already uses the writer's convention goes out unchanged.
    rgb = tool.write("rgb.stl", binary_stl(b"COLOR=\x10\x20\x30\x40", words))
    assert [r[12] for r in records(convert(tool, rgb, tool.path("rgb-out.stl")))] == words


# name, the source, whether it carries a colour (a default colour or a facet's own).
COLOUR_SOURCES = [
    ("text", text_stl(), False),
    ("binary, words 0", binary_stl(b"plain header", [0] * 12), False),
    # Without a C in the header no word is read as a colour, whatever its bits.
    ("binary, words of no convention", binary_stl(b"plain header", [0x8000, 0x7FFF, 0x001F] * 4), False),
    ("binary BGR, no facet coloured", binary_stl(b"Colored", [0x001F] * 12), False),
    ("binary BGR, one facet coloured", binary_stl(b"Colored", [0x001F] * 11 + [0x801F]), True),
    ("binary RGB, default colour only", binary_stl(b"COLOR=\x10\x20\x30\x40", [0x8000] * 12), True),
]


@pytest.mark.parametrize("name, data, colored", COLOUR_SOURCES, ids=[c[0] for c in COLOUR_SOURCES])
def test_a_source_without_colour_is_written_without_the_marker_and_with_words_0(tool, name, data, colored):
    source = tool.write("source.stl", data)
    result = tool.run("convert", source, tool.path("out.stl"))
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    written = tool.read("out.stl")
    assert [r[:12] for r in records(written)] == [r[:12] for r in records(convert(tool, source, tool.path("plain.stl"),
                                                                                  "--no-color"))]
    if colored:
        # What a source with colours always gave: the marker, and the words in the writer's layout.
        assert b"COLOR=" in written[:80]
        assert 0x8000 in [r[12] for r in records(written)]
    else:
        assert b"COLOR=" not in written[:80]
        assert [r[12] for r in records(written)] == [0] * 12
        # Another program reads no colour in it; this one reads it back the same.
        summary = tool.info(tool.path("out.stl"))
        assert (summary["colored_facets"], summary["default_color"]) == (0, None)
    # A text save of a source without colour has nothing to say of colours.
    as_text = tool.run("convert", source, tool.path("out-text.stl"), "--text")
    assert as_text.returncode == 0, as_text.stderr
    assert ("Attributes will not get translated" in as_text.stderr) == colored


def test_a_source_without_colour_goes_to_standard_output_the_same(tool):
    source = tool.write("cube.stl", text_stl())
    piped = tool.run("convert", source, "-", text=False)
    assert piped.returncode == 0, piped.stderr
    assert piped.stdout == convert(tool, source, tool.path("out.stl"))
    piped_in = tool.run("convert", "-", "-", input=binary_stl(b"plain", [0] * 12), text=False)
    assert piped_in.returncode == 0, piped_in.stderr
    assert b"COLOR=" not in piped_in.stdout[:80]
    assert [r[12] for r in records(piped_in.stdout)] == [0] * 12
