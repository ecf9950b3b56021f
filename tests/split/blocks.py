#!/usr/bin/python3
"""Checks that every piece of a split, and every region of a join, holds exactly
its block of the source, as the rules of the modes place it.

  blocks.py JOB.json   prints {"problems": [text, ...], "checked": n} as JSON

JOB is {"split": {...}} or {"join": {...}}, each source given as
  {"original": the source's path, "reference": an xlsx file to read it from,
   "used": {sheet name: [first row, first column, last row, last column]}}
  split: a source and "folder": the output folder, "converted": folder of xlsx
         copies of pieces not in xlsx (piece name + ".xlsx"), "base": base name,
         "suffix": suffix, "modes": {"sheets": S, "rows": L, "blankRows": N,
         "columns": L, "blankColumns": N}, each mode present only when it ran
  join:  {"sources": [source, ...], "output": path, "way": 1|2|3, "addEmptyLine",
         "emptyLineNum", "deleteHead", "addEmptyColumn", "emptyColumnNum"}, and
         "written": the file the join wrote when "output" is an xlsx copy of it
The reference is the source itself when it is an xlsx file, else an xlsx copy
that the real server made with a plain save of the whole workbook (openpyxl
reads no xls or ods); pieces not in xlsx are read from such copies too, and
the values an xls piece shows are read from the file itself by xlrd as well.

What the block of a piece or region is comes from the source as openpyxl reads
it, never from the program:
- The split walks the worksheets (chart sheets give nothing); by rows and by
  columns cut the used range into runs of L, by blank rows and blank columns cut
  at runs of N blank lines (a line is blank when no cell of it in the used range
  holds a value or formula; the lines of a cutting run and blank lines before the
  first non-blank one go into no piece, a sheet's last piece runs to its last
  used line); every piece lands at A1 of the new workbook's first sheet. Names:
  base.sheet.行分割.NN.suffix and so on, numbered from 01 per mode over all
  sheets; by sheets base.last sheet.suffix with the sheets whole.
- The join by sheets gives one sheet per source sheet (a chart sheet keeps its
  chart and no cells), named after it unless an earlier one or the new
  workbook's own first sheet (SheetN) took the name, cells
  where they were; by rows (columns) every worksheet's used range, without its
  first row after the job's first sheet with deleteHead, stacks from A1 down
  (across), with the blank rows (columns) after every block; chart sheets take
  no place.
- The used range: the server's measure ("used"), which may reach further than
  the content, or less far, over cells that only carry formats and merges of
  empty cells; it must hold every value, note and merge that holds a value
  (openpyxl's view), else that is a problem and the content's box is used; and
  no merge may lie across its bounds (a merge counts as used).
- Whole sheets (by sheets) are paired with the output's sheets by name in the
  join, otherwise by the cells they hold: the server chooses names and places.

How a cell compares:
- A value: equal (numbers to 1e-9, dates as dates; a truth value may be written
  as the formula TRUE() or FALSE()).
- A formula: its text moved as a copy moves it (openpyxl's Translator) must be
  the piece's formula (spaces and case aside). A formula with a reference that
  moves off the sheet must show #REF! in the piece. A formula that refers to
  another sheet becomes a link to the source file: when it is one reference its
  cached value must be the value of the source cell it names after the move;
  otherwise it need only be a formula.
- An array formula of several cells: one inside the block is in the piece, an
  array moved (its cells but the first show what it computes); the cells in the block of one that the block's edge cuts hold
  the values they show, as constants, and the piece has no other array.
- Nothing else may be in the piece: every cell outside the moved block is empty
  and carries no format.
- Merges: each merge inside the block is in the piece, moved; one that the
  block's edge cuts is in it cut there (nothing where one cell is left); the
  piece has no other merge.
- Notes: the same text at the moved cell, no other note.
- Drawings (xlsx and ods sources): a drawing object goes with the lines it
  stands on, whatever cells it covers: in a split by rows (blank rows) with
  the piece whose rows, from its first row to the next piece's first row,
  hold its top-left anchor cell (the first piece also takes those above, the
  last those below); by columns the same with columns; in a join by rows or
  columns every drawing of a sheet goes with its block. It lands at the
  moved anchor cell, or on the region's first row or column when that lies
  before it, in exactly one piece; one whose source anchor gives its size
  (a one-cell anchor) keeps that size; a chart shows the numbers of the source
  cells it refers to, whether it still refers to cells or holds its own data.
- Layout, default font and page setup: as looks.py tells.
"""
import datetime
import json
import math
import os
import posixpath
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

import openpyxl
import looks
import tables
from openpyxl.chartsheet import Chartsheet
from openpyxl.formula.translate import Translator, TranslatorError
from openpyxl.formula.tokenizer import Tokenizer
from openpyxl.utils import get_column_letter, range_boundaries

MODE_WORDS = {"rows": "行分割", "blankRows": "空行分割", "columns": "列分割",
              "blankColumns": "空列分割"}


