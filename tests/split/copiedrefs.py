#!/usr/bin/python3
"""Small workbooks whose formulas use defined names and links, and an
independent reading of what a split or a join made of them.

  copiedrefs.py make FOLDER      writes the workbooks into FOLDER
  copiedrefs.py read FILE...     prints {file: view} as JSON, where view is
      {"names": {name: definition}, "sheets": {sheet: {cell: {"v": shown, "f": formula}}},
       "links": [{"sheets": [names], "cells": {sheet: {cell: value}}}]}
      xlsx through openpyxl and the package's own XML; xls through xlrd (values
      and names only: it reads no formula texts).
      An xlsx's view also has "linkedNames": {name: {"file": path, "value":
      cached}} for each name that links a file: the file its link part names,
      taken from the file's folder, and that part's cached first cell.
  copiedrefs.py away FILE COPY   copies an xlsx without the results of its
      formulas, so that whoever opens it computes them from the cells and the
      cached cells of its links.
"""
import json
import os
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}


def make(folder):
    import os
    import openpyxl
    from openpyxl.workbook.defined_name import DefinedName
    os.makedirs(folder, exist_ok=True)

    # Two workbooks defining Rate differently: 0.5 on S!E1, 0.25 on P!E1.
    for file, sheet, rate, factor in (("rate-a.xlsx", "S", 0.5, 1), ("rate-b.xlsx", "P", 0.25, 4)):
        wb = openpyxl.Workbook()
        ws = wb.active
        ws.title = sheet
        for r in range(1, 9):
            ws.cell(r, 1, r * factor)
            ws.cell(r, 2, f"=A{r}*Rate")
        ws["E1"] = rate
        wb.defined_names.append(DefinedName("Rate", attr_text=f"{sheet}!$E$1"))
        wb.save(os.path.join(folder, file))

    # A name of sheet S alone: Local = S!$E$2 = 100; a second sheet that does not see it.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "S"
    for r in range(1, 9):
        ws.cell(r, 1, r)
        ws.cell(r, 3, f"=A{r}+Local")
    ws["E2"] = 100
    other = wb.create_sheet("T")
    other["A1"] = 1
    wb.defined_names.append(DefinedName("Local", attr_text="S!$E$2", localSheetId=0))
    wb.save(os.path.join(folder, "local.xlsx"))

    # References that leave the sheet when a column moves left, and links to sheet G.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "S"
    g = wb.create_sheet("G")
    for r in range(1, 9):
        ws.cell(r, 1, r)
        ws.cell(r, 2, f"=A{r}*2")
        ws.cell(r, 3, f"=B{r}")
        ws.cell(r, 5, f"=G!$A${r}")
        ws.cell(r, 6, f"=SUM(G!$A$1:$A${r})")
        ws.cell(r, 8, f"=G!A{r}")
        g.cell(r, 1, 2000 + r)
    wb.save(os.path.join(folder, "edge.xlsx"))

    # Formulas whose results are texts: of the same sheet and linked from
    # another, texts or numbers by their rows; numbers beside them.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "S"
    t = wb.create_sheet("T")
    for r in range(1, 9):
        ws.cell(r, 1, f"t{r}")
        ws.cell(r, 2, f"=A{r}")
        ws.cell(r, 3, f'=A{r}&"!"')
        ws.cell(r, 4, f"=T!A{r}")
        ws.cell(r, 5, f'=IF(MOD(VALUE(MID(A{r},2,1)),2)=0,A{r},VALUE(MID(A{r},2,1)))')
        ws.cell(r, 6, f"=LEN(A{r})*10")
        # A number in the source, a text once the copy stands higher up.
        ws.cell(r, 8, f"=IF(ROW()<4,A{r},ROW())")
        # Texts in cells of a number's format, and of General below them.
        ws.cell(r, 9, f"=A{r}")
        if r <= 4:
            ws.cell(r, 9).number_format = "0.00"
        t.cell(r, 1, f"u{r}")
    wb.save(os.path.join(folder, "texts.xlsx"))

    # Names over sheets whose names need quotes: a workbook name over a range of
    # a sheet with an apostrophe, one on a sheet with a space, a text, a name
    # of that sheet alone, a formula and a constant; used by formulas of sheet
    # S and of the sheet they point at.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "S"
    quoted = wb.create_sheet("Bob's")
    spaced = wb.create_sheet("My Data")
    for r in range(1, 6):
        quoted.cell(r, 1, r * 10)
        quoted.cell(r, 2, f"=A{r}+Own")
        quoted.cell(r, 3, "=SUM(Apostrophe)")
    quoted["D1"] = 7
    spaced["A1"] = "label"
    spaced["B2"] = 3
    for r in range(1, 7):
        ws.cell(r, 1, r)
        ws.cell(r, 2, "=SUM(Apostrophe)")
        ws.cell(r, 3, "=Spaced*2")
        ws.cell(r, 4, "=Label")
        ws.cell(r, 5, "=INDEX(Apostrophe,2)")
        ws.cell(r, 6, "=ROWS(Apostrophe)")
        ws.cell(r, 7, "=Twice+Half")
    wb.defined_names.append(DefinedName("Apostrophe", attr_text="'Bob''s'!$A$1:$A$5"))
    wb.defined_names.append(DefinedName("Spaced", attr_text="'My Data'!$B$2"))
    wb.defined_names.append(DefinedName("Label", attr_text="'My Data'!$A$1"))
    wb.defined_names.append(DefinedName("Own", attr_text="'Bob''s'!$D$1", localSheetId=1))
    # A name of a formula and one of a constant.
    wb.defined_names.append(DefinedName("Twice", attr_text="'Bob''s'!$D$1*2"))
    wb.defined_names.append(DefinedName("Half", attr_text="0.5"))
    wb.save(os.path.join(folder, "names.xlsx"))

    # Names over a block, a text and a number; a formula linking a text of sheet G,
    # a name a number there.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "S"
    g = wb.create_sheet("G")
    for r in range(1, 9):
        ws.cell(r, 1, r)
        ws.cell(r, 3, f"=SUM(Block)+A{r}")
        ws.cell(r, 4, f'=Label&"-"&A{r}')
        ws.cell(r, 5, f"=A{r}*Rate")
        ws.cell(r, 6, f'=G!$A$1&"/"&A{r}')
        ws.cell(r, 12, f"=Far*A{r}")
    for r, row in enumerate(((1, 2), (3, 4), (5, 6)), start=1):
        for c, v in enumerate(row, start=7):
            ws.cell(r, c, v)
    ws["J1"] = "north & <south>"
    ws["K1"] = 0.5
    g["A1"] = "gate"
    g["B1"] = 7
    wb.defined_names.append(DefinedName("Block", attr_text="S!$G$1:$H$3"))
    wb.defined_names.append(DefinedName("Label", attr_text="S!$J$1"))
    wb.defined_names.append(DefinedName("Rate", attr_text="S!$K$1"))
    wb.defined_names.append(DefinedName("Far", attr_text="G!$B$1"))
    wb.save(os.path.join(folder, "ranges.xlsx"))


