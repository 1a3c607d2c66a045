"""Meshes read through the plug-in, and writes of numpy arrays through it."""

import functools
import os
import warnings as _warnings

import numpy as np

from . import _errors
from . import _zevastl

__all__ = ["DTYPE", "Mesh", "read", "read_bytes", "write"]

# The 50-byte binary record, field for field; numpy-stl's record type, so that its meshes can be
# made over the same array.
DTYPE = np.dtype([("normals", np.float32, (3,)), ("vectors", np.float32, (3, 3)), ("attr", np.uint16, (1,))])
assert DTYPE.itemsize == 50

_COLOR_FORMATS = {0: "rgb", 1: "bgr", 2: "none"}
_MAX_BINARY_FACETS = 2**32 - 1

# The records of a binary file as numpy spells them, whatever the machine's byte order.
_FILE_FLOAT = np.dtype("<f4")


def _fspath(path):
    """The path as bytes for the native side, and as text for messages."""
    if isinstance(path, (bytes, bytearray)):
        raw = bytes(path)
    else:
        raw = os.fsencode(os.fspath(path))
    return raw, os.fsdecode(raw)


class Mesh:
    """The facets of one STL file, read into one buffer of 50-byte records that numpy views
    without a copy.

    data           structured array (normals, vectors, attr) over the read's buffer; it keeps
                   the buffer alive, so it may outlive the Mesh
    normals, vectors, attr, points
                   views of data: (n, 3), (n, 3, 3), (n, 1), (n, 9)
    colors, has_color
                   (n, 4) uint8 and (n,) bool, the facet colours decoded in the file's
                   convention (the attribute word holds no alpha: it reads 0)
    default_color  (r, g, b, a) from a binary header's "COLOR=", or None
    color_format   "rgb", "bgr" or "none"
    solids         [(name, start, stop)]: the solids of a text file, one unnamed range for binary
    form           "text" or "binary";  header: the 80 header bytes (binary) or None
    warnings       the texts of the events the read fired; events: (kind, text) pairs
    complete       False when the read dropped facets or a solid
    path           the file read, or None for read_bytes
    """

    def __init__(self, document, path):
        self._document = document
        self.path = path
        self.data = document.buffer().view(DTYPE)
        self.form = "binary" if document.binary else "text"
        self.header = document.header
        self.color_format = _COLOR_FORMATS.get(document.color_format, "none")
        self.default_color = tuple(document.default_color) if document.default_color is not None else None
        self.solids = [(name, int(start), int(stop)) for name, start, stop in document.solids]
        self.events = _errors._events(document.events)
        self.warnings = _errors.event_texts(self.events)
        self.complete = bool(document.complete)

    def __len__(self):
        return len(self.data)

    def __repr__(self):
        where = "" if self.path is None else f" {self.path!r}"
        return f"<zevastl.Mesh{where}: {self.form}, {len(self)} facets, {len(self.solids)} solids>"

    @property
    def normals(self):
        return self.data["normals"]

    @property
    def vectors(self):
        return self.data["vectors"]

    @property
    def attr(self):
        return self.data["attr"]

    @property
    def points(self):
        return self.data["vectors"].reshape(-1, 9)

    def _decode_colors(self):
        # Decoded from the words as they stand now, once.
        colors, has = self._document.decode_colors()
        self.__dict__["colors"], self.__dict__["has_color"] = colors, has

    @functools.cached_property
    def colors(self):
        self._decode_colors()
        return self.__dict__["colors"]

    @functools.cached_property
    def has_color(self):
        self._decode_colors()
        return self.__dict__["has_color"]

    # ---- examination: the same code and the same values as zevastl info and zevastl check ----

    def _examine(self, threads):
        return self._document.examine(int(threads))

    def area(self, *, threads=0):
        """The surface area: the sum of the facets' areas (finite facets only)."""
        return self._examine(threads)["area"]

    def volume(self, *, threads=0):
        """The signed enclosed volume of a closed mesh (positive when the vertex order runs
        counter-clockwise seen from outside), or None when the mesh is not closed."""
        m = self._examine(threads)
        return m["volume"] if m["closed"] else None

    def bbox(self, *, threads=0):
        """The box around the finite vertices as a (2, 3) array [min, max], or None."""
        box = self._examine(threads)["bbox"]
        return None if box is None else np.array(box, dtype=np.float64)

    def info(self, *, threads=0):
        """What `zevastl info --json` tells of the file, as a dict with the same keys and values.
        threads: for the examination; 0 means one per core."""
        m = self._examine(threads)
        colored, different = self._document.count_colors()
        out = {"file": self.path, "form": self.form}
        if self.form == "binary":
            out["header"] = printable_header(self.header)
        out["facets"] = len(self)
        out["warnings"] = list(self.warnings)
        out["complete"] = self.complete
        out["solids"] = [{"name": name, "facets": stop - start} for name, start, stop in self.solids]
        out["color_format"] = self.color_format
        out["default_color"] = list(self.default_color) if self.default_color is not None else None
        out["different_colors"] = bool(different)
        out["colored_facets"] = int(colored)
        out["bbox"] = _json_box(m["bbox"])
        out["area"] = _json_number(m["area"])
        out["closed"] = m["closed"]
        out["volume"] = _json_number(m["volume"]) if m["closed"] else None
        return out

    def check(self, *, threads=0):
        """What `zevastl check --json` tells of the file, as a dict with the same keys and values:
        counts of each kind of problem, parts, closure, volume, "problems" (their sum) and up to
        five "examples" per kind ({"kind", "facet", "line"} for text, "byte" for binary; a text
        file read with read_bytes gives no "line", since there is no file to find it in)."""
        r = self._document.check(int(threads))
        out = {"file": self.path, "form": self.form, "facets": len(self),
               "warnings": list(self.warnings), "complete": self.complete}
        for key in ("degenerate_facets", "nonfinite_facets", "zero_normals", "flipped_normals",
                    "duplicate_facets", "boundary_edges", "nonmanifold_edges", "inconsistent_edges", "parts"):
            out[key] = int(r[key])
        out["closed"] = r["closed"]
        out["volume"] = _json_number(r["volume"]) if r["closed"] else None
        out["inside_out"] = r["inside_out"]
        out["problems"] = int(r["problems"])
        out["examples"] = [dict(e) for e in r["examples"]]
        return out

    def save(self, path, *, form="binary", precision="float", colors=True, durable=True):
        """Writes the mesh, as write() does: its solids (text), its colours and default colour
        (binary; colors=False leaves them out). Colours go back into the words they were read
        from, so a binary file written from a read one reads back with the same colours. Values
        are floats, so text is written in float precision unless precision="double"."""
        keep = colors and form == "binary"
        coloured = keep and bool(self.has_color.any())
        _write(path, self.vectors, normals=self.normals,
               colors=self.colors if coloured else None, has_color=self.has_color if coloured else None,
               default_color=self.default_color if keep else None, form=form,
               solids=self.solids if form == "text" else None, precision=precision, exact_colors=True,
               durable=durable)


