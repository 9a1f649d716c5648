#!/usr/bin/env python3
"""Writes a small variable TrueType font for the font tests: a weight axis from 100 to 900 and four
named instances (Thin 100, Regular 400, Bold 700, Black 900), glyphs for "A" and the space whose
outline and advance grow with the weight.

usage: make_variable_font.py OUTPUT.ttf
"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables.TupleVariation import TupleVariation


def box(width, height):
    pen = TTGlyphPen(None)
    pen.moveTo((50, 0))
    pen.lineTo((50, height))
    pen.lineTo((width - 50, height))
    pen.lineTo((width - 50, 0))
    pen.closePath()
    return pen.glyph()


def main(out):
    fb = FontBuilder(1000, isTTF=True)
    order = [".notdef", "space", "A"]
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x20: "space", 0x41: "A"})
    fb.setupGlyf({".notdef": box(500, 700), "space": TTGlyphPen(None).glyph(), "A": box(600, 700)})
    fb.setupHorizontalMetrics({".notdef": (500, 50), "space": (250, 0), "A": (600, 50)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Varn Test Variable", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    axes = [("wght", 100, 400, 900, "Weight")]
    instances = [{"stylename": name, "location": {"wght": weight}}
                 for name, weight in (("Thin", 100), ("Regular", 400), ("Bold", 700), ("Black", 900))]
    fb.setupFvar(axes, instances)
    # At full weight "A" is 200 units wider; its four points and the four phantom points move.
    wider = [(0, 0), (0, 0), (200, 0), (200, 0), (0, 0), (200, 0), (0, 0), (0, 0)]
    fb.setupGvar({"A": [TupleVariation({"wght": (0, 1.0, 1.0)}, wider)]})
    fb.save(out)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
