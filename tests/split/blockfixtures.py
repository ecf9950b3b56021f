#!/usr/bin/python3
"""Writes the workbooks of the block test into the folder given as the argument.

Every cell holds its own address ("S!A1"), so that a piece shows at a glance
which block of which sheet it took. Merges stand at different places in
consecutive blocks and sheets; one sheet has a chart, a text box and a note;
one workbook has a chart sheet whose chart carries three text boxes.
"""
import os
import re
import shutil
import sys
import zipfile

from openpyxl import Workbook
from openpyxl.chart import BarChart, Reference
from openpyxl.comments import Comment
from openpyxl.utils import get_column_letter


def addresses(sheet, rows, columns, blank_rows=(), blank_columns=()):
    for r in range(1, rows + 1):
        if r in blank_rows:
            continue
        for c in range(1, columns + 1):
            if c in blank_columns:
                continue
            sheet.cell(row=r, column=c, value="%s!%s%d" % (sheet.title, get_column_letter(c), r))


def new_book(*titles):
    book = Workbook()
    sheets = [book.active]
    sheets[0].title = titles[0]
    sheets += [book.create_sheet(t) for t in titles[1:]]
    return book, sheets


def address_book(folder):
    # S is 20 rows of 4 columns, W 4 rows of 20 columns: by 10 rows or by 10
    # columns each gives two pieces with a merge in each.
    book, (s, w) = new_book("S", "W")
    addresses(s, 20, 4)
    s.merge_cells("A2:B2")
    s.merge_cells("C15:D15")
    addresses(w, 4, 20)
    w.merge_cells("A2:B2")
    w.merge_cells("O3:P3")
    # A formula inside its block, one reaching into the block before, and one
    # to the other sheet.
    s["D18"] = "=A17&B18"
    s["D12"] = "=A3"
    w["T4"] = "=S!A1"
    book.save(os.path.join(folder, "address.xlsx"))


def two_sheets(folder):
    # First sheet A1:D25 with merges, second A1:V47 with a merge A1:E1; both have
    # runs of two blank rows and a blank column.
    book, (first, second) = new_book("First", "Second")
    addresses(first, 25, 4, blank_rows=(9, 10, 18, 19))
    for r in ("A1:B1", "C12:D13", "A24:D24"):
        first.merge_cells(r)
    addresses(second, 47, 22, blank_rows=(20, 21, 40, 41), blank_columns=(8,))
    second.merge_cells("A1:E1")
    second.merge_cells("J30:K31")
    book.save(os.path.join(folder, "twosheets.xlsx"))


def many_sheets(folder):
    # Twenty small sheets: runs of two with a merge, each at another place,
    # then one without.
    titles = ["P%02d" % i for i in range(1, 21)]
    book, sheets = new_book(*titles)
    places = ["A2:B3", "B5:C5", "A6:C6", "B1:C2"]
    for i, sheet in enumerate(sheets):
        addresses(sheet, 6 + i % 4, 3 + i % 2, blank_rows=(4,))
        if i % 3 != 2:
            sheet.merge_cells(places[i % 4])
    book.save(os.path.join(folder, "many.xlsx"))


TEXT_BOX = """<xdr:twoCellAnchor xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/\
spreadsheetDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">\
<xdr:from><xdr:col>{c1}</xdr:col><xdr:colOff>0</xdr:colOff>\
<xdr:row>{r1}</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>{c2}</xdr:col>\
<xdr:colOff>0</xdr:colOff><xdr:row>{r2}</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>\
<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="{id}" name="TextBox {id}"/>\
<xdr:cNvSpPr txBox="1"/></xdr:nvSpPr><xdr:spPr><a:xfrm><a:off x="0" y="0"/>\
<a:ext cx="0" cy="0"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr>\
<xdr:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>{text}</a:t></a:r></a:p></xdr:txBody>\
</xdr:sp><xdr:clientData/></xdr:twoCellAnchor>"""

CHART_BOX = """<cdr:relSizeAnchor xmlns:cdr="http://schemas.openxmlformats.org/drawingml/2006/\
chartDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">\
<cdr:from><cdr:x>{x1}</cdr:x><cdr:y>0.05</cdr:y></cdr:from><cdr:to>\
<cdr:x>{x2}</cdr:x><cdr:y>0.15</cdr:y></cdr:to><cdr:sp macro="" textlink=""><cdr:nvSpPr>\
<cdr:cNvPr id="{id}" name="TextBox {id}"/><cdr:cNvSpPr txBox="1"/></cdr:nvSpPr><cdr:spPr>\
<a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/>\
</a:prstGeom></cdr:spPr><cdr:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>{text}</a:t>\
</a:r></a:p></cdr:txBody></cdr:sp></cdr:relSizeAnchor>"""