def printable_header(header):
    """A binary header as text: printable ASCII kept, other bytes and the backslash as \\xHH,
    trailing blanks and zero bytes dropped."""
    header = header.rstrip(b" \0")
    return "".join(chr(b) if 32 <= b < 127 and b != 0x5C else f"\\x{b:02x}" for b in header)


def _json_number(value):
    # JSON holds no infinity or NaN: the tool prints null for them.
    return value if np.isfinite(value) else None


def _json_box(box):
    if box is None:
        return None
    return {"min": [_json_number(v) for v in box[0]], "max": [_json_number(v) for v in box[1]]}


def _raise_read_error(document, shown):
    events = _errors._events(document.events)
    if document.open_errno:
        raise _errors.os_error(_errors.ReadOSError, document.open_errno, shown, events)
    message = document.problem or "cannot be read as an STL file"
    raise _errors.ReadContentError(message, path=shown, events=events)


def read(path, *, strict=False, colors=True):
    """Reads an STL file (text or binary) into a Mesh. strict: check the keywords of a text file
    strictly; colors=False: decode no colours (the header is not looked at for them).

    Raises ReadOSError (an OSError) when the file cannot be opened, ReadContentError (a
    ValueError) when its content is not a readable STL file; both are ReadError."""
    raw, shown = _fspath(path)
    document = _zevastl.read_path(raw, bool(strict), bool(colors))
    if not document.ok:
        _raise_read_error(document, shown)
    return Mesh(document, shown)


