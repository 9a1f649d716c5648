#!/usr/bin/env python3
"""Writes the sound files the sound-stream tests, fuzz seeds and benchmark read.

make_sound_fixtures.py FOLDER [--long]: generated tones as WAV, then encoded with Debian's flac,
oggenc, opusenc, lame, twolame and ffmpeg (WebM); SND files, odd RIFF layouts, MPEG layer I frames and
the WebM layouts ffmpeg does not write made here from their formats. Beside each decodable file whose
PCM is known exactly, NAME.pcm holds that PCM; NAME.ref holds ffmpeg's own decode of a WebM Vorbis file.
--long writes only the benchmark's 20-second files; --music only the music players' and sound
bank's long files (kept out of the fuzz seeds); --webm only the WebM files (the WebM fuzz seeds).
"""
import math
import os
import struct
import subprocess
import sys
import tempfile

OUT = ''
PCM_GUID = bytes.fromhex('0100000000001000800000aa00389b71')
FLOAT_GUID = bytes.fromhex('0300000000001000800000aa00389b71')


def write(name, data):
    with open(os.path.join(OUT, name), 'wb') as f:
        f.write(data)


def tone(frames, channels, rate, seed=0):
    """Signed samples in [-1, 1): a sine per channel with a slower one beneath."""
    out = []
    for i in range(frames):
        t = i / rate
        for c in range(channels):
            f = 440.0 * (c + 1) + 31 * seed
            out.append(0.45 * math.sin(2 * math.pi * f * t) + 0.2 * math.sin(2 * math.pi * 97 * t + c))
    return out


def pcm_bytes(samples, bits):
    """Little-endian PCM as WAV holds it (8 bits unsigned); low bits vary so every byte is checked."""
    b = bytearray()
    for i, s in enumerate(samples):
        if bits == 8:
            b.append(max(0, min(255, int(s * 127) + 128)))
        elif bits == 16:
            b += struct.pack('<h', int(s * 32767))
        elif bits == 24:
            v = int(s * 8388607) ^ (i * 37 & 0xFF)
            b += (v & 0xFFFFFF).to_bytes(3, 'little')
        else:
            v = int(s * 2147483647) ^ (i * 7919 & 0xFFFF)
            b += struct.pack('<i', v)
    return bytes(b)


def chunk(tag, payload, pad=True):
    data = tag + struct.pack('<I', len(payload)) + payload
    return data + (b'\0' if pad and len(payload) % 2 else b'')


def fmt(tag, channels, rate, bits, extra=b''):
    align = channels * bits // 8
    return chunk(b'fmt ', struct.pack('<HHIIHH', tag, channels, rate, rate * align, align, bits) + extra)


def riff(*chunks):
    body = b'WAVE' + b''.join(chunks)
    return b'RIFF' + struct.pack('<I', len(body)) + body


def wav(channels, rate, bits, data, tag=1):
    return riff(fmt(tag, channels, rate, bits), chunk(b'data', data))


def extensible(channels, rate, bits, guid, data, valid=None):
    ext = struct.pack('<HHI', 22, valid if valid is not None else bits, 3 if channels == 2 else 4) + guid
    return riff(fmt(0xFFFE, channels, rate, bits, ext), chunk(b'data', data))


def run(*args):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def encode(tool_args, wav_data, out_name):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, 'in.wav')
        with open(src, 'wb') as f:
            f.write(wav_data)
        dst = os.path.join(OUT, out_name)
        run(*[a.replace('IN', src).replace('OUT', dst) for a in tool_args])
    with open(os.path.join(OUT, out_name), 'rb') as f:
        return f.read()


# ---- Ogg pages -------------------------------------------------------------------------------

def ogg_crc(data):
    crc = 0
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


def ogg_pages(data):
    pos = 0
    while pos + 27 <= len(data) and data[pos:pos + 4] == b'OggS':
        segments = data[pos + 26]
        lacing = data[pos + 27:pos + 27 + segments]
        body = pos + 27 + segments
        end = body + sum(lacing)
        yield pos, lacing, data[body:end]
        pos = end


def ogg_packets(data):
    packets, current = [], b''
    for _, lacing, body in ogg_pages(data):
        at = 0
        for n in lacing:
            current += body[at:at + n]
            at += n
            if n < 255:
                packets.append(current)
                current = b''
    return packets


