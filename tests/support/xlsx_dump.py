#!/usr/bin/python3
"""Dumps an .xlsx workbook as JSON, read by an independent reader (openpyxl, plus the package's own
XML for what openpyxl does not report), so that tests can check a written workbook as Excel would
see it. Run it with /usr/bin/python3 (Debian's python3-openpyxl).

    xlsx_dump.py WORKBOOK [--cells A1:M20] [--no-cells]

Output (the first worksheet; every key is always present):
  sheets               worksheet names
  created              docProps creation date, ISO 8601 UTC, or null
  default_font         the Normal style's font {name, size, bold, color}
  max_digit_width      pixels of the default font's widest digit at 96 dpi (what column widths count)
  default_row_height   sheetFormatPr defaultRowHeight
  media                the package's xl/media/ parts, sorted
  cells                {"A1": {value, type, font, border, alignment, number_format, runs}} for every
                       cell with a value or a style; type is openpyxl's data_type ("s", "n", ...);
                       value is the text as Excel shows it: an inline text, which openpyxl hands over
                       undecoded, has its _xHHHH_ escapes decoded as Excel decodes them (openpyxl
                       itself does so for shared texts only);
                       font {name, size, bold, color}; color is "RRGGBB", "theme:N" or null;
                       runs: for a rich text, each run's {text, font} (font null for a run without
                       one of its own, which shows in the cell's font), else [];
                       border {left, top, bottom, right}: line style or null;
                       alignment {horizontal, vertical, wrap}
  merges               merged ranges, sorted by position ("A1:M1")
  rows                 {"1": {"height": 25.5, "custom": true}} for rows with a stored height
  columns              {"A": {"width", "pixels", "chars"}}: stored width, the pixels Excel draws at the
                       default font, and the width Excel shows for it
  images               per picture, in drawing order: name, anchor (the from cell), from/to {col,
                       colOff, row, rowOff} (0-based, EMU), ext {cx, cy} and off {x, y} (the
                       absolute position) in EMU, media part,
                       lock_aspect (noChangeAspect="1"), line ({w, color, dash} from <a:ln>, or null),
                       descr (the alt text)
  openpyxl_images      how many images openpyxl itself loaded for the sheet
  page_setup           {orientation, paper_size, fit_to_page, fit_width, fit_height, print_title_rows,
                       footer_center}: how the sheet prints (null where the file sets nothing)
"""

import datetime
import json
import math
import posixpath
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

import openpyxl
from openpyxl.styles.colors import COLOR_INDEX
from openpyxl.cell.read_only import EmptyCell
from openpyxl.utils import get_column_letter, range_boundaries

NS = {
    "m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "pr": "http://schemas.openxmlformats.org/package/2006/relationships",
    "xdr": "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing",
    "a": "http://schemas.openxmlformats.org/drawingml/2006/main",
}
R_ID = "{%s}id" % NS["r"]
R_EMBED = "{%s}embed" % NS["r"]


def max_digit_width(name, size):
    """Excel's widest digit in pixels at 96 dpi: Calibri 11 is 7, others as Arial (1139/2048 em)."""
    if name and name.lower() == "calibri" and size == 11:
        return 7
    ppem = math.floor(size * 96.0 / 72.0 + 0.5)
    return max(1, int(math.floor(1139.0 / 2048.0 * ppem + 0.5)))


def color_text(color):
    if color is None:
        return None
    if color.type == "rgb" and isinstance(color.rgb, str):
        return color.rgb[-6:].upper()
    if color.type == "indexed" and color.indexed is not None and color.indexed < len(COLOR_INDEX):
        return COLOR_INDEX[color.indexed][-6:].upper()
    if color.type == "theme":
        return "theme:%d" % color.theme
    return None


def font_of(font):
    return {
        "name": font.name,
        "size": float(font.sz) if font.sz is not None else None,
        "bold": bool(font.b),
        "color": color_text(font.color),
    }


def rels_of(z, part):
    """Relationship id -> target part name for a part of the package."""
    folder, name = posixpath.split(part)
    rels = posixpath.join(folder, "_rels", name + ".rels")
    if rels not in z.namelist():
        return {}
    out = {}
    for rel in ET.fromstring(z.read(rels)).findall("pr:Relationship", NS):
        out[rel.get("Id")] = posixpath.normpath(posixpath.join(folder, rel.get("Target")))
    return out


def default_font(z):
    styles = ET.fromstring(z.read("xl/styles.xml"))
    fonts = styles.findall("m:fonts/m:font", NS)
    xf_id = 0
    for style in styles.findall("m:cellStyles/m:cellStyle", NS):
        if style.get("builtinId") == "0" or style.get("name") == "Normal":
            xf_id = int(style.get("xfId", "0"))
    xfs = styles.findall("m:cellStyleXfs/m:xf", NS)
    font_id = int(xfs[xf_id].get("fontId", "0")) if xf_id < len(xfs) else 0
    font = fonts[font_id]

    def val(tag):
        e = font.find("m:" + tag, NS)
        return None if e is None else e.get("val", True)

    color = font.find("m:color", NS)
    color_txt = None
    if color is not None:
        if color.get("rgb"):
            color_txt = color.get("rgb")[-6:].upper()
        elif color.get("theme") is not None:
            color_txt = "theme:" + color.get("theme")
    return {
        "name": val("name"),
        "size": float(val("sz")) if val("sz") is not None else None,
        "bold": font.find("m:b", NS) is not None and font.find("m:b", NS).get("val", "1") not in ("0", "false"),
        "color": color_txt,
    }


