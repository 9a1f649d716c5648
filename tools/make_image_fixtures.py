#!/usr/bin/env python3
"""Writes the small picture files the feed's byte-check tests read: real headers, tiny bodies."""
import os
import struct
import sys
import zlib


def png(width, height):
    rows = b''.join(b'\0' + b'\x80\x40\x20' * width for _ in range(min(height, 2)))
    def chunk(tag, data):
        return struct.pack('>I', len(data)) + tag + data + struct.pack('>I', zlib.crc32(tag + data) & 0xFFFFFFFF)
    ihdr = struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b'')


def riff(chunk_tag, payload):
    if len(payload) % 2:
        payload += b'\0'
    body = b'WEBP' + chunk_tag + struct.pack('<I', len(payload)) + payload
    return b'RIFF' + struct.pack('<I', len(body)) + body


def vp8x(width, height, flags):
    return riff(b'VP8X', bytes([flags, 0, 0, 0]) + (width - 1).to_bytes(3, 'little') + (height - 1).to_bytes(3, 'little'))


def vp8(width, height):
    return riff(b'VP8 ', b'\x10\x02\x00' + b'\x9d\x01\x2a' + struct.pack('<HH', width, height) + b'\0' * 8)


def vp8l(width, height):
    bits = (width - 1) | (height - 1) << 14
    return riff(b'VP8L', b'\x2f' + struct.pack('<I', bits) + b'\0' * 8)


def jpeg(frame_code, width, height, scan_first=False):
    app0 = b'\xff\xe0' + struct.pack('>H', 16) + b'JFIF\0\x01\x01\0\0\x01\0\x01\0\0'
    frame = bytes([0xFF, frame_code]) + struct.pack('>HBHHB', 17, 8, height, width, 3) + b'\x01\x11\0\x02\x11\0\x03\x11\0'
    scan = b'\xff\xda' + struct.pack('>H', 12) + b'\x03\x01\0\x02\x11\x03\x11\0\x3f\0' + b'\x12\x34'
    parts = [b'\xff\xd8', app0, scan, frame] if scan_first else [b'\xff\xd8', app0, b'\xff\xff', frame, scan]
    return b''.join(parts) + b'\xff\xd9'


FIXTURES = {
    'still.png': png(64, 32),
    'canvas_4096x4096.png': png(4096, 4096),
    'canvas_5000x10.png': png(5000, 10),
    'still_4096x2048.webp': vp8x(4096, 2048, 0x10),
    'animated.webp': vp8x(320, 200, 0x12),
    'lossy.webp': vp8(640, 360),
    'lossless.webp': vp8l(300, 150),
    'baseline.jpg': jpeg(0xC0, 800, 450),
    'progressive.jpg': jpeg(0xC2, 1024, 576),
    'scan_first.jpg': jpeg(0xC0, 800, 450, scan_first=True),
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'tests', 'launcher', 'feed', 'fixtures')
    os.makedirs(out, exist_ok=True)
    for name, data in FIXTURES.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
