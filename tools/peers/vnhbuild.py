"""Signed builds for the patch origin: the install manifest, its content-named objects (zstd or
stored), the detached RSA signature, and catalog bundles. Shared by make-build and check-build;
the rules here are the ones the launcher applies to what it downloads."""

import contextlib
import fnmatch
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import tempfile
import threading
from concurrent.futures import ThreadPoolExecutor

MANIFEST_PATH = "manifests/v2/latest-windows.json"
MAX_FILE_SIZE = 4294967296  # 2^32, inclusive
MAX_WINDOW_LOG = 23  # 8 MiB: the launcher's decoder refuses larger windows
MAX_ZSTD_LEVEL = 19  # levels above 19 use windows beyond 8 MiB
BUNDLE_MAGIC = b"VNHI18B1"
MAX_BUNDLE_MEMBERS = 4096
TIERS = ("full", "high", "medium", "low")
RESERVED = (".vnh-patch-state", ".vnh-patch-aside", ".vnh-patch-version",
            ".vnh-patch-incomplete", ".vnh-patch-lock", ".vnh-install-options")
CHUNK = 1 << 20


class BuildError(Exception):
    """Bad input or a failed step; the message is the whole explanation."""


# ---- manifest rules -------------------------------------------------------------------------

def fold(path):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in path)


def is_safe_path(path):
    if not path or path[0] in "/\\" or (len(path) > 1 and path[1] == ":"):
        return False
    return all(seg not in ("", ".", "..") and "\\" not in seg and "\0" not in seg
               for seg in path.split("/"))


def is_component(name):
    return name == "" or re.fullmatch(r"[a-z][a-z0-9_-]{0,31}", name) is not None


def is_sha256(text):
    return re.fullmatch(r"[0-9a-f]{64}", text) is not None


def validate_tree(build_id, tree):
    """The first fault of the manifest as the launcher words it, or None."""
    if not tree:
        return "manifest has an empty tree"
    if not build_id:
        return "manifest has no buildId"
    seen = set()
    for e in tree:
        path = e["path"]
        if not is_safe_path(path):
            return "unsafe path in manifest: " + path
        if fold(path) in seen:
            return "duplicate path in manifest: " + path
        seen.add(fold(path))
        if not is_sha256(e["sha256"]):
            return "bad sha256 for " + path
        if e["size"] > MAX_FILE_SIZE:
            return "bad size for " + path
        if not is_component(e["component"]):
            return "bad component for " + path
        if fold(path).split("/")[0] in (".vnh-patch-lock", ".vnh-install"):
            return "manifest writes into .vnh-install/: " + path
    for e in tree:
        path = e["path"]
        folded = fold(path)
        if any(folded == r or folded.startswith(r + "/") for r in RESERVED):
            return "manifest writes the patcher's own " + path
        if folded.endswith(".part"):
            return "manifest path ends in .part: " + path
        if any(ord(c) < 0x20 or ord(c) == 0x7F or c == ":" for c in path):
            return "unsafe character in manifest path: " + path
        if any(seg.endswith((".", " ")) for seg in path.split("/")):
            return "path segment ends in '.' or ' ': " + path
    return None


def whole_number(value, low, high):
    return (isinstance(value, (int, float)) and not isinstance(value, bool)
            and float(value).is_integer() and low <= value <= high)


