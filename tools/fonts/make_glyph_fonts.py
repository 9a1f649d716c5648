#!/usr/bin/env python3
"""Writes the fonts of the glyph tests that Debian has none like into a folder:
- two-strikes.ttf: a font without outlines, with 8-bit gray strikes of 12 and 20 pixels ("A" only);
  every pixel's coverage is 10 × its row + its column + 1, so a test can tell strikes and scaling apart;
- mono.bdf: a 1-bit font of 12 pixels whose "A" is 10 pixels wide, each row two bytes in the file;
- mac-roman.ttf and symbol.ttf: outline fonts whose only character map is Apple Roman, or Microsoft Symbol;
- huge-glyph.ttf: an outline font whose "A" is a square 30 em on a side and whose "B" is an ordinary box.

usage: make_glyph_fonts.py OUTPUT_FOLDER
"""
import io
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable

# (ppem, ascender, descender, glyph width, glyph height): strike height = ascender - descender = ppem.
STRIKES = ((12, 10, -2, 6, 8), (20, 16, -4, 10, 14))

MONO_ROWS = ("FFC0", "8040", "C0C0", "A140", "9240", "8C40", "8C40", "9240", "A140", "FFC0")


def coverage(width, height):
    return bytes(min(255, 10 * row + column + 1) for row in range(height) for column in range(width))


def line_metrics(direction, ascender, descender, width):
    values = dict(ascender=ascender, descender=descender, widthMax=width, caretSlopeNumerator=0,
                  caretSlopeDenominator=0, caretOffset=0, minOriginSB=0, minAdvanceSB=0,
                  maxBeforeBL=ascender, minAfterBL=descender, pad1=0, pad2=0)
    fields = "".join(f'<{name} value="{value}"/>' for name, value in values.items())
    return f'<sbitLineMetrics direction="{direction}">{fields}</sbitLineMetrics>'


def bitmap_tables():
    locations, data = [], []
    for index, (ppem, ascender, descender, width, height) in enumerate(STRIKES):
        locations.append(
            f'<strike index="{index}"><bitmapSizeTable>'
            + line_metrics("hori", ascender, descender, width + 1) + line_metrics("vert", ascender, descender, width + 1)
            + '<colorRef value="0"/><startGlyphIndex value="1"/><endGlyphIndex value="1"/>'
            + f'<ppemX value="{ppem}"/><ppemY value="{ppem}"/><bitDepth value="8"/><flags value="1"/>'
            + '</bitmapSizeTable><eblc_index_sub_table_1 imageFormat="1" firstGlyphIndex="1" lastGlyphIndex="1">'
            + '<glyphLoc name="A"/></eblc_index_sub_table_1></strike>')
        data.append(
            f'<strikedata index="{index}"><ebdt_bitmap_format_1 name="A"><SmallGlyphMetrics>'
            + f'<height value="{height}"/><width value="{width}"/><BearingX value="1"/>'
            + f'<BearingY value="{height - 2}"/><Advance value="{width + 2}"/></SmallGlyphMetrics>'
            + f'<rawimagedata>{coverage(width, height).hex()}</rawimagedata></ebdt_bitmap_format_1></strikedata>')
    return ('<?xml version="1.0" encoding="UTF-8"?><ttFont sfntVersion="\\x00\\x01\\x00\\x00">'
            + '<EBLC><header version="2.0"/>' + "".join(locations) + '</EBLC>'
            + '<EBDT><header version="2.0"/>' + "".join(data) + '</EBDT></ttFont>')


def two_strikes(out):
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder([".notdef", "A"])
    fb.setupCharacterMap({0x41: "A"})
    fb.setupHorizontalMetrics({".notdef": (500, 0), "A": (600, 0)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Varn Test Strikes", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    fb.setupMaxp()
    fb.font.importXML(io.StringIO(bitmap_tables()))
    fb.save(out)


def mono(out):
    lines = ["STARTFONT 2.1", "FONT -varn-test mono-medium-r-normal--12-120-72-72-c-110-iso10646-1",
             "SIZE 12 72 72", "FONTBOUNDINGBOX 10 10 0 0", "STARTPROPERTIES 7", 'FAMILY_NAME "Varn Test Mono"',
             'WEIGHT_NAME "Medium"', "PIXEL_SIZE 12", 'CHARSET_REGISTRY "ISO10646"', 'CHARSET_ENCODING "1"',
             "FONT_ASCENT 10", "FONT_DESCENT 2", "ENDPROPERTIES", "CHARS 1", "STARTCHAR A", "ENCODING 65", "SWIDTH 917 0",
             "DWIDTH 11 0", "BBX 10 10 0 0", "BITMAP", *MONO_ROWS, "ENDCHAR", "ENDFONT"]
    with open(out, "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")


def one_map(out, family, platform, encoding, format):
    pen = TTGlyphPen(None)
    pen.moveTo((50, 0))
    pen.lineTo((50, 700))
    pen.lineTo((550, 700))
    pen.lineTo((550, 0))
    pen.closePath()
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder([".notdef", "A"])
    fb.setupCharacterMap({})
    subtable = CmapSubtable.newSubtable(format)
    subtable.platformID, subtable.platEncID, subtable.language = platform, encoding, 0
    subtable.cmap = {0x41 if platform == 1 else 0xF041: "A"}
    fb.font["cmap"].tables = [subtable]
    fb.setupGlyf({".notdef": TTGlyphPen(None).glyph(), "A": pen.glyph()})
    fb.setupHorizontalMetrics({".notdef": (500, 0), "A": (600, 50)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost(formatType=3.0)   # no glyph names, from which FreeType would make a Unicode map of its own
    fb.save(out)


def box(left, bottom, right, top):
    pen = TTGlyphPen(None)
    pen.moveTo((left, bottom))
    pen.lineTo((left, top))
    pen.lineTo((right, top))
    pen.lineTo((right, bottom))
    pen.closePath()
    return pen.glyph()


def huge_glyph(out):
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder([".notdef", "A", "B"])
    fb.setupCharacterMap({0x41: "A", 0x42: "B"})
    fb.setupGlyf({".notdef": TTGlyphPen(None).glyph(), "A": box(0, 0, 30000, 30000), "B": box(50, 0, 550, 700)})
    fb.setupHorizontalMetrics({".notdef": (500, 0), "A": (600, 0), "B": (600, 50)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Varn Test Huge", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    fb.save(out)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    two_strikes(os.path.join(folder, "two-strikes.ttf"))
    mono(os.path.join(folder, "mono.bdf"))
    one_map(os.path.join(folder, "mac-roman.ttf"), "Varn Test Roman", 1, 0, 0)
    one_map(os.path.join(folder, "symbol.ttf"), "Varn Test Symbol", 3, 0, 4)
    huge_glyph(os.path.join(folder, "huge-glyph.ttf"))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