def away(path, copy):
    """The package without the cached results of its sheets' formulas."""
    with zipfile.ZipFile(path) as z, zipfile.ZipFile(copy, "w", zipfile.ZIP_DEFLATED) as out:
        for item in z.infolist():
            data = z.read(item.filename)
            if re.fullmatch(r"xl/worksheets/sheet\d+\.xml", item.filename):
                text = data.decode("utf-8")
                # <c ... t="str"><f>..</f><v>..</v></c>: the formula stays alone.
                text = re.sub(r'(<c\b[^>]*?) t="[^"]*"([^>]*>\s*<f\b)', r"\1\2", text)
                text = re.sub(r"(</f>|<f\b[^>]*/>)\s*<v>[^<]*</v>", r"\1", text)
                data = text.encode("utf-8")
            out.writestr(item, data)


def shown(cell):
    return cell.value


def read_xlsx(path):
    import openpyxl
    view = {"names": {}, "sheets": {}, "links": []}
    formulas = openpyxl.load_workbook(path)
    values = openpyxl.load_workbook(path, data_only=True)
    for d in formulas.defined_names.definedName:
        view["names"][d.name] = d.attr_text
    for ws in formulas.worksheets:
        shown_ws = values[ws.title]
        cells = {}
        for row in ws.iter_rows():
            for c in row:
                if c.value is None:
                    continue
                entry = {"v": shown_ws[c.coordinate].value}
                if isinstance(c.value, str) and c.value.startswith("="):
                    entry["f"] = c.value
                cells[c.coordinate] = entry
        view["sheets"][ws.title] = cells
    with zipfile.ZipFile(path) as z:
        view["linkedNames"] = linked_names(z, os.path.dirname(os.path.abspath(path)))
        for name in sorted(z.namelist()):
            if not (name.startswith("xl/externalLinks/externalLink") and name.endswith(".xml")):
                continue
            root = ET.fromstring(z.read(name))
            sheets = [s.get("val") for s in root.iter("{%s}sheetName" % NS["m"])]
            cached = {}
            for data in root.iter("{%s}sheetData" % NS["m"]):
                index = int(data.get("sheetId"))
                cells = {}
                for cell in data.iter("{%s}cell" % NS["m"]):
                    v = cell.find("m:v", NS)
                    cells[cell.get("r")] = v.text if v is not None else None
                cached[sheets[index] if index < len(sheets) else str(index)] = cells
            view["links"].append({"sheets": sheets, "cells": cached})
    return view


