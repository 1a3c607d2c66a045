"""The man page the build wrote, zevastl.1: every option of every command, under that command, as
the command's --help lists it, in roff that formats without a warning."""

import re
import shutil
import subprocess

import pytest

# Every option of every command, as a user types it: what the page must hold whatever the tables say.
OPTIONS = {
    "info": ["--json", "--tolerance", "--strict", "-j", "--jobs", "-t", "--threads", "-h", "--help"],
    "check": ["--json", "--tolerance", "--strict", "-j", "--jobs", "-t", "--threads", "-h", "--help"],
    "convert": ["--text", "--binary", "--no-color", "--name", "--header", "--scale", "--translate", "--rotate", "--mirror",
                "--center", "--to-origin", "--strict", "-t", "--threads", "-h", "--help"],
    "repair": ["--only", "--no-merge", "--no-degenerate", "--no-duplicates", "--no-unconnected", "--no-holes",
               "--no-orientation", "--no-normals", "--tolerance", "--min-part-facets", "--text", "--binary",
               "--in-place", "--json", "--strict", "-j", "--jobs", "-t", "--threads", "-h", "--help"],
    "split": ["--by-solid", "--text", "--binary", "--force", "--strict", "-h", "--help"],
    "merge": ["--text", "--binary", "--force", "--strict", "-h", "--help"],
    "render": ["--size", "--view", "--background", "--no-color", "--force", "--strict", "-j", "--jobs", "-t", "--threads",
               "-h", "--help"],
}


def plain(roff):
    """Text of a roff line as it prints: font changes dropped, escaped characters as they stand."""
    text = re.sub(r"\\f[BIRP]", "", roff)
    return text.replace("\\-", "-").replace("\\e", "\\").replace("\\&", "").replace("\\ ", " ")


@pytest.fixture
def page(man_page):
    with open(man_page, encoding="utf-8") as f:
        return f.read()


def sections(page, request):
    """The lines of each part of the page that starts with request (".SH" or ".SS"), by its title."""
    parts, title = {}, None
    for line in page.splitlines():
        if line.startswith(request + " ") or line.startswith(".SH ") or line.startswith(".SS "):
            title = plain(line.split(" ", 1)[1]).strip('"') if line.startswith(request + " ") else None
            if title is not None:
                parts[title] = []
            continue
        if title is not None:
            parts[title].append(line)
    return parts


def tagged_options(lines):
    """The option names of the .TP entries among lines."""
    names = []
    for i, line in enumerate(lines[:-1]):
        if line == ".TP":
            names += re.findall(r"(?:^|, )(-{1,2}[a-z-]+)", plain(lines[i + 1]))
    return names


def help_options(tool, command):
    """The option names --help lists: the indented lines of its options block."""
    result = tool.run(command, "--help")
    assert result.returncode == 0, result.stderr
    names = []
    for line in result.stdout.splitlines():
        if re.match(r"^  -", line):
            label = re.split(r"\s{3,}", line.strip())[0]
            names += re.findall(r"(?:^|, )(-{1,2}[a-z-]+)", label)
    return names


def test_page_has_the_sections_of_a_man_page(page):
    assert page.startswith(".TH ZEVASTL 1 ")
    titles = list(sections(page, ".SH"))
    assert titles == ["NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "ENVIRONMENT", "EXIT STATUS"]
    assert list(sections(page, ".SS")) == list(OPTIONS)


@pytest.mark.parametrize("command", list(OPTIONS))
def test_every_option_of_every_command_is_on_the_page_as_in_its_help(tool, page, command):
    listed = tagged_options(sections(page, ".SS")[command])
    assert sorted(listed) == sorted(OPTIONS[command])
    assert listed == help_options(tool, command)


@pytest.mark.parametrize("command", list(OPTIONS))
def test_synopsis_gives_every_form_of_every_command(page, command):
    synopsis = plain("\n".join(sections(page, ".SH")["SYNOPSIS"]))
    assert ".B zevastl %s\n" % command in synopsis
    usage = [line for line in synopsis.split(".br") if ".B zevastl %s\n" % command in line][0]
    for option in OPTIONS[command]:
        # -j and -t stand in the synopsis by their short names.
        if option.startswith("--") and option not in ("--help", "--jobs", "--threads"):
            assert "[" + option in usage or "| " + option in usage, (option, usage)


def test_environment_and_exit_statuses_are_named(page):
    parts = sections(page, ".SH")
    assert tagged_options(parts["ENVIRONMENT"]) == []
    environment = plain("\n".join(parts["ENVIRONMENT"]))
    for name in ("OMX_SAVE_MODE", "ZEVASTL_PLUGIN_DIR", "TMPDIR"):
        assert name in environment
    statuses = plain("\n".join(parts["EXIT STATUS"]))
    for status in ("0", "1", "2", "3", "128 + N"):
        assert "\n%s\n" % status in statuses


def test_page_is_the_one_the_tool_prints(tool, page):
    printed = tool.run("--man")
    assert printed.returncode == 0, printed.stderr
    assert printed.stdout == page


def test_roff_formats_without_a_warning(man_page):
    groff = shutil.which("groff")
    if groff is None:
        pytest.skip("no groff to format the page with")
    done = subprocess.run([groff, "-man", "-ww", "-z", man_page], capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stderr) == (0, "")
