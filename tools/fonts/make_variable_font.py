#!/usr/bin/env python3
"""Writes a small variable TrueType font for the font tests: a weight axis from 100 to 900 and four
named instances (Thin 100, Regular 400, Bold 700, Black 900), glyphs for "A" and the space whose
outline and advance grow with the weight. With --width it adds a width axis from 75 to 100 and has
two named instances instead, listed out of weight order: Bold (700, 100), then Light Condensed (300, 75).

usage: make_variable_font.py [--width] OUTPUT.ttf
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


def main(out, width):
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
    if width:
        # Bold is the default instance too, so that FreeType lists no instance of its own for the default.
        axes = [("wght", 100, 700, 900, "Weight"), ("wdth", 75, 100, 100, "Width")]
        instances = [{"stylename": name, "location": {"wght": weight, "wdth": wdth}}
                     for name, weight, wdth in (("Bold", 700, 100), ("Light Condensed", 300, 75))]
    fb.setupFvar(axes, instances)
    # At full weight "A" is 200 units wider; its four points and the four phantom points move.
    wider = [(0, 0), (0, 0), (200, 0), (200, 0), (0, 0), (200, 0), (0, 0), (0, 0)]
    fb.setupGvar({"A": [TupleVariation({"wght": (0, 1.0, 1.0)}, wider)]})
    fb.save(out)


if __name__ == "__main__":
    args = sys.argv[1:]
    width = args[:1] == ["--width"]
    if width:
        args = args[1:]
    if len(args) != 1:
        sys.exit(__doc__)
    main(args[0], width)
