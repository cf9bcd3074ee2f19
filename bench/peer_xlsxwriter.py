#!/usr/bin/python3
"""The production order form written by Python's XlsxWriter: the peer bench_export times our
export against. Same order, same query (the report definition's), same cells, formats, merges,
widths, heights, pictures (each at its 38-point size; XlsxWriter draws no picture outline) and print set-up; the
missing-picture check is a file-exists test with NA.jpg standing in.

    peer_xlsxwriter.py DATABASE DEFINITION YRSR POTYPE PONO SKETCHES OUT

Timed from process start to exit by the bench, as our kavelrpt-export is.
"""
import datetime
import json
import os
import sqlite3
import sys

import xlsxwriter

WIDTHS = [3.5, 11.0, 6.00, 7.50, 5.40, 5.00, 5.17, 10.00, 7.83, 34.33, 9.00, 25.17, 9.33]
HEADINGS = ["Sr. No.", "Reference / New Contract", "Style No", "Option", "Desc", "Qty", "Size",
            "Metal Karatage Tone", "Metal /Metals Wt.", "Stone Details (Stone weights,Qualities etc)",
            "Unit Price US$", "Picture / Design Remarks"]


def text(v):
    if v is None:
        return ""
    if isinstance(v, float):
        return "%.15g" % v
    return str(v)


def num(v):
    try:
        return float(v)
    except (TypeError, ValueError):
        return 0.0


def ddmmyyyy(v):
    if not v:
        return ""
    return datetime.datetime.fromisoformat(str(v)[:19]).strftime("%d/%m/%Y")


