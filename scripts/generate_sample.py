#!/usr/bin/python3
"""Writes examples/sample.pdf: two pages that show text, curves, gradients, transparency, a pattern and an image."""
import colorsys
import math
import zlib
from pathlib import Path

WIDTH, HEIGHT = 640, 360
objects = [b"", b""]


def add(source, data=None):
    if data is not None:
        data = zlib.compress(data, 9)
        source = f"<< {source} /Filter /FlateDecode /Length {len(data)} >>\nstream\n"
    objects.append(source.encode() + (data + b"\nendstream" if data is not None else b""))
    return f"{len(objects)} 0 R"


def circle(x, y, r):
    k = 0.5523 * r
    return (f"{x + r} {y} m {x + r} {y + k} {x + k} {y + r} {x} {y + r} c {x - k} {y + r} {x - r} {y + k} {x - r} {y} c "
            f"{x - r} {y - k} {x - k} {y - r} {x} {y - r} c {x + k} {y - r} {x + r} {y - k} {x + r} {y} c ")


def polyline(points):
    return " ".join(f"{x:.2f} {y:.2f} {'l' if i else 'm'}" for i, (x, y) in enumerate(points)) + " "


def text(font, size, x, y, words):
    return f"BT /{font} {size} Tf {x} {y} Td ({words}) Tj ET "


def gradient(kind, coords, start, end):
    return (f"<< /ShadingType {kind} /ColorSpace /DeviceRGB /Coords [{coords}] /Extend [true true] "
            f"/Function << /FunctionType 2 /Domain [0 1] /N 1 /C0 [{start}] /C1 [{end}] >> >>")


def julia(x, y):
    z, steps = complex(x / 85 - 1.5, y / 85 - 1.5), 0
    while abs(z) < 4 and steps < 63:
        z, steps = z * z + complex(-0.79, 0.15), steps + 1
    return [int(255 * c) for c in colorsys.hsv_to_rgb(0.66 + steps / 140, 0.75, 0.25 + 0.75 * (steps / 63) ** 0.5)]


def cover():
    page = "/Dusk sh q /Half gs 1 0.75 0.4 RG 0.4 w "
    turns = (i * math.pi / 200 for i in range(2801))
    page += polyline((470 + 85 * math.cos(t) + 55 * math.cos(t * 23 / 7), 190 + 85 * math.sin(t) - 55 * math.sin(t * 23 / 7))
                     for t in turns) + "S Q "
    for layer in range(4):
        ridge = ((x, 78 - 18 * layer + 14 * math.sin(x / (70 - 9 * layer) + 2 * layer)) for x in range(0, WIDTH + 1, 4))
        page += f"q /Half gs 0.03 0.05 0.2 rg {polyline(ridge)}{WIDTH} 0 l 0 0 l f Q "
    return (page + "1 g " + text("Bold", 44, 40, 225, "Ostrelva PDF") + "1 0.85 0.7 rg " +
            text("Italic", 17, 42, 192, "A PDF engine for desktop applications") + "1 g " +
            text("Sans", 10, 42, 26, "This page was drawn by libovpdf."))


def gallery():
    star = polyline((60 + 52 * math.sin(i * 0.8 * math.pi), 56 + 52 * math.cos(i * 0.8 * math.pi)) for i in range(5))
    tiles = {
        "Blend modes": f"/Multiply gs 0.3 0.85 1 rg {circle(44, 46, 34)}f 1 0.45 0.7 rg {circle(76, 46, 34)}f "
                       f"1 0.9 0.3 rg {circle(60, 76, 34)}f",
        "Gradients": f"{circle(60, 60, 50)}W n /Ball sh",
        "Patterns and dashes": f"/Pattern cs /Dots scn 0.2 0.2 0.5 RG 2.5 w 1 J 1 j [7 5] 0 d {star}b",
        "Images": "120 0 0 120 0 0 cm /Julia Do",
    }
    page = "0.1 0.1 0.3 rg " + text("Bold", 22, 40, 300, "One rasterizer for everything")
    for i, (title, content) in enumerate(tiles.items()):
        page += f"q 1 0 0 1 {40 + 146 * i} 140 cm q 0.96 g 0 0 120 120 re f {content} Q {text('Sans', 11, 0, -18, title)}Q "
    return page + text("Italic", 16, 40, 56, "Sphinx of black quartz, judge my vow.")


image = add("/Subtype /Image /Width 256 /Height 256 /BitsPerComponent 8 /ColorSpace /DeviceRGB",
            bytes(c for y in range(256) for x in range(256) for c in julia(x, y)))
dots = add("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 6 6] /XStep 6 /YStep 6 /Resources << >>",
           f"0.95 0.5 0.3 rg {circle(3, 3, 2)}f".encode())
fonts = " ".join(f"/{key} << /Type /Font /Subtype /Type1 /BaseFont /{name} >>"
                 for key, name in {"Sans": "Helvetica", "Bold": "Helvetica-Bold", "Italic": "Times-Italic"}.items())
resources = add(f"<< /Font << {fonts} >> /XObject << /Julia {image} >> /Pattern << /Dots {dots} >> "
                "/ExtGState << /Half << /CA 0.8 /ca 0.4 >> /Multiply << /BM /Multiply >> >> /Shading << "
                f"/Dusk {gradient(2, '200 360 380 0', '0.07 0.08 0.28', '0.8 0.3 0.35')} "
                f"/Ball {gradient(3, '42 80 0 55 65 62', '1 0.9 0.7', '0.6 0.1 0.3')} >> >>")
kids = [add(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {WIDTH} {HEIGHT}] /Resources {resources} "
            f"/Contents {add('', page.encode())} >>") for page in (cover(), gallery())]
info = add("<< /Title (Ostrelva PDF sample) >>")
objects[:2] = b"<< /Type /Catalog /Pages 2 0 R >>", f"<< /Type /Pages /Count 2 /Kids [{' '.join(kids)}] >>".encode()

file, table = b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n", f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n"
for number, body in enumerate(objects, 1):
    table += f"{len(file):010} 00000 n \n"
    file += b"%d 0 obj\n%s\nendobj\n" % (number, body)
table += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R /Info {info} >>\nstartxref\n{len(file)}\n%%EOF\n"
(Path(__file__).parent.parent / "examples/sample.pdf").write_bytes(file + table.encode())
