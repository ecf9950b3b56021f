#!/usr/bin/python3
"""Zip packages for the package pass, and what an independent reader finds in them.

  packages.py make FOLDER      writes the packages of the test into FOLDER
  packages.py read PATH...     prints, as JSON, per package: each entry's
                               method, checksum and stored (packed) bytes' hash,
                               and the cached values openpyxl reads
"""
import hashlib
import json
import os
import sys
import zipfile

import openpyxl

SHEET = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
         '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
         '<dimension ref="A1:B{n}"/><sheetData>{rows}</sheetData></worksheet>')


def rows(n):
    return "".join('<row r="%d"><c r="A%d"><v>%d</v></c><c r="B%d" t="inlineStr"><is><t>'
                   'text %d</t></is></c></row>' % (r, r, r, r, r) for r in range(1, n + 1))


def base(folder):
    # A LibreOffice package of two sheets; its second sheet's B1 is =1+1.
    book = openpyxl.Workbook()
    book.active.title = "Big"
    small = book.create_sheet("Small")
    small["A1"] = "x"
    small["B1"] = "=1+1"
    path = os.path.join(folder, "base.xlsx")
    book.save(path)
    parts = {}
    with zipfile.ZipFile(path) as z:
        for name in z.namelist():
            parts[name] = z.read(name)
    parts["xl/worksheets/sheet1.xml"] = SHEET.format(n=3000, rows=rows(3000)).encode()
    parts["docProps/app.xml"] = (
        b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Properties xmlns="http://'
        b'schemas.openxmlformats.org/officeDocument/2006/extended-properties"><Application>'
        b'LibreOffice/7.4.7.2$Linux_X86_64 LibreOffice_project/40$Build-2</Application>'
        b'</Properties>')
    return parts


def write(path, parts, **options):
    stored = options.pop("stored", ())
    with zipfile.ZipFile(path, "w") as z:
        for name, data in parts.items():
            info = zipfile.ZipInfo(name, date_time=(2020, 5, 17, 10, 30, 0))
            if name in stored:
                info.compress_type = zipfile.ZIP_STORED
            else:
                info.compress_type = zipfile.ZIP_DEFLATED
            # Packed harder than zlib's default level, so that a part packed
            # anew shows in its stored bytes.
            z.writestr(info, data, compresslevel=9, **options)


def make(folder):
    os.makedirs(folder, exist_ok=True)
    parts = base(folder)
    write(os.path.join(folder, "plain.xlsx"), parts, stored=("docProps/core.xml",))
    write(os.path.join(folder, "zip64.xlsx"), parts)
    with zipfile.ZipFile(os.path.join(folder, "zip64.xlsx"), "w") as z:
        for name, data in parts.items():
            with z.open(zipfile.ZipInfo(name, date_time=(2020, 5, 17, 10, 30, 0)), "w",
                        force_zip64=True) as f:
                f.write(data)
    bad = dict(parts)
    bad["docProps/app.xml"] = bad["docProps/app.xml"].replace(b"</Properties>",
                                                             b"<x>&</x></Properties>")
    write(os.path.join(folder, "badxml.xlsx"), bad)
    # One stored byte of a stored part changed: its checksum no longer holds.
    path = os.path.join(folder, "badcrc.xlsx")
    write(path, parts, stored=("docProps/core.xml",))
    data = bytearray(open(path, "rb").read())
    at = data.index(b">openpyxl<")
    data[at + 1] = ord("O")
    open(path, "wb").write(bytes(data))
    tables(folder)


TABLE = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
         '<table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" id="{id}" '
         'name="{name}" displayName="{name}" ref="{ref}" headerRowCount="1"><autoFilter '
         'ref="{ref}"/><tableColumns count="{count}">{columns}</tableColumns></table>')