def vorbis_rates(data, upper, nominal, lower):
    """The identification header's three bit rates rewritten, the first page's checksum again."""
    page = bytearray(data[:27 + data[26] + sum(data[27:27 + data[26]])])
    packet = 27 + page[26]
    assert page[packet:packet + 7] == b'\x01vorbis'
    struct.pack_into('<iii', page, packet + 16, upper, nominal, lower)
    page[22:26] = b'\0\0\0\0'
    struct.pack_into('<I', page, 22, ogg_crc(page))
    return bytes(page) + data[len(page):]


# ---- SND files -------------------------------------------------------------------------------

def var_uint(v):
    b = bytearray()
    while len(b) < 8 and v >= 0x80:
        b.append((v & 0x7F) | 0x80)
        v >>= 7
    b.append(v & 0xFF)
    return bytes(b)


def snd_header(codec, channels, rate, samples, version=0):
    return b'SND\0' + var_uint(version) + bytes([codec, channels]) + struct.pack('<I', rate) + var_uint(samples)


def snd_opus(ogg, channels, rate, samples):
    """An SND Opus file over opusenc's packets: the pre-skip from its head, one 960-sample packet each."""
    packets = ogg_packets(ogg)
    assert packets[0][:8] == b'OpusHead'
    pre_skip = struct.unpack_from('<H', packets[0], 10)[0]
    audio = packets[2:]
    count = (samples + pre_skip - 1) // 960 + 1
    assert len(audio) >= count, (len(audio), count)
    audio = audio[:count]
    return (snd_header(2, channels, rate, samples) + var_uint(pre_skip) +
            b''.join(struct.pack('<H', len(p)) for p in audio) + b''.join(audio)), pre_skip, count


# ---- MPEG audio frames -----------------------------------------------------------------------

def mpeg_frames(data):
    """Offsets and sizes of the frames of an encoder's output (no tags, no garbage)."""
    rates = {3: (44100, 48000, 32000), 2: (22050, 24000, 16000), 0: (11025, 12000, 8000)}
    l3 = {True: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
          False: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]}
    l2 = [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384]
    pos, frames = 0, []
    while pos + 4 <= len(data):
        h = data[pos:pos + 4]
        assert h[0] == 0xFF and h[1] & 0xE0 == 0xE0, pos
        version, layer = (h[1] >> 3) & 3, 4 - ((h[1] >> 1) & 3)
        rate = rates[version][(h[2] >> 2) & 3]
        pad = (h[2] >> 1) & 1
        if layer == 3:
            kbps = l3[version == 3][h[2] >> 4]
            size = (144 if version == 3 else 72) * kbps * 1000 // rate + pad
        else:
            size = 144 * l2[h[2] >> 4] * 1000 // rate + pad
        frames.append((pos, size))
        pos += size
    return frames


def id3v2(size):
    body = b'\0' * size
    return b'ID3\x03\x00\x00' + bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F]) + body


def layer1_frames(count):
    """MPEG 1 layer I, 32 kbit/s, 44100 Hz, stereo: 32-byte frames of a header and silence."""
    return (b'\xFF\xFF\x10\x00' + b'\0' * 28) * count


# ---- the fixtures ----------------------------------------------------------------------------

# ---- WebM -------------------------------------------------------------------------------------

def ffmpeg(*args):
    run('ffmpeg', '-hide_banner', '-loglevel', 'error', '-nostdin', '-y', *args)


def webm_encode(wav_data, out_name, codec_args, video=False):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, 'in.wav')
        with open(src, 'wb') as f:
            f.write(wav_data)
        inputs = ['-f', 'lavfi', '-i', 'color=c=gray:s=64x48:r=10:d=1', '-i', src, '-map', '0:v', '-map', '1:a',
                  '-c:v', 'libvpx', '-b:v', '50k'] if video else ['-i', src]
        # Short clusters, so seeks cross clusters.
        ffmpeg(*inputs, *codec_args, '-cluster_time_limit', '250', '-bitexact', '-f', 'webm', os.path.join(OUT, out_name))


