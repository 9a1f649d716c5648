#!/usr/bin/env python3
"""Writes the pipeline-profile fixtures from the file layouts alone, with a hash of its own, so that
the engine's readers and writers are checked against a second implementation:

  golden.warm      a warm profile of three states for the identity below
  golden.manifest  a manifest of three records (one critical, one with the swapchain placeholder),
                   in the order the engine writes them
  placeholder.warm a warm profile whose one state has the swapchain placeholder (never allowed there)
  duplicate.warm   the same state twice
  duplicate.manifest  one record twice, plain and critical
  count3of2.manifest, count3of4.manifest  a count of 3 over two and over four records
  spirv_hashes.txt name, byte count, lo and hi of the plain-bytes hash of each input below
  spirv_<name>.bin those inputs

Usage: make_pso_fixtures.py <output folder>
"""
import os
import struct
import sys

M64 = (1 << 64) - 1

# The device the warm fixture was written on; the tests report it through the device queries.
IDENTITY = dict(vendor=0x10005, device=0x0000BEEF, driver=0x5A5A0001, api=0x00403000, uuid=bytes(range(0x30, 0x40)))

PLACEHOLDER = 0xFFFFFFFF


class Hash:
    def __init__(self):
        self.lo = 0x14650FB0739D0383
        self.hi = 0x9E3779B97F4A7C15

    def byte(self, b):
        self.lo = ((self.lo ^ b) * 0x100000001B3) & M64
        inner = (b + 0x9E3779B97F4A7C15 + ((self.hi << 6) & M64) + (self.hi >> 2)) & M64
        self.hi = ((self.hi ^ inner) * 0xC2B2AE3D27D4EB4F) & M64

    def bytes(self, data):
        for b in data:
            self.byte(b)

    def int(self, v):
        self.bytes(struct.pack('<I', v & 0xFFFFFFFF))

    def u64(self, v):
        self.bytes(struct.pack('<Q', v & M64))

    def finish(self):
        hi = self.hi ^ ((self.lo * 0x20001) & M64)
        lo = 1 if self.lo == 0 and hi == 0 else self.lo
        return lo, hi


def fold(h, factor):
    lo, hi = h
    return (lo ^ (hi * factor)) & M64


def plain_spirv_hash(data):
    h = Hash()
    h.int(5)
    h.int(len(data))
    h.bytes(data)
    return h.finish()


def state(identity, color_count=1, colors=(37,), depth=0, attributes=(), stride=0, blend=0, depth_compare=0, topology=3, flags=0):
    return dict(identity=identity, attributes=list(attributes), stride=stride, blend=blend, depth_compare=depth_compare,
                topology=topology, color_count=color_count, colors=list(colors) + [0] * (4 - len(colors)), depth=depth, flags=flags)


def state_check(s):
    h = Hash()
    h.u64(s['identity'][0])
    h.u64(s['identity'][1])
    has_input = 1 if s['attributes'] or s['stride'] else 0
    h.byte(has_input)
    h.byte(len(s['attributes']))
    for v in (0, s['stride'], 0):
        h.int(v)
    for a in s['attributes']:
        for v in a:
            h.int(v)
    for b in (s['blend'], s['depth_compare'], 0, 0, s['topology'], 1, s['color_count']):
        h.byte(b)
    h.int(s['flags'])
    for c in reversed(s['colors']):
        h.int(c)
    h.int(s['depth'])
    return fold(h.finish(), 0x800001)


def state_bytes(s):
    has_input = 1 if s['attributes'] or s['stride'] else 0
    out = struct.pack('<QQBBIII', s['identity'][0], s['identity'][1], has_input, len(s['attributes']), 0, s['stride'], 0)
    for a in s['attributes']:
        out += struct.pack('<IIII', *a)
    out += bytes([s['blend'], s['depth_compare'], 0, 0, s['topology'], 1, s['color_count']])
    out += struct.pack('<I', s['flags'])
    out += struct.pack('<IIII', *reversed(s['colors']))
    out += struct.pack('<IQ', s['depth'], state_check(s))
    assert len(out) == 69 + 16 * len(s['attributes'])
    return out


def warm_header_hash(ident):
    h = Hash()
    h.u64(struct.unpack('<Q', b'PSOWARM1')[0])
    for v in (1, 5, 0x01020304, ident['vendor'], ident['device'], ident['driver'], ident['api']):
        h.int(v)
    h.bytes(ident['uuid'])
    return fold(h.finish(), 0x801)