def read_bytes(data, *, strict=False, colors=True):
    """Reads an STL held in memory (any bytes-like object), as read() reads a file."""
    document = _zevastl.read_memory(memoryview(data).cast("B"), bool(strict), bool(colors))
    if not document.ok:
        _raise_read_error(document, None)
    return Mesh(document, None)


def _as_facets(name, value, tail, n=None):
    a = np.asarray(value)
    if a.dtype.kind not in "fiu":
        raise TypeError(f"{name} must hold real numbers, not {a.dtype}")
    size = int(np.prod(tail))
    if a.ndim == 2 and a.shape[1] == size and tail != (size,):
        a = a.reshape((-1,) + tail)
    if a.shape[1:] != tail or a.ndim != len(tail) + 1:
        raise ValueError(f"{name} must have the shape (n, {', '.join(map(str, tail))}), not {a.shape}")
    if n is not None and len(a) != n:
        raise ValueError(f"{name} holds {len(a)} facets, vectors {n}")
    return a


def _records_beneath(vectors, normals, n):
    """The bytes of the 50-byte records that vectors and normals are the fields of (as
    Mesh.data["vectors"] and Mesh.data["normals"] are), as a uint8 array over them; None when
    they are not both fields of one contiguous array of records."""
    if not (isinstance(vectors, np.ndarray) and isinstance(normals, np.ndarray)) or n == 0:
        return None
    if vectors.dtype != _FILE_FLOAT or normals.dtype != _FILE_FLOAT:
        return None
    if vectors.shape != (n, 3, 3) or vectors.strides != (50, 12, 4) or normals.strides != (50, 4):
        return None
    base = vectors.base
    if not isinstance(base, np.ndarray) or base is not normals.base or not base.flags.c_contiguous:
        return None
    start = normals.__array_interface__["data"][0]
    if vectors.__array_interface__["data"][0] != start + 12:
        return None
    offset = start - base.__array_interface__["data"][0]
    if offset < 0 or offset + 50 * n > base.nbytes:
        return None
    return np.ndarray((50 * n,), np.uint8, buffer=base, offset=offset)


def _color_tuple(value):
    c = tuple(int(v) for v in value)
    if len(c) == 3:
        c += (255,)
    if len(c) != 4 or any(v < 0 or v > 255 for v in c):
        raise ValueError(f"a colour is (r, g, b) or (r, g, b, a) of 0 to 255, not {value!r}")
    return c


def _check_solids(solids, n):
    out = []
    at = 0
    for solid in solids:
        name, start, stop = solid
        start, stop = int(start), int(stop)
        if start != at or stop < start:
            raise ValueError("solids must cover the facets in order, each (name, start, stop) "
                             f"starting where the one before stopped: {solid!r}")
        out.append(("" if name is None else str(name), start, stop))
        at = stop
    if at != n:
        raise ValueError(f"the solids cover {at} facets of {n}")
    return out