def ebml(element_id, payload):
    """One EBML element: the id's own bytes, an 8-byte size, the payload."""
    ident = element_id.to_bytes((element_id.bit_length() + 7) // 8, 'big')
    return ident + (0x01 << 56 | len(payload)).to_bytes(8, 'big') + payload


def ebml_uint(element_id, value):
    return ebml(element_id, value.to_bytes(max(1, (value.bit_length() + 7) // 8), 'big'))


def ebml_float(element_id, value):
    return ebml(element_id, struct.pack('>d', value))


def webm_file(codec, channels, rate, private, blocks, duration_ms):
    """A WebM file with one audio track (number 1) and one cluster at time 0; blocks: (timecode ms, frame)."""
    header = ebml(0x1A45DFA3, ebml_uint(0x4286, 1) + ebml(0x4282, b'webm') + ebml_uint(0x4287, 4) + ebml_uint(0x4285, 2))
    info = ebml(0x1549A966, ebml_uint(0x2AD7B1, 1000000) + ebml_float(0x4489, duration_ms))
    audio = ebml(0xE1, ebml_float(0xB5, rate) + ebml_uint(0x9F, channels))
    entry = ebml(0xAE, ebml_uint(0xD7, 1) + ebml_uint(0x73C5, 1) + ebml_uint(0x83, 2) + ebml(0x86, codec)
                 + ebml(0x63A2, private) + audio)
    cluster = ebml_uint(0xE7, 0)
    for timecode, frame in blocks:
        cluster += ebml(0xA3, b'\x81' + struct.pack('>hB', timecode, 0x80) + frame)
    return header + ebml(0x18538067, info + ebml(0x1654AE6B, entry) + ebml(0x1F43B675, cluster))


def opus_head(channels, pre_skip):
    return b'OpusHead' + struct.pack('<BBHIhB', 1, channels, pre_skip, 48000, 0, 0)


def webm_fixtures():
    stereo48 = wav(2, 48000, 16, pcm_bytes(tone(48000, 2, 48000), 16))
    webm_encode(stereo48, 'webm_opus.webm', ['-c:a', 'libopus', '-b:a', '96k'])
    webm_encode(stereo48, 'webm_video_opus.webm', ['-c:a', 'libopus', '-b:a', '64k'], video=True)
    for name, channels, rate in (('webm_vorbis_mono', 1, 22050), ('webm_vorbis_stereo', 2, 44100)):
        webm_encode(wav(channels, rate, 16, pcm_bytes(tone(rate, channels, rate, seed=channels), 16)), name + '.webm',
                    ['-c:a', 'libvorbis', '-q:a', '3'])
        ffmpeg('-i', os.path.join(OUT, name + '.webm'), '-f', 's16le', os.path.join(OUT, name + '.ref'))
    ffmpeg('-f', 'lavfi', '-i', 'color=c=gray:s=64x48:r=10:d=1', '-c:v', 'libvpx', '-bitexact', '-f', 'webm',
           os.path.join(OUT, 'webm_video.webm'))
    three = wav(3, 22050, 16, pcm_bytes(tone(4410, 3, 22050), 16))
    webm_encode(three, 'webm_vorbis_3ch.webm', ['-c:a', 'libvorbis'])
    with tempfile.TemporaryDirectory() as tmp:
        src3, src2 = os.path.join(tmp, 'three.wav'), os.path.join(tmp, 'two.wav')
        with open(src3, 'wb') as f:
            f.write(three)
        with open(src2, 'wb') as f:
            f.write(wav(2, 22050, 16, pcm_bytes(tone(4410, 2, 22050), 16)))
        ffmpeg('-i', src3, '-i', src2, '-map', '0:a', '-map', '1:a', '-c:a', 'libvorbis', '-bitexact', '-f', 'webm',
               os.path.join(OUT, 'webm_vorbis_3ch_stereo.webm'))
    # 0xFC: a one-byte stereo CELT packet of 20 ms, decoded as 960 samples of silence. The first block
    # starts at 20 ms, so a seek to 0 lands before it.
    silence = b'\xFC'
    write('webm_oversized.webm', webm_file(b'A_OPUS', 2, 48000, opus_head(2, 0),
                                           [(20, silence), (40, silence), (60, silence * 65537), (80, silence)], 100))
    write('webm_badlacing.webm', webm_file(b'A_VORBIS', 1, 22050, b'\x02\xFF\xFF\xFF\x0A', [(0, b'\x00' * 20)], 20))


def wav_fixtures():
    for name, channels, bits, frames in (('pcm8_mono', 1, 8, 3000), ('pcm16_stereo', 2, 16, 4410),
                                         ('pcm24_stereo', 2, 24, 3000), ('pcm32_mono', 1, 32, 2000)):
        data = pcm_bytes(tone(frames, channels, 44100), bits)
        write(name + '.wav', wav(channels, 44100, bits, data))
        write(name + '.pcm', data)
    data16 = pcm_bytes(tone(1000, 2, 22050), 16)
    write('wav_named.ogg', wav(2, 22050, 16, data16))
    write('wav_named.pcm', data16)
    write('extensible_pcm.wav', extensible(2, 22050, 16, PCM_GUID, data16))
    write('extensible_float.wav', extensible(2, 22050, 32, FLOAT_GUID, b'\0' * 64))
    write('extensible_short.wav', riff(fmt(0xFFFE, 2, 22050, 16, struct.pack('<HH', 22, 16)), chunk(b'data', data16)))
    write('wav_3ch.wav', wav(3, 22050, 16, b'\0' * 60))
    write('wav_12bit.wav', wav(1, 22050, 12, b'\0' * 60))
    write('wav_tag3.wav', wav(1, 22050, 32, b'\0' * 64, tag=3))
    write('wav_nodata.wav', riff(fmt(1, 1, 22050, 16), chunk(b'LIST', b'INFOabcd')))
    # An odd-sized chunk before the data, padded as RIFF pads it.
    write('wav_oddlist.wav', riff(chunk(b'LIST', b'INFOabc'), fmt(1, 2, 22050, 16), chunk(b'data', data16)))
    write('wav_oddlist.pcm', data16)


def flac_fixtures():
    for bits, channels in ((8, 1), (16, 2), (24, 2)):
        data = pcm_bytes(tone(20000, channels, 44100, seed=bits), bits)
        # 8-bit samples come back as WAV holds them, unsigned.
        encode(['flac', '--silent', '--force', '-o', 'OUT', 'IN'], wav(channels, 44100, bits, data), 'flac%d.flac' % bits)
        write('flac%d.pcm' % bits, data)
    encode(['flac', '--silent', '--force', '-o', 'OUT', 'IN'],
           wav(1, 44100, 32, pcm_bytes(tone(2000, 1, 44100), 32)), 'flac32.flac')


def ogg_fixtures():
    source = wav(2, 44100, 16, pcm_bytes(tone(44100, 2, 44100), 16))
    vorbis = encode(['oggenc', '--quiet', '-q', '3', '-o', 'OUT', 'IN'], source, 'vorbis.ogg')
    write('vorbis_mean.ogg', vorbis_rates(vorbis, 128000, 0, 64001))
    write('vorbis_one.ogg', vorbis_rates(vorbis, 128000, 0, 0))
    write('vorbis_mono.ogg', encode(['oggenc', '--quiet', '-o', 'OUT', 'IN'],
                                    wav(1, 22050, 16, pcm_bytes(tone(11025, 1, 22050), 16)), 'vorbis_mono.ogg'))
    encode(['oggenc', '--quiet', '-o', 'OUT', 'IN'], wav(3, 22050, 16, pcm_bytes(tone(2205, 3, 22050), 16)), 'vorbis_3ch.ogg')
    stereo = pcm_bytes(tone(48000, 2, 48000), 16)
    write('opus_stereo.pcm', stereo)
    encode(['opusenc', '--quiet', '--framesize', '20', 'IN', 'OUT'], wav(2, 48000, 16, stereo), 'opus_stereo.opus')
    mono = pcm_bytes(tone(24000, 1, 48000), 16)
    write('opus_mono.pcm', mono)
    encode(['opusenc', '--quiet', 'IN', 'OUT'], wav(1, 48000, 16, mono), 'opus_mono.opus')
    encode(['opusenc', '--quiet', 'IN', 'OUT'], wav(6, 48000, 16, pcm_bytes(tone(9600, 6, 48000), 16)), 'opus_6ch.opus')


def snd_fixtures():
    raw = pcm_bytes(tone(5000, 2, 32000), 16)
    write('snd_raw.snd', snd_header(0, 2, 32000, 5000) + raw)
    write('snd_raw.pcm', raw)
    with open(os.path.join(OUT, 'opus_stereo.opus'), 'rb') as f:
        stereo, pre_skip, count = snd_opus(f.read(), 2, 48000, 48000)
    assert (pre_skip, count) == (312, 51), (pre_skip, count)
    write('snd_opus.snd', stereo)
    with open(os.path.join(OUT, 'opus_mono.opus'), 'rb') as f:
        write('snd_opus_mono.snd', snd_opus(f.read(), 1, 48000, 24000)[0])
    write('snd_version1.snd', snd_header(0, 2, 32000, 10, version=1) + b'\0' * 40)
    write('snd_codec1.snd', snd_header(1, 2, 32000, 10) + b'\0' * 40)
    write('snd_opus_0ch.snd', snd_header(2, 0, 48000, 960) + var_uint(0) + b'\x01\x00\x00')
    write('snd_opus_3ch.snd', snd_header(2, 3, 48000, 960) + var_uint(0) + b'\x01\x00\x00')
    write('snd_short_table.snd', stereo[:len(snd_header(2, 2, 48000, 48000)) + 2 + 40])
    write('snd_short_header.snd', snd_header(0, 2, 48000, 960)[:9])
    # Sample counts that must fail before anything is sized by them.
    write('snd_huge_opus.snd', snd_header(2, 2, 48000, (1 << 63) - 100) + var_uint(312) + b'\0' * 8)
    write('snd_huge_raw.snd', snd_header(0, 2, 48000, (1 << 63) - 100) + b'\0' * 8)
    write('snd_wrap_opus.snd', snd_header(2, 2, 48000, (1 << 64) - 100) + var_uint(312) + b'\0' * 8)


def mp3_fixtures():
    source = wav(2, 44100, 16, pcm_bytes(tone(44100 * 3, 2, 44100), 16))
    tagged = encode(['lame', '--quiet', '-b', '128', 'IN', 'OUT'], source, 'mp3_info.mp3')
    plain = encode(['lame', '--quiet', '-t', '-b', '128', 'IN', 'OUT'], source, 'mp3_plain.mp3')
    frames = mpeg_frames(plain)
    assert len(frames) > 100
    cut = plain[:frames[100][0]]
    write('mp3_100.mp3', cut)
    write('mp3_id3.mp3', id3v2(70000) + cut)
    write('mp3_wav.wav', riff(fmt(0x55, 2, 44100, 0), chunk(b'data', cut)))
    # A false sync and garbage before, an ID3v1 tag after.
    write('mp3_garbage.mp3', b'\xFF\xFB\x90\x00' + bytes(range(7, 200)) + b'\xFF\xE0\x01' + cut + b'TAG' + b'\xFF' * 125)
    mono = encode(['lame', '--quiet', '-t', '-m', 'm', '-b', '32', 'IN', 'OUT'],
                  wav(1, 22050, 16, pcm_bytes(tone(22050, 1, 22050), 16)), 'mp3_mono22.mp3')
    assert mono
    other = encode(['lame', '--quiet', '-t', '-b', '128', 'IN', 'OUT'],
                   wav(2, 48000, 16, pcm_bytes(tone(48000, 2, 48000), 16)), 'mp3_48k.mp3')
    write('mp3_ratechange.mp3', cut + other)
    encode(['twolame', '--quiet', 'IN', 'OUT'], source, 'mp2.mp3')
    write('mp1.mp3', layer1_frames(40))
    for name in ('mp3_48k.mp3', 'mp3_plain.mp3'):
        os.remove(os.path.join(OUT, name))


def long_fixtures():
    seconds = 20
    source = wav(2, 48000, 16, pcm_bytes(tone(48000 * seconds, 2, 48000), 16))
    encode(['flac', '--silent', '--force', '-o', 'OUT', 'IN'], source, 'long.flac')
    encode(['oggenc', '--quiet', '-o', 'OUT', 'IN'], source, 'long.ogg')
    ogg = encode(['opusenc', '--quiet', '--framesize', '20', 'IN', 'OUT'], source, 'long.opus')
    write('long.snd', snd_opus(ogg, 2, 48000, 48000 * seconds)[0])
    encode(['lame', '--quiet', '-b', '192', 'IN', 'OUT'], source, 'long.mp3')
    webm_encode(source, 'long_opus.webm', ['-c:a', 'libopus', '-b:a', '96k'])
    webm_encode(source, 'long_vorbis.webm', ['-c:a', 'libvorbis', '-q:a', '3'])


def music_fixtures():
    # Positions matter here, not sound: a byte ramp decodes fast and its PCM is known exactly.
    ramp = bytes(range(256))
    frames = 8000 * 240
    write('music_4min.wav', wav(1, 8000, 8, ramp * (frames // 256)))
    write('bank_3mib.wav', wav(2, 44100, 16, ramp * (3 * 1024 * 1024 // 256)))


def sniff_fixtures():
    write('empty.bin', b'')
    write('unknown.bin', b'MThd\0\0\0\6 not sound')
    write('webm.bin', b'\x1A\x45\xDF\xA3 an EBML header')


def main():
    global OUT
    OUT = sys.argv[1]
    os.makedirs(OUT, exist_ok=True)
    if '--long' in sys.argv[2:]:
        long_fixtures()
        return
    if '--music' in sys.argv[2:]:
        music_fixtures()
        return
    if '--webm' in sys.argv[2:]:
        webm_fixtures()
        for name in os.listdir(OUT):
            if name.endswith('.ref'):
                os.remove(os.path.join(OUT, name))
        return
    sniff_fixtures()
    wav_fixtures()
    flac_fixtures()
    ogg_fixtures()
    snd_fixtures()
    mp3_fixtures()
    webm_fixtures()


if __name__ == '__main__':
    main()
