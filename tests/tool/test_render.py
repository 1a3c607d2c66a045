"""End-to-end tests of `zevastl render`: run the built program and decode the PNG it wrote."""

import math
import os
import resource
import signal
import struct
import zlib

import pytest

# The unit cube, twelve facets wound outwards; the first two lie at z = 0, the next two at z = 1.
CUBE = [
    [(0, 0, 0), (0, 1, 0), (1, 1, 0)], [(0, 0, 0), (1, 1, 0), (1, 0, 0)],
    [(0, 0, 1), (1, 0, 1), (1, 1, 1)], [(0, 0, 1), (1, 1, 1), (0, 1, 1)],
    [(0, 0, 0), (1, 0, 0), (1, 0, 1)], [(0, 0, 0), (1, 0, 1), (0, 0, 1)],
    [(0, 1, 0), (0, 1, 1), (1, 1, 1)], [(0, 1, 0), (1, 1, 1), (1, 1, 0)],
    [(0, 0, 0), (0, 0, 1), (0, 1, 1)], [(0, 0, 0), (0, 1, 1), (0, 1, 0)],
    [(1, 0, 0), (1, 1, 0), (1, 1, 1)], [(1, 0, 0), (1, 1, 1), (1, 0, 1)],
]
TOP = (2, 3)
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
# A binary file cut inside its header, before the facet count.
UNREADABLE = b"unreadable".ljust(60, b" ")


def binary_stl(triangles, header=b"render test", attributes=None):
    attributes = attributes or [0] * len(triangles)
    parts = [header.ljust(80, b" ")[:80], struct.pack("<I", len(triangles))]
    for vertices, attribute in zip(triangles, attributes):
        parts.append(struct.pack("<12fH", 0, 0, 0, *[c for v in vertices for c in v], attribute))
    return b"".join(parts)


def text_stl(triangles):
    lines = ["solid model"]
    for vertices in triangles:
        lines += ["facet normal 0 0 0", "outer loop"]
        lines += ["vertex %r %r %r" % tuple(float(c) for c in v) for v in vertices]
        lines += ["endloop", "endfacet"]
    return ("\n".join(lines + ["endsolid model"]) + "\n").encode()


def sphere(around, along):
    def point(i, j):
        u, v = 2 * math.pi * i / around, math.pi * j / along
        return (3 * math.cos(u) * math.sin(v), 2 * math.sin(u) * math.sin(v), math.cos(v))
    triangles = []
    for i in range(around):
        for j in range(along):
            a, b, c, d = point(i, j), point(i + 1, j), point(i + 1, j + 1), point(i, j + 1)
            triangles += [[a, d, c], [a, c, b]]
    return triangles


