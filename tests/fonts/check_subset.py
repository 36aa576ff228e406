"""check_subset.py SOURCE GLYPH... < SUBSET: fails unless fontTools finds those glyphs of the source in the subset."""

import io
import struct
import sys

from fontTools.ttLib import TTFont

source = TTFont(sys.argv[1], fontNumber=0, lazy=True)
kept = [int(number) for number in sys.argv[2:]]
data = sys.stdin.buffer.read()
subset = TTFont(io.BytesIO(data), checkChecksums=2)
for tag in subset.keys():
    subset[tag]

assert sum(struct.unpack(">%dI" % (len(data) // 4), data)) % 2**32 == 0xB1B0AFBA
assert not {"fpgm", "prep", "cvt ", "vhea", "vmtx", "GSUB"} & set(subset.keys())
assert all(glyph in subset.getGlyphOrder() for glyph in subset.getBestCmap().values())

top = subset["CFF "].cff.topDictIndex[0] if "CFF " in subset else None
is_renumbered = top is None or hasattr(top, "ROS")
count = len(kept) if is_renumbered else source["maxp"].numGlyphs
assert subset["maxp"].numGlyphs == count
assert len(subset.reader["hmtx"]) == 2 * (count + subset["hhea"].numberOfHMetrics)
if top is None:
    assert len(subset["loca"]) == count + 1
    assert struct.unpack(">H", subset.reader["post"][32:34]) == (count,)
else:
    assert data.startswith(b"OTTO") and len(top.CharStrings) == count
    assert "Encoding" not in top.rawDict
    if is_renumbered:
        source_select = source["CFF "].cff.topDictIndex[0].FDSelect
        assert len(top.FDArray) == len({source_select[old] for old in kept})
        print(len(top.FDArray), "Font DICTs")
    else:
        dropped = [name for number, name in enumerate(top.charset) if number not in kept]
        assert all(top.CharStrings[name].bytecode == b"\x0e" for name in dropped)  # endchar
    # The kept glyphs call no subroutine, and the subset has none; every charstring is a program that ends.
    assert len(top.GlobalSubrs) == 0
    assert all(not hasattr(private, "Subrs") for private in
               ([font.Private for font in top.FDArray] if hasattr(top, "FDArray") else [top.Private]))
    for number in range(len(top.CharStrings)):
        charstring = top.CharStrings.charStringsIndex[number]
        charstring.decompile()
        assert charstring.program[-1] == "endchar", charstring.program
        assert not {"callsubr", "callgsubr"} & set(charstring.program)

for position, old in enumerate(kept):
    # The name of a CID-keyed glyph is its CID. fontTools adds "#1" to a name that it meets again.
    name, new_name = source.getGlyphName(old), subset.getGlyphName(position if is_renumbered else old)
    assert new_name.split("#")[0] == name, (name, new_name)
    assert subset["hmtx"][new_name] == source["hmtx"][name], name
    if top is None:
        glyph = subset["glyf"][new_name]
        assert glyph.getCoordinates(subset["glyf"]) == source["glyf"][name].getCoordinates(source["glyf"]), name
        assert not hasattr(glyph, "program") or not glyph.program.getBytecode(), name