def write(path, vectors, *, normals=None, colors=None, has_color=None, default_color=None,
          form="binary", solids=None, precision="double", durable=True):
    """Writes facets to an STL file through the writing document: the file is replaced whole or
    not at all.

    vectors        (n, 3, 3) (or (n, 9)) of any real dtype: the three vertices of each facet
    normals        (n, 3), or None: unit normals of the winding v1 -> v2 -> v3
    colors         (n, 4) or (n, 3) uint8, binary only; has_color (n,) bool marks the facets that
                   have one (default: all). With colours or a default colour the header carries
                   "COLOR=" and facets without a colour get the word 0x8000 (the object's colour).
    default_color  (r, g, b[, a]) for the header's "COLOR=", binary only
    form           "binary" or "text" (OMX_SAVE_MODE, when set, decides, as for every host)
    solids         [(name, start, stop)] covering the facets in order: named text solids
    precision      "double" or "float": text numbers in the shortest form that reads back to the
                   same double, or to the same float
    durable        flush the new file to the disk before it replaces the old one (and the folder
                   after), so that a crash leaves one or the other; False skips the flushes
                   (other programs still see the old file or the new one, never a part; a crash
                   of the system soon after the save may leave the new file's bytes unwritten)

    vectors and normals that are the fields of one contiguous array of DTYPE records (a Mesh's
    or numpy-stl's data, records["vectors"] and records["normals"]) are written from where they
    lie, without a copy (binary: when no colours are asked for and every "attr" word is 0, so
    that the bytes are those the arrays would give anyway); the interpreter lock is released
    during the save, and the records must not be changed by another thread until it returns.

    Raises WriteOSError (an OSError) when the file cannot be written, WriteContentError (a
    ValueError) when the facets do not fit the form; both are WriteError."""
    _write(path, vectors, normals=normals, colors=colors, has_color=has_color, default_color=default_color,
           form=form, solids=solids, precision=precision, exact_colors=False, durable=durable)


def _write(path, vectors, *, normals, colors, has_color, default_color, form, solids, precision, exact_colors,
           durable):
    raw, shown = _fspath(path)
    if form not in ("binary", "text"):
        raise ValueError(f'form is "binary" or "text", not {form!r}')
    if precision not in ("double", "float"):
        raise ValueError(f'precision is "double" or "float", not {precision!r}')
    text = form == "text"
    v = _as_facets("vectors", vectors, (3, 3))
    n = len(v)
    if normals is not None:
        normals = _as_facets("normals", normals, (3,), n)
    # Fields of records that already hold the file's bytes are written where they lie.
    records = None
    if normals is not None and (not text or precision == "float"):
        records = _records_beneath(v, normals, n)
    if colors is not None:
        c = np.asarray(colors)
        if c.ndim != 2 or c.shape[1] not in (3, 4) or len(c) != n:
            raise ValueError(f"colors must have the shape ({n}, 4) or ({n}, 3), not {c.shape}")
        if c.dtype != np.uint8:
            if c.dtype.kind not in "iu" or (c.size and (c.min() < 0 or c.max() > 255)):
                raise ValueError("colors must be uint8, or integers of 0 to 255")
            c = c.astype(np.uint8)
        if c.shape[1] == 3:
            c = np.concatenate([c, np.full((n, 1), 255, np.uint8)], axis=1)
        colors = c
    if has_color is not None:
        if colors is None:
            raise ValueError("has_color needs colors")
        has_color = np.asarray(has_color, dtype=bool)
        if has_color.shape != (n,):
            raise ValueError(f"has_color must have the shape ({n},), not {has_color.shape}")
    if default_color is not None:
        default_color = _color_tuple(default_color)
    if text and (colors is not None or default_color is not None):
        raise _errors.WriteContentError("the text form holds no colours", path=shown)
    if solids is not None:
        solids = _check_solids(solids, n)
    if not text and n > _MAX_BINARY_FACETS:
        raise _errors.WriteContentError(f"a binary file holds at most {_MAX_BINARY_FACETS} facets, not {n}",
                                        path=shown)
    outcome = _zevastl.write(raw, v, normals, colors, has_color, default_color, text,
                             precision == "float", solids, exact_colors, bool(durable), records)
    events = _errors._events(outcome["events"])
    if outcome["errno"]:
        raise _errors.os_error(_errors.WriteOSError, outcome["errno"], shown, events)
    if not outcome["ok"]:
        raise _errors.WriteOSError("the file could not be written", path=shown, events=events,
                                   errno=_errors.EIO)
    if outcome["text"] != text:
        _warnings.warn(f"OMX_SAVE_MODE made {shown} {'text' if outcome['text'] else 'binary'}, not {form}",
                       RuntimeWarning, stacklevel=3)