def parse_manifest(data):
    """(manifest dict, None) or (None, the launcher's refusal text) for the manifest bytes."""
    try:
        doc = json.loads(data.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as err:
        return None, "manifest is not JSON: %s" % err
    if not isinstance(doc, dict):
        return None, "manifest is not an object"
    version = doc.get("schemaVersion")
    if isinstance(version, bool) or not isinstance(version, (int, float)) or int(version) != 1:
        return None, "unsupported manifest schemaVersion"
    text = lambda obj, key: obj.get(key) if isinstance(obj.get(key), str) else ""
    manifest = {k: text(doc, k) for k in ("buildId", "clientVersion", "minLauncherVersion", "platform")}
    if not isinstance(doc.get("tree"), list):
        return None, "manifest has no tree"
    tree = []
    for item in doc["tree"]:
        if not isinstance(item, dict):
            return None, "tree entry is not an object"
        e = {k: text(item, k) for k in ("path", "sha256", "component")}
        e["exec"] = item.get("exec") is True
        size = item.get("size")
        if isinstance(size, bool) or not isinstance(size, (int, float)):
            return None, "tree entry %s has no size" % e["path"]
        if not whole_number(size, 0, MAX_FILE_SIZE):
            return None, "tree entry %s has a bad size" % e["path"]
        e["size"] = int(size)
        zsize = item.get("zsize")
        if isinstance(zsize, (int, float)) and not isinstance(zsize, bool):
            if not whole_number(zsize, 1, MAX_FILE_SIZE):
                return None, "tree entry %s has a bad zsize" % e["path"]
            e["zsize"] = int(zsize)
        else:
            e["zsize"] = 0
        tree.append(e)
    manifest["tree"] = tree
    return manifest, None


def object_name(entry):
    return "files/" + entry["sha256"] + (".zst" if entry["zsize"] > 0 else "")


# ---- catalog bundles ------------------------------------------------------------------------

def pack_bundle(members):
    """The bundle bytes for [(name, data)], members in the given order, data after the index."""
    if len(members) > MAX_BUNDLE_MEMBERS:
        raise BuildError("a catalog bundle holds at most %d members, not %d" % (MAX_BUNDLE_MEMBERS, len(members)))
    names = [name.encode("utf-8") for name, _ in members]
    for name in names:
        if not name or b"/" in name or b"\\" in name or len(name) > 0xFFFF:
            raise BuildError("bad catalog member name %r" % name)
    offset = 12 + sum(2 + len(n) + 16 for n in names)
    index = bytearray(BUNDLE_MAGIC + struct.pack("<I", len(members)))
    for name, (_, data) in zip(names, members):
        index += struct.pack("<H", len(name)) + name + struct.pack("<QQ", offset, len(data))
        offset += len(data)
    return bytes(index) + b"".join(data for _, data in members)


def read_bundle(data):
    """[(name, data)] of a bundle, or raises BuildError naming the first fault."""
    if len(data) < 12 or data[:8] != BUNDLE_MAGIC:
        raise BuildError("not an i18n bundle")
    (count,) = struct.unpack_from("<I", data, 8)
    if count > MAX_BUNDLE_MEMBERS:
        raise BuildError("too many members")
    pos, members = 12, []
    for _ in range(count):
        if pos + 2 > len(data):
            raise BuildError("truncated index")
        (n,) = struct.unpack_from("<H", data, pos)
        if pos + 2 + n + 16 > len(data):
            raise BuildError("truncated index")
        name = data[pos + 2:pos + 2 + n].decode("utf-8", "replace")
        offset, length = struct.unpack_from("<QQ", data, pos + 2 + n)
        pos += 2 + n + 16
        if not name or "/" in name or "\\" in name:
            raise BuildError("a member has a bad name")
        if offset > len(data) or length > len(data) - offset:
            raise BuildError(name + " runs past the end")
        members.append((name, data[offset:offset + length]))
    return members


# ---- zstd objects ---------------------------------------------------------------------------

def zstd_frame_info(path):
    """(declared content size or None, window size in bytes) from the first frame's header."""
    with open(path, "rb") as f:
        head = f.read(18)
    if len(head) < 5 or head[:4] != b"\x28\xb5\x2f\xfd":
        raise BuildError("not a zstd frame")
    fhd = head[4]
    fcs_flag, single, did_flag = fhd >> 6, (fhd >> 5) & 1, fhd & 3
    pos = 5
    window = None
    if not single:
        wd = head[pos]
        pos += 1
        exponent, mantissa = wd >> 3, wd & 7
        base = 1 << (10 + exponent)
        window = base + (base // 8) * mantissa
    pos += (0, 1, 2, 4)[did_flag]
    fcs_bytes = (1 if single else 0, 2, 4, 8)[fcs_flag]
    size = None
    if fcs_bytes:
        raw = int.from_bytes(head[pos:pos + fcs_bytes], "little")
        size = raw + 256 if fcs_bytes == 2 else raw
    if window is None:
        window = size
    return size, window


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            block = f.read(CHUNK)
            if not block:
                return h.hexdigest()
            h.update(block)


def run(cmd, what):
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if proc.returncode != 0:
        raise BuildError("%s failed: %s" % (what, proc.stderr.decode("utf-8", "replace").strip()))
    return proc.stdout


@contextlib.contextmanager
def written(path):
    """A temporary name beside path, no other writer's; moved over path when the block succeeds,
    removed when it fails, so path is never seen half-written."""
    tmp = "%s.%d-%d.tmp" % (path, os.getpid(), threading.get_ident())
    try:
        yield tmp
        os.replace(tmp, path)
    finally:
        if os.path.exists(tmp):
            os.remove(tmp)


# ---- keys and signatures --------------------------------------------------------------------

def public_key_path(key):
    return (key[:-4] if key.endswith(".pem") else key) + ".pub.pem"


def ensure_key(key):
    """Makes the 3072-bit RSA test key when it is missing; returns the public key's path."""
    if not os.path.exists(key):
        os.makedirs(os.path.dirname(os.path.abspath(key)), exist_ok=True)
        with written(key) as tmp:
            run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:3072",
                 "-out", tmp], "making the test key")
            os.chmod(tmp, 0o600)
    pub = public_key_path(key)
    if not os.path.exists(pub):
        with written(pub) as tmp:
            run(["openssl", "pkey", "-in", key, "-pubout", "-out", tmp], "writing the public key")
    return pub


