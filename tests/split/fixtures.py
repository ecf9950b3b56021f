#!/usr/bin/python3
"""Writes the split tests' workbooks into the folder given as the argument.

Every value names the sheet and the cell it was written to, so that a piece
read back shows where each of its cells came from. Cells with a fill and no
value stretch a sheet's used range over blank rows and columns.
"""
import datetime
import os
import shutil
import sys

from openpyxl import Workbook
from openpyxl.chart import BarChart, Reference
from openpyxl.comments import Comment
from openpyxl.styles import Font, PatternFill
from openpyxl.utils import get_column_letter

FILL = PatternFill(fill_type="solid", fgColor="FFFFFF00")


def value(sheet, row, column):
    return "%s:R%dC%d" % (sheet.title, row, column)


def put(sheet, rows, columns):
    for r in rows:
        for c in columns:
            sheet.cell(row=r, column=c, value=value(sheet, r, c))


def new_book(*titles):
    book = Workbook()
    first = book.active
    first.title = titles[0]
    sheets = [first] + [book.create_sheet(t) for t in titles[1:]]
    return book, sheets


def blank_rows(folder):
    # The worked example: rows 1 to 12, non-blank rows 2, 3, 5, 9, 10.
    book, (example, hollow, tail) = new_book("Example", "Hollow", "Tail")
    for r in (2, 3, 9, 10):
        put(example, [r], range(1, 4))
    # A row whose only value stands in the last used column.
    put(example, [5], [3])
    example.cell(row=1, column=1).fill = FILL
    example.cell(row=12, column=3).fill = FILL
    # Only blank rows in its used range.
    for r in range(1, 5):
        hollow.cell(row=r, column=2).fill = FILL
    put(tail, range(1, 4), range(1, 4))
    book.save(os.path.join(folder, "blankrows.xlsx"))


def blank_columns(folder):
    # The worked example turned on its side: columns 1 to 12.
    book, (example,) = new_book("Example")
    for c in (2, 3, 9, 10):
        put(example, range(1, 4), [c])
    put(example, [3], [5])
    example.cell(row=1, column=1).fill = FILL
    example.cell(row=3, column=12).fill = FILL
    book.save(os.path.join(folder, "blankcols.xlsx"))


def rows(folder, name="rows.xlsx"):
    book, (first, second) = new_book("First", "Second")
    # Used rows 2 to 9; row 6 is blank, which counting does not look at.
    put(first, [2, 3, 4, 5, 7, 8, 9], range(1, 3))
    put(second, range(1, 7), range(1, 4))
    book.save(os.path.join(folder, name))


def columns(folder):
    book, (grid,) = new_book("Grid")
    put(grid, range(1, 4), range(2, 7))
    book.save(os.path.join(folder, "cols.xlsx"))


def offset(folder):
    book, (sheet,) = new_book("Offset")
    put(sheet, range(5, 9), range(3, 6))
    book.save(os.path.join(folder, "offset.xlsx"))


def sheets(folder):
    book, all_sheets = new_book("Alpha", "Beta", "Gamma", "Delta", "Epsilon")
    for i, sheet in enumerate(all_sheets):
        put(sheet, range(1, 3 + i), range(1, 3))
    book.save(os.path.join(folder, "sheets.xlsx"))


def formats(folder):
    book, (sheet,) = new_book("Styled")
    sheet["A1"] = "Title"
    sheet["A1"].font = Font(bold=True)
    sheet["B2"] = datetime.datetime(2021, 3, 4)
    sheet["B2"].number_format = "yyyy-mm-dd"
    sheet["C2"] = 0.25
    sheet["C2"].number_format = "0.00%"
    sheet["D2"] = "=C2*2"
    sheet["A3"] = "filled"
    sheet["A3"].fill = FILL
    sheet["A4"] = "merged"
    sheet.merge_cells("A4:B4")
    sheet.column_dimensions["A"].width = 30
    book.save(os.path.join(folder, "formats.xlsx"))


