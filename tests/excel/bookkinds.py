#!/usr/bin/python3
"""Workbooks of other kinds for the engine tests, and how openpyxl reads them back.

  bookkinds.py make DIR      writes mac.xlsx (1904 date system), pc.xlsx (1900 date
                             system, other calendar values) and chart.xlsx (a chart
                             sheet between two worksheets, the second with a chart
                             of its own), boxes.xlsx (the same, the chart sheet's
                             drawing with three text boxes), picture.xlsx (a
                             worksheet holding only a chart) into DIR, and dates.json:
                             {label: [the six values that follow it in its row]}
  bookkinds.py dump FILE...  prints {FILE: {"epoch", "sheets": [...]}} as JSON, each
                             sheet with its name, kind ("worksheet" or "chartsheet"),
                             number of charts and cells [row, column, value, formula,
                             openpyxl's data type of the value]; an ods FILE is read
                             from its content.xml
  bookkinds.py csv FILE...   prints {FILE: [[field, ...], ...]} as JSON: the records of
                             each UTF-8 csv file as Python's csv module reads them

Values are text: dates as date:YYYY-MM-DD, date-times as datetime:ISO, times of day as
time:HH:MM:SS; formulas as written, cached results as values.
"""
import csv
import datetime
import json
import os
import sys
import zipfile
from xml.etree import ElementTree

import openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.utils.datetime import CALENDAR_MAC_1904


def dated(book, title, first, stamp, label, expected):
    ws = book.active
    ws.title = title
    ws.append(["label", "date", "stamp", "time", "number", "next day", "fixed"])
    for i in range(3):
        r = i + 2
        ws.cell(row=r, column=1, value="%s %d" % (label, i))
        ws.cell(row=r, column=2, value=first + datetime.timedelta(days=400 * i)).number_format = \
            "yyyy-mm-dd"
        ws.cell(row=r, column=3, value=stamp + datetime.timedelta(days=i)).number_format = \
            "yyyy-mm-dd hh:mm:ss"
        ws.cell(row=r, column=4, value=datetime.time(10 + i, 30)).number_format = "hh:mm"
        ws.cell(row=r, column=5, value=1000 + i)
        # Formulas compute their results in the workbook they are in.
        ws.cell(row=r, column=6, value="=B%d+1" % r).number_format = "yyyy-mm-dd"
        ws.cell(row=r, column=7, value="=DATE(2001,1,%d)" % (i + 1)).number_format = "yyyy-mm-dd"
        day = first + datetime.timedelta(days=400 * i)
        expected["%s %d" % (label, i)] = [
            text(day), text(stamp + datetime.timedelta(days=i)), text(datetime.time(10 + i, 30)),
            str(1000 + i), text(day + datetime.timedelta(days=1)),
            text(datetime.datetime(2001, 1, i + 1))]


def charted(path):
    book = openpyxl.Workbook()
    data = book.active
    data.title = "Data"
    for i in range(1, 6):
        data.append(["item %d" % i, i * i])
    chart = BarChart()
    chart.add_data(Reference(data, min_col=2, min_row=1, max_row=5))
    chart.set_categories(Reference(data, min_col=1, min_row=1, max_row=5))
    book.create_chartsheet("Chart1").add_chart(chart)
    after = book.create_sheet("After")
    after.append(["after", 1])
    after.append(["after", 2])
    # A worksheet with cells and a chart is no chart sheet.
    inline = BarChart()
    inline.add_data(Reference(after, min_col=2, min_row=1, max_row=2))
    after.add_chart(inline, "D2")
    book.save(path)


TEXT_BOX = (
    '<absoluteAnchor><pos x="{x}" y="{y}"/><ext cx="1800000" cy="400000"/>'
    '<sp><nvSpPr><cNvPr id="{id}" name="TextBox {n}"/><cNvSpPr txBox="1"/></nvSpPr>'
    '<spPr><a:xfrm><a:off x="{x}" y="{y}"/><a:ext cx="1800000" cy="400000"/></a:xfrm>'
    '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></spPr>'
    '<txBody><a:bodyPr/><a:p><a:r><a:t>box {n}</a:t></a:r></a:p></txBody></sp>'
    '<clientData/></absoluteAnchor>')


def with_text_boxes(path, count):
    """Adds text boxes to the drawing of the package's chart sheet."""
    import zipfile
    with zipfile.ZipFile(path) as z:
        parts = [(info, z.read(info.filename)) for info in z.infolist()]
    rels = dict(parts_by_name(parts))["xl/chartsheets/_rels/sheet1.xml.rels"].decode()
    drawing = "xl/drawings/" + rels.split('Target="')[1].split('"')[0].split("/")[-1]
    out = []
    for info, data in parts:
        if info.filename == drawing:
            xml = data.decode()
            xml = xml.replace("<wsDr ", '<wsDr xmlns:a="http://schemas.openxmlformats.org/'
                              'drawingml/2006/main" ', 1)
            boxes = "".join(TEXT_BOX.format(x=200000 + n * 2000000, y=300000, id=10 + n, n=n)
                            for n in range(1, count + 1))
            data = xml.replace("</wsDr>", boxes + "</wsDr>").encode()
        out.append((info, data))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for info, data in out:
            z.writestr(info, data)


def parts_by_name(parts):
    return [(info.filename, data) for info, data in parts]


