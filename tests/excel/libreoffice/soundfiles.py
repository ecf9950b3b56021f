#!/usr/bin/python3
"""Fixtures for the tests of written files, and an independent reader of them.

  soundfiles.py texts DIR        texts.xlsx (texts that need escaping, referred to
                                 from other sheets), other.xlsx, broken.xlsx
  soundfiles.py links DIR        basic.xlsx and linker.xlsx, whose formulas refer
                                 to basic.xlsx with cached values that basic.xlsx
                                 no longer holds
  soundfiles.py web DIR PORT     web.xlsx with WEBSERVICE cells (cached results)
  soundfiles.py csv DIR          data.csv
  soundfiles.py tables DIR       table.xlsx: Table1 on A1:C12 whose third column
                                 doubles the second by a structured reference,
                                 and a sum of its second column beside it;
                                 below.xlsx and right.xlsx, the same table under
                                 and beside twelve rows of plain values;
                                 unused.xlsx, a table that no formula uses;
                                 other.xlsx, three rows of plain values
  soundfiles.py check FILE...    JSON: per file the XML parts that do not parse,
                                 openpyxl's error, and per sheet every cell as
                                 [cached value, formula or null]; the cached
                                 cells of its external links; per sheet its
                                 tables as [name, range, column names]; the
                                 sheets' names in order
  soundfiles.py serve SECONDS    an HTTP server on 127.0.0.1: prints its port, then
                                 one line per request; ends by itself
"""
import datetime
import http.server
import json
import os
import sys
import time
import xml.dom.minidom
import zipfile

import openpyxl
from openpyxl.comments import Comment
from openpyxl.packaging.relationship import Relationship
from openpyxl.workbook.external_link.external import (
    ExternalBook, ExternalCell, ExternalLink, ExternalRow, ExternalSheetData,
    ExternalSheetDataSet, ExternalSheetNames)

TEXTS = ["questions & notes", "<tag>", 'say "hi"', "it's", "a > b", "&amp; as typed",
         "_x0041_", "tab\there", "line\nbreak", "]]>", "<![CDATA[x]]>", "&lt;", "a&b<c>d\"e'f"]
NOTES = "Notes & <x>"
QUOTED = "It's \"q\""


def patch(path, edits):
    """Rewrites parts of a package: edits maps a part name to a function of its bytes."""
    tmp = path + ".tmp"
    with zipfile.ZipFile(path) as zin, zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as zout:
        for name in zin.namelist():
            data = zin.read(name)
            if name in edits:
                data = edits[name](data)
            if name == "xl/workbook.xml":
                # Cached values are shown as stored, not recalculated on load.
                data = data.replace(b' fullCalcOnLoad="1"', b"")
            zout.writestr(name, data)
    os.replace(tmp, path)


def cached(cells):
    """Gives formula cells of a sheet part their cached results: coordinate -> (type, xml text)."""
    def edit(data):
        s = data.decode("utf-8")
        for ref, (kind, value) in cells.items():
            start = s.index('<c r="%s"' % ref)
            end = s.index("</c>", start)
            cell = s[start:end]
            formula = cell[cell.index("<f>"):cell.index("</f>") + 4]
            s = s[:start] + '<c r="%s" t="%s">%s<v>%s</v>' % (ref, kind, formula, value) + s[end:]
        return s.encode("utf-8")
    return edit


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def texts(folder):
    wb = openpyxl.Workbook()
    notes = wb.active
    notes.title = NOTES
    for i, t in enumerate(TEXTS, 1):
        notes.cell(row=i, column=1, value=t)
        notes.cell(row=i, column=2, value=i)
    notes["A1"].comment = Comment('note & <b> "q" \'s\'', "me & you")
    refs = wb.create_sheet("Refs")
    for i in range(1, len(TEXTS) + 1):
        refs.cell(row=i, column=1, value="='%s'!A%d" % (NOTES, i))
        refs.cell(row=i, column=2, value="='%s'!B%d*2" % (NOTES, i))
    refs["C1"] = "<local & own>"
    refs["C1"].comment = Comment("<&>", "x")
    quoted = wb.create_sheet(QUOTED)
    quoted["A1"] = "=Refs!C1"
    quoted["B1"] = "='%s'!A2" % NOTES
    wb.save(os.path.join(folder, "texts.xlsx"))

    wb = openpyxl.Workbook()
    wb.active.title = "Other"
    wb.active["A1"] = "x & y"
    wb.active["A2"] = "=A1"
    wb.save(os.path.join(folder, "other.xlsx"))

    # A text that the package cannot hold once the exporter has left it raw.
    wb = openpyxl.Workbook()
    wb.active.title = "Src"
    wb.active["A1"] = "a</v></cell>b & c"
    wb.create_sheet("Use")["A1"] = "=Src!$A$1"
    wb.save(os.path.join(folder, "broken.xlsx"))


