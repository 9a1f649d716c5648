#!/usr/bin/env python3
"""The patch origin serves the build's exact bytes, with HEAD and byte ranges, 404 for what it
does not hold, and whatever the served folder holds at the time of each request."""

import json
import os
import unittest

import peers
from peers import ENV, curl, header

MANIFEST = "manifests/v2/latest-windows.json"


def on_disk(path):
    with open(os.path.join(ENV["VNH_PEERS_ORIGIN_DIR"], path), "rb") as f:
        return f.read()


def replace_file(path, data):
    tmp = path + ".swap"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


class Origin(unittest.TestCase):
    def get(self, path, *args):
        return curl(ENV["VNH_PATCH_ORIGIN"] + path, *args)

    def test_manifest_signature_and_objects_are_the_exact_bytes(self):
        tree = json.loads(on_disk(MANIFEST))["tree"]
        compressed = next(e for e in tree if "zsize" in e)
        stored = next(e for e in tree if "zsize" not in e)
        for path in (MANIFEST, MANIFEST + ".sig", "files/%s.zst" % compressed["sha256"], "files/" + stored["sha256"]):
            with self.subTest(path=path):
                status, body, headers = self.get(path)
                self.assertEqual((status, body), (200, on_disk(path)))
                self.assertEqual(header(headers, "Content-Length"), str(len(body)))

    def test_head_and_ranges(self):
        data = on_disk(MANIFEST)
        size = len(data)
        status, body, headers = self.get(MANIFEST, "-I")
        self.assertEqual((status, header(headers, "Content-Length")), (200, str(size)))
        self.assertEqual(header(headers, "Accept-Ranges"), "bytes")
        cases = [  # range, first byte, last byte
            ("0-99", 0, 99), ("100-", 100, size - 1), ("-10", size - 10, size - 1), ("5-5", 5, 5)]
        for byte_range, first, last in cases:
            with self.subTest(range=byte_range):
                status, body, headers = self.get(MANIFEST, "-r", byte_range)
                self.assertEqual(status, 206)
                self.assertEqual(body, data[first:last + 1])
                self.assertEqual(header(headers, "Content-Range"), "bytes %d-%d/%d" % (first, last, size))
        self.assertEqual(self.get(MANIFEST, "-r", "%d-" % (size + 10))[0], 416)

    def test_unknown_paths_are_404(self):
        for path in ("files/" + "0" * 64, "files/" + "0" * 64 + ".zst", "manifests/v2/latest-linux.json", ".vnh-peers"):
            with self.subTest(path=path):
                self.assertEqual(self.get(path)[0], 404)

    def test_a_swapped_manifest_is_served_at_the_next_request(self):
        path = os.path.join(ENV["VNH_PEERS_ORIGIN_DIR"], MANIFEST)
        original = on_disk(MANIFEST)
        swapped = original.replace(b'"clientVersion": "1.0.0"', b'"clientVersion": "9.9.9"')
        self.assertNotEqual(swapped, original)
        try:
            replace_file(path, swapped)
            self.assertEqual(self.get(MANIFEST)[1], swapped)
        finally:
            replace_file(path, original)
        self.assertEqual(self.get(MANIFEST)[1], original)


if __name__ == "__main__":
    peers.main()