def address(r, c):
    return "%s%d" % (get_column_letter(c), r) if r >= 1 and c >= 1 else "R%dC%d" % (r, c)


def norm(v):
    """A value as a comparable item."""
    if isinstance(v, datetime.datetime):
        return ("date", v.replace(microsecond=0).isoformat())
    if isinstance(v, datetime.date):
        return ("date", datetime.datetime(v.year, v.month, v.day).isoformat())
    if isinstance(v, datetime.time):
        return ("time", v.replace(microsecond=0).isoformat())
    if isinstance(v, bool):
        return ("bool", v)
    if isinstance(v, (int, float)):
        return ("number", float(v))
    if v is None:
        return ("empty", None)
    return ("text", str(v))


def same(a, b):
    a, b = norm(a), norm(b)
    if a[0] == "number" and b[0] == "number":
        return math.isclose(a[1], b[1], rel_tol=1e-9, abs_tol=1e-9)
    return a == b


def formula_text(f):
    return re.sub(r"\s+", "", f).upper().replace("_XLFN.", "")


def other_sheet(formula):
    try:
        tokens = Tokenizer(formula).items
    except Exception:
        return True
    return any(t.type == "OPERAND" and t.subtype == "RANGE" and "!" in t.value for t in tokens)


class Drawings:
    """The drawing objects of every worksheet of an xlsx package, read from its XML:
    sheet name -> [(kind, from (row, column), to (row, column) or None, text,
    (size its anchor gives or None, size its shape gives or None), a chart's
    series as [(reference or None, numbers it caches or None)] or None)]; a
    picture's text is its description."""

    NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
          "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
          "x": "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing",
          "a": "http://schemas.openxmlformats.org/drawingml/2006/main",
          "c": "http://schemas.openxmlformats.org/drawingml/2006/chart"}
    KINDS = {"sp": "shape", "graphicFrame": "chart", "pic": "picture", "grpSp": "group",
             "cxnSp": "connector"}

    def __init__(self, path):
        self.sheets = {}
        try:
            with zipfile.ZipFile(path) as z:
                self._read(z)
        except (zipfile.BadZipFile, KeyError, ET.ParseError):
            self.sheets = {}

    @staticmethod
    def _rels(z, part):
        folder, name = posixpath.split(part)
        rels = posixpath.join(folder, "_rels", name + ".rels")
        out = {}
        if rels not in z.namelist():
            return out
        for rel in ET.fromstring(z.read(rels)):
            target = rel.get("Target")
            if rel.get("TargetMode") == "External":
                continue
            full = target.lstrip("/") if target.startswith("/") else posixpath.normpath(
                posixpath.join(folder, target))
            out[rel.get("Id")] = (rel.get("Type").rsplit("/", 1)[-1], full)
        return out

    def _read(self, z):
        book = "xl/workbook.xml"
        book_rels = self._rels(z, book)
        root = ET.fromstring(z.read(book))
        for s in root.find("m:sheets", self.NS):
            rid = s.get("{%s}id" % self.NS["r"])
            kind, part = book_rels.get(rid, ("", ""))
            objects = []
            for kind2, drawing in self._rels(z, part).values():
                if kind2 == "drawing" and drawing in z.namelist():
                    objects += self._anchors(ET.fromstring(z.read(drawing)),
                                             self._charts(z, drawing))
            self.sheets[s.get("name")] = objects

    def _charts(self, z, drawing):
        """rId -> the chart's series, of the charts a drawing part links."""
        out = {}
        for rid, (kind, part) in self._rels(z, drawing).items():
            if kind != "chart" or part not in z.namelist():
                continue
            series = []
            for ser in ET.fromstring(z.read(part)).iter("{%s}ser" % self.NS["c"]):
                val = ser.find("c:val", self.NS)
                if val is None:
                    continue
                ref = val.find(".//c:f", self.NS)
                points = [(int(p.get("idx")), float(p.find("c:v", self.NS).text))
                          for p in val.iter("{%s}pt" % self.NS["c"])
                          if p.find("c:v", self.NS) is not None]
                series.append((ref.text if ref is not None else None,
                               [v for _, v in sorted(points)] or None))
            out[rid] = series
        return out

    def _anchors(self, root, charts):
        out = []
        for anchor in root:
            tag = anchor.tag.split("}")[-1]
            if tag not in ("twoCellAnchor", "oneCellAnchor", "absoluteAnchor"):
                continue

            def cell(name):
                node = anchor.find("x:" + name, self.NS)
                if node is None:
                    return None
                return (int(node.find("x:row", self.NS).text) + 1,
                        int(node.find("x:col", self.NS).text) + 1)

            kind = "other"
            for child in anchor:
                name = child.tag.split("}")[-1]
                if name in self.KINDS:
                    kind = self.KINDS[name]
            text = "".join(t.text or "" for t in anchor.iter("{%s}t" % self.NS["a"]))
            if not text:
                described = [n.get("descr") for n in anchor.iter() if n.tag.endswith("}cNvPr")]
                text = (described or [None])[0] or ""

            def extent(node):
                if node is None or not int(node.get("cx", 0)) or not int(node.get("cy", 0)):
                    return None
                return (int(node.get("cx")), int(node.get("cy")))

            frames = [n for n in anchor.iter() if n.tag.endswith("}xfrm")]
            shown = extent(frames[0].find("a:ext", self.NS)) if frames else None
            linked = [n.get("{%s}id" % self.NS["r"]) for n in anchor.iter()
                      if n.tag == "{%s}chart" % self.NS["c"]]
            out.append((kind, cell("from"), cell("to"), text,
                        (extent(anchor.find("x:ext", self.NS)), shown),
                        charts.get(linked[0]) if linked else None))
        return out


