#!/usr/bin/python3
"""Makes join fixtures and reads outputs back, independently of the program.

  xlsxtool.py make LAYOUT.json   writes the workbooks that LAYOUT describes
  xlsxtool.py dump FILE        prints FILE as JSON on standard output

LAYOUT: {"path": {"sheets": [{"name": "S", "rows": [[...], ...], "origin": "C5",
        "bold": ["A1"], "fill": {"A1": "FFFF0000"}, "numfmt": {"B2": "0.00"},
        "dates": {"C2": "2024-02-29"}, "merge": ["A1:B1"], "width": {"A": 20}}]}}
with "date1904": true next to "sheets" for a book in the 1904 date system,
or {"path": {"rowcount": N, "columns": C}} for a large plain sheet.
"""

import datetime
import json
import sys

import openpyxl
import openpyxl.utils.datetime
from openpyxl.styles import Font, PatternFill
from openpyxl.utils.cell import coordinate_from_string, column_index_from_string


def make(layout):
    for path, book in layout.items():
        wb = openpyxl.Workbook(write_only="rowcount" in book)
        if "rowcount" in book:
            ws = wb.create_sheet("Data")
            for r in range(1, book["rowcount"] + 1):
                ws.append([r * 100 + c for c in range(book["columns"])])
            wb.save(path)
            continue
        wb.remove(wb.active)
        if book.get("date1904"):
            wb.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
        for sh in book["sheets"]:
            ws = wb.create_sheet(sh["name"])
            col0, row0 = coordinate_from_string(sh.get("origin", "A1"))
            c0 = column_index_from_string(col0)
            for i, row in enumerate(sh.get("rows", [])):
                for j, v in enumerate(row):
                    if v is not None:
                        ws.cell(row=row0 + i, column=c0 + j, value=v)
            for ref in sh.get("bold", []):
                ws[ref].font = Font(bold=True)
            for ref, colour in sh.get("fill", {}).items():
                ws[ref].fill = PatternFill("solid", fgColor=colour)
            for ref, fmt in sh.get("numfmt", {}).items():
                ws[ref].number_format = fmt
            for ref, text in sh.get("dates", {}).items():
                ws[ref] = datetime.date.fromisoformat(text)
                ws[ref].number_format = "yyyy-mm-dd"
            for ref in sh.get("merge", []):
                ws.merge_cells(ref)
            for col, width in sh.get("width", {}).items():
                ws.column_dimensions[col].width = width
        wb.save(path)


def value(v):
    if isinstance(v, datetime.datetime):
        if v.time() == datetime.time(0):
            return {"date": v.date().isoformat()}
        return {"date": v.isoformat()}
    if isinstance(v, datetime.date):
        return {"date": v.isoformat()}
    return v


def dump(path):
    # Through a file object: openpyxl would refuse a name without ".xlsx".
    with open(path, "rb") as f:
        wb = openpyxl.load_workbook(f)
    out = {"sheets": [], "epoch": wb.epoch.date().isoformat()}
    for ws in wb.worksheets:
        cells = {}
        styles = {}
        for row in ws.iter_rows():
            for c in row:
                if c.value is not None:
                    cells[c.coordinate] = value(c.value)
                st = {}
                if c.font is not None and c.font.b:
                    st["bold"] = True
                if c.fill is not None and c.fill.fill_type == "solid":
                    st["fill"] = str(c.fill.fgColor.rgb)[-6:]
                if c.number_format and c.number_format != "General":
                    st["numfmt"] = c.number_format
                if st:
                    styles[c.coordinate] = st
        widths = {k: v.width for k, v in ws.column_dimensions.items() if v.customWidth}
        out["sheets"].append({
            "name": ws.title,
            "cells": cells,
            "styles": styles,
            "merges": sorted(str(r) for r in ws.merged_cells.ranges),
            "widths": widths,
            "maxRow": ws.max_row,
            "maxColumn": ws.max_column,
        })
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    if sys.argv[1] == "make":
        with open(sys.argv[2], encoding="utf-8") as f:
            make(json.load(f))
    elif sys.argv[1] == "dump":
        dump(sys.argv[2])
    else:
        sys.exit("usage: xlsxtool.py make LAYOUT.json | dump FILE")
