#!/usr/bin/env python3
"""The demo build on the origin is a sound signed build, checked with the command-line tools a
person would use; the fixture maker refuses what the launcher would refuse and honours its options;
the checker finds the faults it is there for."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import peers
from peers import ENV

MANIFEST = "manifests/v2/latest-windows.json"


def tool(*cmd, stdin=None):
    proc = subprocess.run(list(cmd), input=stdin, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    return proc.returncode, proc.stdout.decode("utf-8", "replace")


def verify(manifest, signature):
    """(exit status, standard output) of openssl's check; its errors go to standard error."""
    proc = subprocess.run(["openssl", "dgst", "-sha256", "-verify", ENV["VNH_PATCH_PUBKEY_FILE"], "-signature",
                           signature, manifest], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
    return proc.returncode, proc.stdout.decode()


def make_build(src, out, *options, key=None):
    return tool(os.path.join(peers.PEERS, "make-build"), src, out, "--key", key or ENV["VNH_PEERS_TEST_KEY"], *options)


def check_build(out, public_key=None):
    return tool(os.path.join(peers.PEERS, "check-build"), out, "--public-key", public_key or ENV["VNH_PATCH_PUBKEY_FILE"])


def read_manifest(out):
    with open(os.path.join(out, MANIFEST), encoding="utf-8") as f:
        return json.load(f)


def write_tree(root, files):
    for path, data in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)


class DemoBuild(unittest.TestCase):
    origin = property(lambda self: ENV["VNH_PEERS_ORIGIN_DIR"])

    def test_signature_verifies_and_one_changed_byte_breaks_it(self):
        manifest = os.path.join(self.origin, MANIFEST)
        status, out = verify(manifest, manifest + ".sig")
        self.assertEqual((status, out.strip()), (0, "Verified OK"))
        with tempfile.TemporaryDirectory() as tmp:
            changed = bytearray(open(manifest, "rb").read())
            changed[len(changed) // 2] ^= 0x01
            with open(os.path.join(tmp, "m.json"), "wb") as f:
                f.write(changed)
            status, out = verify(os.path.join(tmp, "m.json"), manifest + ".sig")
            self.assertNotEqual(status, 0)
            self.assertEqual(out.strip(), "Verification failure")

    def test_every_object_decodes_to_its_name(self):
        for e in read_manifest(self.origin)["tree"]:
            with self.subTest(path=e["path"]):
                if "zsize" not in e:
                    status, out = tool("sha256sum", os.path.join(self.origin, "files", e["sha256"]))
                    self.assertEqual(out.split()[0], e["sha256"])
                    continue
                obj = os.path.join(self.origin, "files", e["sha256"] + ".zst")
                self.assertEqual(os.path.getsize(obj), e["zsize"])
                plain = subprocess.run(["zstd", "-q", "-d", "-c", obj], stdout=subprocess.PIPE, check=True).stdout
                self.assertEqual(tool("sha256sum", stdin=plain)[1].split()[0], e["sha256"])
                _, listing = tool("zstd", "-lv", obj)
                self.assertIn("# Zstandard Frames: 1\n", listing)
                self.assertRegex(listing, r"Decompressed Size: .*\(%d B\)" % e["size"])
                window = int(re.search(r"Window Size: .*\((\d+) B\)", listing).group(1))
                self.assertLessEqual(window, 8 << 20)

    def test_tree_follows_the_manifest_rules(self):
        self.assertEqual(check_build(self.origin), (0, "check-build: %s is a sound signed build\n" % self.origin))
        m = read_manifest(self.origin)
        self.assertEqual((m["schemaVersion"], m["platform"]), (1, "windows"))
        by_path = {e["path"]: e for e in m["tree"]}
        expected = {  # path: (component, exec, compressed)
            "client": ("", True, True),
            "Bin/assets_1.pak": ("", False, True),
            "Bin/tex/full/textures.pak": ("tex-full", False, True),
            "Bin/tex/high/textures.pak": ("tex-high", False, True),
            "Bin/tex/low/textures.pak": ("tex-low", False, True),
            "Bin/packs/vlang_de_1.pak": ("voice", False, True),
            "Bin/packs/noise.pak": ("", False, False),
            "i18n/languages.json": ("", False, True),
        }
        for path, (component, exe, compressed) in expected.items():
            with self.subTest(path=path):
                e = by_path[path]
                self.assertEqual((e["component"], e["exec"], "zsize" in e), (component, exe, compressed))

    def test_catalogs_are_packed_per_language(self):
        m = read_manifest(self.origin)
        bundles = [e for e in m["tree"] if e["path"].endswith("/catalog.bundle")]
        shipped = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "apps", "launcher", "assets", "i18n")
        languages = sorted(d for d in os.listdir(shipped) if os.path.isfile(os.path.join(shipped, d, "launcher.json")))
        self.assertIn("en", languages)
        self.assertEqual(sorted(e["path"] for e in bundles), ["i18n/%s/catalog.bundle" % d for d in languages])
        self.assertFalse([e for e in m["tree"] if re.fullmatch(r"i18n/[^/]+/.*\.json", e["path"])])
        for e in bundles:
            with self.subTest(path=e["path"]):
                data = subprocess.run(["zstd", "-q", "-d", "-c", os.path.join(self.origin, "files", e["sha256"] + ".zst")],
                                      stdout=subprocess.PIPE, check=True).stdout
                self.assertEqual(data[:8], b"VNHI18B1")
                count = int.from_bytes(data[8:12], "little")
                pos, names = 12, []
                for _ in range(count):
                    n = int.from_bytes(data[pos:pos + 2], "little")
                    names.append(data[pos + 2:pos + 2 + n].decode())
                    offset = int.from_bytes(data[pos + 2 + n:pos + 10 + n], "little")
                    length = int.from_bytes(data[pos + 10 + n:pos + 18 + n], "little")
                    self.assertLessEqual(offset + length, len(data))
                    json.loads(data[offset:offset + length])
                    pos += 18 + n
                self.assertEqual(names, ["dates.json", "launcher.json"])


