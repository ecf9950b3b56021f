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
