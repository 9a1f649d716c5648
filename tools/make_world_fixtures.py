#!/usr/bin/env python3
"""Writes small world and physics data files from their format tables: physical bodies ("PHYS"
versions 0 and 1, "PHSB", "PHSP", part records 0 to 6), cooked mesh streams ("MESH" 1, 9, 12,
15, "CVXM" 3 and 13 with hull versions 6 to 9), game objects ("OBJ" and a zero byte, records 0 to
7 with parameter records 0 to 5 of every type) and waypoints ("WPNT" 0 and 1).

make_world_fixtures.py OUT: one folder per reader under OUT (body_load, cooked_stream,
object_load, waypoint_load), so the folders serve as fuzz seeds. Everything is little-endian."""
import os
import struct
import sys

NXS = bytes([0x4E, 0x58, 0x53, 0x01])
ICE = bytes([0x49, 0x43, 0x45, 0x01])


def u32(*v):
    return struct.pack("<%dI" % len(v), *v)


def f32(*v):
    return struct.pack("<%df" % len(v), *v)


def var_uint(v):
    out = bytearray()
    while True:
        b = v & 0x7F
        v >>= 7
        if v:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def var_int(v):
    # sign in bit 6 of the first byte, 6 bits there, then 7 bits per byte
    m = ~v if v < 0 else v  # a negative value keeps its complement
    first = (m & 0x3F) | (0x40 if v < 0 else 0)
    m >>= 6
    out = bytearray([first | (0x80 if m else 0)])
    while m:
        b = m & 0x7F
        m >>= 7
        out.append(b | (0x80 if m else 0))
    return bytes(out)


def text(s):
    b = s.encode("latin-1")
    return var_int(len(b)) + b


def fixed_count_text(s):
    b = s.encode("latin-1")
    return u32(len(b)) + b


# --- cooked streams ------------------------------------------------------------------------

CUBE = [(x, y, z) for z in (0.0, 1.0) for y in (0.0, 1.0) for x in (0.0, 1.0)]
CUBE_QUADS = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]


def positions(points):
    return b"".join(f32(*p) for p in points)


def indices(values, width):
    fmt = {1: "B", 2: "H", 4: "I"}[width]
    return struct.pack("<%d%s" % (len(values), fmt), *values)


def mesh_stream(version, points, triangles, width):
    flat = [i for t in triangles for i in t]
    if version == 1:
        flags = {1: 8, 2: 0x10, 4: 0}[width]
        head = u32(flags) + bytes(12)
    elif version in (9, 12):
        flags = {1: 4, 2: 8, 4: 0}[width]
        head = u32(flags, 0)
    else:
        flags = {1: 4, 2: 8, 4: 0}[width]
        head = u32(0, flags)
    return NXS + b"MESH" + u32(version) + head + u32(len(points), len(triangles)) + positions(points) + indices(flat, width)


def polygons_block(polys):
    # (base, count) pairs; the plane is not read
    return b"".join(f32(0, 0, 0, 0) + struct.pack("<HBB", base, n, 0) for base, n in polys)


def convex13(hull, points, polys, index_bytes):
    if hull == 9:
        head = b""
    else:
        head = ICE + b"CVHL" + u32(hull)
    body = u32(len(points), 0, len(polys), len(index_bytes)) + positions(points)
    if hull == 6:
        body += bytes(2)
    return NXS + b"CVXM" + u32(13, 0) + ICE + b"CLHL" + u32(hull) + head + body + polygons_block(polys) + bytes(index_bytes)


def convex3(points, triangles):
    flat = [i for t in triangles for i in t]
    return (NXS + b"CVXM" + u32(3, 0) + ICE + b"CLHL" + u32(0) + ICE + b"CVHL" + u32(5)
            + u32(len(points), len(triangles)) + bytes(16) + positions(points) + u32(0) + bytes(flat))


def cube_triangles():
    tris = []
    for a, b, c, d in CUBE_QUADS:
        tris += [(a, b, d), (d, b, c)]
    return tris


