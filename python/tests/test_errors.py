"""Errors: the kind of every failure, with the plug-in's events, and never a crash."""

import errno
import os
import pickle
import subprocess
import sys
import warnings

import numpy as np
import pytest

import zevastl
from zevastl import _errors, _zevastl
from conftest import TETRA, binary_stl, text_stl

BROKEN_TEXT = (b"solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 zz\nvertex 1 0 0\nvertex 0 1 0\n"
               b"endloop\nendfacet\nendsolid x\n")

# name: (file content or None for no file, or "dir", strict, error class, errno or event text)
READ_CASES = {
    "missing": (None, False, zevastl.ReadOSError, errno.ENOENT),
    "directory": ("dir", False, zevastl.ReadOSError, errno.EISDIR),
    "empty": (b"", False, zevastl.ReadContentError, None),
    "shorter than a header": (b"abc", False, zevastl.ReadContentError, "Unable to read data section."),
    "truncated binary, strict": (binary_stl(TETRA)[:-20], True, zevastl.ReadContentError,
                                 "Unable to read data section."),
    "count beyond the file, strict": (binary_stl(TETRA, count=10), True, zevastl.ReadContentError,
                                      "Unable to read data section."),
    "broken text, strict": (BROKEN_TEXT, True, zevastl.ReadContentError, "Unable to read data section."),
    "cut text, strict": (text_stl([("a", TETRA)])[:-60], True, zevastl.ReadContentError,
                         "Unable to read data section."),
    "not an STL file": (bytes(range(256)) * 3, True, zevastl.ReadContentError, "Unable to read data section."),
}


# name: (file content, facets kept, the warning that says what the read passed over)
LENIENT_BINARY_CASES = {
    "cut short": (binary_stl(TETRA)[:-20], 3, "The header announces 4 facets, but the file holds room for 3.\n"),
    "count beyond the file": (binary_stl(TETRA, count=10), 4,
                              "The header announces 10 facets, but the file holds room for 4.\n"),
    "count short of the data": (binary_stl(TETRA, count=2), 2,
                                "Record 3, byte 184: the header announces 2 facets, but 100 bytes follow them "
                                "(2 records).\n"),
}


@pytest.mark.parametrize("case", LENIENT_BINARY_CASES)
def test_a_lenient_binary_read_keeps_the_whole_records_and_says_what_it_passed_over(case):
    content, facets, warning = LENIENT_BINARY_CASES[case]
    mesh = zevastl.read_bytes(content)
    assert len(mesh) == facets
    assert warning.strip() in [text.strip() for text in mesh.warnings]
    assert not mesh.complete


@pytest.mark.parametrize("case", READ_CASES)
def test_read_failures_raise_their_kind_with_the_events(case, tmp_path):
    content, strict, kind, detail = READ_CASES[case]
    path = tmp_path / "input.stl"
    if content == "dir":
        path.mkdir()
    elif content is not None:
        path.write_bytes(content)
    with pytest.raises(kind) as caught:
        zevastl.read(path, strict=strict)
    error = caught.value
    assert isinstance(error, zevastl.ReadError)
    assert isinstance(error, OSError) != isinstance(error, ValueError)
    assert error.path == str(path) and str(path) in str(error)
    if isinstance(error, OSError):
        assert error.errno == detail and error.filename == str(path)
    elif detail:
        assert detail in error.texts
        # The same bytes from memory fail the same way.
        with pytest.raises(kind) as again:
            zevastl.read_bytes(content, strict=strict)
        assert again.value.texts == error.texts
    assert pickle.loads(pickle.dumps(error)).__dict__ == error.__dict__


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads every file")
def test_a_file_that_may_not_be_read_is_an_os_error(write_file):
    path = write_file("secret.stl", binary_stl(TETRA))
    path.chmod(0)
    with pytest.raises(zevastl.ReadOSError) as caught:
        zevastl.read(path)
    assert caught.value.errno == errno.EACCES


def test_a_lenient_read_keeps_what_it_could_and_says_so(write_file):
    mesh = zevastl.read(write_file("cut.stl", text_stl([("a", TETRA)])[:-60]))
    assert len(mesh) == 3
    assert any("Incomplete facet" in w for w in mesh.warnings)


@pytest.mark.parametrize("target, number", [("folder", errno.EISDIR), ("missing/x.stl", errno.ENOENT)])
def test_write_failures_of_the_target_are_os_errors(target, number, tmp_path):
    (tmp_path / "folder").mkdir()
    with pytest.raises(zevastl.WriteOSError) as caught:
        zevastl.write(tmp_path / target, TETRA)
    assert isinstance(caught.value, OSError) and isinstance(caught.value, zevastl.WriteError)
    assert caught.value.errno == number


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="no /dev/full")
def test_a_write_that_fails_on_the_way_raises_with_the_event():
    with pytest.raises(zevastl.WriteOSError) as caught:
        zevastl.write("/dev/full", np.zeros((100000, 3, 3)))
    assert "Unable to write file." in caught.value.texts
    # The system's reason, not a general input/output error.
    assert caught.value.errno == errno.ENOSPC and caught.value.strerror == os.strerror(errno.ENOSPC)