def arrays_of(ws):
    """The array formulas of several cells of a worksheet, as (r1, c1, r2, c2)."""
    out = []
    for attributes in getattr(ws, "formula_attributes", {}).values():
        if attributes.get("t") == "array" and ":" in attributes.get("ref", ""):
            c1, r1, c2, r2 = range_boundaries(attributes["ref"])
            if (r1, c1) != (r2, c2):
                out.append((r1, c1, r2, c2))
    return out


class Sheet:
    """One sheet of a workbook as openpyxl reads it."""

    def __init__(self, ws, values_ws, drawings, chart=False):
        self.name = ws.title
        self.chart = chart
        self.cells = {}      # (r, c) -> (value or formula, cached value)
        self.formulas = set()
        self.notes = {}
        self.merges = []
        self.arrays = []     # (r1, c1, r2, c2) of the arrays of several cells
        self.styled = set()
        self.drawings = drawings
        self.measured = None
        self.tables = []
        if chart:
            return
        self.tables = tables.of(ws, ws.title)
        for (r, c), cell in ws._cells.items():
            if cell.value is not None:
                self.cells[(r, c)] = (cell.value, values_ws._cells[(r, c)].value
                                      if (r, c) in values_ws._cells else None)
                if cell.data_type == "f":
                    self.formulas.add((r, c))
            elif cell.has_style:
                self.styled.add((r, c))
            if cell.comment is not None:
                self.notes[(r, c)] = cell.comment.text.strip()
        for m in ws.merged_cells.ranges:
            self.merges.append((m.min_row, m.min_col, m.max_row, m.max_col))
        self.arrays = arrays_of(ws)

    def content(self):
        """The bounding box of the values, the notes and the merges that hold a
        value, or None."""
        points = list(self.cells) + list(self.notes)
        for r1, c1, r2, c2 in self.merges:
            if (r1, c1) in self.cells:
                points += [(r1, c1), (r2, c2)]
        if not points:
            return None
        return (min(p[0] for p in points), min(p[1] for p in points),
                max(p[0] for p in points), max(p[1] for p in points))

    def used(self):
        """The used range as (r1, c1, r2, c2): as the server measured it when it
        holds all the content, else the content's box; A1 for an empty sheet."""
        box = self.content()
        m = self.measured
        if m and (box is None or (m[0] <= box[0] and m[1] <= box[1] and m[2] >= box[2] and
                                  m[3] >= box[3])):
            return tuple(m)
        return box or (1, 1, 1, 1)

    def blank_row(self, r, c1, c2):
        return not any((r, c) in self.cells for c in range(c1, c2 + 1))

    def blank_column(self, c, r1, r2):
        return not any((r, c) in self.cells for r in range(r1, r2 + 1))