ESCAPE = re.compile("_x([0-9A-Fa-f]{4})_")


def decoded(text):
    """A text of the file as Excel shows it: each _xHHHH_ is the character HHHH, in one pass."""
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), text)


def run_font(rpr):
    if rpr is None:
        return None

    def val(tag):
        e = rpr.find("m:" + tag, NS)
        return None if e is None else e.get("val", True)

    color = rpr.find("m:color", NS)
    color_txt = None
    if color is not None:
        if color.get("rgb"):
            color_txt = color.get("rgb")[-6:].upper()
        elif color.get("indexed") is not None and int(color.get("indexed")) < len(COLOR_INDEX):
            color_txt = COLOR_INDEX[int(color.get("indexed"))][-6:].upper()
        elif color.get("theme") is not None:
            color_txt = "theme:" + color.get("theme")
    bold = rpr.find("m:b", NS)
    return {
        "name": val("rFont"),
        "size": float(val("sz")) if val("sz") is not None else None,
        "bold": bold is not None and bold.get("val", "1") not in ("0", "false"),
        "color": color_txt,
    }


def inline_texts(z, sheet_part):
    """Cell -> (text as Excel shows it, runs) for every inline text of the sheet."""
    out = {}
    for _, e in ET.iterparse(z.open(sheet_part)):
        if e.tag != "{%s}c" % NS["m"] or e.get("t") != "inlineStr":
            continue
        inline = e.find("m:is", NS)
        if inline is None:
            continue
        runs = []
        for r in inline.findall("m:r", NS):
            runs.append({"text": decoded(r.findtext("m:t", "", NS)), "font": run_font(r.find("m:rPr", NS))})
        text = "".join(r["text"] for r in runs) if runs else decoded(inline.findtext("m:t", "", NS))
        out[e.get("r")] = (text, runs)
        e.clear()
    return out


def anchor_point(e):
    return {k: int(e.find("xdr:" + k, NS).text) for k in ("col", "colOff", "row", "rowOff")}


def images_of(z, sheet_part):
    images = []
    for target in rels_of(z, sheet_part).values():
        if not target.startswith("xl/drawings/") or not target.endswith(".xml"):
            continue
        rels = rels_of(z, target)
        drawing = ET.fromstring(z.read(target))
        for anchor in list(drawing):
            pic = anchor.find("xdr:pic", NS)
            if pic is None:
                continue
            start = anchor.find("xdr:from", NS)
            end = anchor.find("xdr:to", NS)
            ext = pic.find("xdr:spPr/a:xfrm/a:ext", NS)
            off = pic.find("xdr:spPr/a:xfrm/a:off", NS)
            if ext is None:
                ext = anchor.find("xdr:ext", NS)
            locks = pic.find("xdr:nvPicPr/xdr:cNvPicPr/a:picLocks", NS)
            blip = pic.find("xdr:blipFill/a:blip", NS)
            ln = pic.find("xdr:spPr/a:ln", NS)
            line = None
            if ln is not None:
                srgb = ln.find("a:solidFill/a:srgbClr", NS)
                dash = ln.find("a:prstDash", NS)
                line = {
                    "w": int(ln.get("w")) if ln.get("w") is not None else None,
                    "color": srgb.get("val").upper() if srgb is not None else None,
                    "dash": dash.get("val") if dash is not None else None,
                }
            frm = anchor_point(start) if start is not None else None
            images.append({
                "name": pic.find("xdr:nvPicPr/xdr:cNvPr", NS).get("name"),
                "descr": pic.find("xdr:nvPicPr/xdr:cNvPr", NS).get("descr"),
                "anchor": (get_column_letter(frm["col"] + 1) + str(frm["row"] + 1)) if frm else None,
                "from": frm,
                "to": anchor_point(end) if end is not None else None,
                "ext": {"cx": int(ext.get("cx")), "cy": int(ext.get("cy"))} if ext is not None else None,
                "off": {"x": int(off.get("x")), "y": int(off.get("y"))} if off is not None else None,
                "media": rels.get(blip.get(R_EMBED)) if blip is not None else None,
                "lock_aspect": locks is not None and locks.get("noChangeAspect") in ("1", "true"),
                "line": line,
            })
    return images


def first_sheet_part(z):
    workbook = ET.fromstring(z.read("xl/workbook.xml"))
    sheet = workbook.find("m:sheets/m:sheet", NS)
    return rels_of(z, "xl/workbook.xml")[sheet.get(R_ID)]