@pytest.mark.parametrize("arguments, kind", [
    (dict(vectors=np.zeros((2, 3, 3)), colors=np.zeros((2, 4), np.uint8), form="text"), zevastl.WriteContentError),
    (dict(vectors=np.zeros((2, 3, 3)), default_color=(1, 2, 3), form="text"), zevastl.WriteContentError),
    (dict(vectors=np.zeros((2, 3))), ValueError),
    (dict(vectors=np.zeros((2, 3, 3)), normals=np.zeros((3, 3))), ValueError),
    (dict(vectors=np.zeros((2, 3, 3)), colors=np.zeros((2, 4), np.float32)), ValueError),
    (dict(vectors=np.zeros((2, 3, 3)), solids=[("a", 0, 1)]), ValueError),
    (dict(vectors=np.zeros((2, 3, 3)), form="ascii"), ValueError),
    (dict(vectors=np.array([["a"] * 9] * 2)), TypeError),
])
def test_what_a_file_cannot_hold_is_refused_before_the_file_is_touched(arguments, kind, write_file):
    path = write_file("kept.stl", b"old content")
    vectors = arguments.pop("vectors")
    with pytest.raises(kind):
        zevastl.write(path, vectors, **arguments)
    assert path.read_bytes() == b"old content"


def test_an_error_made_from_texts_alone_names_no_place():
    # The places come with the events the plug-in fired, never from reading their texts back.
    error = zevastl.ReadContentError("cannot be read", path="x.stl", events=[
        ("warning", 'Line 4, column 14: "zz" is not a number.\n'),
        ("warning", "Line 9: the file ends inside a facet.\n"),
        ("error", "Unable to read data section.\n"),
    ])
    assert error.positions == []


# A read's events as the native module hands them over: (kind, text, place), kind 1 warning,
# 2 error, 0 message; place (line, column, record, byte) as the plug-in fired the event, or None.
# name: (file content, strict, events)
EVENT_PLACE_CASES = {
    "line and column, then a line within the text": (BROKEN_TEXT, False, [
        (1, 'Line 4, column 12: "zz" is not a number.\n', (4, 12, None, None)),
        (1, "Facet skipped in text data at line 2; the read goes on after it.\n", (2, None, None, None)),
    ]),
    "a line alone": (b"solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n", False, [
        (1, "Line 4: the file ends inside a facet.\n", (4, None, None, None)),
        (1, "Incomplete facet in text data at line 2; facets before it are kept.\n", (2, None, None, None)),
    ]),
    "a line without a column, after the last facet": (
        text_stl([("x", TETRA[:1])]).replace(b"endsolid x\n", b""), False, [
            (1, 'Line 8: a solid without "endsolid".\n', (8, None, None, None)),
        ]),
    "a keyword's column": (BROKEN_TEXT.replace(b"outer loop", b" outer lump"), True, [
        (2, 'Line 3, column 2: expected "outer loop", found "outer lump".\n', (3, 2, None, None)),
        (2, "Unable to read data section.\n", None),
    ]),
    "nothing beside the failure": (BROKEN_TEXT, True, [
        (2, 'Line 4, column 12: "zz" is not a number.\n', (4, 12, None, None)),
        (2, "Unable to read data section.\n", None),
    ]),
    "bytes as a unit are no place": (b"\x01" * 50, False, [
        (2, "The file is 50 bytes long, shorter than the 84 bytes of a binary header.\n", None),
        (0, "Unable to read header section.\n", None),
        (2, "Unable to read data section.\n", None),
    ]),
}


@pytest.mark.parametrize("case", EVENT_PLACE_CASES)
def test_the_native_module_hands_over_the_places_the_events_were_fired_with(case):
    content, strict, expected = EVENT_PLACE_CASES[case]
    assert _zevastl.read_memory(content, strict=strict).events == expected


