#!/usr/bin/env python3
"""Reads every STL file of a corpus folder through the plug-in and compares what it finds with
the folder's ORACLE.json wherever the peer readers recorded there agree with each other.

    python3 tests/corpus/check_corpus.py [--dump PATH] CORPUS_FOLDER

PATH is the stl_corpus_dump program (default: build/bin/stl_corpus_dump under the repository).
Each file must read without a crash. Where the peers agree on the form, the facet count, the
first and last facets or the text solids, the plug-in must agree too; binary colours are checked
against the byte-level reading of ORACLE.json under the convention the header announces (only
one peer decodes colours at all). File mode and buffer mode must deliver the same facets, say
the same and agree on whether the read was complete. A disagreement fails the run unless it is
listed in DELIBERATE below with its reason. A file the plug-in reads with warnings shows them
after its line, with "incomplete" when the read passed over or dropped something.
Exit status: 0 when every file passed, 1 otherwise, 2 on wrong usage.
"""

import argparse
import json
import math
import os
import subprocess
import sys

# (file, check) -> why the plug-in reads it differently from the peers, on purpose.
DELIBERATE = {}

# Differences that hold for every file, applied before comparing; printed with the report.
RULES = [
    "a text solid without facets gives no body, so the peers' empty solids are left out of the "
    "solid comparison",
    "facet colours follow the convention the header announces (the letter C and the COLOR= marker); "
    "the one peer that decodes colours ignores the header, so colours are compared with the "
    "byte-level reading of ORACLE.json, not with that peer",
]

PEERS = ("numpy-stl", "assimp", "admesh")


def close(a, b):
    if a is None or b is None:
        return a is b
    if isinstance(a, float) and math.isnan(a) or isinstance(b, float) and math.isnan(b):
        return isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b)
    if math.isinf(a) or math.isinf(b):
        return a == b
    # The peers hold floats; a text file's numbers are read as doubles.
    return math.isclose(a, b, rel_tol=1e-6, abs_tol=1e-6)


def same_facet(a, b):
    if a is None or b is None:
        return a is None and b is None
    values = lambda f: [*f["normal"], *[c for v in f["vertices"] for c in v]]
    va, vb = values(a), values(b)
    return len(va) == len(vb) and all(close(x, y) for x, y in zip(va, vb))


def consensus(values, equal=lambda a, b: a == b):
    """The value the peers that gave one agree on, if at least two gave one and all agree."""
    given = [v for v in values if v is not None]
    if len(given) < 2 or not all(equal(given[0], v) for v in given[1:]):
        return None, False
    return given[0], True


def peer_solids(peers):
    """(name, facets) of the non-empty solids both text peers agree on, names ASCII case aside."""
    multi = (peers.get("numpy-stl") or {}).get("multi_file")
    meshes = (peers.get("assimp") or {}).get("meshes")
    if not multi or meshes is None or multi.get("error"):
        return None
    numpy_solids = [(n, c) for n, c in zip(multi["solid_names"], multi["solid_facets"]) if c]
    assimp_solids = [(m["name"], m["faces"]) for m in meshes if m["faces"]]
    if len(numpy_solids) != len(assimp_solids):
        return None
    for (n1, c1), (n2, c2) in zip(numpy_solids, assimp_solids):
        if c1 != c2 or n1.lower() != n2.lower():
            return None
    return assimp_solids


def expected_colours(entry):
    """What the header's convention makes of the attribute words, from the byte-level reading."""
    binary = entry.get("binary") or {}
    convention = binary.get("colour_format_by_header")
    if convention is None:
        return None
    decoded = {"RGB": binary.get("decoded_RGB_convention"), "BGR": binary.get("decoded_BGR_convention")}.get(convention)
    facets = binary.get("records_read", 0)
    coloured = decoded["facets_with_colour"] if decoded else 0
    distinct = decoded["distinct"] if decoded else 0
    return {
        "colour_format": convention,
        "default_colour": binary.get("COLOR=_bytes_rgba") if binary.get("header_has_COLOR=") else None,
        "facets_with_colour": coloured,
        "distinct_colours": distinct,
        "colours": [list(c) for c in decoded["most_common"]] if decoded else [],
        "different_colour": 0 < coloured < facets or distinct > 1,
    }


