#!/usr/bin/env python3
"""Prints, for tools/test's last lines, each case a ctest run failed and the end of its output.

usage: test_failures.py LABEL JUNIT.xml [LINES]

JUNIT.xml is what `ctest --output-junit` wrote. A run's failures scroll far up a long log; this
repeats them where a reader of only the log's tail sees them. Prints nothing when every case
passed; a missing or unreadable report is said so, never taken for a pass.
"""
import sys
import xml.etree.ElementTree as ET


def telling_lines(out, keep):
    """The test's own failure messages (GoogleTest's "Failure" blocks), else its last lines."""
    lines = [l for l in out.splitlines() if l.strip()]
    picked, inside = [], False
    for line in lines:
        if line.startswith("[ "):
            inside = False
        elif ": Failure" in line or "Sanitizer" in line or "terminate called" in line:
            inside = True
        if inside:
            picked.append(line)
    return picked[: 2 * keep] if picked else lines[-keep:]


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    label, path = sys.argv[1], sys.argv[2]
    keep = int(sys.argv[3]) if len(sys.argv) == 4 else 25
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError) as e:
        print(f"tools/test: {label}: no readable test report ({path}: {e})")
        return
    for case in root.iter("testcase"):
        status = case.get("status", "")
        # A case GoogleTest skipped is "notrun" with a <skipped> mark; one ctest could not start
        # (its fixture failed, its program is missing) is "notrun" without one, and fails the run.
        failed = (case.find("failure") is not None or case.find("error") is not None
                  or status in ("fail", "failed", "timeout")
                  or (status == "notrun" and case.find("skipped") is None))
        if not failed:
            continue
        name = case.get("name", "?")
        print(f"tools/test: {label}: {name} FAILED ({status or 'fail'}, {case.get('time', '?')} s)")
        out = case.findtext("system-out") or ""
        for line in telling_lines(out, keep):
            print(f"    {line[:300]}")


if __name__ == "__main__":
    main()