def make(folder):
    os.makedirs(folder, exist_ok=True)
    expected = {}
    mac = openpyxl.Workbook()
    mac.epoch = CALENDAR_MAC_1904
    dated(mac, "Mac", datetime.datetime(2001, 1, 1), datetime.datetime(2010, 10, 10, 10, 10, 10),
          "mac", expected)
    mac.save(os.path.join(folder, "mac.xlsx"))

    pc = openpyxl.Workbook()
    dated(pc, "Pc", datetime.datetime(1999, 12, 31), datetime.datetime(2020, 2, 29, 23, 59, 58),
          "pc", expected)
    pc.save(os.path.join(folder, "pc.xlsx"))
    with open(os.path.join(folder, "dates.json"), "w") as f:
        json.dump(expected, f)

    charted(os.path.join(folder, "chart.xlsx"))
    # The same with three text boxes on the chart sheet's drawing, which the
    # import turns into drawing objects of their own.
    charted(os.path.join(folder, "boxes.xlsx"))
    with_text_boxes(os.path.join(folder, "boxes.xlsx"), 3)

    # A worksheet whose only content is a chart is no chart sheet either.
    book = openpyxl.Workbook()
    data = book.active
    data.title = "Data"
    for i in range(1, 4):
        data.append(["item %d" % i, i])
    picture = book.create_sheet("Picture")
    drawn = BarChart()
    drawn.add_data(Reference(data, min_col=2, min_row=1, max_row=3))
    picture.add_chart(drawn, "B2")
    book.save(os.path.join(folder, "picture.xlsx"))


def text(v):
    if isinstance(v, datetime.datetime):
        if v.time() == datetime.time(0, 0):
            return "date:" + v.date().isoformat()
        return "datetime:" + v.isoformat()
    if isinstance(v, datetime.date):
        return "date:" + v.isoformat()
    if isinstance(v, datetime.time):
        return "time:" + v.isoformat()
    if isinstance(v, float) and v.is_integer():
        return str(int(v))
    return str(v)


def dump(path):
    formulas = openpyxl.load_workbook(path)
    values = openpyxl.load_workbook(path, data_only=True)
    sheets = []
    for ws in formulas.sheetnames:
        f, v = formulas[ws], values[ws]
        info = {"name": ws, "charts": len(f._charts)}
        if isinstance(f, openpyxl.chartsheet.Chartsheet):
            info["kind"] = "chartsheet"
        else:
            info["kind"] = "worksheet"
            cells = []
            for row in f.iter_rows():
                for cell in row:
                    if cell.value is None:
                        continue
                    formula = cell.value if cell.data_type == "f" else ""
                    value = v[cell.coordinate]
                    cells.append([cell.row, cell.column, text(value.value), formula,
                                  value.data_type])
            info["cells"] = cells
        sheets.append(info)
    return {"epoch": formulas.epoch.date().isoformat(), "sheets": sheets}


ODF = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
}


def odf(prefix, name):
    return "{%s}%s" % (ODF[prefix], name)


def odf_text(element):
    """The text of a text:p, its space runs, tabs and line breaks included."""
    out = element.text or ""
    for child in element:
        if child.tag == odf("text", "s"):
            out += " " * int(child.get(odf("text", "c"), "1"))
        elif child.tag == odf("text", "tab"):
            out += "\t"
        elif child.tag == odf("text", "line-break"):
            out += "\n"
        else:
            out += odf_text(child)
        out += child.tail or ""
    return out


def dump_ods(path):
    """The cells of an ods file read straight from its content.xml, as dump gives them."""
    with zipfile.ZipFile(path) as z:
        root = ElementTree.fromstring(z.read("content.xml"))
    sheets = []
    for table in root.iter(odf("table", "table")):
        cells = []
        row = 0
        for tr in table.iter(odf("table", "table-row")):
            rows = int(tr.get(odf("table", "number-rows-repeated"), "1"))
            column = 0
            for tc in tr:
                if tc.tag not in (odf("table", "table-cell"), odf("table", "covered-table-cell")):
                    continue
                repeat = int(tc.get(odf("table", "number-columns-repeated"), "1"))
                kind = tc.get(odf("office", "value-type"))
                if kind is not None:
                    if kind == "string":
                        value = "\n".join(odf_text(p) for p in tc.findall(odf("text", "p")))
                        kind = "s"
                    else:
                        value = text(float(tc.get(odf("office", "value"))))
                        kind = "n"
                    formula = tc.get(odf("table", "formula"), "")
                    for r in range(rows):
                        for c in range(repeat):
                            cells.append([row + r + 1, column + c + 1, value, formula, kind])
                column += repeat
            row += rows
        sheets.append({"name": table.get(odf("table", "name")), "kind": "worksheet",
                       "charts": 0, "cells": cells})
    return {"epoch": None, "sheets": sheets}


def records(path):
    with open(path, encoding="utf-8-sig", newline="") as f:
        return [row for row in csv.reader(f)]


def main():
    if sys.argv[1] == "make":
        make(sys.argv[2])
        return
    out = {}
    for path in sys.argv[2:]:
        read = records if sys.argv[1] == "csv" else dump_ods if path.endswith(".ods") else dump
        try:
            out[path] = read(path)
        except Exception as e:  # every failure is an answer for the test
            out[path] = {"error": "%s: %s" % (type(e).__name__, e)}
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