def rels_targets(z, name):
    try:
        root = ET.fromstring(z.read(name))
    except KeyError:
        return {}
    return {r.get("Id"): (r.get("Type"), r.get("Target")) for r in root}


def linked_names(z, folder):
    """Each workbook name [N]Sheet!$A$1...: where its link part points, and
    what it caches for the cell."""
    from urllib.parse import unquote
    book = ET.fromstring(z.read("xl/workbook.xml"))
    rels = rels_targets(z, "xl/_rels/workbook.xml.rels")
    rid = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id"
    parts = ["xl/" + rels[r.get(rid)][1] for r in book.iter("{%s}externalReference" % NS["m"])]
    out = {}
    for d in book.iter("{%s}definedName" % NS["m"]):
        m = re.fullmatch(r"\[(\d+)\]'?(.+?)'?!\$?([A-Z]+)\$?(\d+)(?::.*)?", d.text or "")
        if not m or d.get("localSheetId") is not None or int(m.group(1)) > len(parts):
            continue
        part = parts[int(m.group(1)) - 1]
        head, tail = part.rsplit("/", 1)
        file = None
        for kind, target in rels_targets(z, f"{head}/_rels/{tail}.rels").values():
            if kind.endswith("/externalLinkPath"):
                file = os.path.normpath(os.path.join(folder, unquote(target)))
        root = ET.fromstring(z.read(part))
        sheets = [x.get("val") for x in root.iter("{%s}sheetName" % NS["m"])]
        value = None
        for data in root.iter("{%s}sheetData" % NS["m"]):
            index = int(data.get("sheetId"))
            if index < len(sheets) and sheets[index] == m.group(2):
                for cell in data.iter("{%s}cell" % NS["m"]):
                    if cell.get("r") == m.group(3) + m.group(4):
                        v = cell.find("m:v", NS)
                        value = v.text if v is not None else None
        out[d.get("name")] = {"file": file, "value": value}
    return out


def read_xls(path):
    import xlrd
    view = {"names": {}, "sheets": {}, "links": []}
    book = xlrd.open_workbook(path)
    for n in book.name_obj_list:
        view["names"][n.name] = getattr(n, "formula_text", "") or ""
    for sheet in book.sheets():
        cells = {}
        for r in range(sheet.nrows):
            for c in range(sheet.ncols):
                cell = sheet.cell(r, c)
                if cell.ctype == xlrd.XL_CELL_EMPTY:
                    continue
                value = cell.value
                if cell.ctype == xlrd.XL_CELL_ERROR:
                    value = xlrd.error_text_from_code.get(value, "#ERR")
                cells[xlrd.cellname(r, c)] = {"v": value}
        view["sheets"][sheet.name] = cells
    return view


def main():
    if sys.argv[1] == "make":
        make(sys.argv[2])
        return
    if sys.argv[1] == "away":
        away(sys.argv[2], sys.argv[3])
        return
    out = {}
    for path in sys.argv[2:]:
        try:
            out[path] = read_xls(path) if path.lower().endswith(".xls") else read_xlsx(path)
        except Exception as e:  # the test reports it
            out[path] = {"error": repr(e)}
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
