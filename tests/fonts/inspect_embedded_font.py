"""Looks at embedded fonts with fontTools.

outlines FONT TEXT: writes path operators that draw the text at 20 points, from the first face of a font file.
widths PDF: checks each width of the file's Type 0 font against its program, and writes how many there are."""

import base64
import io
import json
import subprocess
import sys

from fontTools.cffLib import CFFFontSet
from fontTools.pens.basePen import BasePen, NullPen
from fontTools.ttLib import TTFont


class OperatorPen(BasePen):
    def _moveTo(self, point):
        print(*point, "m")

    def _lineTo(self, point):
        print(*point, "l")

    def _curveToOne(self, first, second, end):
        print(*first, *second, *end, "c")


def outlines(path, text):
    font = TTFont(path, fontNumber=0, lazy=True)
    glyphs, names = font.getGlyphSet(), font.getBestCmap()
    scale = 20 / font["head"].unitsPerEm
    print(scale, 0, 0, scale, 0, 0, "cm")
    for character in text:
        glyph = glyphs[names[ord(character)]]
        glyph.draw(OperatorPen(glyphs))
        print("f 1 0 0 1", glyph.width, "0 cm")


def expand(entries):
    entries = iter(entries)
    for first in entries:
        second = next(entries)
        yield from enumerate(second if isinstance(second, list) else [next(entries)] * (second - first + 1), first)


def open_type_advances(data, glyph_map):
    program = TTFont(io.BytesIO(data), checkChecksums=2)

    def advance(key):
        glyph = int.from_bytes(glyph_map[2 * key : 2 * key + 2], "big") if glyph_map else key
        return program["hmtx"][program.getGlyphName(glyph)][0] * 1000 / program["head"].unitsPerEm

    return advance


def cid_keyed_advances(data):
    program = CFFFontSet()
    program.decompile(io.BytesIO(data), None)

    def advance(key):
        glyph = program[0].CharStrings["cid%05d" % key if key else ".notdef"]
        glyph.draw(NullPen())
        return glyph.width * 1000 * program[0].FontMatrix[0]

    return advance


def widths(path):
    dump = subprocess.check_output(["qpdf", "--json", "--json-key=qpdf", "--json-stream-data=inline", path])
    objects = json.loads(dump)["qpdf"][1]

    def data(reference):
        return base64.b64decode(objects["obj:" + reference]["stream"]["data"])

    values = [entry.get("value") for entry in objects.values()]
    [[font]] = [value["/DescendantFonts"] for value in values if isinstance(value, dict) and "/DescendantFonts" in value]
    descriptor = objects["obj:" + font["/FontDescriptor"]]["value"]
    font_file = descriptor.get("/FontFile3") or descriptor["/FontFile2"]
    if objects["obj:" + font_file]["stream"]["dict"].get("/Subtype") == "/CIDFontType0C":
        advance = cid_keyed_advances(data(font_file))
    else:
        advance = open_type_advances(data(font_file), "/CIDToGIDMap" in font and data(font["/CIDToGIDMap"]))

    stated = dict(expand(font["/W"]))
    for key, width in stated.items():
        assert abs(width - advance(key)) < 0.001, (key, width, advance(key))
    print(len(stated))


{"outlines": outlines, "widths": widths}[sys.argv[1]](*sys.argv[2:])