def check(name, entry, got):
    """The (check, description) of every disagreement of got with the oracle."""
    problems = []
    peers = entry.get("peers", {})

    form, agreed = consensus([(peers.get(p) or {}).get("form") for p in PEERS])
    if agreed and got["form"] != form:
        problems.append(("form", f"peers read {form}, the plug-in {got['form']}"))

    facets, agreed = consensus([(peers.get(p) or {}).get("facets") for p in PEERS])
    if agreed and got["facets"] != facets:
        problems.append(("facets", f"peers read {facets} facets, the plug-in {got['facets']}"))

    for which in ("first_facet", "last_facet"):
        facet, agreed = consensus([(peers.get(p) or {}).get(which) for p in ("numpy-stl", "assimp")], same_facet)
        if agreed and not same_facet(facet, got[which]):
            problems.append((which, f"peers read {facet}, the plug-in {got[which]}"))

    if got["form"] == "text" and entry.get("form_spec") == "text":
        ours = [(s["name"], s["facets"]) for s in got["solids"]]
        solids = peer_solids(peers)
        if solids is not None and solids != ours:
            problems.append(("solids", f"peers read {solids}, the plug-in {ours}"))
        # The peers shorten or lower-case names of several words; the byte-level reading keeps
        # them whole, as the format's rule does, wherever it read the file to its end.
        text = entry.get("text") or {}
        if text.get("parse_error") is None and "solid_names" in text:
            named = [(n, c) for n, c in zip(text["solid_names"], text["solid_facets"]) if c]
            if named != ours:
                problems.append(("solid_names", f"bytes give {named}, the plug-in {ours}"))

    if got["form"] == "binary" and got["read_ok"]:
        colours = expected_colours(entry)
        if colours is not None:
            ours = {key: got[key] for key in colours}
            ours["colours"] = [c[:3] + c[4:] for c in got["colours"]]  # alpha is always 0 in a facet colour
            for key, value in colours.items():
                if key == "colours":
                    if sorted(map(tuple, value)) != sorted(map(tuple, ours[key][: len(value)])):
                        problems.append(("colours", f"bytes give {value}, the plug-in {ours[key]}"))
                elif ours[key] != value:
                    problems.append((key, f"bytes give {value}, the plug-in {ours[key]}"))
            if got["buffer"]["different_colour"] != colours["different_colour"]:
                problems.append(("buffer_colour_flag", "the buffer read's colour flag differs from the facet read's"))

    buffer = got["buffer"]
    if got["read_ok"] and (buffer["result"] != 0 or not buffer["agrees"]):
        problems.append(("modes", f"buffer mode (result {buffer['result']}, {buffer['count']} records) "
                                  f"does not deliver the facets of file mode ({got['facets']})"))
    if got["read_ok"] and (buffer["complete"] != got["complete"] or buffer["events"] != got["events"]):
        problems.append(("mode_events", f"buffer mode says {buffer['events']} (complete {buffer['complete']}), "
                                        f"file mode {got['events']} (complete {got['complete']})"))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("corpus", help="folder holding the STL files and ORACLE.json")
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--dump", default=os.path.join(root, "build", "bin", "stl_corpus_dump"),
                        help="the stl_corpus_dump program")
    args = parser.parse_args()
    oracle_path = os.path.join(args.corpus, "ORACLE.json")
    if not os.path.isfile(oracle_path) or not os.access(args.dump, os.X_OK):
        print(f"need {oracle_path} and an executable {args.dump}", file=sys.stderr)
        return 2
    with open(oracle_path, encoding="utf-8") as f:
        oracle = json.load(f)["files"]

    files = []
    for folder, _, names in os.walk(args.corpus):
        for n in names:
            if n.lower().endswith(".stl"):
                files.append(os.path.relpath(os.path.join(folder, n), args.corpus).replace(os.sep, "/"))
    files.sort()

    passed = failed = 0
    seen_deliberate = set()
    for name in files:
        try:
            run = subprocess.run([args.dump, os.path.join(args.corpus, name)], capture_output=True, timeout=120)
        except subprocess.TimeoutExpired:
            print(f"FAIL {name}: no answer within 120 s")
            failed += 1
            continue
        if run.returncode != 0:
            print(f"FAIL {name}: the dump ended with status {run.returncode}: "
                  f"{run.stderr.decode('utf-8', 'replace').strip()}")
            failed += 1
            continue
        try:
            got = json.loads(run.stdout.decode("utf-8", "replace"))
        except json.JSONDecodeError as error:
            print(f"FAIL {name}: unreadable dump output ({error})")
            failed += 1
            continue
        entry = oracle.get(name)
        if entry is None:
            print(f"ok   {name}: read without a crash; not in ORACLE.json, nothing to compare")
            passed += 1
            continue
        problems = check(name, entry, got)
        unexplained = [(c, d) for c, d in problems if (name, c) not in DELIBERATE]
        for c, _ in problems:
            if (name, c) in DELIBERATE:
                seen_deliberate.add((name, c))
        if unexplained:
            failed += 1
            for c, d in unexplained:
                print(f"FAIL {name}: {c}: {d}")
        else:
            passed += 1
            note = f" ({len(problems)} deliberate difference{'s' if len(problems) != 1 else ''})" if problems else ""
            print(f"ok   {name}: {got['form']}, {got['facets']} facets{note}"
                  + ("" if got["complete"] else ", incomplete"))
            for event in got["events"]:
                print(f"       {event['kind']}: {event['text'].rstrip()}")

    for name in sorted(set(oracle) - set(files)):
        print(f"note {name}: in ORACLE.json but not in the folder")
    print("deliberate differences:")
    for (name, c), reason in sorted(DELIBERATE.items()):
        state = "" if (name, c) in seen_deliberate else " [not seen this run]"
        print(f"  {name} / {c}: {reason}{state}")
    for rule in RULES:
        print(f"  every file: {rule}")
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
