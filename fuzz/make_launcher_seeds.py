#!/usr/bin/env python3
"""Seeds of the launcher's fuzz targets: the test peers' demo manifest, feeds and catalogs, the
feed tests' pictures, messages, command names and Thai text of the launcher's own forms, and the document
library tests' documents and style sheets.
make_launcher_seeds.py FOLDER THAI_WORDS writes FOLDER/<target>/<n>."""

import datetime
import hashlib
import importlib.machinery
import importlib.util
import os
import shutil
import subprocess
import struct
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.realpath(__file__)), ".."))
PEERS = os.path.join(ROOT, "tools", "peers")
sys.path.insert(0, PEERS)
import vnhbuild  # noqa: E402


def load_make_demo():
    loader = importlib.machinery.SourceFileLoader("make_demo", os.path.join(PEERS, "make-demo"))
    spec = importlib.util.spec_from_loader("make_demo", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


class Seeds:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0
        self.made = set()

    def add(self, target, data):
        path = os.path.join(self.folder, target)
        if target not in self.made:  # seeds of an earlier run go: every seed is made again
            shutil.rmtree(path, ignore_errors=True)
            os.makedirs(path)
            self.made.add(target)
        with open(os.path.join(path, str(self.count)), "wb") as f:
            f.write(data)
        self.count += 1


def read(path):
    with open(path, "rb") as f:
        return f.read()


def demo_manifest():
    """The manifest of the peers' demo build, with the build maker's own writer."""
    paths = ["Bin/assets_1.pak", "Bin/packs/noise.pak", "Bin/packs/vlang_de_1.pak", "Bin/packs/vlang_en_1.pak",
             "Bin/tex/full/textures.pak", "Bin/tex/high/textures.pak", "Bin/tex/low/textures.pak", "client",
             "i18n/de/catalog.bundle", "i18n/en/catalog.bundle", "i18n/languages.json"]
    tree = [{"path": p, "sha256": hashlib.sha256(p.encode()).hexdigest(), "size": 1000 + i,
             "zsize": 0 if "noise" in p else 500 + i, "component": vnhbuild.auto_component(p) or "",
             "exec": p == "client"} for i, p in enumerate(paths)]
    header = {"schemaVersion": 1, "buildId": "demo-1", "clientVersion": "1.0.0", "minLauncherVersion": "0.1.0",
              "platform": "linux"}
    return vnhbuild.manifest_bytes(header, tree)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_launcher_seeds.py FOLDER THAI_WORDS")
    seeds = Seeds(sys.argv[1])
    demo = load_make_demo()

    manifest = demo_manifest()
    seeds.add("manifest", manifest)
    seeds.add("json", manifest)
    # A patch object: the manifest size in four little-endian bytes, the piece size (0: 18 bytes a
    # piece), then the zstd frame as downloaded.
    text = b"varnhollow lantern harbour moss gate\n" * 64
    frame = subprocess.run(["zstd", "-q", "-c", "-19"], input=text, stdout=subprocess.PIPE, check=True).stdout
    seeds.add("patch_object", len(text).to_bytes(4, "little") + bytes([0]) + frame)
    now = datetime.datetime(2026, 1, 2, 3, 4, 5, tzinfo=datetime.timezone.utc)
    pictures = {"banner.png": "a" * 64, "splash.png": "b" * 64}
    for lang in demo.FEED_TEXT:
        feed = demo.feed(lang, "https://www.varnhollow.com", pictures, now)
        seeds.add("feed", feed)
        seeds.add("json", feed)

    for lines in [["news", "2026-09-04", "Patch 0.9.3: the Ember Coast", "https://www.varnhollow.com/news"],
                  ["patch\"", "2026-9-4", "#{launcher.play.play} <b>{x}</b> &amp; \u2026", ""],
                  ["full", "Full", "\u0628\u0648\u0627\u0628\u0629 \u0627\u0644\u0631\u0645\u0627\u062f " * 20, "40 GB"]]:
        seeds.add("panel_rows", "\n".join(lines).encode())

    fixtures = os.path.join(ROOT, "tests", "launcher", "feed", "fixtures")
    extensions = ["png", "jpg", "jpeg", "webp"]  # the target's order
    pictures = [os.path.join(fixtures, n) for n in sorted(os.listdir(fixtures))]
    pictures.append(os.path.join(ROOT, "apps", "launcher", "assets", "splash.png"))
    for path in pictures:
        seeds.add("feed_images", bytes([extensions.index(path.rsplit(".", 1)[1])]) + read(path))

    catalog_dirs = [os.path.join(PEERS, "demo", "i18n"), os.path.join(ROOT, "apps", "launcher", "assets", "i18n")]
    for base in catalog_dirs:
        seeds.add("catalogs", b"\x01" + read(os.path.join(base, "languages.json")))
        for lang in sorted(os.listdir(base)):
            folder = os.path.join(base, lang)
            if not os.path.isdir(folder):
                continue
            members = [(n, read(os.path.join(folder, n))) for n in sorted(os.listdir(folder))]
            for _, data in members:
                seeds.add("catalogs", b"\x00" + data)
                seeds.add("json", data)
            seeds.add("catalogs", b"\x02" + vnhbuild.pack_bundle(members))

    s, f, v, p, e = "\x01", "\x1f", "\x1e", "\x1d", "\x1b"
    inner = s + "files" + f + "icount" + v + "3"
    messages = [
        s + "wrap" + f + "sin" + v + "text",
        s + "greet" + f + "sname" + v + "Ana" + f + "icount" + v + "2",
        s + "when" + f + "tt" + v + "3725" + f + "fp" + v + "2:99.5" + f + "nn" + v + "weapon" + p + "sword" + p + "fiery",
        s + "wrap" + f + "min" + v + inner.replace(s, e + "A").replace(f, e + "_").replace(v, e + "^"),
        s + "files" + f + "kin" + v + "leaf" + f + "icount" + v + "-1",
        "Failed: {name} of {count} #{files_other} {cmd:/invite [party]} {cmd:/who} {in}",
        "/invite party|group  x", "/w", "/roll 2d6",
    ]
    for language in (0, 1, 2):
        for text in messages:
            seeds.add("messages", bytes([language]) + text.encode())
    for text in ["who | w|werist", "wer", "w\u00fcrfeln", "W\u00fcrfeln|1wurf", "invite|inv| |", "a" * 25]:
        seeds.add("chat_command_names", b"\x00" + text.encode())

    with open(sys.argv[2], encoding="utf-8") as words_file:
        words = [w for w in words_file.read().split("\n") if w][:300]
    word_list = "\n".join(words).encode()
    for text in ["\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\u0e04\u0e23\u0e31\u0e1a \u0e20\u0e32\u0e29\u0e32\u0e44\u0e17\u0e22",
                 "".join(words[:40]), "abc " + "".join(words[100:120]) + " def"]:
        seeds.add("thai_wordbreak", struct.pack("<H", len(word_list)) + word_list + text.encode())

    for text in ["plain words", "\u05e9\u05dc\u05d5\u05dd world 123", "\u2067\u0645\u0631\u062d\u0628\u0627\u2069 hello\n\u05d0 b",
                 "\u202e\u0061\u202a\u0062\u202c\u2066\u0063\u2069", "\u65e5\u672c\u8a9e\u306e\u6587\u3002\u300c\u3048\u300d",
                 "\u0915\u094d\u0937 e\u0301 \u0e01\u0e33 \u0130stanbul stra\u00dfe"]:
        seeds.add("text_helpers", text.encode())
    seeds.add("text_helpers", b"\x80\xd7\x90 ab\xff\xe0\x80\xf4\x90\x80\x80\xed\xa0\x80")

    fixtures = os.path.join(ROOT, "tests", "libs", "rml", "fixtures")
    for folder, _, names in sorted(os.walk(fixtures)):
        for name in sorted(names):
            target = {"rml": "rml_document", "rcss": "rcss_sheet"}.get(name.rsplit(".", 1)[-1])
            if target:
                seeds.add(target, read(os.path.join(folder, name)))

    # The sign-in callback as browsers send it (state "St4te", the target's), and identity tokens.
    for line in [b"GET /callback?code=c0de&state=St4te HTTP/1.1", b"GET /callback?error=access_denied&error_description=no+way%21&state=St4te HTTP/1.1",
                 b"GET /callback?code=c0de&state=other HTTP/1.1", b"GET /favicon.ico HTTP/1.1"]:
        seeds.add("loopback_callback", line + b"\r\nHost: 127.0.0.1\r\nUser-Agent: seed\r\n\r\n")
    seeds.add("loopback_callback", b'{"nonce":"n0nce","sub":"player"}')
    seeds.add("loopback_callback", b"eyJhbGciOiJSUzI1NiJ9.eyJub25jZSI6Im4wbmNlIn0.c2ln")

    # The launcher's state files behind the byte that picks the file (its value modulo 6).
    state_files = [
        b"\x00" + b"a" * 64 + b" 12 1767225600 Bin/a.pak\n" + b"b" * 64 + b" 0 0 Data/b c.txt\n",
        b"\x01# what the launcher last installed\nversion=1.0.0\nbuild=b42\n",
        b"\x02# download choices\ntier=high\nvoicelangs=en, de,de\n",
        b"\x03/tmp/install/Bin/a.pak.old-0\n../outside.old-1\r\nBin/plain.txt\n",
        b"\x04# crash reports\ncrash_reports=send\n",
        b"\x05[client]\ntweaks.fov=90\ntweaks.language=de\r\ntweaks.language=fr\n",
    ]
    for seed in state_files:
        seeds.add("launcher_state_files", seed)


if __name__ == "__main__":
    main()