def sign(key, data_path, sig_path):
    run(["openssl", "dgst", "-sha256", "-sign", key, "-out", sig_path, data_path], "signing the manifest")


# ---- the build ------------------------------------------------------------------------------

def voice_language_of(path):
    name = re.split(r"[/\\]", path)[-1]
    m = re.fullmatch(r"vlang_([^_]+)_([0-9]+)\.pak", name)
    return m.group(1) if m else ""


def auto_component(path):
    m = re.match(r"Bin/tex/(%s)/" % "|".join(TIERS), path)
    if m:
        return "tex-" + m.group(1)
    return "voice" if voice_language_of(path) else ""


class Options:
    def __init__(self, **kw):
        self.build_id = kw.get("build_id", "")
        self.client_version = kw.get("client_version", "1.0.0")
        self.min_launcher_version = kw.get("min_launcher_version", "0.12.0")
        self.platform = kw.get("platform", "windows")
        self.components = kw.get("components", [])  # [(glob, name)], first match wins
        self.auto_components = kw.get("auto_components", True)
        self.pack_catalogs = kw.get("pack_catalogs", False)
        self.store = kw.get("store", [])  # globs of paths kept uncompressed
        self.level = kw.get("level", 3)
        self.jobs = kw.get("jobs", os.cpu_count() or 4)


def component_of(path, opts):
    for glob, name in opts.components:
        if fnmatch.fnmatchcase(path, glob):
            return name
    return auto_component(path) if opts.auto_components else ""


def list_source(src):
    """Install-relative path -> source file path for every file below src."""
    if not os.path.isdir(src):
        raise BuildError("no source folder " + src)
    files = {}
    for folder, dirs, names in os.walk(src):
        dirs.sort()
        for name in dirs:
            if os.path.islink(os.path.join(folder, name)):
                raise BuildError("symbolic link in the source: " + os.path.join(folder, name))
        for name in names:
            full = os.path.join(folder, name)
            if os.path.islink(full) or not os.path.isfile(full):
                raise BuildError("not a regular file: " + full)
            rel = os.path.relpath(full, src).replace(os.sep, "/")
            files[rel] = full
    if not files:
        raise BuildError("the source folder holds no file: " + src)
    return files


def pack_catalog_folders(files, staging):
    """Replaces the JSON catalogs of each i18n/<language>/ folder by its catalog.bundle."""
    folders = {}
    for rel in files:
        parts = rel.split("/")
        if len(parts) == 3 and parts[0] == "i18n" and parts[2].endswith(".json"):
            folders.setdefault(parts[1], []).append(rel)
    for language, members in sorted(folders.items()):
        bundle_rel = "i18n/%s/catalog.bundle" % language
        if bundle_rel in files:
            raise BuildError("%s exists beside the catalogs it would be packed from" % bundle_rel)
        members.sort(key=lambda rel: rel.encode("utf-8"))
        packed = []
        for rel in members:
            with open(files.pop(rel), "rb") as f:
                packed.append((rel.split("/")[2], f.read()))
        target = os.path.join(staging, language + ".bundle")
        with open(target, "wb") as f:
            f.write(pack_bundle(packed))
        files[bundle_rel] = target