def links(folder):
    basic = os.path.join(folder, "basic.xlsx")
    wb = openpyxl.Workbook()
    wb.active.title = "S1"
    wb.active["A1"] = "changed since"
    wb.active["B1"] = 1000
    wb.save(basic)

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Main"
    ws["A1"] = "plain"
    ws["A2"] = "=[1]S1!A1"
    ws["B2"] = "=[1]S1!B1*2"
    ws["A3"] = "after"
    book = ExternalBook(
        sheetNames=ExternalSheetNames(sheetName=["S1"]),
        sheetDataSet=ExternalSheetDataSet(sheetData=[ExternalSheetData(sheetId=0, row=[
            ExternalRow(r=1, cell=[ExternalCell(r="A1", t="str", v="far & away"),
                                   ExternalCell(r="B1", v="42")])])]),
        id="rId1")
    link = ExternalLink(externalBook=book)
    link.file_link = Relationship(type="externalLinkPath", Target="file://" + os.path.abspath(basic),
                                  TargetMode="External", Id="rId1")
    wb._external_links.append(link)
    path = os.path.join(folder, "linker.xlsx")
    wb.save(path)
    patch(path, {"xl/worksheets/sheet1.xml": cached({"A2": ("str", "far &amp; away"),
                                                     "B2": ("n", "84")})})


def web(folder, port):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Web"
    ws["A1"] = "head"
    ws["A2"] = '=_xlfn.WEBSERVICE("http://127.0.0.1:%s/one")' % port
    ws["A3"] = '=_xlfn.WEBSERVICE("http://127.0.0.1:%s/two")' % port
    ws["B2"] = "plain"
    path = os.path.join(folder, "web.xlsx")
    wb.save(path)
    patch(path, {"xl/worksheets/sheet1.xml": cached({"A2": ("str", "cached one"),
                                                     "A3": ("str", "cached two")})})


def csv(folder):
    with open(os.path.join(folder, "data.csv"), "w", encoding="utf-8", newline="") as f:
        f.write("\ufeffname,amount,when,note\r\n")
        f.write('张三,12.5,2024-01-15,"a, b"\r\n')
        f.write('li,7,2024-02-29,"say ""x"""\r\n')
        f.write("wang,-3,2023-12-31,plain\r\n")


def table1(sheet, row, column):
    """Table1 with its corner at (row, column), and the sum of its amounts
    two columns to its right."""
    from openpyxl.utils import get_column_letter
    from openpyxl.worksheet.table import Table
    at = get_column_letter
    for k, text in enumerate(["Item", "Amount", "Double"]):
        sheet.cell(row, column + k, text)
    for i in range(1, 12):
        sheet.cell(row + i, column, "n%d" % i)
        sheet.cell(row + i, column + 1, 10 * i)
        sheet.cell(row + i, column + 2, "=Table1[[#This Row],[Amount]]*2")
    sheet.cell(row, column + 4, "=SUM(Table1[Amount])")
    sheet.add_table(Table(displayName="Table1", ref="%s%d:%s%d" % (
        at(column), row, at(column + 2), row + 11)))


