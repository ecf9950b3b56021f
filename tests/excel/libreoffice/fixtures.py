# Writes the workbooks of the LibreOffice backend's tests, and reads results
# back as JSON, with openpyxl (independent of the engine under test).
import datetime
import json
import os
import sys
import zipfile

import openpyxl
from openpyxl.comments import Comment
from openpyxl.formatting.rule import CellIsRule
from openpyxl.styles import Border, Font, PatternFill, Side
from openpyxl.worksheet.datavalidation import DataValidation


def make_formats(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    for c, h in enumerate(["Name", "Amount", "When", "Share", "Double"], 1):
        cell = ws.cell(row=1, column=c, value=h)
        cell.font = Font(bold=True)
        cell.fill = PatternFill("solid", fgColor="FFFF00")
    names = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta"]
    for i, n in enumerate(names):
        r = i + 2
        ws.cell(row=r, column=1, value=n)
        ws.cell(row=r, column=2, value=10 * (i + 1))
        d = ws.cell(row=r, column=3, value=datetime.date(2024, 1, 1 + i))
        d.number_format = "yyyy-mm-dd"
        p = ws.cell(row=r, column=4, value=0.125 * (i + 1))
        p.number_format = "0.00%"
        ws.cell(row=r, column=5, value="=B%d*2" % r)
    thin = Side(style="thin")
    ws["B2"].border = Border(left=thin, right=thin, top=thin, bottom=thin)
    ws.merge_cells("A10:C10")
    ws["A10"] = "merged"
    ws.conditional_formatting.add(
        "B2:B8", CellIsRule(operator="greaterThan", formula=["50"],
                            fill=PatternFill("solid", fgColor="FF0000")))
    dv = DataValidation(type="list", formula1='"alpha,beta,gamma"', allow_blank=True)
    ws.add_data_validation(dv)
    dv.add("A2:A8")
    ws["A2"].comment = Comment("a note", "tester")
    ws["A3"].hyperlink = "https://example.com/"
    ws.column_dimensions["A"].width = 25
    ws.column_dimensions["B"].width = 12
    ws.row_dimensions[1].height = 30
    ws["A12"] = "=1/0"
    ws["A13"] = '=""'
    ws["B13"] = 0
    other = wb.create_sheet("Formatted")
    other["C5"].fill = PatternFill("solid", fgColor="00FF00")
    wb.create_sheet("Empty")
    o = wb.create_sheet("Other")
    o["A1"] = "other"
    o["B2"] = 2
    wb.save(path)


def make_tall(path, rows):
    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet("Tall")
    for r in range(rows):
        ws.append([r + 1])
    wb.save(path)


def make_wide(path, columns):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.cell(row=1, column=columns, value="last")
    wb.save(path)


def make_encrypted(path):
    # An ODF package whose content is marked as encrypted: the engine must ask
    # for a password before it can read anything.
    manifest = """<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">
 <manifest:file-entry manifest:full-path="/" manifest:version="1.2" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>
 <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml" manifest:size="1000">
  <manifest:encryption-data manifest:checksum-type="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0#sha256-1k" manifest:checksum="AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=">
   <manifest:algorithm manifest:algorithm-name="http://www.w3.org/2001/04/xmlenc#aes256-cbc" manifest:initialisation-vector="AAAAAAAAAAAAAAAAAAAAAA=="/>
   <manifest:start-key-generation manifest:start-key-generation-name="http://www.w3.org/2000/09/xmldsig#sha256" manifest:key-size="32"/>
   <manifest:key-derivation manifest:key-derivation-name="PBKDF2" manifest:key-size="32" manifest:iteration-count="100000" manifest:salt="AAAAAAAAAAAAAAAAAAAAAA=="/>
  </manifest:encryption-data>
 </manifest:file-entry>
</manifest:manifest>
"""
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.spreadsheet")
        z.writestr("content.xml", os.urandom(1008), compress_type=zipfile.ZIP_STORED)
        z.writestr("META-INF/manifest.xml", manifest)


def make_protected(path):
    # A block with a merge, and a protected sheet that no copy may land on.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Open"
    for r in range(1, 5):
        for c in range(1, 4):
            ws.cell(row=r, column=c, value="Open!%s%d" % ("ABC"[c - 1], r))
    ws.merge_cells("A2:B2")
    locked = wb.create_sheet("Locked")
    locked["A1"] = "locked"
    locked.protection.sheet = True
    wb.save(path)


def make_all(folder):
    make_formats(os.path.join(folder, "formats.xlsx"))
    make_protected(os.path.join(folder, "protected.xlsx"))
    make_tall(os.path.join(folder, "tall.xlsx"), 70000)
    make_wide(os.path.join(folder, "wide.xlsx"), 300)
    make_encrypted(os.path.join(folder, "encrypted.ods"))
    with open(os.path.join(folder, "text.txt"), "w") as f:
        f.write("Dear reader,\n\nthis is a letter, not a table.\n")
    with open(os.path.join(folder, "junk.xlsx"), "wb") as f:
        f.write(os.urandom(5000))
    open(os.path.join(folder, "empty.xlsx"), "wb").close()
    with open(os.path.join(folder, "table.csv"), "w") as f:
        f.write("a,b\n1,2\n")
    own = openpyxl.Workbook()
    own.active.title = "Own"
    own.active["A1"] = "own"
    own.save(os.path.join(folder, "own.xlsx"))
    # Bytes that are neither UTF-8 nor GB18030 text.
    with open(os.path.join(folder, "binary.csv"), "wb") as f:
        f.write(b"a,b\n\xff\xfe\x00\x81\n")


def color(c):
    if c is None or c.rgb is None or not isinstance(c.rgb, str):
        return None
    return c.rgb[-6:]


def describe(path, sheet):
    wb = openpyxl.load_workbook(path)
    ws = wb[sheet] if sheet else wb.worksheets[0]
    out = {"sheets": wb.sheetnames, "title": ws.title, "cells": {}, "merged": sorted(
        str(r) for r in ws.merged_cells.ranges)}
    for row in ws.iter_rows():
        for cell in row:
            if cell.value is None and not cell.has_style:
                continue
            v = cell.value
            if isinstance(v, (datetime.datetime, datetime.date)):
                v = "date:" + v.strftime("%Y-%m-%d")
            fill = cell.fill.fgColor if cell.fill and cell.fill.fill_type == "solid" else None
            out["cells"][cell.coordinate] = {
                "value": v,
                "format": cell.number_format,
                "bold": bool(cell.font and cell.font.b),
                "fill": color(fill),
                "border": bool(cell.border and cell.border.left and cell.border.left.style),
                "comment": cell.comment.text.strip() if cell.comment else None,
                "link": cell.hyperlink.target if cell.hyperlink else None,
            }
    out["conditional"] = [str(r.sqref) for r in ws.conditional_formatting]
    out["validation"] = [str(dv.sqref) for dv in ws.data_validations.dataValidation]
    out["widths"] = {k: round(d.width, 1) for k, d in ws.column_dimensions.items() if d.width}
    out["heights"] = {str(k): round(d.height, 1) for k, d in ws.row_dimensions.items() if d.height}
    out["max"] = [ws.max_row, ws.max_column]
    print(json.dumps(out))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make_all(sys.argv[2])
    elif sys.argv[1] == "tall":
        make_tall(sys.argv[2], int(sys.argv[3]))
    elif sys.argv[1] == "describe":
        describe(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None)