class Book:
    def __init__(self, path, original, measured):
        self.path = path
        # Drawings are compared for xlsx and ods sources, whose xlsx copy the
        # server made of the whole workbook.
        self.drawn = original.lower().endswith((".xlsx", ".ods"))
        with open(path, "rb") as f:
            formulas = openpyxl.load_workbook(f)
        with open(path, "rb") as f:
            values = openpyxl.load_workbook(f, data_only=True)
        drawings = Drawings(path).sheets
        self.all = []
        for ws in formulas._sheets:
            chart = isinstance(ws, Chartsheet)
            vs = values[ws.title]
            self.all.append(Sheet(ws, vs, drawings.get(ws.title, []), chart))
            self.all[-1].measured = measured.get(ws.title)
        self.by_name = {s.name: s for s in self.all}
        self.tables = tables.book_tables(self)

    def numbers(self, series):
        """A source chart's numbers per series: those it caches, else those of
        the cells its reference names (openpyxl writes no cache)."""
        if series is None:
            return None
        out = []
        for ref, cached in series:
            if cached is not None:
                out.append(cached)
                continue
            m = re.match(r"^'?(.+?)'?!\$?([A-Z]+)\$?(\d+):\$?([A-Z]+)\$?(\d+)$", ref or "")
            sheet = self.by_name.get(m.group(1)) if m else None
            if sheet is None:
                return None
            c1, r1, c2, r2 = range_boundaries("%s%s:%s%s" % m.group(2, 3, 4, 5))
            shown = [sheet.cells.get((r, c), (None, None))[1] if (r, c) in sheet.formulas
                     else sheet.cells.get((r, c), (None,))[0]
                     for r in range(r1, r2 + 1) for c in range(c1, c2 + 1)]
            # A chart of texts shows no numbers to compare.
            if not all(isinstance(v, (int, float)) and not isinstance(v, bool) for v in shown):
                return None
            out.append(shown)
        return out

    def check_used(self, checker):
        for s in self.worksheets():
            box = s.content()
            if s.measured and box and s.used() != tuple(s.measured):
                checker.problem(s.name, "the server's used range %s leaves out content in %s" % (
                    s.measured, box))
            if not s.measured:
                continue
            r1, c1, r2, c2 = s.measured
            for m in s.merges:
                touches = m[0] <= r2 and m[2] >= r1 and m[1] <= c2 and m[3] >= c1
                inside = r1 <= m[0] and m[2] <= r2 and c1 <= m[1] and m[3] <= c2
                if touches and not inside:
                    checker.problem(s.name, "the server's used range %s cuts the merge %s:%s" % (
                        s.measured, address(m[0], m[1]), address(m[2], m[3])))

    def worksheets(self):
        return [s for s in self.all if not s.chart]


class Region:
    """A block of a source sheet, where its first cell lands, and the cells
    whose drawings go with it (the whole sheet unless given)."""

    def __init__(self, book, sheet, block, at, band=None):
        self.book, self.sheet, self.block, self.at = book, sheet, block, at
        self.band = band or WHOLE

    def landed(self, r, c):
        """Where a drawing anchored at (r, c) lands."""
        r, c = self.moved(r, c)
        return (max(r, self.at[0]), max(c, self.at[1]))

    def in_band(self, r, c):
        r1, c1, r2, c2 = self.band
        return r1 <= r <= r2 and c1 <= c <= c2

    def moved(self, r, c):
        return (r - self.block[0] + self.at[0], c - self.block[1] + self.at[1])

    def inside(self, r, c):
        r1, c1, r2, c2 = self.block
        return r1 <= r <= r2 and c1 <= c <= c2

    def holds(self, area):
        return self.inside(area[0], area[1]) and self.inside(area[2], area[3])

    def cut_array(self, r, c):
        """Whether the cell is in an array that the block's edge cuts."""
        return any(a[0] <= r <= a[2] and a[1] <= c <= a[3] and not self.holds(a)
                   for a in self.sheet.arrays)

    def label(self):
        r1, c1, r2, c2 = self.block
        return "%s!%s:%s" % (self.sheet.name, address(r1, c1), address(r2, c2))