def tables(folder):
    from openpyxl.worksheet.table import Table
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "T"
    table1(sheet, 1, 1)
    book.save(os.path.join(folder, "table.xlsx"))
    # The table below twelve rows of plain values, and right of three columns.
    for name, row, column in (("below", 13, 1), ("right", 1, 4)):
        book = openpyxl.Workbook()
        sheet = book.active
        sheet.title = "L"
        for r in range(1, 13):
            for c in range(1, 4):
                sheet.cell(r, c, r * 100 + c)
        table1(sheet, row, column)
        book.save(os.path.join(folder, name + ".xlsx"))
    # A table that no formula uses.
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "S"
    sheet.append(["Name", "Qty"])
    for i in range(1, 6):
        sheet.append(["s%d" % i, i])
    sheet.add_table(Table(displayName="Stock", ref="A1:B6"))
    book.save(os.path.join(folder, "unused.xlsx"))
    book = openpyxl.Workbook()
    book.active.title = "O"
    for r in range(1, 4):
        book.active.append(["o%d" % r, r, r * 3])
    book.save(os.path.join(folder, "other.xlsx"))


def value(v):
    if isinstance(v, datetime.datetime):
        return "date:" + (v.date().isoformat() if v.time() == datetime.time(0) else v.isoformat())
    if isinstance(v, float) and v.is_integer():
        return int(v)
    return v


def check(path):
    out = {"faults": [], "error": None, "sheets": {}, "links": []}
    try:
        with zipfile.ZipFile(path) as z:
            for name in z.namelist():
                data = z.read(name)
                if name.endswith((".xml", ".rels", ".vml")) or data.lstrip()[:1] == b"<":
                    try:
                        xml.dom.minidom.parseString(data)
                    except Exception as e:  # noqa: BLE001
                        out["faults"].append("%s: %s" % (name, e))
    except Exception as e:  # noqa: BLE001
        out["faults"].append("package: %s" % e)
        return out
    try:
        formulas = openpyxl.load_workbook(path, keep_links=True)
        values = openpyxl.load_workbook(path, data_only=True)
    except Exception as e:  # noqa: BLE001
        out["error"] = str(e)
        return out
    for ws in formulas.worksheets:
        cells = {}
        shown = values[ws.title]
        for row in ws.iter_rows():
            for c in row:
                if c.value is None:
                    continue
                f = c.value if isinstance(c.value, str) and c.data_type == "f" else None
                cells[c.coordinate] = [value(shown[c.coordinate].value), f]
                if c.comment is not None:
                    cells[c.coordinate].append(c.comment.text)
        out["sheets"][ws.title] = cells
        out.setdefault("order", []).append(ws.title)
        out.setdefault("tables", {})[ws.title] = [
            [t.displayName, t.ref, [c.name for c in t.tableColumns]] for t in ws.tables.values()]
    for link in formulas._external_links:
        entry = {"target": link.file_link.Target if link.file_link else None, "cells": {}}
        book = link.externalBook
        names = book.sheetNames.sheetName if book.sheetNames else []
        if book.sheetDataSet:
            for data in book.sheetDataSet.sheetData:
                sheet = names[data.sheetId] if data.sheetId < len(names) else str(data.sheetId)
                for r in data.row:
                    for c in r.cell:
                        entry["cells"].setdefault(sheet, {})[c.r] = c.v
        out["links"].append(entry)
    return out


def serve(seconds):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            print("GET " + self.path, flush=True)
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.end_headers()
            self.wfile.write(b"fetched")

        def log_message(self, *args):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    server.timeout = 0.5
    print(server.server_address[1], flush=True)
    end = time.time() + seconds
    while time.time() < end:
        server.handle_request()


def main():
    cmd = sys.argv[1]
    if cmd == "texts":
        texts(sys.argv[2])
    elif cmd == "links":
        links(sys.argv[2])
    elif cmd == "web":
        web(sys.argv[2], sys.argv[3])
    elif cmd == "csv":
        csv(sys.argv[2])
    elif cmd == "tables":
        tables(sys.argv[2])
    elif cmd == "check":
        print(json.dumps({p: check(p) for p in sys.argv[2:]}, ensure_ascii=False))
    elif cmd == "serve":
        serve(float(sys.argv[2]))
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main()
