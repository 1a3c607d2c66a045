#!/usr/bin/env python3
"""Runs `zevastl info --json` on every STL file of a corpus folder and compares the facet counts
and solid names with the folder's ORACLE.json wherever the peer readers recorded there agree.

    python3 tests/tool/check_corpus_info.py ZEVASTL CORPUS_FOLDER

Every file must be answered, with status 0 or with status 1 and a message; never a crash. A
disagreement fails the run unless tests/corpus/check_corpus.py lists it as deliberate.
Exit status: 0 when every file passed, 1 otherwise, 2 on wrong usage.
"""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "corpus"))
from check_corpus import DELIBERATE, PEERS, consensus, peer_solids  # noqa: E402


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    tool, corpus = sys.argv[1], sys.argv[2]
    with open(os.path.join(corpus, "ORACLE.json"), encoding="utf-8") as f:
        oracle = json.load(f)["files"]
    files = sorted(
        os.path.relpath(os.path.join(folder, n), corpus).replace(os.sep, "/")
        for folder, _, names in os.walk(corpus) for n in names if n.lower().endswith(".stl"))
    passed = failed = 0
    for name in files:
        run = subprocess.run([tool, "info", "--json", os.path.join(corpus, name)], capture_output=True, timeout=120)
        problems = []
        if run.returncode not in (0, 1) or (run.returncode == 1 and b"zevastl: " not in run.stderr):
            problems.append(("status", f"status {run.returncode}: {run.stderr.decode('utf-8', 'replace').strip()}"))
        got = json.loads(run.stdout.decode("utf-8")) if run.returncode == 0 else None
        entry = oracle.get(name, {})
        peers = entry.get("peers", {})
        facets, agreed = consensus([(peers.get(p) or {}).get("facets") for p in PEERS])
        if agreed and (got is None or got["facets"] != facets):
            problems.append(("facets", f"peers read {facets} facets, zevastl {got and got['facets']}"))
        if got is not None and got["form"] == "text" and entry.get("form_spec") == "text":
            ours = [(s["name"], s["facets"]) for s in got["solids"]]
            solids = peer_solids(peers)
            if solids is not None and [(n.lower(), c) for n, c in solids] != [(n.lower(), c) for n, c in ours]:
                problems.append(("solids", f"peers read {solids}, zevastl {ours}"))
        unexplained = [(c, d) for c, d in problems if (name, c) not in DELIBERATE]
        if unexplained:
            failed += 1
            for c, d in unexplained:
                print(f"FAIL {name}: {c}: {d}")
        else:
            passed += 1
            print(f"ok   {name}: " + (f"{got['form']}, {got['facets']} facets" if got else "refused, as intended"))
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
