#!/usr/bin/python3
"""Writes the workbooks of the block test into the folder given as the argument.

Every cell holds its own address ("S!A1"), so that a piece shows at a glance
which block of which sheet it took. Merges stand at different places in
consecutive blocks and sheets; one sheet has a chart, a text box and a note;
one workbook has a chart sheet whose chart carries three text boxes; pictures
and a text box stand across the edges of blocks and beside the cells; charts
stand beside their table and on another sheet; tables stand where blocks
take them whole or cut them, with structured references to them.
"""
import os
import re
import shutil
import struct
import sys
import zipfile
import zlib

from openpyxl import Workbook
from openpyxl.chart import BarChart, LineChart, Reference
from openpyxl.comments import Comment
from openpyxl.styles import Font, Protection
from openpyxl.worksheet.pagebreak import Break
from openpyxl.worksheet.table import Table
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


def png(width, height, rgb):
    """A PNG of one colour."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


XDR = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"
DML = "http://schemas.openxmlformats.org/drawingml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def cell_xml(name, col, row, col_off=0, row_off=0):
    return ("<xdr:%s><xdr:col>%d</xdr:col><xdr:colOff>%d</xdr:colOff><xdr:row>%d</xdr:row>"
            "<xdr:rowOff>%d</xdr:rowOff></xdr:%s>" % (name, col, col_off, row, row_off, name))


def picture_xml(n, start, size, end=None, text=""):
    """A picture anchored at start (column, row from 0, offsets in EMU): to end
    (two-cell anchor) or of size EMU (one-cell anchor). Its text goes in descr."""
    if size is None:
        # As the default columns and rows measure (64 and 20 pixels).
        cells = lambda i: (end[i] - start[i]) * (609600 if i == 0 else 190500)
        offset = lambda i: (end[i + 2] if len(end) > 2 else 0) - (
            start[i + 2] if len(start) > 2 else 0)
        size = (cells(0) + offset(0), cells(1) + offset(1))
    body = ('<xdr:pic><xdr:nvPicPr><xdr:cNvPr id="%d" name="Picture %d" descr="%s"/>'
            '<xdr:cNvPicPr><a:picLocks noChangeAspect="1"/></xdr:cNvPicPr></xdr:nvPicPr>'
            '<xdr:blipFill><a:blip r:embed="rIdImage%d"/><a:stretch><a:fillRect/></a:stretch>'
            '</xdr:blipFill><xdr:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="%d" cy="%d"/>'
            '</a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic>'
            '<xdr:clientData/>' % (n + 1, n, text, n, size[0], size[1]))
    if end is None:
        return ('<xdr:oneCellAnchor>' + cell_xml("from", *start) +
                '<xdr:ext cx="%d" cy="%d"/>' % size + body + '</xdr:oneCellAnchor>')
    return ('<xdr:twoCellAnchor editAs="oneCell">' + cell_xml("from", *start) +
            cell_xml("to", *end) + body + '</xdr:twoCellAnchor>')


def add_drawing(parts, sheet_part, anchors, images):
    """Gives a worksheet part a drawing of its own with the anchors (XML) and
    images (rId -> PNG bytes)."""
    n = 1 + sum(1 for p in parts if re.match(r"xl/drawings/drawing\d+\.xml$", p))
    drawing = "xl/drawings/drawing%d.xml" % n
    parts[drawing] = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                      '<xdr:wsDr xmlns:xdr="%s" xmlns:a="%s" xmlns:r="%s">%s</xdr:wsDr>' %
                      (XDR, DML, REL, "".join(anchors))).encode("utf-8")
    links = ""
    for rid, data in images.items():
        media = "xl/media/partkit%d-%s.png" % (n, rid)
        parts[media] = data
        links += ('<Relationship Id="%s" Type="%s/image" Target="../media/%s"/>' %
                  (rid, REL, posixpath_name(media)))
    parts["xl/drawings/_rels/drawing%d.xml.rels" % n] = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="'
        'http://schemas.openxmlformats.org/package/2006/relationships">%s</Relationships>' %
        links).encode("utf-8")
    folder, name = sheet_part.rsplit("/", 1)
    rels_name = "%s/_rels/%s.rels" % (folder, name)
    link = ('<Relationship Id="rIdPartkitDrawing" Type="%s/drawing" '
            'Target="../drawings/drawing%d.xml"/>' % (REL, n))
    rels = parts.get(rels_name, b"").decode("utf-8")
    if rels:
        rels = rels.replace("</Relationships>", link + "</Relationships>")
    else:
        rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships '
                'xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' + link +
                "</Relationships>")
    parts[rels_name] = rels.encode("utf-8")
    xml = parts[sheet_part].decode("utf-8")
    xml = re.sub(r"(</(?:\w+:)?worksheet>)", lambda m: '<drawing xmlns="http://schemas.'
                 'openxmlformats.org/spreadsheetml/2006/main" xmlns:r="%s" '
                 'r:id="rIdPartkitDrawing"/>' % REL + m.group(1), xml)
    parts[sheet_part] = xml.encode("utf-8")
    types = parts["[Content_Types].xml"].decode("utf-8")
    if 'Extension="png"' not in types:
        types = types.replace("</Types>", '<Default Extension="png" ContentType="image/png"/>'
                              "</Types>")
    types = types.replace("</Types>", '<Override PartName="/%s" ContentType="application/'
                          'vnd.openxmlformats-officedocument.drawing+xml"/></Types>' % drawing)
    parts["[Content_Types].xml"] = types.encode("utf-8")


def posixpath_name(path):
    return path.rsplit("/", 1)[-1]


def pictures(folder):
    # Pics holds A1:F12 but for the blank row 6. Pictures with one- and
    # two-cell anchors: inside the first five rows (B2), over C7:D8, from E4 to
    # E7 (across the edge of five rows), from B7 over column C (across the edge
    # of two columns), beside the cells (H3), on the blank row (A6), and a text
    # box from D10 past the last row.
    book, (sheet,) = new_book("Pics")
    addresses(sheet, 12, 6, blank_rows=(6,))
    path = os.path.join(folder, "pictures.xlsx")
    book.save(path)
    cm = 360000
    anchors = [
        picture_xml(1, (1, 1, cm // 10, cm // 20), (cm, cm // 2), text="pic B2"),
        picture_xml(2, (2, 6), None, end=(3, 7, cm // 2, cm // 4), text="pic C7"),
        picture_xml(3, (4, 3), None, end=(4, 6, cm, cm // 4), text="pic E4"),
        picture_xml(4, (1, 6, cm // 5, 0), None, end=(2, 8, cm // 2, 0), text="pic B7"),
        picture_xml(5, (7, 2), (2 * cm, cm), text="pic H3"),
        picture_xml(6, (0, 5), (cm, cm // 3), text="pic A6"),
        TEXT_BOX.format(c1=3, r1=9, c2=5, r2=13, id=20, text="box on D10"),
    ]
    colours = [(200, 30, 30), (30, 160, 30), (30, 30, 200), (200, 160, 0), (120, 0, 160),
               (0, 150, 150)]
    images = {"rIdImage%d" % (i + 1): png(4, 4, c) for i, c in enumerate(colours)}
    rewrite(path, lambda parts: add_drawing(parts, "xl/worksheets/sheet1.xml", anchors, images))


def charts(folder):
    # Data holds A1:B40 with two charts of B2:B20 beside it (at D2 and D25);
    # Other holds A1:B5 and a chart of Data!B2:B20.
    book, (data, other) = new_book("Data", "Other")
    data["A1"], data["B1"] = "n", "value"
    for r in range(2, 41):
        data.cell(row=r, column=1, value=r - 1)
        data.cell(row=r, column=2, value=(r - 1) * (r - 1))
    addresses(other, 5, 2)
    for kind, at in ((BarChart, "D2"), (LineChart, "D25")):
        chart = kind()
        chart.add_data(Reference(data, min_col=2, min_row=2, max_row=20))
        chart.width, chart.height = 8, 5
        data.add_chart(chart, at)
    chart = BarChart()
    chart.add_data(Reference(data, min_col=2, min_row=2, max_row=20))
    chart.width, chart.height = 7, 4
    other.add_chart(chart, "D2")
    book.save(os.path.join(folder, "charts.xlsx"))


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


def layout(folder):
    # Heights, widths, hidden and grouped rows and columns, in the default
    # font that openpyxl writes (Calibri 11); one cell has a font of its own.
    book, (sheet,) = new_book("L")
    addresses(sheet, 40, 9)
    sheet["C5"].font = Font(name="Arial", size=14, bold=True)
    for r, h in ((3, 40), (10, 25), (11, 25), (12, 25), (33, 18)):
        sheet.row_dimensions[r].height = h
    sheet.row_dimensions[15].hidden = True
    sheet.row_dimensions[16].hidden = True
    for r in range(20, 25):
        sheet.row_dimensions[r].outline_level = 2 if 22 <= r <= 23 else 1
    sheet.row_dimensions[23].height = 30
    sheet.column_dimensions["B"].width = 30
    sheet.column_dimensions["C"].width = 4
    sheet.column_dimensions["D"].hidden = True
    for c in "FG":
        sheet.column_dimensions[c].outline_level = 1
        sheet.column_dimensions[c].width = 15
    book.save(os.path.join(folder, "layout.xlsx"))


def page_setup(folder):
    # A page set up in every way, and a second sheet with settings of its own.
    book, (sheet, other) = new_book("P", "Q")
    addresses(sheet, 30, 6)
    sheet.page_setup.orientation = "landscape"
    sheet.page_setup.paperSize = sheet.PAPERSIZE_A3
    sheet.page_setup.scale = 80
    sheet.page_margins.left = 1.1
    sheet.page_margins.right = 0.9
    sheet.page_margins.top = 1.3
    sheet.page_margins.bottom = 1.2
    sheet.oddHeader.center.text = "HDR-CENTER"
    sheet.oddFooter.right.text = "FTR &P"
    sheet.print_area = "A1:D30"
    sheet.print_title_rows = "1:1"
    sheet.row_breaks.append(Break(id=10))
    sheet.row_breaks.append(Break(id=25))
    addresses(other, 5, 3)
    other.page_setup.orientation = "portrait"
    other.page_setup.paperSize = other.PAPERSIZE_LETTER
    other.page_setup.fitToWidth = 1
    other.page_setup.fitToHeight = 0
    other.sheet_properties.pageSetUpPr.fitToPage = True
    other.oddHeader.left.text = "Q-LEFT"
    book.save(os.path.join(folder, "pagesetup.xlsx"))


def protected(folder):
    # A sheet protected with a password, every cell locked but E1, in a
    # workbook whose structure is protected.
    book, (sheet,) = new_book("Locked")
    addresses(sheet, 12, 5)
    sheet["E1"].protection = Protection(locked=False)
    sheet.protection.sheet = True
    sheet.protection.password = "secret"
    book.security.lockStructure = True
    book.security.workbookPassword = "book"
    book.save(os.path.join(folder, "protected.xlsx"))


def tables(folder):
    # T: Table1 on B3:D14 with structured references inside and beside it,
    # Stock on G3:H8 that no formula uses, plain rows below past two blank
    # rows; U: a table already named as a renamed copy would be.
    book, (t, u) = new_book("T", "U")
    t["A1"] = "T!A1"
    for k, name in enumerate(["Item", "Amount", "Double"]):
        t.cell(row=3, column=2 + k, value=name)
    for i in range(1, 12):
        t.cell(row=3 + i, column=2, value="n%d" % i)
        t.cell(row=3 + i, column=3, value=10 * i)
        t.cell(row=3 + i, column=4, value="=Table1[[#This Row],[Amount]]*2")
    t.add_table(Table(displayName="Table1", ref="B3:D14"))
    t["F3"] = "=SUM(Table1[Amount])"
    t["F4"] = "=Table1[[#Headers],[Double]]"
    t["F5"] = "=SUM(Table1[[Amount]:[Double]])+A1"
    t["F6"] = "=ROWS(Table1)"
    t.cell(row=3, column=7, value="Name")
    t.cell(row=3, column=8, value="Qty")
    for i in range(1, 6):
        t.cell(row=3 + i, column=7, value="s%d" % i)
        t.cell(row=3 + i, column=8, value=i)
    t.add_table(Table(displayName="Stock", ref="G3:H8"))
    for r in range(17, 21):
        for c in range(1, 5):
            t.cell(row=r, column=c, value="T!%s%d" % (get_column_letter(c), r))
    u.append(["K", "V"])
    for i in range(1, 4):
        u.append(["k%d" % i, i * 7])
    u.add_table(Table(displayName="Table1_2", ref="A1:B4"))
    u["D2"] = "=SUM(Table1_2[V])"
    book.save(os.path.join(folder, "tables-made.xlsx"))


if __name__ == "__main__":
    target = sys.argv[1]
    if os.path.isdir(target):
        shutil.rmtree(target)
    os.makedirs(target)
    for make in (address_book, two_sheets, many_sheets, drawn, chart_sheet, filtered, pictures,
                 charts, arrays, edge_merges, layout, page_setup, protected, tables):
        make(target)
