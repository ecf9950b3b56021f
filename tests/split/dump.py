#!/usr/bin/python3
"""Reads workbooks with openpyxl and prints what the split tests compare, as JSON.

dump.py [--brief|--sparse] FILE...: for every file either {"error": text} or {"sheets": [...]},
each sheet with its name and, unless --brief, its cells [row, column, text] (values
as text, dates as date:YYYY-MM-DD, formulas as written), the styles of its cells
with a value or a fill,
its merged ranges, its notes [row, column, text], the first cells of its charts
[row, column] and its column widths. --sparse gives the cells alone, read
from the cells the file holds rather than from every cell of the sheet's extent
(for sheets that reach far corners). Files are opened as file objects, so that
names without a known suffix are read too.
"""
import datetime
import json
import sys

import openpyxl


def text(v):
    if isinstance(v, datetime.datetime):
        if v.time() == datetime.time(0, 0):
            return "date:" + v.date().isoformat()
        return "datetime:" + v.isoformat()
    if isinstance(v, datetime.date):
        return "date:" + v.isoformat()
    if isinstance(v, bool):
        return "bool:" + str(v)
    if isinstance(v, float) and v.is_integer():
        return str(int(v))
    return str(v)


def sheet_info(ws, brief, sparse=False):
    info = {"name": ws.title}
    if brief:
        return info
    if sparse:
        info["cells"] = [[r, c, text(cell.value)] for (r, c), cell in sorted(ws._cells.items())
                         if cell.value is not None]
        return info
    cells = []
    styles = {}
    for row in ws.iter_rows():
        for cell in row:
            fill = cell.fill.fgColor.rgb if cell.fill and cell.fill.fill_type else None
            if not isinstance(fill, str):
                fill = None
            if cell.value is None and fill is None:
                continue
            if cell.value is not None:
                cells.append([cell.row, cell.column, text(cell.value)])
            styles[cell.coordinate] = {
                "format": cell.number_format,
                "bold": bool(cell.font and cell.font.b),
                "fill": fill,
                "date": cell.is_date,
            }
    info["cells"] = cells
    info["styles"] = styles
    info["merged"] = sorted(str(r) for r in ws.merged_cells.ranges)
    info["comments"] = [[cell.row, cell.column, cell.comment.text.strip()]
                        for row in ws.iter_rows() for cell in row if cell.comment]
    # Where each chart is anchored: its first cell, from 1.
    info["charts"] = [[c.anchor._from.row + 1, c.anchor._from.col + 1] for c in ws._charts]
    info["widths"] = {k: round(d.width, 1) for k, d in ws.column_dimensions.items() if d.width}
    return info


def main():
    args = sys.argv[1:]
    brief = bool(args) and args[0] == "--brief"
    sparse = bool(args) and args[0] == "--sparse"
    if brief or sparse:
        args = args[1:]
    out = {}
    for path in args:
        try:
            with open(path, "rb") as f:
                book = openpyxl.load_workbook(f)
                out[path] = {"sheets": [sheet_info(ws, brief, sparse) for ws in book.worksheets]}
        except Exception as e:  # every failure is an answer for the test
            out[path] = {"error": "%s: %s" % (type(e).__name__, e)}
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