class Checker:
    def __init__(self):
        self.problems = []
        self.checked = 0
        self.renames = {}  # of the tables of the sheet compared

    def problem(self, where, text):
        self.problems.append("%s: %s" % (where, text))

    def expected_cell(self, region, r, c, got, got_cached):
        """Compares one cell of a region with what the piece holds there."""
        sheet, book = region.sheet, region.book
        value, cached = sheet.cells[(r, c)]
        dst = region.moved(r, c)
        where = "%s (from %s!%s)" % (address(*dst), sheet.name, address(r, c))
        if got is None:
            return "%s is empty, expected %r" % (where, value)
        if region.cut_array(r, c):
            # What the cell shows, as a constant; an error, which no constant
            # shows, as a formula that shows it.
            if isinstance(cached, str) and cached in ERRORS:
                if not isinstance(got, str) or not got.startswith("=") or got_cached != cached:
                    return "%s holds %r showing %r, expected the error %r of the array" % (
                        where, got, got_cached, cached)
                return None
            if isinstance(got, str) and got.startswith("="):
                return "%s holds %r, expected the value %r of the array cut there" % (
                    where, got, cached)
            if not same(got, cached):
                return "%s holds %r, expected %r, the value the cut array shows" % (
                    where, got, cached)
            return None
        whole = [a for a in sheet.arrays if a[0] <= r <= a[2] and a[1] <= c <= a[3]]
        if whole and (r, c) != whole[0][:2]:
            # A cell of an array that came whole shows what the moved array
            # computes: #REF! where its formula moved off the sheet.
            first = whole[0][:2]
            try:
                Translator(sheet.cells[first][0], origin=address(*first)).translate_formula(
                    address(*region.moved(*first)))
            except (TranslatorError, KeyError):
                if "#REF!" not in str(got):
                    return "%s holds %r, expected #REF! of an array moved off the sheet" % (
                        where, got)
            return None
        if (r, c) not in sheet.formulas:
            # The server writes a truth value as the formula TRUE() or FALSE().
            if isinstance(value, bool) and formula_text(str(got)) == "=%s()" % str(value).upper():
                got = got_cached
            if not same(got, value):
                return "%s holds %r, expected %r" % (where, got, value)
            return None
        if tables.refers(value, book.tables):
            return tables.formula_problem(region, r, c, dst, value, got, self.renames, where,
                                          cached, got_cached)
        try:
            want = Translator(value, origin=address(r, c)).translate_formula(address(*dst))
        except TranslatorError:
            if "#REF!" not in str(got):
                return "%s holds %r, expected #REF! for %s moved off the sheet" % (
                    where, got, value)
            return None
        if other_sheet(value):
            # A link to the source file now: one reference shows the source's
            # cell it names after the move; others need only be formulas.
            m = re.match(r"^=('?)(.+?)\1!\$?([A-Z]+)\$?(\d+)$", want)
            target = book.by_name.get(m.group(2)) if m else None
            if target is None:
                if not isinstance(got, str) or not got.startswith("="):
                    return "%s holds %r, expected a formula like %r" % (where, got, want)
                return None
            named = target.cells.get((int(m.group(4)), range_boundaries(m.group(3) + "1")[0]))
            shown = None if named is None else (named[1] if named[0] is not None and str(
                named[0]).startswith("=") else named[0])
            if shown is not None and not same(got_cached, shown):
                return "%s (%s) shows %r, expected %r" % (where, want, got_cached, shown)
            return None
        if not isinstance(got, str) or formula_text(got) != formula_text(want):
            return "%s holds %r, expected %r" % (where, got, want)
        return None

    def compare(self, label, regions, target, target_values, target_drawings=None):
        """Compares one sheet of an output with the regions that must make it up."""
        self.renames = tables.check(self.problem, label, regions, target)
        expected = {}
        for region in regions:
            for (r, c) in region.sheet.cells:
                if region.inside(r, c):
                    expected[region.moved(r, c)] = (region, r, c)
        got = {}
        got_cached = {}
        if target is not None:
            for (r, c), cell in target._cells.items():
                if cell.value is not None:
                    got[(r, c)] = cell.value
                    vc = target_values._cells.get((r, c))
                    got_cached[(r, c)] = vc.value if vc is not None else None
        wrong = []
        for pos in sorted(set(expected) | set(got)):
            if pos not in expected:
                wrong.append("%s holds %r, expected empty" % (address(*pos), got[pos]))
                continue
            region, r, c = expected[pos]
            text = self.expected_cell(region, r, c, got.get(pos), got_cached.get(pos))
            if text:
                wrong.append(text)
        self.checked += 1
        if wrong:
            more = " (and %d more)" % (len(wrong) - 3) if len(wrong) > 3 else ""
            self.problem(label, "; ".join(wrong[:3]) + more)

        # Formats: no cell outside the moved blocks carries one; a copy that
        # reached past its block leaves them.
        if target is not None:
            boxes = [region.moved(*region.block[:2]) + region.moved(*region.block[2:])
                     for region in regions]
            stray = sorted(pos for pos, cell in target._cells.items()
                           if cell.value is None and cell.has_style and not any(
                               b[0] <= pos[0] <= b[2] and b[1] <= pos[1] <= b[3] for b in boxes))
            if stray:
                self.problem(label, "cells outside the block carry formats: %s" % ", ".join(
                    address(*pos) for pos in stray[:5]))

        # Arrays.
        want_arrays = set()
        for region in regions:
            for a in region.sheet.arrays:
                if region.holds(a):
                    want_arrays.add(region.moved(a[0], a[1]) + region.moved(a[2], a[3]))
        have_arrays = set(arrays_of(target)) if target is not None else set()
        spans = lambda s: ", ".join(
            "%s:%s" % (address(m[0], m[1]), address(m[2], m[3])) for m in sorted(s))
        if want_arrays - have_arrays:
            self.problem(label, "arrays missing: " + spans(want_arrays - have_arrays))
        if have_arrays - want_arrays:
            self.problem(label, "arrays not in the block: " + spans(have_arrays - want_arrays))

        # Merges: cut by the block's edge where it cuts them.
        want = set()
        for region in regions:
            r1, c1, r2, c2 = region.block
            for m in region.sheet.merges:
                cut = (max(m[0], r1), max(m[1], c1), min(m[2], r2), min(m[3], c2))
                if cut[0] <= cut[2] and cut[1] <= cut[3] and cut[:2] != cut[2:]:
                    want.add(region.moved(cut[0], cut[1]) + region.moved(cut[2], cut[3]))
        have = set()
        if target is not None:
            have = {(m.min_row, m.min_col, m.max_row, m.max_col)
                    for m in target.merged_cells.ranges}
        if want - have:
            self.problem(label, "merges missing: " + spans(want - have))
        if have - want:
            self.problem(label, "merges not in the block: " + spans(have - want))

        # Notes.
        want_notes = {}
        for region in regions:
            for (r, c), text in region.sheet.notes.items():
                if region.inside(r, c):
                    want_notes[region.moved(r, c)] = text
        have_notes = {}
        if target is not None:
            for (r, c), cell in target._cells.items():
                if cell.comment is not None:
                    have_notes[(r, c)] = cell.comment.text.strip()
        for pos in sorted(set(want_notes) | set(have_notes)):
            w, h = want_notes.get(pos), have_notes.get(pos)
            if w is None:
                self.problem(label, "note %r at %s not in the block" % (h, address(*pos)))
            elif h is None or w not in h:
                self.problem(label, "note at %s is %r, expected %r" % (address(*pos), h, w))

        if target_drawings is not None:
            self.compare_drawings(label, regions, target_drawings)

    def compare_drawings(self, label, regions, have):
        want = []
        # Drawings of a source not compared may be anywhere.
        every = all(region.book.drawn for region in regions)
        for region in regions:
            if not region.book.drawn:
                continue
            for kind, start, end, text, (size, _), series in region.sheet.drawings:
                if start is not None and region.in_band(*start):
                    want.append(((kind, region.landed(*start), text), size,
                                 region.book.numbers(series)))
        have = [((kind, start, text), shown, series)
                for kind, start, end, text, (_, shown), series in have if start is not None]
        for item, size, numbers in want:
            found = [h for h in have if h[0] == item]
            if not found:
                self.problem(label, "%s %r anchored at %s missing" % (
                    item[0], item[2], address(*item[1])))
                continue
            have.remove(found[0])
            shown = found[0][1]
            if size and (shown is None or any(abs(a - b) > 0.01 * a + 1000
                                              for a, b in zip(size, shown))):
                self.problem(label, "%s %r at %s is %s EMU, expected %s" % (
                    item[0], item[2], address(*item[1]), shown, size))
            # A chart shows the source's numbers, linked to the piece's cells or its own.
            got = [v for _, v in found[0][2] or []]
            if numbers is not None and (len(got) != len(numbers) or any(
                    g is None or len(g) != len(n) or not all(same(a, b) for a, b in zip(g, n))
                    for g, n in zip(got, numbers))):
                self.problem(label, "chart at %s shows %s, expected %s" % (
                    address(*item[1]), got, numbers))
        for item, _, _ in have if every else []:
            self.problem(label, "%s %r at %s is not in the block" % (
                item[0], item[2], address(*item[1])))


