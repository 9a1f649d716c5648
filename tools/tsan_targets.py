#!/usr/bin/env python3
"""Prints the test programs that hold a case the ThreadSanitizer test preset's filter picks.

usage: tsan_targets.py CMakePresets.json BUILD_TESTS_DIR

The cases come from the lists gtest discovery wrote after a build (NAME[1]_tests.cmake in
BUILD_TESTS_DIR). Fails when the preset has no filter or nothing matches, so that a renamed
preset or an empty build never passes for a run of no cases.
"""
import json
import pathlib
import re
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    presets = json.loads(pathlib.Path(sys.argv[1]).read_text())
    tsan = [p for p in presets.get("testPresets", []) if p.get("name") == "tsan"]
    pattern = tsan[0].get("filter", {}).get("include", {}).get("name") if tsan else None
    if not pattern:
        sys.exit("tsan_targets.py: the tsan test preset has no name filter")
    picks = re.compile(pattern)
    case = re.compile(r"^add_test\(\[=\[(.*?)\]=\]", re.M)
    targets = []
    for listing in sorted(pathlib.Path(sys.argv[2]).glob("*_tests.cmake")):
        program = listing.name.split("[", 1)[0]
        if any(picks.search(name) for name in case.findall(listing.read_text())):
            targets.append(program)
    if not targets:
        sys.exit("tsan_targets.py: no test program in %s holds a case the filter picks" % sys.argv[2])
    print(" ".join(sorted(set(targets))))


main()