class Maker(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.src, self.out = os.path.join(self.tmp, "src"), os.path.join(self.tmp, "out")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def test_refuses_trees_the_launcher_refuses_and_writes_no_manifest(self):
        cases = [  # files, extra options, message
            ({"ab:c": b"x"}, [], "unsafe character in manifest path: ab:c"),
            ({"C:/x": b"x"}, [], "unsafe path in manifest: C:/x"),
            ({".vnh-patch-state": b"x"}, [], "manifest writes the patcher's own .vnh-patch-state"),
            ({".VNH-INSTALL/cfg": b"x"}, [], "manifest writes into .vnh-install/: .VNH-INSTALL/cfg"),
            ({"Bin/x.PART": b"x"}, [], "manifest path ends in .part: Bin/x.PART"),
            ({"Bin./x": b"x"}, [], "path segment ends in '.' or ' ': Bin./x"),
            ({"Data/A.pak": b"1", "data/a.PAK": b"2"}, [], "duplicate path in manifest: data/a.PAK"),
            ({"x": b"x"}, ["--component", "*=Voice"], "bad component name 'Voice'"),
            ({"x": b"x"}, ["--level", "20"], "zstd level must be 1 to 19"),
            ({"x": b"x"}, ["--build-id", ""], "manifest has no buildId"),
        ]
        for files, options, message in cases:
            with self.subTest(message=message):
                shutil.rmtree(self.tmp)
                write_tree(self.src, files)
                status, out = make_build(self.src, self.out, *options)
                self.assertEqual(status, 1, out)
                self.assertIn(message, out)
                self.assertFalse(os.path.exists(os.path.join(self.out, MANIFEST)))
                self.assertEqual([n for _, _, names in os.walk(self.tmp) for n in names if n.endswith(".tmp")], [])

    def test_options_shape_the_manifest(self):
        write_tree(self.src, {"i18n/fr/b.json": b'{"b": "2"}', "i18n/fr/a.json": b'{"a": "1"}',
                              "i18n/fr/wordbreak.txt": b"mot\n", "maps/big.pak": b"ab" * 4096,
                              "Bin/tex/medium/t.pak": b"t" * 100, "zero": b""})
        status, out = make_build(self.src, self.out, "--pack-catalogs", "--platform", "", "--build-id", "7",
                                 "--client-version", "2.1", "--store", "maps/*", "--component", "maps/*=maps")
        self.assertEqual(status, 0, out)
        m = read_manifest(self.out)
        self.assertNotIn("platform", m)
        self.assertEqual((m["buildId"], m["clientVersion"]), ("7", "2.1"))
        tree = {e["path"]: e for e in m["tree"]}
        self.assertEqual(list(tree), sorted(tree))
        self.assertEqual(sorted(tree), ["Bin/tex/medium/t.pak", "i18n/fr/catalog.bundle", "i18n/fr/wordbreak.txt",
                                        "maps/big.pak", "zero"])
        self.assertEqual((tree["maps/big.pak"]["component"], "zsize" in tree["maps/big.pak"]), ("maps", False))
        self.assertEqual(tree["Bin/tex/medium/t.pak"]["component"], "tex-medium")
        self.assertEqual((tree["zero"]["size"], "zsize" in tree["zero"]), (0, False))
        bundle = open(os.path.join(self.out, "files", tree["i18n/fr/catalog.bundle"]["sha256"]), "rb").read() \
            if "zsize" not in tree["i18n/fr/catalog.bundle"] else subprocess.run(
                ["zstd", "-q", "-d", "-c", os.path.join(self.out, "files", tree["i18n/fr/catalog.bundle"]["sha256"] + ".zst")],
                stdout=subprocess.PIPE, check=True).stdout
        self.assertEqual(bundle, b"VNHI18B1" + (2).to_bytes(4, "little")
                         + b"\x06\x00a.json" + (60).to_bytes(8, "little") + (10).to_bytes(8, "little")
                         + b"\x06\x00b.json" + (70).to_bytes(8, "little") + (10).to_bytes(8, "little")
                         + b'{"a": "1"}{"b": "2"}')
        status, out = check_build(self.out)
        self.assertIn("platform is linux (empty), not windows", out)

    def test_makes_a_3072_bit_key_when_none_exists(self):
        write_tree(self.src, {"a": b"a"})
        key = os.path.join(self.tmp, "keys", "new.pem")
        status, out = make_build(self.src, self.out, key=key)
        self.assertEqual(status, 0, out)
        public = os.path.join(self.tmp, "keys", "new.pub.pem")
        self.assertTrue(open(public).read().startswith("-----BEGIN PUBLIC KEY-----\n"))
        self.assertIn("Public-Key: (3072 bit)", tool("openssl", "pkey", "-pubin", "-in", public, "-text_pub", "-noout")[1])
        self.assertEqual(check_build(self.out, public)[0], 0)


class Checker(unittest.TestCase):
    def test_finds_broken_builds(self):
        def flip_object(out):
            e = next(e for e in read_manifest(out)["tree"] if e["path"] == "Bin/packs/noise.pak")
            path = os.path.join(out, "files", e["sha256"])
            data = bytearray(open(path, "rb").read())
            data[100] ^= 0xFF
            open(path, "wb").write(data)

        def truncate_zst(out):
            e = next(e for e in read_manifest(out)["tree"] if e["path"] == "Bin/assets_1.pak")
            path = os.path.join(out, "files", e["sha256"] + ".zst")
            os.truncate(path, os.path.getsize(path) - 10)

        def edit_manifest(out):
            path = os.path.join(out, MANIFEST)
            text = open(path).read().replace('"clientVersion": "1.0.0"', '"clientVersion": "1.0.1"')
            open(path, "w").write(text)

        def drop_object(out):
            e = next(e for e in read_manifest(out)["tree"] if e["path"] == "client")
            os.remove(os.path.join(out, "files", e["sha256"] + ".zst"))

        cases = [(flip_object, "Bin/packs/noise.pak: files/"), (truncate_zst, "Bin/assets_1.pak: files/"),
                 (edit_manifest, "signature: Verification failure"), (drop_object, "client: object files/")]
        for damage, message in cases:
            with self.subTest(damage=damage.__name__), tempfile.TemporaryDirectory() as tmp:
                out = os.path.join(tmp, "out")
                shutil.copytree(ENV["VNH_PEERS_ORIGIN_DIR"], out)
                damage(out)
                status, text = check_build(out)
                self.assertEqual(status, 1, text)
                self.assertIn(message, text)


if __name__ == "__main__":
    peers.main()
