#!/usr/bin/env python3
"""Writes knot.stl: a (2, 3) torus knot as a closed tube, binary, with a default colour in the
header and a colour in the attribute words of every other band of facets along the tube, for the
picture `zevastl render` draws of it in README."""

import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ALONG = 96    # rings along the knot
AROUND = 8    # pairs of facets around the tube
RADIUS = 0.45
DEFAULT = (200, 200, 200)
BAND = (230, 120, 20)


def centre(t):
    """A point of the knot that winds twice around the axis and three times through the hole."""
    r = 2 + math.cos(3 * t)
    return (r * math.cos(2 * t), r * math.sin(2 * t), math.sin(3 * t))


def ring(i):
    """The tube's vertices around centre(i), in a frame that turns with the curve."""
    t = 2 * math.pi * i / ALONG
    p, q = centre(t), centre(t + 1e-4)
    tangent = [b - a for a, b in zip(p, q)]
    length = math.sqrt(sum(c * c for c in tangent))
    tangent = [c / length for c in tangent]
    normal = [p[0], p[1], 0]  # away from the axis, made square to the tangent
    dot = sum(a * b for a, b in zip(normal, tangent))
    normal = [a - dot * b for a, b in zip(normal, tangent)]
    length = math.sqrt(sum(c * c for c in normal))
    normal = [c / length for c in normal]
    binormal = [tangent[1] * normal[2] - tangent[2] * normal[1], tangent[2] * normal[0] - tangent[0] * normal[2],
                tangent[0] * normal[1] - tangent[1] * normal[0]]
    points = []
    for j in range(AROUND):
        a = 2 * math.pi * j / AROUND
        points.append(tuple(p[k] + RADIUS * (math.cos(a) * normal[k] + math.sin(a) * binormal[k]) for k in range(3)))
    return points


def attribute_word(colour):
    """Red in bits 0-4, green 5-9, blue 10-14, as a header with the colour marker announces."""
    r, g, b = (c * 31 // 255 for c in colour)
    return r | (g << 5) | (b << 10)


def record(a, b, c, word):
    u = [b[k] - a[k] for k in range(3)]
    v = [c[k] - a[k] for k in range(3)]
    n = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]]
    length = math.sqrt(sum(x * x for x in n)) or 1.0
    return struct.pack("<12fH", *(x / length for x in n), *a, *b, *c, word)


def main():
    rings = [ring(i) for i in range(ALONG)]
    records = []
    for i in range(ALONG):
        here, there = rings[i], rings[(i + 1) % ALONG]
        word = attribute_word(BAND) if (i // 6) % 2 else 0  # 0: the header's default colour
        for j in range(AROUND):
            a, b = here[j], here[(j + 1) % AROUND]
            c, d = there[(j + 1) % AROUND], there[j]
            records.append(record(a, b, c, word))
            records.append(record(a, c, d, word))
    header = b"Torus knot, bands of colour. COLOR=" + bytes(DEFAULT) + b"\xff"
    with open(os.path.join(HERE, "knot.stl"), "wb") as out:
        out.write(header.ljust(80, b" ") + struct.pack("<I", len(records)) + b"".join(records))


if __name__ == "__main__":
    main()