def cube_hull_parts():
    polys, idx = [], []
    for q in CUBE_QUADS:
        polys.append((len(idx), 4))
        idx += q
    return polys, idx


def cooked_streams():
    out = {}
    quad = [(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (1.0, 0.0, 1.0), (0.0, 0.0, 1.0)]
    for version in (1, 9, 12, 15):
        for width in (1, 2, 4):
            out["mesh%d_w%d.bin" % (version, width)] = mesh_stream(version, quad, [(0, 1, 2), (0, 2, 3)], width)
    out["mesh15_cube.bin"] = mesh_stream(15, CUBE, cube_triangles(), 2)
    polys, idx = cube_hull_parts()
    for hull in (6, 7, 8, 9):
        out["cvxm13_hull%d.bin" % hull] = convex13(hull, CUBE, polys, idx)
    out["cvxm13_pentagon.bin"] = convex13(9, [(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (1.5, 1.0, 0.0), (0.5, 2.0, 0.0), (-0.5, 1.0, 0.0)], [(0, 5)], [0, 1, 2, 3, 4])
    out["cvxm3_cube.bin"] = convex3(CUBE, cube_triangles())
    return out


# --- bodies --------------------------------------------------------------------------------

SHAPE_PAYLOAD = [0, 12, 24, 16, 24, 72, 12, 16, 32, 32, 32, 36, 44, 24]
PHYS_NONE, PHYS_SHAPE, PHYS_CONVEX, PHYS_MESH = range(4)


def box_shape(lo, hi):
    return 4, f32(*lo, *hi)


def ball_shape(r, pos):
    return 7, f32(r, *pos)


def shape_stored(shape):
    kind, payload = shape
    return var_uint(0) + bytes([kind]) + payload


def part(version, kind, density=1.0, shape=None, cooked=b"", name="", box=None, ball=None, extra=(0, b"")):
    out = var_uint(version)
    if version == 0:
        out += bytes([0, kind]) + f32(density)
    else:
        out += bytes([kind]) + f32(density)
        if version == 6:
            out += text(name)
    if kind == PHYS_SHAPE:
        if version == 0:
            k, payload = shape
            out += u32(k) + payload + bytes(72 - len(payload))
        else:
            out += shape_stored(shape)
    elif kind in (PHYS_CONVEX, PHYS_MESH):
        if version >= 4:
            out += f32(*(box or (0, 0, 0, 0, 0, 0)))
        if version >= 5:
            r, c = ball or (0.0, (0.0, 0.0, 0.0))
            out += f32(r, *c)
        if version >= 2:
            out += bytes([0])  # no source geometry
        out += u32(len(cooked)) + cooked
        if version >= 3:
            mode, block = extra
            out += var_uint(mode)
            if mode:
                out += u32(len(block)) + block
    return out


def body1(density, box, material, parts):
    return b"PHYS" + var_uint(1) + f32(density) + f32(*box) + fixed_count_text(material) + var_uint(len(parts)) + b"".join(parts)


def body0(density, parts):
    return b"PHYS" + var_uint(0) + bytes([0x5A]) + u32(len(parts)) + bytes([0xA5]) + f32(density) + b"".join(parts)


def bodies():
    unit = box_shape((0, 0, 0), (1, 2, 3))
    ball = ball_shape(0.5, (0, 1, 0))
    polys, idx = cube_hull_parts()
    hull = convex13(9, CUBE, polys, idx)
    tri = mesh_stream(15, CUBE, cube_triangles(), 2)
    old = mesh_stream(9, CUBE, cube_triangles(), 2)
    out = {
        "phsp_box.phys": b"PHSP" + part(1, PHYS_SHAPE, 1.0, unit),
        "phsb_ball.phys": b"PHSB" + part(6, PHYS_SHAPE, 2.0, ball, name="ball"),
        "phys0_two.phys": body0(1.5, [part(0, PHYS_SHAPE, 1.0, unit), part(0, PHYS_NONE)]),
        "phys1_mixed.phys": body1(1.0, (0, 0, 0, 1, 2, 3), "", [
            part(6, PHYS_SHAPE, 1.0, unit, name="base"),
            part(6, PHYS_CONVEX, 1.0, cooked=hull, name="hull", box=(0, 0, 0, 1, 1, 1), ball=(0.87, (0.5, 0.5, 0.5)), extra=(1, b"BULLET")),
            part(5, PHYS_MESH, 1.0, cooked=tri, box=(0, 0, 0, 1, 1, 1), ball=(0.87, (0.5, 0.5, 0.5))),
        ]),
        "phys1_old_parts.phys": body1(1.0, (0, 0, 0, 1, 1, 1), "mtrl.phmt", [
            part(1, PHYS_CONVEX, 1.0, cooked=hull),
            part(2, PHYS_MESH, 1.0, cooked=old),
            part(3, PHYS_MESH, 1.0, cooked=tri, extra=(2, b"skipped")),
            part(4, PHYS_SHAPE, 1.0, ball),
        ]),
        "phys1_long_name.phys": body1(1.0, (0, 0, 0, 1, 1, 1), "", [part(6, PHYS_SHAPE, 1.0, unit, name="n" * 40), part(6, PHYS_NONE)]),
    }
    return out


# --- game objects and waypoints ------------------------------------------------------------

def u8(*v):
    return bytes(v)


def u16(v):
    return struct.pack("<H", v)


def i32(v):
    return struct.pack("<i", v)


def legacy_text(s):
    # the older coding: a byte count stored minus one with bit 6 set, 6 bits, then 7 a byte
    b = s.encode("latin-1")
    if not b:
        return b"\x00"
    m = len(b) - 1
    out = bytearray([0x40 | (m & 0x3F) | (0x80 if m >> 6 else 0)])
    m >>= 6
    while m:
        out.append((m & 0x7F) | (0x80 if m >> 7 else 0))
        m >>= 7
    return bytes(out) + b


def raw8(s):
    b = s.encode("latin-1")
    return u32(len(b)) + b + b"\x00"


def raw16(s):
    return u32(len(s)) + s.encode("utf-16-le") + b"\x00\x00"


def field(s, n):
    return s.encode("latin-1")[:n].ljust(n, b"\x00")


def id16(raw):
    raw = raw.rstrip(b"\x00")
    return u8(len(raw)) + raw


ID_A = bytes(range(1, 17))
ID_B = bytes([9] * 5)

# parameter types: 0 bool, 1 int, 2 float, 3 text, 4 enum, 5 vec2, 6 vec, 7 vec4, 8 colour, 9 id,
# 10 id list; the last type each record version reads
PARAM_LAST = {0: 4, 1: 4, 2: 8, 3: 9, 4: 10, 5: 10}


def param(version, kind):
    coding = {5: text, 4: legacy_text, 3: fixed_count_text, 2: fixed_count_text, 1: raw16, 0: raw8}[version]
    texts = (lambda s: field(s, 256)) if version == 0 else coding
    out = var_uint(version) + u8(kind)
    if kind == 4:
        out += id16(ID_B) if version >= 4 else (raw8 if version == 0 else coding)("Kinds")
    out += coding("p%d" % kind)
    if kind == 0:
        out += u8(1)
    elif kind == 1:
        out += i32(-7)
    elif kind == 2:
        out += f32(0.5)
    elif kind == 3:
        out += texts("text")
    elif kind == 4:
        out += (ID_A + texts("wood")) if version >= 3 else texts("wood")
    elif kind == 5:
        out += f32(1, 2)
    elif kind == 6:
        out += f32(1, 2, 3)
    elif kind == 7:
        out += f32(1, 2, 3, 4)
    elif kind == 8:
        out += u8(10, 20, 30, 40)
    elif kind == 9:
        out += ID_A if version != 3 else bytes(16)  # version 3: the zero id is an empty list
    elif kind == 10:
        out += var_uint(2) + ID_A + ID_B.ljust(16, b"\x00")
    return out


MATRIX = f32(2, 0, 0, 0, 2, 0, 0, 0, 2, 1, 2, 3)


def object_record(version, flags, param_version=5, kinds=(), subs=()):
    """One object record of the version with no base; names by the version's string coding."""
    params = b"".join(param(param_version, k) for k in kinds)
    if version == 7:
        out = var_uint(7) + u16(flags) + MATRIX + u8(0)
        if flags & 0x20:
            out += ID_A
        if flags & 0x02:
            out += id16(ID_B)
        if flags & 0x04:
            out += u32(3)
        if flags & 0x10:
            out += id16(ID_A)
        for bit in (0x40, 0x80, 0x08):
            if flags & bit:
                out += u8(2 if bit != 0x08 else 12)
        return out + var_uint(len(kinds)) + params + var_uint(len(subs)) + b"".join(subs)
    if version == 0:
        out = var_uint(0) + u8(0, 2, flags) + MATRIX + field("", 256)
        if flags & 0x02:
            out += field("Mesh/tree.mesh", 256)
        if flags & 0x04:
            out += field("bark", 256)
        if flags & 0x10:
            out += field("Phys/tree.phys", 256)
        if flags & 0x08:
            out += u8(12)
        inline = b""
        for k in kinds:
            inline += u8(k) + field("p%d" % k, 40)
            if k == 4:
                inline += field("Kinds", 256)
            inline += {0: u8(1), 1: i32(5), 2: f32(0.25), 3: field("text", 256), 4: field("wood", 256)}.get(k, b"")
        return out + i32(len(kinds)) + inline + i32(len(subs)) + b"".join(subs)
    coding = fixed_count_text if version >= 4 else raw16 if version == 3 else raw8
    out = var_uint(version)
    if version == 1:
        out += u8(0)
    out += u16(flags) if version == 6 else u8(flags & 0xFF)
    out += MATRIX if version != 1 else f32(3, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3)  # the old uniform scale
    out += coding("")
    if flags & 0x20:
        out += coding("OBJ_CHR") + (ID_A if version == 6 else b"")
    if flags & 0x02:
        out += coding("Mesh/tree.mesh")
    if flags & 0x04:
        out += coding("bark")
    if flags & 0x80 and version in (3, 4):
        out += coding("Skel/tree.skel")
    if flags & 0x10:
        out += coding("Phys/tree.phys")
    if flags & 0x40 and version >= 2:
        out += u8(3)
    if flags & 0x80 and version >= 5:
        out += u8(7)
    if flags & 0x08:
        out += u8(12)
    return out + i32(len(kinds)) + params + i32(len(subs)) + b"".join(subs)


def objects():
    files = {}
    magic = b"OBJ\x00"
    for version in range(8):
        pversions = [5] if version == 7 else [0] if version == 0 else range(6)
        for pv in pversions:
            kinds = range(5) if version == 0 else range(PARAM_LAST[pv] + 1)
            sub = object_record(version, 0x08)
            files["v%d_params%d.obj" % (version, pv)] = magic + object_record(version, 0x6B, pv, kinds, [sub])
        files["v%d_plain.obj" % version] = magic + object_record(version, 0)
        files["v%d_bits.obj" % version] = magic + object_record(version, 0x3FF if version in (6, 7) else 0xFF)
    return files


def waypoints():
    points = bytes(range(48))
    return {
        "v1.wpnt": b"WPNT" + var_uint(1) + i32(3) + points + u8(1) + text("road"),
        "v1_empty.wpnt": b"WPNT" + var_uint(1) + i32(0) + u8(0) + text("none"),
        "v0.wpnt": b"WPNT" + var_uint(0) + i32(3) + points + u8(2),
    }


def write(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = sys.argv[1]
    write(os.path.join(out, "body_load"), bodies())
    write(os.path.join(out, "cooked_stream"), cooked_streams())
    write(os.path.join(out, "object_load"), objects())
    write(os.path.join(out, "waypoint_load"), waypoints())
    return 0


if __name__ == "__main__":
    sys.exit(main())