class Png:
    """A decoded 8-bit RGB or RGBA PNG, without interlacing, as this tool writes them."""

    def __init__(self, data):
        assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
        pos, idat = 8, b""
        while pos < len(data):
            length, kind = struct.unpack_from(">I4s", data, pos)
            body = data[pos + 8:pos + 8 + length]
            assert zlib.crc32(kind + body) == struct.unpack_from(">I", data, pos + 8 + length)[0]
            if kind == b"IHDR":
                self.width, self.height, depth, color, _, _, interlace = struct.unpack(">IIBBBBB", body)
                assert depth == 8 and color in (2, 6) and interlace == 0
                self.channels = 3 if color == 2 else 4
            elif kind == b"IDAT":
                idat += body
            pos += 12 + length
        raw = zlib.decompress(idat)
        stride = self.width * self.channels
        rows, previous = [], bytearray(stride)
        for y in range(self.height):
            kind = raw[y * (stride + 1)]
            row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
            for i in range(stride):
                left = row[i - self.channels] if i >= self.channels else 0
                up = previous[i]
                corner = previous[i - self.channels] if i >= self.channels else 0
                if kind == 1:
                    row[i] = (row[i] + left) & 255
                elif kind == 2:
                    row[i] = (row[i] + up) & 255
                elif kind == 3:
                    row[i] = (row[i] + (left + up) // 2) & 255
                elif kind == 4:
                    p = left + up - corner
                    pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                    row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
            rows.append(bytes(row))
            previous = row
        self.rows = rows

    def pixel(self, x, y):
        return tuple(self.rows[y][x * self.channels:(x + 1) * self.channels])


def is_red(rgb):
    return rgb[0] > 150 and rgb[1] < 30 and rgb[2] < 30


def is_grey(rgb):
    return rgb[0] == rgb[1] == rgb[2] and 60 < rgb[0] < 250


def render_run(tool, *args, **kwargs):
    return tool.run("render", *args, text=False, **kwargs)


def render(tool, source, *options, name="out.png"):
    out = tool.path(name)
    result = render_run(tool, source, out, *options)
    assert result.returncode == 0, result.stderr.decode()
    return Png(tool.read(name)), result.stderr.decode()


def test_cube_from_top_is_a_centred_square(tool):
    source = tool.write("cube.stl", text_stl(CUBE))
    image, errors = render(tool, source, "--view", "top", "--size", "100x80")
    assert (image.width, image.height, image.channels) == (100, 80, 3)
    assert errors == ""
    face = image.pixel(50, 40)
    assert is_grey(face), face
    # The square is 90 % of the height, 72 pixels, centred: columns 14 to 85, rows 4 to 75.
    for y in range(80):
        for x in range(100):
            inside = 14 <= x < 86 and 4 <= y < 76
            assert image.pixel(x, y) == (face if inside else (255, 255, 255)), (x, y)


RED_RGB, RED_BGR = 31, 0x8000 | (31 << 10)


@pytest.mark.parametrize("header, top, other", [
    # header, the top facets' word, the other facets' word
    (b"COLOR=\x00\x00\xf0\xff and red on top", RED_RGB, 0),
    (b"Colours in the other convention", RED_BGR, 0),
], ids=["rgb with a default colour", "bgr"])
def test_facet_colours_in_both_conventions_and_the_default_colour(tool, header, top, other):
    words = [top if i in TOP else other for i in range(len(CUBE))]
    source = tool.write("colored.stl", binary_stl(CUBE, header, words))
    from_top, _ = render(tool, source, "--view", "top", "--size", "32")
    from_bottom, _ = render(tool, source, "--view", "bottom", "--size", "32")
    assert is_red(from_top.pixel(16, 16)), from_top.pixel(16, 16)
    bottom = from_bottom.pixel(16, 16)
    assert not is_red(bottom), bottom
    if header.startswith(b"COLOR="):
        assert bottom[:2] == (0, 0)  # the default colour, blue, lit
        assert bottom[2] > 100
    else:
        assert is_grey(bottom), bottom
    no_color, _ = render(tool, source, "--view", "top", "--size", "32", "--no-color")
    assert is_grey(no_color.pixel(16, 16)), no_color.pixel(16, 16)


def test_transparent_background(tool):
    source = tool.write("cube.stl", binary_stl(CUBE))
    image, _ = render(tool, source, "--background", "transparent", "--size", "40x30")
    assert image.channels == 4
    for x, y in ((0, 0), (39, 0), (0, 29), (39, 29)):
        assert image.pixel(x, y)[3] == 0
    assert image.pixel(20, 15)[3] == 255
    coloured, _ = render(tool, source, "--background", "203040", "--size", "40x30")
    assert coloured.channels == 3
    assert coloured.pixel(0, 0) == (0x20, 0x30, 0x40)


def test_inside_out_cube_is_darker(tool):
    outwards, _ = render(tool, tool.write("out.stl", binary_stl(CUBE)), "--size", "48")
    inwards, _ = render(tool, tool.write("in.stl", binary_stl([[a, c, b] for a, b, c in CUBE])), "--size", "48")

    def brightness(image):
        return sum(sum(image.pixel(x, y)) for y in range(12, 36) for x in range(12, 36))
    assert brightness(inwards) < brightness(outwards)


def test_same_bytes_for_any_thread_count(tool):
    source = tool.write("sphere.stl", binary_stl(sphere(160, 120)))
    images = []
    for threads in ("1", "4"):
        name = "sphere-%s.png" % threads
        result = render_run(tool, source, tool.path(name), "-j", threads, "--size", "300x200")
        assert result.returncode == 0, result.stderr.decode()
        images.append(tool.read(name))
    assert images[0] == images[1]


def test_smallest_and_largest_images(tool):
    words = [31 if i in TOP else 0 for i in range(12)]
    source = tool.write("cube.stl", binary_stl(CUBE, b"COLOR=\xc8\xc8\xc8\xff", words))
    tiny, _ = render(tool, source, "--size", "1", "--view", "top")
    assert (tiny.width, tiny.height) == (1, 1)
    assert is_red(tiny.pixel(0, 0)), tiny.pixel(0, 0)
    result = render_run(tool, source, tool.path("large.png"), "--size", "8192")
    assert result.returncode == 0, result.stderr.decode()
    assert struct.unpack(">II", tool.read("large.png")[16:24]) == (8192, 8192)


USAGE_ERRORS = [
    # the options after IN OUT.png, the problem
    (["--size", "0"], '--size takes W or WxH, whole numbers from 1 to 8192, not "0"'),
    (["--size", "8193"], '--size takes W or WxH, whole numbers from 1 to 8192, not "8193"'),
    (["--size", "100x"], '--size takes W or WxH, whole numbers from 1 to 8192, not "100x"'),
    (["--size", "-5"], '--size takes W or WxH, whole numbers from 1 to 8192, not "-5"'),
    (["--size", "99999999999999999999"],
     '--size takes W or WxH, whole numbers from 1 to 8192, not "99999999999999999999"'),
    (["--size=0x10"], '--size takes W or WxH, whole numbers from 1 to 8192, not "0x10"'),
    (["--size"], "--size needs a value"),
    (["--view", "side"], '--view takes iso, front, back, left, right, top or bottom, not "side"'),
    (["--view=side"], '--view takes iso, front, back, left, right, top or bottom, not "side"'),
    (["--background", "red"], '--background takes RRGGBB in hex or transparent, not "red"'),
    (["--background", "12345"], '--background takes RRGGBB in hex or transparent, not "12345"'),
    (["-j", "0"], '-j needs a positive whole number of jobs, not "0"'),
    (["--frobnicate"], "unknown option --frobnicate"),
    (["--no-color=yes"], "unknown option --no-color=yes"),
]


@pytest.mark.parametrize("options, message", USAGE_ERRORS, ids=[" ".join(c[0]) for c in USAGE_ERRORS])
def test_usage_errors(tool, options, message):
    source = tool.write("cube.stl", binary_stl(CUBE))
    result = render_run(tool, source, tool.path("x.png"), *options)
    assert tool.usage_error(result, "render") == message
    assert not os.path.exists(tool.path("x.png"))


def test_operands_other_than_two_are_usage_errors(tool):
    source = tool.write("cube.stl", binary_stl(CUBE))
    for operands in ([source], [source, tool.path("a.png"), tool.path("b.png")]):
        assert tool.usage_error(render_run(tool, *operands), "render") == "render needs an input and an output"
    os.mkdir(tool.path("in"))
    assert (tool.usage_error(render_run(tool, tool.path("in"), "-"), "render")
            == "a folder is drawn into a folder, not to standard output")


def test_files_that_cannot_be_drawn(tool):
    missing = render_run(tool, tool.path("missing.stl"), tool.path("x.png"))
    assert missing.returncode == 1
    assert b"missing.stl" in missing.stderr
    broken = render_run(tool, tool.write("broken.stl", UNREADABLE), tool.path("x.png"))
    assert broken.returncode == 1
    assert b"cannot be read as an STL file" in broken.stderr
    assert not os.path.exists(tool.path("x.png"))


@pytest.mark.parametrize("name, triangles", [
    ("empty", []),
    ("point", [[(1, 2, 3)] * 3]),
    ("line", [[(0, 0, 0), (1, 1, 1), (2, 2, 2)]]),
], ids=["empty", "point", "line"])
def test_empty_point_and_line_models_give_the_background_with_a_warning(tool, name, triangles):
    image, errors = render(tool, tool.write(name + ".stl", binary_stl(triangles)), "--size", "8")
    assert all(image.pixel(x, y) == (255, 255, 255) for y in range(8) for x in range(8))
    assert "only the background" in errors


def test_facets_with_coordinates_that_are_not_numbers_are_skipped(tool):
    nan, inf = float("nan"), float("inf")
    spoiled = [[(nan, 0, 0), (1, 0, 0), (0, 1, 0)]] + CUBE + [[(0, 0, 0), (inf, 0, 0), (0, 1, 0)]]
    clean, _ = render(tool, tool.write("clean.stl", binary_stl(CUBE)), name="clean.png")
    image, errors = render(tool, tool.write("spoiled.stl", binary_stl(spoiled)), name="spoiled.png")
    assert "skipped 2 facets" in errors
    assert image.rows == clean.rows


def test_failed_write_keeps_the_old_file(tool):
    source = tool.write("sphere.stl", binary_stl(sphere(60, 40)))
    old = PNG_SIGNATURE + b"the old image"
    target = tool.write("kept.png", old)

    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (2000, 2000))
    result = render_run(tool, source, target, "--size", "1024", preexec_fn=limit)
    assert result.returncode == 1, result.stderr.decode()
    assert b"cannot be written" in result.stderr
    assert tool.read("kept.png") == old
    assert sorted(os.listdir(tool.folder)) == ["kept.png", "sphere.stl"]  # no temporary file
    no_folder = render_run(tool, source, tool.path("no", "such", "folder.png"))
    assert no_folder.returncode == 1
    os.mkdir(tool.path("folder.png"))
    into_folder = render_run(tool, source, tool.path("folder.png"))
    assert into_folder.returncode == 1
    assert b"is a directory" in into_folder.stderr