def open_output(path):
    with open(path, "rb") as f:
        book = openpyxl.load_workbook(f)
    with open(path, "rb") as f:
        values = openpyxl.load_workbook(f, data_only=True)
    return book, values, Drawings(path).sheets


def line_pieces(sheet, count, along_rows):
    """By rows (columns): the runs of count lines of the used range."""
    r1, c1, r2, c2 = sheet.used()
    first, last = (r1, r2) if along_rows else (c1, c2)
    step = count if count > 0 else last - first + 1
    out = []
    start = first
    while start <= last:
        end = min(start + step - 1, last)
        out.append((start, c1, end, c2) if along_rows else (r1, start, r2, end))
        start = end + 1
    return out


def blank_pieces(sheet, count, along_rows):
    """By blank rows (columns): the pieces the runs of count blank lines cut."""
    r1, c1, r2, c2 = sheet.used()
    first, last = (r1, r2) if along_rows else (c1, c2)
    blank = (lambda i: sheet.blank_row(i, c1, c2)) if along_rows else (
        lambda i: sheet.blank_column(i, r1, r2))
    spans = []
    start = None
    run = 0
    for i in range(first, last + 1):
        if blank(i):
            run += 1
            continue
        if start is None:
            start = i
        elif count > 0 and run >= count:
            spans.append((start, i - run - 1))
            start = i
        run = 0
    if start is not None:
        spans.append((start, last))
    return [(a, c1, b, c2) if along_rows else (r1, a, r2, b) for a, b in spans]


WHOLE = (1, 1, 1048576, 16384)
ERRORS = ("#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A")


def likeness(sheet, target):
    """How many cells of a source sheet a sheet of an output holds in place."""
    n = 0
    for pos, (value, _) in sheet.cells.items():
        cell = target._cells.get(pos)
        if cell is not None and cell.value is not None and (
                pos in sheet.formulas or same(cell.value, value)):
            n += 1
    return n


def pair(sources, targets, by_name):
    """Pairs source sheets with output sheets: by name where by_name and the name
    is there, the others with the output sheet that holds most of their cells."""
    rest = [t for t in targets]
    out = {}
    if by_name:
        for s in sources:
            named = [t for t in rest if t.title == s.name]
            if named:
                out[id(s)] = named[0]
                rest.remove(named[0])
    for s in sources:
        if id(s) in out or not rest:
            continue
        if s.chart:
            best = max(rest, key=lambda t: (isinstance(t, Chartsheet), -len(t._cells)
                                            if not isinstance(t, Chartsheet) else 0))
        else:
            best = max(rest, key=lambda t: -1 if isinstance(t, Chartsheet) else likeness(s, t))
        out[id(s)] = best
        rest.remove(best)
    return [(s, out.get(id(s))) for s in sources], rest