def tables(folder):
    # Sheet T holds Item, Amount, Double over A1:C12, then Kind, Size over
    # E1:F4; the header texts are shared strings.
    def table(number, name, ref, columns):
        return TABLE.format(id=number, name=name, ref=ref, count=len(columns), columns="".join(
            '<tableColumn id="%d" name="%s"/>' % (i + 1, c) for i, c in enumerate(columns)))

    cases = {
        "tables.xlsx": [("Table1", "A1:C12", ["Item", "Amount", "Double"]),
                        ("Kinds", "E1:F4", ["Kind", "Size"])],
        "tablepast.xlsx": [("Table1", "A1:C20", ["Item", "Amount", "Double"])],
        "tableheader.xlsx": [("Table1", "A1:C12", ["n5", "Amount", "Double"])],
        "tableoverlap.xlsx": [("Table1", "A1:C12", ["Item", "Amount", "Double"]),
                              ("Table2", "C1:D4", ["Double", "Size"])],
        "tablename.xlsx": [("Table1", "A1:C12", ["Item", "Amount", "Double"]),
                           ("TABLE1", "E1:F4", ["Kind", "Size"])],
        "tablecolumns.xlsx": [("Table1", "A1:C12", ["Item", "Amount"])],
    }
    shared = ["Item", "Amount", "Double", "Kind", "Size"]
    cells = []
    for r in range(1, 13):
        row = []
        for c, col in enumerate("ABCDEF"):
            if col == "D" or (col in "EF" and r > 4):
                continue
            ref = "%s%d" % (col, r)
            if r == 1:
                row.append('<c r="%s" t="s"><v>%d</v></c>' % (ref, shared.index(
                    {"A": "Item", "B": "Amount", "C": "Double", "E": "Kind", "F": "Size"}[col])))
            else:
                row.append('<c r="%s"><v>%d</v></c>' % (ref, r * 10 + c))
        cells.append('<row r="%d">%s</row>' % (r, "".join(row)))
    sheet = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet xmlns="http://'
             'schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.'
             'openxmlformats.org/officeDocument/2006/relationships"><dimension ref="A1:F12"/>'
             '<sheetData>%s</sheetData><tableParts count="{n}">{parts}</tableParts></worksheet>'
             % "".join(cells))
    strings = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<sst xmlns="http://'
               'schemas.openxmlformats.org/spreadsheetml/2006/main" count="5" uniqueCount="5">' +
               "".join("<si><t>%s</t></si>" % t for t in shared) + "</sst>")
    parts = base(folder)
    for name, defined in cases.items():
        p = dict(parts)
        p["xl/worksheets/sheet1.xml"] = sheet.format(n=len(defined), parts="".join(
            '<tablePart r:id="rIdT%d"/>' % (i + 1) for i in range(len(defined)))).encode()
        p["xl/sharedStrings.xml"] = strings.encode()
        p["xl/worksheets/_rels/sheet1.xml.rels"] = (
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="'
            'http://schemas.openxmlformats.org/package/2006/relationships">' + "".join(
                '<Relationship Id="rIdT%d" Type="http://schemas.openxmlformats.org/officeDocument/'
                '2006/relationships/table" Target="../tables/table%d.xml"/>' % (i + 1, i + 1)
                for i in range(len(defined))) + "</Relationships>").encode()
        types = p["[Content_Types].xml"].decode()
        types = types.replace("</Types>", "".join(
            '<Override PartName="/xl/tables/table%d.xml" ContentType="application/vnd.openxml'
            'formats-officedocument.spreadsheetml.table+xml"/>' % (i + 1)
            for i in range(len(defined))) + '<Override PartName="/xl/sharedStrings.xml" Content'
            'Type="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"'
            '/></Types>')
        p["[Content_Types].xml"] = types.encode()
        rels = p["xl/_rels/workbook.xml.rels"].decode()
        p["xl/_rels/workbook.xml.rels"] = rels.replace("</Relationships>", (
            '<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
            'relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>')).encode()
        for i, (tname, ref, columns) in enumerate(defined):
            p["xl/tables/table%d.xml" % (i + 1)] = table(i + 1, tname, ref, columns).encode()
        write(os.path.join(folder, name), p)


def read(path):
    out = {"entries": {}, "values": {}}
    with zipfile.ZipFile(path) as z, open(path, "rb") as raw:
        for info in z.infolist():
            raw.seek(info.header_offset + 26)
            name_length = int.from_bytes(raw.read(2), "little")
            extra_length = int.from_bytes(raw.read(2), "little")
            raw.seek(info.header_offset + 30 + name_length + extra_length)
            packed = raw.read(info.compress_size)
            out["entries"][info.filename] = {
                "method": info.compress_type, "crc": info.CRC,
                "packed": hashlib.sha1(packed).hexdigest(), "time": list(info.date_time)}
        if z.testzip() is not None:
            out["bad"] = z.testzip()
    book = openpyxl.load_workbook(path, data_only=True)
    for ws in book.worksheets:
        out["values"][ws.title] = {c.coordinate: c.value for row in ws.iter_rows(max_row=3)
                                   for c in row if c.value is not None}
    return out


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        print(json.dumps({p: read(p) for p in sys.argv[2:]}))
