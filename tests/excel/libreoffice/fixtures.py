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


def make_ods(path, cells_xml, more_tables=""):
    # A package of one sheet whose rows are given as they stand in content.xml
    # (and of the further sheets given whole).
    content = """<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" office:version="1.2">
<office:body><office:spreadsheet><table:table table:name="Sheet1">%s</table:table>%s</office:spreadsheet></office:body>
</office:document-content>
""" % (cells_xml, more_tables)
    manifest = """<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">
 <manifest:file-entry manifest:full-path="/" manifest:version="1.2" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>
 <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
</manifest:manifest>
"""
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.spreadsheet")
        z.writestr("content.xml", content)
        z.writestr("META-INF/manifest.xml", manifest)


def make_xlsx_row(path, row):
    # A workbook of one sheet with one text at A<row>, however far down.
    wb = openpyxl.Workbook()
    wb.active["A1"] = "first"
    wb.save(path)
    with zipfile.ZipFile(path) as z:
        parts = {n: z.read(n) for n in z.namelist()}
    name = "xl/worksheets/sheet1.xml"
    sheet = parts[name].decode()
    far = '<row r="%d"><c r="A%d" t="inlineStr"><is><t>far</t></is></c></row>' % (row, row)
    sheet = sheet.replace("</sheetData>", far + "</sheetData>")
    sheet = sheet.replace('<dimension ref="A1"/>', '<dimension ref="A1:A%d"/>' % row)
    parts[name] = sheet.encode()
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for n, data in parts.items():
            z.writestr(n, data)


def make_texts(folder):
    # csv sources whose fields a sheet cannot take as they stand, made here
    # rather than stored.
    def write(name, data):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    write("long70k.csv", ("id,text\n1,%s\n2,end\n" % ("\u957f" * 70000)).encode())
    write("long40k.csv", ("id,text\n1,%s\n2,end\n" % ("\u957f" * 40000)).encode())
    write("long32767.csv", ("id,text\n1,%s\n2,end\n" % ("\u957f" * 32767)).encode())
    write("nul.csv", b"id,v\n1,x\x00y\n")
    write("nul-gb.csv", b"id,v\n1,\xd5\xc5\x00\n")
    write("unclosed.csv", b'id,v\n1,"open\n2,b\n')
    # More lines than a sheet has rows, one of them opening a quote that
    # never closes: counted one way, read another, 24 lines would be lost.
    lines = ["%d,v%d" % (r, r) for r in range(1, 1048601)]
    lines[1048559] = '1048560,"open'
    write("unclosed-tall.csv", ("\n".join(lines) + "\n").encode())
    lines[1048559] = '1048560,x"y'
    write("stray-tall.csv", ("\n".join(lines) + "\n").encode())
    cell = '<table:table-row><table:table-cell office:value-type="string"><text:p>far</text:p></table:table-cell></table:table-row>'
    make_ods(os.path.join(folder, "rows-over.ods"),
             '<table:table-row table:number-rows-repeated="1048576"><table:table-cell/></table:table-row>' + cell)
    make_ods(os.path.join(folder, "columns-over.ods"),
             '<table:table-row><table:table-cell table:number-columns-repeated="16384"/>'
             '<table:table-cell office:value-type="string"><text:p>far</text:p></table:table-cell></table:table-row>')
    make_xlsx_row(os.path.join(folder, "rows-over.xlsx"), 1048577)
    # Texts longer than an Excel cell holds, where a save must still find them.
    def text(t):
        return '<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>' % t
    short = "<table:table-row>%s</table:table-row>" % text("a")
    long_text = "\u957f" * 40000
    for name, visibility in (("long-hidden.ods", "collapse"), ("long-filtered.ods", "filter")):
        make_ods(os.path.join(folder, name), short +
                 '<table:table-row table:visibility="%s"><table:table-cell/>%s</table:table-row>'
                 % (visibility, text(long_text)))
    make_ods(os.path.join(folder, "long-second.ods"), short,
             '<table:table table:name="Second">%s<table:table-row><table:table-cell/>'
             '<table:table-cell/>%s</table:table-row></table:table>'
             % (short, text("</text:p><text:p>".join(["x" * 999] * 40))))
    make_ods(os.path.join(folder, "long-formula.ods"), short +
             '<table:table-row><table:table-cell table:formula="of:=REPT(&quot;x&quot;;40000)" '
             'office:value-type="string" office:string-value="%s"/></table:table-row>' % ("x" * 40000))


def make_all(folder):
    make_texts(folder)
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