def far_corner(folder):
    # A handful of values under a used range that reaches the sheet's last cell;
    # B3 holds only a fill, so row 3 and column 3 stay blank.
    book, (sheet,) = new_book("Corner")
    for r, c in ((1, 1), (2, 2), (5, 4), (1048576, 16384)):
        sheet.cell(row=r, column=c, value=value(sheet, r, c))
    sheet.cell(row=3, column=2).fill = FILL
    book.save(os.path.join(folder, "corner.xlsx"))


def address_of(sheet, row, column):
    return "%s!%s%d" % (sheet.title, get_column_letter(column), row)


def addressed(sheet, rows, columns):
    for r in rows:
        for c in columns:
            sheet.cell(row=r, column=c, value=address_of(sheet, r, c))


def merged_blocks(folder):
    # Consecutive blocks of one sheet with merges, a note and a chart at
    # different places: a piece must hold its own block, never the last one.
    book, (s, t) = new_book("S", "T")
    addressed(s, range(1, 21), range(1, 5))
    s.merge_cells("A2:B2")
    s.merge_cells("C15:D15")
    s["B12"].comment = Comment("note B12", "partkit")
    chart = BarChart()
    chart.add_data(Reference(s, min_col=1, min_row=1, max_row=3))
    chart.width, chart.height = 1.2, 2.0
    s.add_chart(chart, "B3")
    # Blocks between runs of blank rows and columns.
    addressed(t, [1, 2, 3, 4, 5, 8, 9, 10, 11, 12], [1, 2, 5, 6])
    t.merge_cells("A2:B2")
    t.merge_cells("E9:F10")
    t["F11"].comment = Comment("note F11", "partkit")
    book.save(os.path.join(folder, "merged.xlsx"))

    # A small first sheet with merges, then a wide one with a merge over its
    # first row: the second sheet's pieces must not hold the first sheet.
    book, (first, second) = new_book("First", "Second")
    addressed(first, range(1, 26), range(1, 5))
    first.merge_cells("A3:B3")
    first.merge_cells("C20:D21")
    addressed(second, [r for r in range(1, 48) if r not in (30, 31)], range(1, 23))
    second.merge_cells("A1:E1")
    second.merge_cells("B35:C36")
    book.save(os.path.join(folder, "twosheets.xlsx"))


def no_suffix(folder):
    rows(folder, "report")


def junk(folder):
    with open(os.path.join(folder, "junk.xlsx"), "wb") as f:
        f.write(b"this is not a workbook\n" * 50)


def large(path, rows_count, blank_every):
    """The benchmark's sheet: numbers, text and dates, some formats; with
    blank_every > 0 a blank row follows every blank_every rows."""
    from openpyxl.utils import get_column_letter

    book = Workbook(write_only=True)
    sheet = book.create_sheet("Data")
    from openpyxl.cell import WriteOnlyCell

    bold = Font(bold=True)
    header = []
    for c in range(1, 11):
        cell = WriteOnlyCell(sheet, value="col%d" % c)
        cell.font = bold
        header.append(cell)
    sheet.append(header)
    base = datetime.datetime(2020, 1, 1)
    written = 1
    r = 0
    while written < rows_count:
        r += 1
        date = WriteOnlyCell(sheet, value=base + datetime.timedelta(days=r % 3000))
        date.number_format = "yyyy-mm-dd"
        money = WriteOnlyCell(sheet, value=r * 1.25)
        money.number_format = "#,##0.00"
        sheet.append([r, "text %d" % r, date, money, r % 7, "x" * (r % 5), r * 2, r / 3.0,
                      "name%d" % (r % 100), -r])
        written += 1
        if blank_every > 0 and r % blank_every == 0 and written < rows_count:
            sheet.append([])
            written += 1
    book.save(path)


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] == "--large":
        large(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
        sys.exit(0)
    folder = sys.argv[1]
    if os.path.isdir(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)
    for make in (blank_rows, blank_columns, rows, columns, offset, sheets, formats, no_suffix,
                 junk, far_corner, merged_blocks):
        make(folder)
