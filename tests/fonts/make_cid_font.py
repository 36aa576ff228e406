"""Writes a small CID-keyed CFF font to standard output: an OpenType file, or with "bare" only its CFF table.
It has the letters of "Hamburg"; the CID of each is its character code, and so differs from its glyph index."""

import io
import sys

from fontTools.cffLib import FDArrayIndex, FDSelect, FontDict
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.ttLib import TTFont

source = TTFont("/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf").getGlyphSet()
letters = {".notdef": ".notdef"} | {"cid%05d" % ord(letter): letter for letter in "Hamburg"}


def char_string(glyph):
    pen = T2CharStringPen(glyph.width, source)
    glyph.draw(pen)
    return pen.getCharString()


builder = FontBuilder(1000, isTTF=False)
builder.setupGlyphOrder(list(letters))
builder.setupCharacterMap({})
builder.setupCFF("Keyed", {}, {name: char_string(source[letter]) for name, letter in letters.items()}, {})
builder.setupHorizontalMetrics({name: (source[letter].width, 0) for name, letter in letters.items()})
builder.setupHorizontalHeader(ascent=800, descent=-200)
builder.setupNameTable({"familyName": "Keyed", "styleName": "Regular"})
builder.setupPost(keepGlyphNames=False)

top = builder.font["CFF "].cff.topDictIndex[0]
top.ROS = ("Adobe", "Identity", 0)
font_dict = FontDict()
font_dict.Private = top.Private
del top.Private
top.FDArray = FDArrayIndex()
top.FDArray.append(font_dict)
top.FDSelect = FDSelect(format=3)
top.FDSelect.gidArray = [0] * len(letters)

output = io.BytesIO()
builder.save(output)
sys.stdout.buffer.write(TTFont(output).reader["CFF "] if "bare" in sys.argv else output.getvalue())