def measured(entry):
    return {k: tuple(v) for k, v in entry.get("used", {}).items()}


def check_xls_values(checker, name, path, values):
    """The values an xls piece shows, as xlrd reads the file itself, are those
    of its xlsx copy that the comparison reads (which the server made and
    calculated)."""
    import xlrd
    try:
        xls = xlrd.open_workbook(path)
    except Exception as e:
        checker.problem(name, "xlrd does not read it: %s: %s" % (type(e).__name__, e))
        return
    if xls.nsheets != len(values.worksheets):
        checker.problem(name, "xlrd reads %d sheets, the copy has %d" % (
            xls.nsheets, len(values.worksheets)))
    for sheet, copy in zip(xls.sheets(), values.worksheets):
        for r in range(sheet.nrows):
            for c in range(sheet.ncols):
                cell = sheet.cell(r, c)
                want = copy.cell(row=r + 1, column=c + 1).value
                if cell.ctype == xlrd.XL_CELL_ERROR:
                    got = xlrd.error_text_from_code.get(cell.value, "#ERR")
                elif cell.ctype == xlrd.XL_CELL_NUMBER:
                    got = cell.value
                elif cell.ctype == xlrd.XL_CELL_TEXT and cell.value != "":
                    got = cell.value
                else:
                    continue  # empty, dates and truth values: the copy's own types
                if isinstance(got, float) and isinstance(want, (int, float)) \
                        and not isinstance(want, bool):
                    if abs(got - want) > 1e-9 * max(1.0, abs(got)):
                        checker.problem("%s %s" % (name, address(r + 1, c + 1)),
                                        "the xls shows %r, its copy %r" % (got, want))
                elif got != want:
                    checker.problem("%s %s" % (name, address(r + 1, c + 1)),
                                    "the xls shows %r, its copy %r" % (got, want))


def check_split(job, checker):
    source = Book(job["reference"], job["original"], measured(job))
    source.check_used(checker)
    base, suffix, folder = job["base"], job["suffix"], job["folder"]
    expected = {}  # name -> the source sheets it holds whole, or its one region
    modes = job["modes"]
    sheets = source.worksheets()
    if "sheets" in modes:
        per = max(modes["sheets"], 1)
        for i in range(0, len(sheets), per):
            group = sheets[i:i + per]
            expected["%s.%s.%s" % (base, group[-1].name, suffix)] = group
    for mode, word in MODE_WORDS.items():
        if mode not in modes:
            continue
        number = 1
        for sheet in sheets:
            cut = line_pieces if mode in ("rows", "columns") else blank_pieces
            along_rows = mode in ("rows", "blankRows")
            blocks = cut(sheet, modes[mode], along_rows)
            for i, block in enumerate(blocks):
                name = "%s.%s.%s.%02d.%s" % (base, sheet.name, word, number, suffix)
                # The lines from this piece's first to the next one's hold its drawings.
                axis = 0 if along_rows else 1
                first = 1 if i == 0 else block[axis]
                last = blocks[i + 1][axis] - 1 if i + 1 < len(blocks) else WHOLE[axis + 2]
                band = (first, 1, last, WHOLE[3]) if along_rows else (1, first, WHOLE[2], last)
                expected[name] = Region(source, sheet, block, (1, 1), band)
                number += 1

    written = sorted(n for n in os.listdir(folder) if os.path.isfile(os.path.join(folder, n)))
    for name in written:
        if name not in expected:
            checker.problem(name, "written, but no piece of that name is due")
    for name in sorted(expected):
        if name not in written:
            checker.problem(name, "not written")
            continue
        path = os.path.join(folder, name)
        if suffix.lower() != "xlsx":
            path = os.path.join(job["converted"], name + ".xlsx")
        try:
            book, values, drawings = open_output(path)
        except Exception as e:
            checker.problem(name, "does not read: %s: %s" % (type(e).__name__, e))
            continue
        if suffix.lower() == "xls":
            check_xls_values(checker, name, os.path.join(folder, name), values)
        want = expected[name]
        targets = list(book.worksheets)
        if isinstance(want, Region):
            # A piece lands on the new workbook's first sheet.
            pairs = [([want], targets[0] if targets else None)]
            rest = targets[1:]
        else:
            # Whole sheets, whatever names the server gave them.
            matched, rest = pair(want, targets, False)
            pairs = [([Region(source, s, WHOLE, (1, 1))], t) for s, t in matched]
        for regions, target in pairs:
            label = "%s [%s]" % (name, regions[0].label())
            if target is None:
                checker.problem(label, "no sheet for it")
                continue
            checker.compare(label, regions, target, values[target.title],
                            drawings.get(target.title, []) if source.drawn else None)
            looks.check(checker.problem, label, regions, path, target.title,
                        regions[0].block == WHOLE, book)
        for t in rest:
            if any(c.value is not None for c in t._cells.values()):
                checker.problem(name, "sheet %r holds cells of no block" % t.title)