def main():
    db_path, definition, yrsr, potype, pono, sketches, out = sys.argv[1:8]
    with open(definition) as f:
        query = json.load(f)["query"]
    for name in ("yrsr", "potype", "pono"):
        query = query.replace(":" + name, "?")
    rows = sqlite3.connect(db_path).execute(query, (yrsr, potype, pono)).fetchall()
    fallback = os.path.join(sketches, "NA.jpg")

    wb = xlsxwriter.Workbook(out)
    ws = wb.add_worksheet()
    fmt_cache = {}

    def fmt(**props):
        key = tuple(sorted(props.items()))
        if key not in fmt_cache:
            p = {"font_name": "Arial", "font_size": 8}
            p.update(props)
            fmt_cache[key] = wb.add_format(p)
        return fmt_cache[key]

    ws.set_default_row(11.25)
    for c, w in enumerate(WIDTHS):
        ws.set_column(c, c, w)
    h = rows[0]
    bold = dict(bold=True)
    box = dict(bold=True, font_size=11, border=1)
    centre = dict(align="center")
    ws.set_row(0, 25.5)
    ws.merge_range("A1:M1", text(h[30]), fmt(font_size=20, **bold))
    ws.merge_range("H2:J2", text(h[31]), fmt(**bold, **centre))
    ws.merge_range("H3:J3", text(h[32]), fmt(**bold, **centre))
    ws.merge_range("A3:C4", "Customer's P.O.#", fmt(**box))
    ws.merge_range("L3:L4", "SO.    " + text(h[28]), fmt(**box))
    ws.merge_range("H4:J4", "Email:" + text(h[33]), fmt(**bold, **centre))
    ws.merge_range("H5:J5", "Tel:" + text(h[35]), fmt(**bold, **centre))
    ws.merge_range("A5:C6", "P.O.# " + text(h[29]), fmt(**box))
    ws.merge_range("H6:J6", "Fax:" + text(h[34]), fmt(**bold, **centre))
    ws.set_row(7, 18)
    ws.merge_range("H8:J8", "PRODUCTION ORDER FORM", fmt(font_size=14, **bold, **centre))
    ws.write("A9", "To:        ZVQ China", fmt(**bold))
    ws.write("L9", "ORDER NO.:" + text(h[0]).strip(" ") + " / " + text(h[1]).strip(" "), fmt(**bold))
    ws.write("A10", "Attn:    ", fmt(**bold))
    ws.merge_range("H10:J10", "Customer Code:" + text(h[24]), fmt(**bold, **centre))
    ws.write("L10", "Date:    " + datetime.date.today().strftime("%d/%m/%Y"), fmt(**bold))
    ws.write("A11", "From:    " + text(h[23]), fmt(**bold))
    ws.write("L11", "Order Date:    " + ddmmyyyy(h[25]), fmt(**bold))
    ws.write("L12", "Delivery Date:    " + ddmmyyyy(h[26]), fmt(**bold))
    heading = fmt(bold=True, font_size=10, align="center", valign="vcenter", text_wrap=True, border=1)
    ws.set_row(12, 45.75, heading)
    for c, t in enumerate(HEADINGS):
        ws.write(12, c, t, heading)
    ws.write_blank(12, 12, None, heading)

    tot_pcs, tot_amt = 0, 0.0
    cell = dict(valign="top", text_wrap=True, left=1, right=1)
    top, bottom = dict(cell, top=1), dict(cell, bottom=1)
    for i, row in enumerate(rows, start=1):
        r = 11 + 2 * i  # 0-based: item 1 on rows 14 and 15
        ws.set_row(r, 22, fmt(valign="top", text_wrap=True))
        ws.set_row(r + 1, 22, fmt(valign="top", text_wrap=True))
        ws.write_number(r, 0, i, fmt(bold=True, **top))
        ws.write(r, 1, text(row[2]).strip(" ") + " / " + text(row[3]).strip(" "), fmt(**top))
        ws.write(r, 2, text(row[6]), fmt(**top))
        ws.write(r, 3, text(row[7]), fmt(**top))
        ws.write(r, 4, text(row[8]), fmt(**top))
        qty = num(row[9])
        ws.write_number(r, 5, qty, fmt(**top))
        tot_pcs = int(tot_pcs + qty)
        ws.write(r, 6, text(row[10]), fmt(**top))
        metals = text(row[11]) + ("/" + text(row[12]) if row[12] is not None else "") + \
            ("/" + text(row[13]) if row[13] is not None else "")
        ws.write(r, 7, metals, fmt(**top))
        ws.write_number(r, 8, num(row[14]) + num(row[15]) + num(row[16]), fmt(**top))
        stones = text(row[17]) + (", " + text(row[18]) if row[18] is not None else "")
        ws.merge_range(r, 9, r + 1, 9, stones, fmt(**dict(top, bottom=1)))
        price = num(row[19])
        ws.write(r, 10, "FOB " + "%.15g" % price, fmt(**top))
        ws.write(r + 1, 10, "LANDED " + "%.15g" % round(price * 1.065), fmt(font_color="red", **bottom))
        tot_amt += price * qty
        remarks = text(row[20]) + (", " + text(row[21]) if row[21] is not None else "")
        ws.merge_range(r, 11, r + 1, 11, remarks, fmt(**dict(top, bottom=1)))
        ws.write_blank(r, 12, None, fmt(**top))
        ws.write(r + 1, 1, text(row[4]).strip(" ") + " / " + text(row[5]).strip(" "),
                 fmt(font_color="red", **bottom))
        for c in (0, 2, 3, 4, 5, 6, 7, 8, 12):
            ws.write_blank(r + 1, c, None, fmt(**bottom))
        picture = text(row[22]).strip()
        if not os.path.isfile(picture):
            picture = fallback
        ws.insert_image(r, 12, picture, {"x_scale": 38 / 150, "y_scale": 38 / 150, "object_position": 1})

    t = 13 + 2 * len(rows)  # 0-based: the row after the last item's block
    foot = dict(bold=True, font_size=12)
    ws.merge_range(t, 3, t, 4, "Total Qty:", fmt(**foot))
    ws.write_number(t, 5, tot_pcs, fmt(**foot))
    ws.write(t, 9, "Total Amount:US$", fmt(**foot))
    ws.merge_range(t, 10, t, 11, tot_amt, fmt(align="left", num_format="#,##0.00_ ", **foot))
    ws.write(t + 1, 3, "STAMP:" + text(h[27]), fmt(**foot))
    ws.write(t + 2, 3, "Spc.Inst.:", fmt(**foot))
    ws.write(t + 3, 0, "Sign.:", fmt(**foot))
    ws.write(t + 3, 3, "Sales Person", fmt(**foot))
    ws.write(t + 3, 9, "Confirmed:Production Manager", fmt(**foot))

    ws.set_paper(9)  # A4
    ws.set_landscape()
    ws.fit_to_pages(1, 0)
    ws.repeat_rows(12)
    ws.set_footer("&CPage &P of &N")
    wb.close()


if __name__ == "__main__":
    main()