def make_object(src_path, sha, size, store, out, level, threads):
    """Writes the object for one content; returns its zsize (0 when stored uncompressed)."""
    packed = os.path.join(out, "files", sha + ".zst")
    plain = os.path.join(out, "files", sha)
    if not store and os.path.exists(packed):
        return os.path.getsize(packed)
    if os.path.exists(plain):
        return 0
    if not store and size > 0:
        try:
            with written(packed) as tmp:
                # Several threads still write one frame, with the content size declared.
                run(["zstd", "-q", "-f", "-%d" % level, "-T%d" % threads, "-o", tmp, src_path],
                    "compressing " + src_path)
                if os.path.getsize(tmp) >= size:
                    raise NotSmaller()
            return os.path.getsize(packed)
        except NotSmaller:
            pass
    with written(plain) as tmp:
        shutil.copyfile(src_path, tmp)
    return 0


class NotSmaller(Exception):
    """The compressed object would not be smaller: it is stored as it is."""


def make_build(src, out, key, opts):
    """Turns the folder src into a signed build in out; returns the manifest dict."""
    if not 1 <= opts.level <= MAX_ZSTD_LEVEL:
        raise BuildError("zstd level must be 1 to %d (higher levels need windows over 8 MiB)" % MAX_ZSTD_LEVEL)
    for _, name in opts.components:
        if not is_component(name):
            raise BuildError("bad component name %r (1 to 32 of a-z 0-9 - _, a letter first)" % name)
    os.makedirs(os.path.join(out, "files"), exist_ok=True)
    os.makedirs(os.path.join(out, os.path.dirname(MANIFEST_PATH)), exist_ok=True)
    public = ensure_key(key)
    files = list_source(src)
    with tempfile.TemporaryDirectory(dir=out, prefix=".staging-") as staging:
        if opts.pack_catalogs:
            pack_catalog_folders(files, staging)
        paths = sorted(files, key=lambda p: p.encode("utf-8"))
        for rel in paths:
            if os.path.getsize(files[rel]) > MAX_FILE_SIZE:
                raise BuildError("%s is larger than %d bytes" % (rel, MAX_FILE_SIZE))
        with ThreadPoolExecutor(max_workers=opts.jobs) as pool:
            hashes = list(pool.map(lambda rel: sha256_file(files[rel]), paths))
            tree = []
            for rel, sha in zip(paths, hashes):
                mode = os.stat(files[rel]).st_mode
                tree.append({"path": rel, "sha256": sha, "size": os.path.getsize(files[rel]),
                             "zsize": 0, "component": component_of(rel, opts),
                             "exec": bool(mode & 0o111),
                             "store": any(fnmatch.fnmatchcase(rel, g) for g in opts.store)})
            fault = validate_tree(opts.build_id, tree)
            if fault:
                raise BuildError(fault)
            unique = {}
            for e, rel in zip(tree, paths):
                unique.setdefault((e["sha256"], e["store"]), (files[rel], e["size"]))
            keys = list(unique)
            # Few large objects get several compression threads each, many get one.
            threads = max(1, opts.jobs // len(keys))
            zsizes = dict(zip(keys, pool.map(
                lambda k: make_object(unique[k][0], k[0], unique[k][1], k[1], out, opts.level, threads), keys)))
        for e in tree:
            e["zsize"] = zsizes[(e["sha256"], e.pop("store"))]
        manifest = {"schemaVersion": 1, "buildId": opts.build_id, "clientVersion": opts.client_version,
                    "minLauncherVersion": opts.min_launcher_version}
        if opts.platform:
            manifest["platform"] = opts.platform
        write_signed_manifest(out, key, manifest, tree)
    manifest["tree"] = tree
    manifest["publicKey"] = public
    return manifest


def manifest_bytes(header, tree):
    """One entry per line, so a changed entry is one changed line; zsize only when compressed."""
    lines = []
    for e in tree:
        item = {"path": e["path"], "sha256": e["sha256"], "size": e["size"]}
        if e["zsize"] > 0:
            item["zsize"] = e["zsize"]
        item["component"] = e["component"]
        item["exec"] = e["exec"]
        lines.append("    " + json.dumps(item, ensure_ascii=False))
    head = json.dumps(header, ensure_ascii=False, indent=2)[:-2]
    return (head + ',\n  "tree": [\n' + ",\n".join(lines) + "\n  ]\n}\n").encode("utf-8")


def write_signed_manifest(out, key, header, tree):
    target = os.path.join(out, MANIFEST_PATH)
    with written(target + ".sig") as sig_tmp, written(target) as tmp:
        with open(tmp, "wb") as f:
            f.write(manifest_bytes(header, tree))
        sign(key, tmp, sig_tmp)