# place: the dict of an error's or a mesh's positions, or None for none.
# name: (text, place as the native module hands it over, dict)
PLACE_CASES = {
    "line and column": ('Line 4, column 14: "zz" is not a number.\n', (4, 14, None, None),
                        {"line": 4, "column": 14, "text": 'Line 4, column 14: "zz" is not a number.'}),
    "line alone": ("Line 9: the file ends inside a facet.\r\n", (9, None, None, None),
                   {"line": 9, "column": None, "text": "Line 9: the file ends inside a facet."}),
    "record and byte": ("Bad normal in record 7, byte 434.\n", (None, None, 7, 434),
                        {"record": 7, "byte": 434, "text": "Bad normal in record 7, byte 434."}),
    "record alone": ("Record 3 is cut short.\n", (None, None, 3, None),
                     {"record": 3, "byte": None, "text": "Record 3 is cut short."}),
    "byte alone": ("The count at byte 80 is too large.\n", (None, None, None, 80),
                   {"record": None, "byte": 80, "text": "The count at byte 80 is too large."}),
    "a line with a record is in a text file": ("line 5 of record 2\n", (5, None, 2, None),
                                               {"line": 5, "column": None, "text": "line 5 of record 2"}),
    "the numbers, not the words of the text": (
        "A line without a number, then line 12.\n", (3, 1, None, None),
        {"line": 3, "column": 1, "text": "A line without a number, then line 12."}),
    "a text that reads like a place, without one": ("Baseline 5, column 3\n", None, None),
    "the largest numbers carried": ("Far.\n", (2**64 - 1, 2**64 - 1, None, None),
                                    {"line": 2**64 - 1, "column": 2**64 - 1, "text": "Far."}),
    "nothing": ("Unable to read data section.\n", None, None),
}


@pytest.mark.parametrize("case", PLACE_CASES)
def test_places_are_the_numbers_the_events_carry(case):
    text, where, expected = PLACE_CASES[case]
    events, positions = _errors._events([(1, text, where)])
    assert events == [("warning", text)]
    assert positions == ([] if expected is None else [expected])


def test_reads_carry_the_places_of_their_events_as_numbers(write_file):
    data = (b"solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
            b"endloop\nendfacet\nfacet normal 0 0 1\nouter loop\nvertex 0 0 zz\n")
    path = write_file("broken.stl", data)
    mesh = zevastl.read(path)
    expected = [
        {"line": 11, "column": 12, "text": 'Line 11, column 12: "zz" is not a number.'},
        {"line": 9, "column": None, "text": "Incomplete facet in text data at line 9; facets before it are kept."},
    ]
    assert mesh.positions == expected
    with pytest.raises(zevastl.ReadContentError) as caught:
        zevastl.read(path, strict=True)
    assert caught.value.positions == expected[:1]
    assert pickle.loads(pickle.dumps(caught.value)).positions == expected[:1]
    assert zevastl.read_bytes(data).positions == expected


def test_positions_given_to_an_error_are_kept_as_given():
    where = [{"record": 3, "byte": 234, "text": "A record."}]
    error = zevastl.ReadContentError("cannot be read", events=[("error", "A record.\n")], positions=where)
    assert error.positions == where
    assert pickle.loads(pickle.dumps(error)).positions == where
    assert zevastl.ReadContentError("cannot be read", events=[("error", "A record.\n")]).positions == []


OUT_OF_MEMORY_READ = """
import resource, sys, zevastl
path = sys.argv[1]
with open("/proc/self/status") as status:
    size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
# Room for what a read needs besides its records, not for the records themselves.
resource.setrlimit(resource.RLIMIT_AS, (size + (16 << 20), resource.RLIM_INFINITY))
try:
    zevastl.read(path)
except MemoryError as e:
    print("MemoryError", e)
except zevastl.ReadError as e:
    print(type(e).__name__, e)
"""