def test_standard_output(tool):
    source = tool.write("cube.stl", binary_stl(CUBE))
    image, _ = render(tool, source, "--size", "20")
    piped = render_run(tool, source, "-", "--size", "20")
    assert piped.returncode == 0, piped.stderr.decode()
    assert Png(piped.stdout).rows == image.rows
    both = render_run(tool, "-", "-", "--size=20", input=tool.read("cube.stl"))
    assert both.returncode == 0, both.stderr.decode()
    assert Png(both.stdout).rows == image.rows


def test_folder_renders_every_stl_file_to_the_same_relative_path(tool):
    tool.write(os.path.join("in", "a.stl"), binary_stl(CUBE))
    tool.write(os.path.join("in", "deep", "b.STL"), text_stl(CUBE))
    tool.write(os.path.join("in", "notes.txt"), b"not a model")
    tool.write(os.path.join("in", "bad.stl"), UNREADABLE)
    # A trailing slash names the same folder; two jobs draw side by side.
    result = render_run(tool, tool.path("in") + os.sep, tool.path("out"), "--size", "16", "-j", "2")
    assert result.returncode == 1  # bad.stl cannot be drawn; the others are
    assert b"bad.stl" in result.stderr
    made = sorted(os.path.relpath(os.path.join(root, f), tool.path("out"))
                  for root, _, files in os.walk(tool.path("out")) for f in files)
    assert made == ["a.png", os.path.join("deep", "b.png")]
    assert Png(tool.read(os.path.join("out", "a.png"))).width == 16
    into_file = render_run(tool, tool.path("in"), tool.path("out", "a.png"))
    assert into_file.returncode == 1
    assert into_file.stderr.count(b"is not a folder") == 1