def warm_file(states, ident=IDENTITY):
    out = b'PSOWARM1' + struct.pack('<IIIIIII', 1, 5, 0x01020304, ident['vendor'], ident['device'], ident['driver'], ident['api'])
    out += ident['uuid'] + struct.pack('<QI', warm_header_hash(ident), len(states))
    return out + b''.join(state_bytes(s) for s in states)


def record_check(r):
    h = Hash()
    h.byte(r['critical'])
    for name in (r['file'], r['technique']):
        h.int(len(name))
        h.bytes(name)
    h.u64(state_check(r['state']))
    return fold(h.finish(), 0x80001)


def var_int(v):
    """The engine's signed variable-length integer: sign in bit 6 of the first byte (here always positive)."""
    assert 0 <= v
    first = v & 0x3F
    v >>= 6
    out = bytearray([first | (0x80 if v else 0)])
    while v:
        b = v & 0x7F
        v >>= 7
        out.append(b | (0x80 if v else 0))
    return bytes(out)


def record_bytes(r):
    out = bytes([r['critical']])
    for name in (r['file'], r['technique']):
        out += var_int(len(name)) + name
    return out + state_bytes(r['state']) + struct.pack('<Q', record_check(r))


def manifest_header_hash(count):
    h = Hash()
    h.u64(struct.unpack('<Q', b'PSOMAN1\0')[0])
    for v in (2, 5, 0x01020304, count):
        h.int(v)
    return fold(h.finish(), 0x81)


def manifest_file(records, count=None):
    records = sorted(records, key=lambda r: (record_check(r), r['file'], r['technique'], r['critical']))
    count = len(records) if count is None else count
    out = b'PSOMAN1\0' + struct.pack('<IIIIQ', 2, 5, 0x01020304, count, manifest_header_hash(count))
    return out + b''.join(record_bytes(r) for r in records)


WARM_STATES = [
    state((0x0123456789ABCDEF, 0x1122334455667788)),
    state((0x0123456789ABCDEF, 0x1122334455667788), blend=1, attributes=[(0, 0, 106, 0), (2, 0, 103, 12)], stride=24, depth=126, flags=3),
    state((0x00000000000000A1, 0x00000000000000B2), color_count=2, colors=(37, 97), depth_compare=3, topology=4),
]

MANIFEST_RECORDS = [
    dict(critical=1, file=b'Main', technique=b'Draw2D', state=state((0xA1, 0xB2), colors=(PLACEHOLDER,))),
    dict(critical=0, file=b'Main', technique=b'Draw2DTex', state=state((0xC3, 0xD4), attributes=[(0, 0, 103, 0)], stride=8)),
    dict(critical=0, file=b'Blur', technique=b'X', state=state((0xE5, 0xF6), colors=(97,), depth=126, flags=1)),
]

SPIRV_INPUTS = {
    'short19': bytes((i * 7 + 3) & 0xFF for i in range(19)),
    'odd21': bytes((i * 5 + 1) & 0xFF for i in range(21)),
    'magic': struct.pack('<IIIII', 0x03022307, 0x00010300, 0, 8, 0) + struct.pack('<II', 0x00020011, 1),
}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    extra = dict(MANIFEST_RECORDS[1], technique=b'Extra')
    files = {
        'golden.warm': warm_file(WARM_STATES),
        'placeholder.warm': warm_file([state((5, 6), colors=(PLACEHOLDER,))]),
        'duplicate.warm': warm_file([WARM_STATES[1], WARM_STATES[1]]),
        'golden.manifest': manifest_file(MANIFEST_RECORDS),
        'duplicate.manifest': manifest_file([dict(MANIFEST_RECORDS[1], critical=1), MANIFEST_RECORDS[1]]),
        'count3of2.manifest': manifest_file(MANIFEST_RECORDS[:2], count=3),
        'count3of4.manifest': manifest_file(MANIFEST_RECORDS + [extra], count=3),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)
    with open(os.path.join(out, 'spirv_hashes.txt'), 'w') as f:
        for name, data in SPIRV_INPUTS.items():
            with open(os.path.join(out, 'spirv_' + name + '.bin'), 'wb') as b:
                b.write(data)
            lo, hi = plain_spirv_hash(data)
            f.write('%s %d %016x %016x\n' % (name, len(data), lo, hi))


if __name__ == '__main__':
    main()