def dump(path, cell_range=None, with_cells=True):
    wb = openpyxl.load_workbook(path)
    ws = wb.worksheets[0]
    z = zipfile.ZipFile(path)
    normal = default_font(z)
    mdw = max_digit_width(normal["name"], normal["size"] or 11)

    cells = {}
    inline = inline_texts(z, first_sheet_part(z)) if with_cells else {}
    if with_cells:
        # Cells come from a read-only load: a normal load replaces the cells of a merged range by
        # MergedCell objects and makes up their borders from the top-left cell, where the dump must
        # show each cell as the file stores it (Excel draws a merged area from the cells' own formats).
        ro = openpyxl.load_workbook(path, read_only=True)
        kwargs = {}
        if cell_range:
            b = range_boundaries(cell_range)
            kwargs = {"min_col": b[0], "min_row": b[1], "max_col": b[2], "max_row": b[3]}
        for cell in (c for row in ro.worksheets[0].iter_rows(**kwargs) for c in row):
            if isinstance(cell, EmptyCell) or (cell.value is None and not cell.has_style):
                continue
            value = cell.value
            if isinstance(value, (datetime.datetime, datetime.date)):
                value = value.isoformat()
            runs = []
            if cell.coordinate in inline:
                value, runs = inline[cell.coordinate]
            b = cell.border
            cells[cell.coordinate] = {
                "value": value,
                "runs": runs,
                "type": cell.data_type,
                "font": font_of(cell.font),
                "border": {
                    "left": b.left.style if b.left is not None else None,
                    "top": b.top.style if b.top is not None else None,
                    "bottom": b.bottom.style if b.bottom is not None else None,
                    "right": b.right.style if b.right is not None else None,
                },
                "alignment": {
                    "horizontal": cell.alignment.horizontal,
                    "vertical": cell.alignment.vertical,
                    "wrap": bool(cell.alignment.wrap_text),
                },
                "number_format": cell.number_format,
            }
        ro.close()

    merges = sorted(ws.merged_cells.ranges, key=lambda m: (m.min_row, m.min_col))

    rows = {}
    for index, dim in sorted(ws.row_dimensions.items()):
        if dim.ht is not None:
            rows[str(index)] = {"height": float(dim.ht), "custom": bool(dim.customHeight)}

    columns = {}
    for dim in ws.column_dimensions.values():
        if dim.width is None or not dim.customWidth:
            continue
        width = float(dim.width)
        pixels = int(((256 * width + int(128 / mdw)) / 256) * mdw)
        chars = math.trunc((pixels - 5) / mdw * 100 + 0.5) / 100 if pixels > 5 else 0.0
        info = {"width": width, "pixels": pixels, "chars": chars}
        lo, hi = dim.min or 1, dim.max or dim.min or 1
        if hi - lo >= 256:
            columns["%s:%s" % (get_column_letter(lo), get_column_letter(hi))] = info
        else:
            for c in range(lo, hi + 1):
                columns[get_column_letter(c)] = info

    ps = ws.page_setup
    pr = ws.sheet_properties.pageSetUpPr
    footer = ws.oddFooter.center.text if ws.oddFooter is not None else None
    page_setup = {
        "orientation": ps.orientation,
        "paper_size": int(ps.paperSize) if ps.paperSize is not None else None,
        "fit_to_page": bool(pr.fitToPage) if pr is not None else False,
        # The format's default, 1, where the file does not say.
        "fit_width": int(ps.fitToWidth) if ps.fitToWidth is not None else 1,
        "fit_height": int(ps.fitToHeight) if ps.fitToHeight is not None else 1,
        "print_title_rows": ws.print_title_rows,
        "footer_center": footer,
    }

    created = wb.properties.created
    return {
        "sheets": wb.sheetnames,
        "created": created.strftime("%Y-%m-%dT%H:%M:%SZ") if created else None,
        "default_font": normal,
        "max_digit_width": mdw,
        "default_row_height": float(ws.sheet_format.defaultRowHeight)
        if ws.sheet_format.defaultRowHeight is not None else None,
        "media": sorted(n for n in z.namelist() if n.startswith("xl/media/")),
        "cells": cells,
        "merges": [m.coord for m in merges],
        "rows": rows,
        "columns": columns,
        "images": images_of(z, first_sheet_part(z)),
        "openpyxl_images": len(ws._images),
        "page_setup": page_setup,
    }


def main(argv):
    args = argv[1:]
    cell_range = None
    with_cells = True
    path = None
    while args:
        a = args.pop(0)
        if a == "--cells":
            cell_range = args.pop(0)
        elif a == "--no-cells":
            with_cells = False
        else:
            path = a
    if not path:
        sys.stderr.write("usage: xlsx_dump.py WORKBOOK [--cells A1:M20] [--no-cells]\n")
        return 2
    json.dump(dump(path, cell_range, with_cells), sys.stdout, indent=1, sort_keys=True)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