def test_output_that_is_an_input_is_refused(tool):
    model = binary_stl(CUBE)
    source = tool.write("model.png", model)  # a model under an image's name
    os.link(source, tool.path("hard.png"))
    os.symlink(source, tool.path("soft.png"))
    cases = [
        # the operands, the file the error names, standard input
        ([source, source], source, None),
        ([source, tool.path("hard.png")], tool.path("hard.png"), None),
        ([source, tool.path("soft.png")], tool.path("soft.png"), None),
        (["-", tool.path("hard.png")], tool.path("hard.png"), source),
    ]
    for operands, named, stdin in cases:
        options = ["--force"] if operands[0] != "-" else []
        if stdin:
            with open(stdin, "rb") as given:
                result = render_run(tool, *operands, *options, stdin=given)
        else:
            result = render_run(tool, *operands, *options)
        assert tool.usage_error(result, "render") == (
            named + ": is an input of this command; drawing into it would destroy the model"), operands
        assert tool.read("model.png") == model
    # A folder's image that is one of its models, through a link.
    tool.write(os.path.join("in", "a.stl"), model)
    os.mkdir(tool.path("out"))
    os.link(tool.path("in", "a.stl"), tool.path("out", "a.png"))
    folder = render_run(tool, tool.path("in"), tool.path("out"), "--force")
    assert tool.usage_error(folder, "render") == (
        tool.path("out", "a.png") + ": is an input of this command; drawing into it would destroy the model")
    assert tool.read(os.path.join("in", "a.stl")) == model


@pytest.mark.parametrize("name, content, force, replaced", [
    # the target's name and what it holds, --force given, whether the image takes its place
    ("model.png", binary_stl(CUBE), False, False),
    ("notes.png", b"my notes", False, False),
    ("short.png", PNG_SIGNATURE[:7], False, False),
    ("model.png", binary_stl(CUBE), True, True),
    ("old.png", PNG_SIGNATURE + b"an older image", False, True),
    ("empty.png", b"", False, True),
], ids=["model", "text", "cut signature", "model with --force", "image", "empty"])
def test_existing_file_is_replaced_only_when_it_is_an_image(tool, name, content, force, replaced):
    source = tool.write("cube.stl", binary_stl(CUBE))
    target = tool.write(name, content)
    result = render_run(tool, source, target, "--size", "8", *(["--force"] if force else []))
    if replaced:
        assert result.returncode == 0, result.stderr.decode()
        assert Png(tool.read(name)).width == 8
    else:
        assert tool.usage_error(result, "render") == target + ": exists and is not a PNG image; --force replaces it"
        assert tool.read(name) == content