def rewrite(path, change):
    """Rewrites the parts of an xlsx package: change(parts) edits the dict of
    name -> bytes in place."""
    with zipfile.ZipFile(path) as z:
        parts = {n: z.read(n) for n in z.namelist()}
    change(parts)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            z.writestr(name, data)


def drawn(folder):
    # A chart on rows 2 to 7 (columns B to D), a text box on rows 21 to 24
    # (columns B to C) and a note in F14, over A1:H30.
    book, (sheet,) = new_book("Drawn")
    addresses(sheet, 30, 8)
    sheet.merge_cells("E5:F5")
    sheet["F14"].comment = Comment("note on F14", "partkit")
    chart = BarChart()
    chart.add_data(Reference(sheet, min_col=3, min_row=21, max_row=25))
    chart.height = 2.4
    chart.width = 4.5
    sheet.add_chart(chart, "B2")
    path = os.path.join(folder, "drawn.xlsx")
    book.save(path)

    def add_box(parts):
        name = "xl/drawings/drawing1.xml"
        xml = parts[name].decode("utf-8")
        box = TEXT_BOX.format(c1=1, r1=20, c2=3, r2=24, id=20, text="box on B21")
        # openpyxl writes the drawing in the default namespace.
        xml = re.sub(r"(</(?:xdr:)?wsDr>)", lambda m: box + m.group(1), xml)
        parts[name] = xml.encode("utf-8")

    rewrite(path, add_box)


def chart_sheet(folder):
    # Data, a chart sheet whose chart carries three text boxes, After.
    book, (data,) = new_book("Data")
    addresses(data, 12, 3)
    for r in range(2, 13):
        data.cell(row=r, column=3, value=r * r)
    chart = BarChart()
    chart.add_data(Reference(data, min_col=3, min_row=2, max_row=12))
    book.create_chartsheet("Chart1").add_chart(chart)
    after = book.create_sheet("After")
    addresses(after, 9, 2)
    after.merge_cells("A6:B6")
    path = os.path.join(folder, "chartsheet.xlsx")
    book.save(path)

    def add_boxes(parts):
        chart_name = next(n for n in parts if re.match(r"xl/charts/chart\d+\.xml$", n))
        rels_name = chart_name.replace("charts/", "charts/_rels/") + ".rels"
        boxes = "".join(
            CHART_BOX.format(x1=0.05 + 0.3 * i, x2=0.3 + 0.3 * i, id=10 + i, text="box %d" % i)
            for i in range(3))
        parts["xl/drawings/chartboxes.xml"] = (
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<c:userShapes xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" '
            'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">' + boxes +
            "</c:userShapes>").encode("utf-8")
        rels = parts.get(rels_name, b"").decode("utf-8")
        link = ('<Relationship Id="rIdBoxes" Type="http://schemas.openxmlformats.org/'
                'officeDocument/2006/relationships/chartUserShapes" '
                'Target="../drawings/chartboxes.xml"/>')
        if rels:
            rels = rels.replace("</Relationships>", link + "</Relationships>")
        else:
            rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships '
                    'xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
                    link + "</Relationships>")
        parts[rels_name] = rels.encode("utf-8")
        xml = parts[chart_name].decode("utf-8")
        # userShapes is the chart space's last child but for extLst; openpyxl
        # writes the chart in the default namespace.
        link = ('<c:userShapes xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" '
                'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
                'r:id="rIdBoxes"/>')
        xml = re.sub(r"(</(?:c:)?chartSpace>)", lambda m: link + m.group(1), xml)
        parts[chart_name] = xml.encode("utf-8")
        types = parts["[Content_Types].xml"].decode("utf-8")
        types = types.replace(
            "</Types>", '<Override PartName="/xl/drawings/chartboxes.xml" ContentType="'
            'application/vnd.openxmlformats-officedocument.drawingml.chartshapes+xml"/></Types>')
        parts["[Content_Types].xml"] = types.encode("utf-8")

    rewrite(path, add_boxes)


def filtered(folder):
    # A filter hides every other row: the hidden rows are data all the same.
    book, (sheet,) = new_book("F")
    addresses(sheet, 20, 3)
    sheet.auto_filter.ref = "A1:C20"
    sheet.auto_filter.add_filter_column(0, ["F!A3", "F!A5", "F!A7"])
    for r in range(2, 21):
        if r % 2 == 0 or r > 8:
            sheet.row_dimensions[r].hidden = True
    sheet.merge_cells("B4:C4")
    book.save(os.path.join(folder, "filtered.xlsx"))


