#!/usr/bin/env python3
"""Writes the two sample cubes: cube.stl (text) and cube-binary.stl (binary, with a default
colour in the header and one colour per side in the attribute words)."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SIZE = 10.0

# Each side: its outward normal, its four corners in counter-clockwise order seen from outside,
# and its colour (red, green, blue; 0 to 255).
SIDES = [
    ((-1, 0, 0), [(0, 0, 0), (0, 0, 1), (0, 1, 1), (0, 1, 0)], (255, 0, 0)),
    ((1, 0, 0), [(1, 0, 0), (1, 1, 0), (1, 1, 1), (1, 0, 1)], (0, 255, 255)),
    ((0, -1, 0), [(0, 0, 0), (1, 0, 0), (1, 0, 1), (0, 0, 1)], (0, 255, 0)),
    ((0, 1, 0), [(0, 1, 0), (0, 1, 1), (1, 1, 1), (1, 1, 0)], (255, 0, 255)),
    ((0, 0, -1), [(0, 0, 0), (0, 1, 0), (1, 1, 0), (1, 0, 0)], (0, 0, 255)),
    ((0, 0, 1), [(0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)], (255, 255, 0)),
]


def facets():
    for normal, corners, colour in SIDES:
        a, b, c, d = [tuple(SIZE * v for v in corner) for corner in corners]
        yield normal, (a, b, c), colour
        yield normal, (a, c, d), colour


def attribute_word(colour):
    """Red in bits 0-4, green 5-9, blue 10-14, as a header with the colour marker announces."""
    r, g, b = (c * 31 // 255 for c in colour)
    return r | (g << 5) | (b << 10)


def write_text(path):
    lines = ["solid cube"]
    for normal, vertices, _ in facets():
        lines.append("  facet normal %g %g %g" % normal)
        lines.append("    outer loop")
        for vertex in vertices:
            lines.append("      vertex %g %g %g" % vertex)
        lines.append("    endloop")
        lines.append("  endfacet")
    lines.append("endsolid cube")
    with open(path, "w", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


def write_binary(path):
    # The header must not start with "solid"; the marker is followed by red, green, blue, alpha.
    header = b"Binary cube, one colour per side. COLOR=" + bytes((200, 200, 200, 255))
    header = header.ljust(80, b" ")
    records = []
    for normal, vertices, colour in facets():
        values = list(normal) + [c for vertex in vertices for c in vertex]
        records.append(struct.pack("<12fH", *values, attribute_word(colour)))
    with open(path, "wb") as out:
        out.write(header)
        out.write(struct.pack("<I", len(records)))
        out.write(b"".join(records))


if __name__ == "__main__":
    write_text(os.path.join(HERE, "cube.stl"))
    write_binary(os.path.join(HERE, "cube-binary.stl"))
