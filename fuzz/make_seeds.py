#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs: small STL files, text and binary, that reach every rule of
the format (detection, colour header, attribute words, text grammar, broken and cut-off files).
Each input is one options byte (bit 0 stringent check, bit 1 colour translation) and the file; every
file is written with each of the four options. Usage: make_seeds.py OUTPUT_FOLDER"""

import os
import struct
import sys


def header(text=b""):
    return text[:80].ljust(80, b" ")


def record(values, attribute=0):
    return struct.pack("<12fH", *values, attribute)


def binary(head, records, count=None):
    return head + struct.pack("<I", len(records) if count is None else count) + b"".join(records)


UNIT = (0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0)
TILTED = (0.5, -0.25, 0.75, -1.5, 2.25, 1e-30, 3.5e10, -7, 0.1, 1e38, -1e-38, 42)
NAN = float("nan")
INF = float("inf")
ODD = (NAN, -INF, INF, -0.0, 1e-45, 3.4028235e38, 0, 0, 0, 1, 1, 1)

FACET = (b"  facet normal 0 0 1\n    outer loop\n      vertex 0 0 0\n      vertex 1 0 0\n"
         b"      vertex 0 1 0\n    endloop\n  endfacet\n")


def text_facet(n, v1, v2, v3, end=b"\n"):
    def three(v):
        return b" ".join(x.encode() for x in v)
    return (b"facet normal " + three(n) + end + b"outer loop" + end + b"vertex " + three(v1) + end +
            b"vertex " + three(v2) + end + b"vertex " + three(v3) + end + b"endloop" + end + b"endfacet" + end)


# A closed unit cube: twelve facets, counter-clockwise seen from outside, as (normal, three corners).
CUBE = [((0, 0, -1), (0, 0, 0), (0, 1, 0), (1, 1, 0)), ((0, 0, -1), (0, 0, 0), (1, 1, 0), (1, 0, 0)),
        ((0, 0, 1), (0, 0, 1), (1, 0, 1), (1, 1, 1)), ((0, 0, 1), (0, 0, 1), (1, 1, 1), (0, 1, 1)),
        ((0, -1, 0), (0, 0, 0), (1, 0, 0), (1, 0, 1)), ((0, -1, 0), (0, 0, 0), (1, 0, 1), (0, 0, 1)),
        ((0, 1, 0), (0, 1, 0), (0, 1, 1), (1, 1, 1)), ((0, 1, 0), (0, 1, 0), (1, 1, 1), (1, 1, 0)),
        ((-1, 0, 0), (0, 0, 0), (0, 0, 1), (0, 1, 1)), ((-1, 0, 0), (0, 0, 0), (0, 1, 1), (0, 1, 0)),
        ((1, 0, 0), (1, 0, 0), (1, 1, 0), (1, 1, 1)), ((1, 0, 0), (1, 0, 0), (1, 1, 1), (1, 0, 1))]


def cube_records():
    return [record(sum(facet, ())) for facet in CUBE]


def grid_facets(facets):
    """The analysis target's grid form (its inputs with an odd options byte): a byte for the normal and
    one for each corner, a corner being x + 4 y + 16 z on a 4 x 4 x 4 grid."""
    def byte(p):
        return (p[0] % 4) + 4 * (p[1] % 4) + 16 * (p[2] % 4)
    return b"".join(bytes([byte(tuple(c + 1 for c in n))] + [byte(p) for p in corners]) for n, *corners in facets)


def seeds():
    out = {}
    # Binary files.
    out["bin_empty"] = binary(header(b"empty"), [])
    out["bin_one"] = binary(header(b"one facet"), [record(UNIT)])
    out["bin_rgb_marker"] = binary(header(b"shaded COLOR=" + bytes([10, 20, 30, 40])),
                                   [record(UNIT, 0x001F), record(TILTED, 0x7FFF), record(UNIT, 0x8001), record(UNIT, 0)])
    out["bin_bgr_letter"] = binary(header(b"Cube"), [record(UNIT, 0x801F), record(TILTED, 0x0421), record(UNIT, 0x8000)])
    out["bin_marker_lower"] = binary(header(b"color=" + bytes([1, 2, 3, 4])), [record(TILTED, 0x5EF7)])
    out["bin_marker_past_header"] = binary(header(b" " * 72 + b"COLOR="), [record(UNIT, 0x03E0)])
    out["bin_starts_with_solid"] = binary(header(b"solid but binary"), [record(UNIT), record(TILTED)])
    out["bin_odd_numbers"] = binary(header(b"odd"), [record(ODD), record(TILTED, 0xFFFF)])
    out["bin_count_short"] = binary(header(b"cut"), [record(UNIT)], count=3)
    out["bin_count_huge"] = binary(header(b"huge"), [record(UNIT)], count=4000000000)
    out["bin_count_signed"] = binary(header(b"signed"), [record(UNIT)], count=0x80000000)
    out["bin_trailing"] = binary(header(b"trailing"), [record(UNIT)]) + b"trailing bytes"
    out["bin_cut_in_record"] = binary(header(b"cut"), [record(UNIT), record(TILTED)])[:84 + 50 + 17]
    out["bin_cut_in_count"] = header(b"cut") + b"\x01\x00"
    out["bin_only_header"] = header(b"nothing after")
    # Closed and nearly closed meshes, for the examination's edges, parts and duplicates.
    out["bin_cube"] = binary(header(b"closed cube"), cube_records())
    out["bin_cube_open_twice"] = binary(header(b"open cube, a copy, a reversed facet"),
                                        cube_records()[:-1] + cube_records()[:3] +
                                        [record(sum((CUBE[4][0], CUBE[4][3], CUBE[4][2], CUBE[4][1]), ()))])
    out["grid_cube"] = grid_facets(CUBE)
    out["grid_two_cubes_touching"] = grid_facets(CUBE + [(n, *[(x + 1, y + 1, z) for x, y, z in c]) for n, *c in CUBE])
    out["tiny"] = b"soli"
    out["nothing"] = b""
    # Text files.
    out["txt_one"] = b"solid cube\n" + FACET + b"endsolid cube\n"
    out["txt_written_form"] = (b"solid QUORVAL OMNIXEL\n\tfacet normal 0 0 1\n\t\touter loop\n\t\t\tvertex 0 0 0"
                               b"\n\t\t\tvertex 1 0 0\n\t\t\tvertex 0 1 0\n\t\tendloop\n\tendfacet\nendsolid")
    out["txt_empty_written"] = b"solid QUORVAL OMNIXEL\nendsolid"
    out["txt_two_solids_crlf"] = (b"solid first\r\n" + FACET.replace(b"\n", b"\r\n") + b"endsolid first\r\n"
                                  b"solid second\r\n" + FACET.replace(b"\n", b"\r\n") * 2 + b"endsolid second\r\n")
    out["txt_capitals"] = b"SOLID Shouting\n" + FACET.upper() + b"ENDSOLID Shouting\n"
    out["txt_empty_then_full"] = b"solid empty\nendsolid empty\nsolid full\n" + FACET + b"endsolid full\n"
    out["txt_no_endsolid"] = b"solid open\n" + FACET
    out["txt_numbers"] = (b"solid numbers\n" +
                          text_facet(("+1.5", "-0", "1e400"), ("inf", "-inf", "+inf"), ("nan", "-nan", "1e-400"),
                                     ("3.4028236e38", "1.5E-45", "123456789012345678901234567890")) +
                          b"endsolid numbers\n")
    out["txt_cr_only"] = (b"solid old\r" + FACET.replace(b"\n", b"\r") + b"endsolid old\r")
    out["txt_tabs"] = b"solid\ttabbed  \n\t" + FACET.replace(b"  ", b"\t") + b"endsolid\n"
    out["txt_cut_in_number"] = (b"solid cut\n" + FACET)[:60]
    out["txt_bad_number"] = b"solid bad\n" + FACET.replace(b"vertex 1 0 0", b"vertex 1 zero 0") + b"endsolid bad\n"
    out["txt_misspelt"] = b"solid typo\n" + FACET.replace(b"vertex", b"vertix", 1) + b"endsolid typo\n"
    out["txt_outer_two_blanks"] = b"solid gap\n" + FACET.replace(b"outer loop", b"outer  loop") + b"endsolid gap\n"
    out["txt_only_solid"] = b"solid"
    out["txt_name_rule"] = b"solidpart\n" + FACET + b"endsolid\n"
    out["txt_trailing_garbage"] = b"solid x\n" + FACET + b"endsolid x\nthis is not a solid\n"
    out["txt_short"] = b"solid x\nendsolid x\n"
    out["txt_long_enough_binary_bytes"] = b"solid x\n" + FACET + b"endsolid x\n" + bytes(range(128, 256))
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds().items():
        for options in range(4):
            with open(os.path.join(folder, f"{name}-{options}"), "wb") as f:
                f.write(bytes([options]) + data)


if __name__ == "__main__":
    main()
