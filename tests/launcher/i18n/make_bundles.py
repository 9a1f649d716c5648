#!/usr/bin/env python3
"""Writes the catalog bundles the localisation tests read: sound ones through the build maker's
own writer, broken ones as that writer's bytes with one field spoiled."""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "..", "tools", "peers"))
import vnhbuild  # noqa: E402


def index_entry(name, offset, length):
    return struct.pack("<H", len(name)) + name + struct.pack("<QQ", offset, length)


def raw_bundle(entries, tail=b""):
    """A bundle whose index is written as given, whatever the writer would refuse."""
    return vnhbuild.BUNDLE_MAGIC + struct.pack("<I", len(entries)) + b"".join(
        index_entry(n, o, l) for n, o, l in entries) + tail


def bundles():
    end = 12 + 2 + 6 + 16  # one member named "a.json": its data starts at the end of the index
    yield "four_thousand_ninety_six", vnhbuild.pack_bundle([("m%04d.txt" % i, b"") for i in range(4096)])
    yield "too_many", vnhbuild.BUNDLE_MAGIC + struct.pack("<I", 4097)
    yield "empty", vnhbuild.pack_bundle([])
    yield "short", vnhbuild.BUNDLE_MAGIC + b"\0\0\0"
    yield "wrong_magic", b"VNHI18B2" + struct.pack("<I", 0)
    yield "end_length_zero", vnhbuild.pack_bundle([("a.json", b"")])
    yield "end_length_one", raw_bundle([(b"a.json", end, 1)])
    yield "slash_name", raw_bundle([(b"a/json", end, 0)])
    yield "backslash_name", raw_bundle([(b"a\\json", end, 0)])
    yield "empty_name", raw_bundle([(b"", end - 6, 0)])
    yield "truncated_index", vnhbuild.pack_bundle([("a.json", b"{}")])[:end - 4]
    # Members no catalog reads, the last of them pointing past the end: the index still refuses it.
    yield "skipped_past_end", raw_bundle([(b"lore.json", 0, 0), (b"notes.txt", 0, 0), (b"help.json", 1 << 40, 1)])
    yield "skipped_members", vnhbuild.pack_bundle([
        (".json", b'{"from.dot_json": "x"}'), ("lore.json", b'{"from.lore": "x"}'),
        ("help.json", b'{"from.help": "x"}'), ("notes.txt", b'{"from.txt": "x"}'),
        ("b.json", b'{"from.bundle_b": "bundle b", "shared": "from b"}')])
    yield "shadowing", vnhbuild.pack_bundle([
        ("b.json", b'{"from.bundle_b": "bundle b", "shared": "from bundle b"}'),
        ("A.json", b'{"from.bundle_upper_a": "bundle A"}')])


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, data in bundles():
        with open(os.path.join(out, name + ".bundle"), "wb") as f:
            f.write(data)
    with open(os.path.join(out, "stamp"), "w") as f:
        f.write("bundles\n")


if __name__ == "__main__":
    main()