@pytest.mark.skipif(not os.path.exists("/proc/self/status"), reason="no /proc/self/status to size the limit by")
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer's allocator ends the process when memory runs out")
def test_a_read_that_runs_out_of_memory_is_a_memory_error_not_bad_content(tmp_path):
    path = tmp_path / "large.stl"
    # 48 MB of records, three times the room the read is given.
    with open(path, "wb") as f:
        f.write(binary_stl(TETRA, count=1_000_000)[:84])
        f.truncate(84 + 50 * 1_000_000)
    done = subprocess.run([sys.executable, "-c", OUT_OF_MEMORY_READ, str(path)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"MemoryError {path}: out of memory\n"
    # With the memory it needs, the same file reads.
    assert len(zevastl.read(path)) == 1_000_000


FILE_SIZE_LIMITED_WRITE = """
import resource, sys, numpy, zevastl
resource.setrlimit(resource.RLIMIT_FSIZE, (10000, resource.RLIM_INFINITY))
try:
    zevastl.write(sys.argv[1], numpy.zeros((1000, 3, 3)))
except zevastl.WriteOSError as e:
    print(e.errno, e.texts)
"""


@pytest.mark.parametrize("second_name", [False, True], ids=["replaced", "in place, a second name"])
def test_a_write_beyond_the_file_size_limit_says_so_and_keeps_the_old_file(write_file, second_name):
    # Python ignores the signal of the limit, so the write itself fails, with EFBIG; a file with a
    # second name, written in place, once gave EIO and kept only the first 10000 new bytes.
    path = write_file("kept.stl", b"old content")
    if second_name:
        os.link(path, path.with_name("second.stl"))
    done = subprocess.run([sys.executable, "-c", FILE_SIZE_LIMITED_WRITE, str(path)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"{errno.EFBIG} ['Unable to write file.']\n"
    assert path.read_bytes() == b"old content"
    assert sorted(p.name for p in path.parent.iterdir()) == sorted(["kept.stl"] + ["second.stl"] * second_name)


def beyond_float(at, value=1e39, shape=(4, 3, 3)):
    a = np.zeros(shape)
    a[at] = value
    return a


# name: (the call on a path, the error, its message)
ARGUMENT_CASES = {
    "a null byte in a written path": (lambda p: zevastl.write(str(p) + "\0.stl", TETRA), ValueError,
                                      "embedded null byte"),
    "a null byte in a written bytes path": (lambda p: zevastl.write(bytes(p) + b"\0.stl", TETRA), ValueError,
                                            "embedded null byte"),
    "a null byte in a read path": (lambda p: zevastl.read(str(p) + "\0.stl"), ValueError, "embedded null byte"),
    "a null byte in a read bytes path": (lambda p: zevastl.read(bytes(p) + b"\0"), ValueError, "embedded null byte"),
    "a colour by its name": (lambda p: zevastl.write(p, TETRA, default_color="red"), TypeError,
                             "a colour is (r, g, b) or (r, g, b, a) of 0 to 255, not 'red'"),
    "a colour of digits": (lambda p: zevastl.write(p, TETRA, default_color="123"), TypeError,
                           "a colour is (r, g, b) or (r, g, b, a) of 0 to 255, not '123'"),
    "a colour of words": (lambda p: zevastl.write(p, TETRA, default_color=("red", 0, 0)), TypeError,
                          "a colour is (r, g, b) or (r, g, b, a) of 0 to 255, not ('red', 0, 0)"),
    "a solid as a text": (lambda p: zevastl.write(p, TETRA, form="text", solids=["abc"]), TypeError,
                          "a solid is a (name, start, stop) tuple of a text and two facet indices, not 'abc'"),
    "a solid of two items": (lambda p: zevastl.write(p, TETRA, form="text", solids=[("a", 4)]), TypeError,
                             "a solid is a (name, start, stop) tuple of a text and two facet indices, not ('a', 4)"),
    "a solid's index as a word": (lambda p: zevastl.write(p, TETRA, form="text", solids=[("a", 0, "all")]),
                                  TypeError, "a solid is a (name, start, stop) tuple of a text and two facet "
                                             "indices, not ('a', 0, 'all')"),
    "durable as a text": (lambda p: zevastl.write(p, TETRA, durable="no"), TypeError,
                          "durable is True or False, not 'no'"),
    "strict as a text": (lambda p: zevastl.read(p, strict="no"), TypeError, "strict is True or False, not 'no'"),
    "colors as a number": (lambda p: zevastl.read_bytes(binary_stl(TETRA), colors=0), TypeError,
                           "colors is True or False, not 0"),
    "a vertex beyond a float": (lambda p: zevastl.write(p, beyond_float((2, 1, 0))), ValueError,
                                "vectors[2, 1, 0] = 1e+39 is beyond the range of a float, which the binary form "
                                "and float text hold"),
    "a negative vertex beyond a float, in float text": (
        lambda p: zevastl.write(p, beyond_float((3, 2, 2), -1e300), form="text", precision="float"), ValueError,
        "vectors[3, 2, 2] = -1e+300 is beyond the range of a float"),
    "a normal beyond a float": (lambda p: zevastl.write(p, TETRA, normals=beyond_float((1, 2), 4e38, (4, 3))),
                                ValueError, "normals[1, 2] = 4e+38 is beyond the range of a float"),
    "a flat vertex array beyond a float": (lambda p: zevastl.write(p, beyond_float((1, 7), 1e39, (4, 9))),
                                           ValueError, r"vectors[1, 2, 1] = 1e+39 is beyond"),
}


@pytest.mark.parametrize("case", ARGUMENT_CASES)
def test_arguments_taken_wrongly_are_refused_with_what_they_must_be(case, tmp_path):
    call, kind, message = ARGUMENT_CASES[case]
    path = tmp_path / "victim"
    path.write_bytes(b"old content")
    with warnings.catch_warnings():
        # numpy's own warning of an overflow must not be the only word.
        warnings.simplefilter("error")
        with pytest.raises(kind) as caught:
            call(path)
    assert message in str(caught.value)
    assert path.read_bytes() == b"old content" and os.listdir(tmp_path) == ["victim"]
