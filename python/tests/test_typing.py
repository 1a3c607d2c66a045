"""Types: the stub of the native module says what the module is, and type checkers see the
package's types where it is installed."""

import ast
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

import zevastl
from zevastl import _zevastl
from conftest import REPO

STUB = pathlib.Path(_zevastl.__file__).with_name("_zevastl.pyi")


def stub_tree():
    assert STUB.is_file(), f"no stub beside {_zevastl.__file__}"
    return ast.parse(STUB.read_text())


def public(names):
    return {n for n in names if not n.startswith("_")}


def stub_names(body):
    names = set()
    for node in body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            names.add(node.target.id)
    return public(names)


def stub_parameters(function):
    """[(name, keyword only, default)] of a function of the stub, without self."""
    a = function.args
    positional = a.posonlyargs + a.args
    defaults = [None] * (len(positional) - len(a.defaults)) + [ast.literal_eval(d) for d in a.defaults]
    out = [(p.arg, False, d) for p, d in zip(positional, defaults)]
    out += [(p.arg, True, None if d is None else ast.literal_eval(d)) for p, d in zip(a.kwonlyargs, a.kw_defaults)]
    return [p for p in out if p[0] != "self"]


def split_top_level(text):
    parts, depth, start = [], 0, 0
    for i, c in enumerate(text):
        depth += c in "[(" and 1 or (c in "])" and -1 or 0)
        if c == "," and depth == 0:
            parts.append(text[start:i].strip())
            start = i + 1
    if text[start:].strip():
        parts.append(text[start:].strip())
    return parts


def native_parameters(function):
    """[(name, keyword only, default)] from the signature pybind11 puts first in the docstring."""
    first = function.__doc__.splitlines()[0]
    inside = first[first.index("(") + 1:first.rindex(") ->")]
    out, keyword_only = [], False
    for part in split_top_level(inside):
        if part == "*":
            keyword_only = True
            continue
        name, _, rest = part.partition(":")
        default = ast.literal_eval(rest.split("=", 1)[1].strip()) if "=" in rest else None
        if name.strip() != "self":
            out.append((name.strip(), keyword_only, default))
    return out


def test_the_stub_names_what_the_module_holds():
    tree = stub_tree()
    assert stub_names(tree.body) == public(dir(_zevastl))
    document = next(n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "Document")
    assert stub_names(document.body) == public(vars(_zevastl.Document))


def test_the_stub_gives_every_function_its_parameters_kinds_and_defaults():
    tree = stub_tree()
    functions = [(n, getattr(_zevastl, n.name)) for n in tree.body if isinstance(n, ast.FunctionDef)]
    document = next(n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "Document")
    for node in document.body:
        if not isinstance(node, ast.FunctionDef):
            continue
        member = vars(_zevastl.Document)[node.name]
        if any(isinstance(d, ast.Name) and d.id == "property" for d in node.decorator_list):
            assert isinstance(member, property), node.name
        else:
            functions.append((node, member))
    assert {"write", "read_path", "examine"} <= {node.name for node, _ in functions}
    for node, function in functions:
        assert stub_parameters(node) == native_parameters(function), node.name


def test_the_types_are_installed_with_the_package():
    folder = pathlib.Path(zevastl.__file__).parent
    assert (folder / "py.typed").is_file()
    assert STUB.parent == folder


@pytest.fixture(scope="module")
def mypy(tmp_path_factory):
    """mypy(arguments..., cwd=folder) -> (exit code, output lines); one cache for the module's
    runs, since reading numpy's types takes most of a run."""
    pytest.importorskip("mypy", reason="mypy (python3-mypy) is not installed")
    cache = tmp_path_factory.mktemp("mypy-cache")
    environment = dict(os.environ)
    folder = pathlib.Path(zevastl.__file__).parent
    if not {"site-packages", "dist-packages"} & set(folder.parts):
        # Found through PYTHONPATH, which mypy does not search.
        environment["MYPYPATH"] = str(folder.parent)

    def run(*arguments, cwd):
        done = subprocess.run([sys.executable, "-m", "mypy", "--no-error-summary", "--cache-dir", str(cache),
                               *arguments], capture_output=True, text=True, cwd=cwd, env=environment)
        return done.returncode, done.stdout.splitlines()
    return run


def test_a_type_checker_sees_the_package_as_it_is_installed(mypy, tmp_path):
    use = tmp_path / "use.py"
    use.write_text(textwrap.dedent("""\
        import numpy as np
        import numpy.typing as npt
        import zevastl

        mesh = zevastl.read("part.stl", form="text")
        area: float = mesh.area()
        box: "npt.NDArray[np.float64] | None" = mesh.bbox()
        with open("part.stl", "rb") as f:
            again = zevastl.read(f, strict=True)
        zevastl.write("out.stl", again.vectors, form="text", solids=mesh.solids)
        zevastl.read("part.stl", form="ascii")
        name: int = mesh.path
        """))
    code, lines = mypy("--strict", "--config-file", str(REPO / "python" / "pyproject.toml"), str(use), cwd=tmp_path)
    assert code == 1
    assert [line.split(": error: ")[0] for line in lines] == ["use.py:11", "use.py:12"], lines
    assert "Literal['text', 'binary']" in lines[0], lines[0]


def test_the_package_passes_a_strict_type_check(mypy, tmp_path):
    source = REPO / "python"
    code, lines = mypy("--strict", "--config-file", str(source / "pyproject.toml"), str(source / "zevastl"),
                       cwd=tmp_path)
    assert (code, lines) == (0, [])