def array(sheet, ref, formula, shown, cached):
    """An array formula over ref as the common spreadsheet programs write it:
    the formula in the first cell, the values shown in the others; the first
    cell's shown value goes into cached (part name -> texts to mend)."""
    cells = [c for row in sheet[ref] for c in row]
    cells[0].value = formula
    sheet.formula_attributes[cells[0].coordinate] = {"t": "array", "ref": ref}
    for cell, value in zip(cells[1:], shown[1:]):
        cell.value = value
    cached.append(('ref="%s">%s</f><v></v>' % (ref, formula[1:]),
                   'ref="%s">%s</f><v>%s</v>' % (ref, formula[1:], shown[0])))


def with_cached(path, sheet_parts):
    def mend(parts):
        for part, changes in sheet_parts.items():
            xml = parts[part].decode("utf-8")
            for old, new in changes:
                assert old in xml, old
                xml = xml.replace(old, new)
            parts[part] = xml.encode("utf-8")

    rewrite(path, mend)


def arrays(folder):
    # Arrays down and across that blocks of 5 rows or 2 columns cut, beside
    # ones that no such block cuts.
    book, (down, across) = new_book("Down", "Across")
    down_cached, across_cached = [], []
    for r in range(1, 31):
        down.cell(row=r, column=1, value=r)
        down.cell(row=r, column=2, value="Down!B%d" % r)
    array(down, "D4:D7", "=A4:A7*2", [8, 10, 12, 14], down_cached)
    array(down, "E2:E3", "=A2:A3*10", [20, 30], down_cached)
    # Dates: the values of a cut array keep their cells' formats.
    array(down, "F4:F7", "=A4:A7+45000", [45004, 45005, 45006, 45007], down_cached)
    for row in down["F4:F7"]:
        row[0].number_format = "yyyy-mm-dd"
    # An error among the values.
    array(down, "G4:G7", "=1/(A4:A7-5)", [-1, "#DIV/0!", 1, 0.5], down_cached)
    for c in range(1, 4):
        across.cell(row=1, column=c, value=c * 3)
    for r in range(2, 4):
        across.cell(row=r, column=1, value=r * 3)
    array(across, "B5:D5", "=TRANSPOSE(A1:A3)", [3, 6, 9], across_cached)
    array(across, "E7:E8", "=A1:A2+1", [4, 7], across_cached)
    across["F8"] = "Across!F8"
    path = os.path.join(folder, "arrays.xlsx")
    book.save(path)
    with_cached(path, {"xl/worksheets/sheet1.xml": down_cached,
                       "xl/worksheets/sheet2.xml": across_cached})
    # A head row that cuts an array: joined by rows after another sheet
    # with the head dropped, the array's first row stays behind.
    book, (head,) = new_book("Head")
    cached = []
    for r in range(1, 4):
        head.cell(row=r, column=1, value=r * 5)
    array(head, "B1:B3", "=A1:A3*2", [10, 20, 30], cached)
    array(head, "C2:C3", "=A2:A3+1", [11, 16], cached)
    path = os.path.join(folder, "headarray.xlsx")
    book.save(path)
    with_cached(path, {"xl/worksheets/sheet1.xml": cached})


def edge_merges(folder):
    # Merges that blocks of 6 rows cut (C6:C7, D5:D8) and ones that blocks of
    # 2 columns cut (B9:C9, A3:C3, B2:D2), with the first cell in the block or
    # before it; merges that reach past the last filled row and column (B4:B6
    # and B1:D1 on Seam).
    book, (edge, seam) = new_book("Edge", "Seam")
    addresses(edge, 12, 4)
    for r in ("C6:C7", "D5:D8", "B9:C9", "A3:C3", "B2:D2", "A11:A12"):
        edge.merge_cells(r)
    addresses(seam, 4, 2)
    seam.merge_cells("B4:B6")
    seam.merge_cells("B1:D1")
    book.save(os.path.join(folder, "edgemerges.xlsx"))
    book, (small,) = new_book("Small")
    addresses(small, 3, 3)
    book.save(os.path.join(folder, "small.xlsx"))


if __name__ == "__main__":
    target = sys.argv[1]
    if os.path.isdir(target):
        shutil.rmtree(target)
    os.makedirs(target)
    for make in (address_book, two_sheets, many_sheets, drawn, chart_sheet, filtered, arrays,
                 edge_merges):
        make(target)