def test_folder_is_refused_whole_when_one_image_would_replace_a_file_that_is_not_one(tool):
    for name in ("a.stl", "b.stl", "c.stl"):
        tool.write(os.path.join("in", name), binary_stl(CUBE))
    tool.write(os.path.join("out", "b.png"), b"my notes")
    result = render_run(tool, tool.path("in"), tool.path("out"), "-j", "3", "--size", "8")
    assert (tool.usage_error(result, "render")
            == tool.path("out", "b.png") + ": exists and is not a PNG image; --force replaces it")
    assert sorted(os.listdir(tool.path("out"))) == ["b.png"]  # nothing drawn
    forced = render_run(tool, tool.path("in"), tool.path("out"), "-j", "3", "--size", "8", "--force")
    assert forced.returncode == 0, forced.stderr.decode()
    assert sorted(os.listdir(tool.path("out"))) == ["a.png", "b.png", "c.png"]
    assert Png(tool.read(os.path.join("out", "b.png"))).width == 8


@pytest.mark.parametrize("name", ["x.jpg", "x", "x.png.txt", "x.pn", ".pngx"])
def test_output_name_that_does_not_end_in_png_is_a_usage_error(tool, name):
    source = tool.write("cube.stl", binary_stl(CUBE))
    result = render_run(tool, source, tool.path(name))
    assert tool.usage_error(result, "render") == (
        tool.path(name) + ": an image is written to a name that ends in .png, or to - (standard output)")
    assert not os.path.exists(tool.path(name))


def test_output_name_in_any_case_of_png(tool):
    source = tool.write("cube.stl", binary_stl(CUBE))
    for name in ("upper.PNG", "mixed.Png"):
        result = render_run(tool, source, tool.path(name), "--size", "4")
        assert result.returncode == 0, result.stderr.decode()
        assert Png(tool.read(name)).width == 4


@pytest.mark.parametrize("models, first, second, images", [
    # the models in the folder, the two the error names, the images they would share
    (["model.stl", "model.STL", "model.Stl"], "model.STL", "model.Stl", ["model.png"]),
    (["Model.stl", "model.stl"], "Model.stl", "model.stl", ["Model.png", "model.png"]),
    (["Sub/a.stl", "sub/a.stl"], "Sub/a.stl", "sub/a.stl", ["Sub/a.png", "sub/a.png"]),
], ids=["one image", "case of the name", "case of a folder"])
def test_folder_models_whose_images_would_share_a_name_are_refused_before_drawing(tool, models, first, second,
                                                                                  images):
    for model in models:
        tool.write(os.path.join("in", model), binary_stl(CUBE))
    tool.write(os.path.join("in", "other.stl"), binary_stl(CUBE))
    result = render_run(tool, tool.path("in"), tool.path("out"), "-j", "3", "--size", "8")
    shared = " and ".join(tool.path("out", image) for image in images)
    if len(images) > 1:
        shared += ", names that many systems take for one"
    assert tool.usage_error(result, "render") == (
        tool.path("in", first) + " and " + tool.path("in", second) + " would both be drawn into " + shared)
    assert not os.path.exists(tool.path("out"))


def test_folder_models_whose_images_would_meet_through_a_linked_folder_are_refused(tool):
    for model in ("x/a.stl", "y/a.stl"):
        tool.write(os.path.join("in", model), binary_stl(CUBE))
    os.makedirs(tool.path("out", "y"))
    os.symlink("y", tool.path("out", "x"))
    result = render_run(tool, tool.path("in"), tool.path("out"), "--size", "8")
    assert tool.usage_error(result, "render") == (
        tool.path("in", "x", "a.stl") + " and " + tool.path("in", "y", "a.stl") + " would both be drawn into " +
        tool.path("out", "x", "a.png") + " and " + tool.path("out", "y", "a.png") + ", one folder through a link")
    assert os.listdir(tool.path("out", "y")) == []


def test_warnings_name_their_file_as_compilers_do_and_escape_what_a_terminal_would_act_on(tool):
    # The read's warning takes the file and line in front; the renderer's own warning names the
    # file with its control characters shown as escapes, never sent to the terminal.
    cut = text_stl(CUBE)[:-40]
    _, errors = render(tool, tool.write("cut.stl", cut), "--size", "8")
    assert tool.path("cut.stl") + ":" in errors and ": warning: " in errors, errors
    hostile = "title\x1b]0;owned\x07.stl"
    _, errors = render(tool, tool.write(hostile, binary_stl([])), "--size", "8")
    assert "\x1b" not in errors and "\x07" not in errors, errors
    assert "title\\x1b]0;owned\\x07.stl" in errors, errors
    assert "only the background" in errors