def check_join(job, checker):
    sources = []
    for s in job["sources"]:
        sources.append(Book(s["reference"], s["original"], measured(s)))
        sources[-1].check_used(checker)
    way = job["way"]
    try:
        book, values, drawings = open_output(job["output"])
    except Exception as e:
        checker.problem(job["output"], "does not read: %s: %s" % (type(e).__name__, e))
        return
    label = os.path.basename(job["output"])
    written = job.get("written", job["output"])
    if written.lower().endswith(".xls"):
        check_xls_values(checker, os.path.basename(written), written, values)
    if way == 1:
        # One sheet for every source sheet, named after it when no earlier one
        # took the name; where each stands is the server's choice.
        wanted = [s for src in sources for s in src.all]
        owner = {id(s): src for src in sources for s in src.all}
        outs = list(book._sheets)
        if len(outs) != len(wanted):
            checker.problem(label, "%d sheets, expected %d: %s" % (
                len(outs), len(wanted), [o.title for o in outs]))
        names = set()
        unique = []
        for s in wanted:
            unique.append(s.name not in names)
            names.add(s.name)
        firsts = [s for s, u in zip(wanted, unique) if u]
        matched, _ = pair(firsts, outs, True)
        taken = {id(t) for _, t in matched if t is not None}
        later, _ = pair([s for s, u in zip(wanted, unique) if not u],
                        [o for o in outs if id(o) not in taken], False)
        for s, out in matched + later:
            where = "%s sheet %r (from %s)" % (label, out.title if out is not None else None,
                                              s.name)
            if out is None:
                checker.problem(where, "missing")
                continue
            # A name like the new workbook's own first sheet's may be refused.
            if s in firsts and out.title != s.name and not re.match(r"^Sheet\d+$", s.name):
                checker.problem(where, "named %r, expected %r" % (out.title, s.name))
            if s.chart:
                charts = [d for d in drawings.get(out.title, []) if d[0] == "chart"]
                if not charts and not isinstance(out, Chartsheet):
                    checker.problem(where, "the chart sheet's chart is missing")
                if not isinstance(out, Chartsheet) and any(
                        c.value is not None for c in out._cells.values()):
                    checker.problem(where, "a chart sheet came with cells")
                continue
            if isinstance(out, Chartsheet):
                checker.problem(where, "is a chart sheet, expected the worksheet's cells")
                continue
            checker.compare(where, [Region(owner[id(s)], s, WHOLE, (1, 1))], out,
                            values[out.title], drawings.get(out.title, []))
            # A sheet paired by its cells alone may be another of its name.
            looks.check(checker.problem, where, [Region(owner[id(s)], s, WHOLE, (1, 1))],
                        job["output"], out.title, True, book, sources[0].path,
                        out.title == s.name)
        return

    # By rows or by columns: the worksheets' blocks on the first sheet.
    regions = []
    cursor = 1
    count = 1
    for src in sources:
        for s in src.worksheets():
            r1, c1, r2, c2 = s.used()
            if way == 2:
                first = 2 if job.get("deleteHead") and count > 1 else 1
                block = (r1 + first - 1, c1, r2, c2)
                size = block[2] - block[0] + 1
                if size >= 1:
                    regions.append(Region(src, s, block, (cursor, 1)))
                if job.get("addEmptyLine") and job.get("emptyLineNum", 0) > 0:
                    cursor += job["emptyLineNum"]
            else:
                block = (r1, c1, r2, c2)
                size = c2 - c1 + 1
                regions.append(Region(src, s, block, (1, cursor)))
                if job.get("addEmptyColumn") and job.get("emptyColumnNum", 0) > 0:
                    cursor += job["emptyColumnNum"]
            count += 1
            cursor += size
    sheets = book.worksheets
    first = sheets[0] if sheets else None
    checker.compare("%s first sheet" % label, regions, first,
                    values[first.title] if first is not None else None,
                    drawings.get(first.title, []) if first is not None else None)
    if first is not None:
        looks.check(checker.problem, "%s first sheet" % label, regions, job["output"],
                    first.title, False, book, sources[0].path)
    for t in sheets[1:]:
        if any(c.value is not None for c in t._cells.values()):
            checker.problem(label, "sheet %r holds cells of no block" % t.title)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        job = json.load(f)
    checker = Checker()
    if "split" in job:
        check_split(job["split"], checker)
    else:
        check_join(job["join"], checker)
    json.dump({"problems": checker.problems, "checked": checker.checked}, sys.stdout,
              ensure_ascii=False)


if __name__ == "__main__":
    main()
