"""What an output must carry besides its cells, for blocks.py: the heights,
widths, hidden state and outline levels of the copied rows and columns (read
from the package's own XML), the workbook's default font, and the page setup
(read with openpyxl), and which outputs are protected.

A sheet copied whole keeps all of its page setup; a piece or a joined sheet
takes orientation, paper, scale and fit, margins, header and footer from its
first region's sheet, and the print areas, repeated rows and manual breaks
that fall inside a region, moved with it. A line of the output that several
regions share takes the first region's layout.
"""
import posixpath
import re
import xml.etree.ElementTree as ET
import zipfile

import openpyxl
from openpyxl.utils import range_boundaries

M = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"

_lines = {}
_books = {}


def _true(v):
    return v in ("1", "true")


def sheet_lines(path):
    """{sheet name: (rows, columns)}: rows {r: (height, custom, hidden, level)},
    columns {c: (width, custom, hidden, level)}, as the package states them."""
    if path in _lines:
        return _lines[path]
    out = {}
    with zipfile.ZipFile(path) as z:
        rels = ET.fromstring(z.read("xl/_rels/workbook.xml.rels"))
        targets = {r.get("Id"): r.get("Target") for r in rels}
        book = ET.fromstring(z.read("xl/workbook.xml"))
        for s in book.find(M + "sheets"):
            target = targets.get(s.get(R + "id"), "")
            part = target.lstrip("/") if target.startswith("/") else posixpath.normpath(
                posixpath.join("xl", target))
            if "worksheets/" not in part or part not in z.namelist():
                continue
            rows, columns = {}, {}
            for _, node in ET.iterparse(z.open(part)):
                if node.tag == M + "row":
                    ht = node.get("ht")
                    rows[int(node.get("r"))] = (float(ht) if ht else None,
                                                _true(node.get("customHeight")),
                                                _true(node.get("hidden")),
                                                int(node.get("outlineLevel") or 0))
                    node.clear()
                elif node.tag == M + "col":
                    w = node.get("width")
                    for c in range(int(node.get("min")), int(node.get("max")) + 1):
                        columns[c] = (float(w) if w else None, _true(node.get("customWidth")),
                                      _true(node.get("hidden")),
                                      int(node.get("outlineLevel") or 0))
                elif node.tag == M + "c":
                    node.clear()
            out[s.get("name")] = (rows, columns)
    _lines[path] = out
    return out


def _declares_normal(path):
    with zipfile.ZipFile(path) as z:
        styles = ET.fromstring(z.read("xl/styles.xml"))
    found = styles.find(M + "cellStyles")
    return found is not None and any(s.get("builtinId") == "0" for s in found)


def _book(path):
    if path not in _books:
        with open(path, "rb") as f:
            _books[path] = openpyxl.load_workbook(f)
    return _books[path]


def _line(table, i, width_kind):
    return table.get(i, (None, False, False, 0))


def _compare_lines(problem, kind, source, target, pairs, tolerance, shown=()):
    for s, t in pairs:
        size, custom, hidden, level = _line(source, s, kind)
        hidden = hidden and not any(a <= s <= b for a, b in shown)
        tsize, tcustom, thidden, tlevel = _line(target, t, kind)
        where = "%s %d (from %d)" % (kind, t, s)
        if hidden != thidden:
            problem(where, "hidden %s, expected %s" % (thidden, hidden))
        if level != tlevel:
            problem(where, "outline level %d, expected %d" % (tlevel, level))
        # A width of 0 the server reads as no width at all.
        if custom and size and (tsize is None or abs(tsize - size) > tolerance):
            problem(where, "size %s, expected %s" % (tsize, size))


def _ranges(text):
    """A print area or title text as a list of (r1, c1, r2, c2)."""
    if not text:
        return []
    parts = text if isinstance(text, (list, tuple)) else str(text).split(",")
    out = []
    for p in parts:
        p = p.split("!")[-1].replace("$", "").strip()
        if not p:
            continue
        if re.fullmatch(r"\d+:\d+", p):
            a, b = p.split(":")
            out.append((int(a), 1, int(b), 16384))
            continue
        if re.fullmatch(r"[A-Z]+:[A-Z]+", p):
            p = p.split(":")[0] + "1:" + p.split(":")[1] + "1048576"
        c1, r1, c2, r2 = range_boundaries(p)
        out.append((r1, c1, r2, c2))
    return out


def _clip(box, region):
    r1, c1, r2, c2 = box
    b1, d1, b2, d2 = region.block
    r1, c1, r2, c2 = max(r1, b1), max(c1, d1), min(r2, b2), min(c2, d2)
    if r1 > r2 or c1 > c2:
        return None
    a = region.moved(r1, c1)
    b = region.moved(r2, c2)
    return (a[0], a[1], b[0], b[1])


def _page(ws):
    p, m = ws.page_setup, ws.page_margins
    fit = bool(ws.sheet_properties.pageSetUpPr and ws.sheet_properties.pageSetUpPr.fitToPage)
    texts = {}
    for name in ("oddHeader", "oddFooter"):
        hf = getattr(ws, name)
        for part in ("left", "center", "right"):
            texts["%s.%s" % (name, part)] = (getattr(hf, part).text or "").strip()
    # What a file leaves unsaid is the reader's default, not compared.
    return {"orientation": p.orientation or "portrait",
            "paper": int(p.paperSize) if p.paperSize else None,
            "scale": None if fit else int(p.scale or 100), "fit": fit,
            "fitTo": (int(p.fitToWidth if p.fitToWidth is not None else 1),
                      int(p.fitToHeight if p.fitToHeight is not None else 1)) if fit else None,
            "margins": tuple(round(getattr(m, k) or 0, 2) for k in (
                "left", "right", "top", "bottom")), "texts": texts}


def check(problem, label, regions, output, title, whole, target_book=None, font_path=None,
          page=True):
    """Compares the layout and page setup of one output sheet with its regions;
    target_book is the output as openpyxl read it, when the caller has it;
    font_path the workbook whose default font the output takes (a join's first
    source; else the first region's); page false leaves the page setup out."""
    if not regions:
        return
    first = regions[0]
    source_book = _book(first.book.path)
    target_book = target_book or _book(output)
    font_path = font_path or first.book.path
    font_book = _book(font_path)
    say = lambda where, text: problem("%s %s" % (label, where), text)
    # The default font is the first one where the workbook names its
    # built-in Normal style; otherwise no reader takes it for the default.
    font, tfont = font_book._fonts[0], target_book._fonts[0]
    if _declares_normal(font_path) and (font.name, float(font.sz or 0)) != (
            tfont.name, float(tfont.sz or 0)):
        say("default font", "%s %s, expected %s %s" % (tfont.name, tfont.sz, font.name, font.sz))
    target_lines = sheet_lines(output).get(title)
    if target_lines is None:
        say("", "the sheet's lines were not read")
        return
    laid_rows, laid_columns = set(), set()
    for region in regions:
        rows, columns = sheet_lines(region.book.path).get(region.sheet.name, ({}, {}))
        r1, c1, r2, c2 = region.block
        if whole:
            r2 = max(list(rows) + list(target_lines[0]) + [1])
            c2 = max(list(columns) + list(target_lines[1]) + [1])
        row_pairs = [(r, region.moved(r, c1)[0]) for r in range(r1, r2 + 1)]
        column_pairs = [(c, region.moved(r1, c)[1]) for c in range(c1, c2 + 1)]
        row_pairs = [p for p in row_pairs if p[1] not in laid_rows]
        column_pairs = [p for p in column_pairs if p[1] not in laid_columns]
        laid_rows.update(t for _, t in row_pairs)
        laid_columns.update(t for _, t in column_pairs)
        # A piece keeps no filter: the rows it hid are shown.
        shown = []
        rws = _book(region.book.path)[region.sheet.name]
        if not whole and rws.auto_filter.ref:
            _, top, _, bottom = range_boundaries(rws.auto_filter.ref)
            shown.append((top, bottom))
        _compare_lines(say, "row", rows, target_lines[0], row_pairs, 0.3, shown)
        # A width counts digits of the file's default font: two files in
        # different default fonts state the same width in different numbers.
        own = _book(region.book.path)._fonts[0]
        same_unit = (own.name, own.sz) == (tfont.name, tfont.sz)
        _compare_lines(say, "column", columns, target_lines[1], column_pairs,
                       0.6 if same_unit else float("inf"))

    if not page:
        return
    ws, tws = source_book[first.sheet.name], target_book[title]
    want, got = _page(ws), _page(tws)
    for key in want:
        if key == "margins":
            if any(abs(a - b) > 0.03 for a, b in zip(want[key], got[key])):
                say("margins", "%s, expected %s" % (got[key], want[key]))
        elif want[key] is not None and want[key] != got[key]:
            say(key, "%s, expected %s" % (got[key], want[key]))
    # A sheet copied whole keeps its protection and password; a piece and a
    # joined block are never protected, and no workbook keeps its structure
    # protected.
    sp, tp = ws.protection, tws.protection
    if whole and (bool(sp.sheet), (sp.password or "").upper()) != (
            bool(tp.sheet), (tp.password or "").upper()):
        say("protection", "%s %s, expected %s %s" % (tp.sheet, tp.password, sp.sheet,
                                                     sp.password))
    if not whole and tp.sheet:
        say("protection", "a piece or a joined block is protected")
    if target_book.security is not None and target_book.security.lockStructure:
        say("workbook", "its structure is protected")
    areas, titles, breaks, column_breaks = [], [], set(), set()
    for region in regions:
        rws = _book(region.book.path)[region.sheet.name]
        if whole:
            areas += _ranges(rws.print_area)
            titles += _ranges(rws.print_title_rows)
            breaks |= {b.id for b in rws.row_breaks.brk}
            column_breaks |= {b.id for b in rws.col_breaks.brk}
            continue
        areas += [a for a in (_clip(b, region) for b in _ranges(rws.print_area)) if a]
        if region is first:
            titles += [a for a in (_clip(b, region) for b in _ranges(rws.print_title_rows)) if a]
        r1, c1, r2, c2 = region.block
        breaks |= {region.moved(b.id, c1)[0] for b in rws.row_breaks.brk if r1 <= b.id < r2}
        column_breaks |= {region.moved(r1, b.id)[1] for b in rws.col_breaks.brk
                          if c1 <= b.id < c2}
    got_areas = _ranges(tws.print_area)
    if sorted(areas) != sorted(got_areas):
        say("print area", "%s, expected %s" % (got_areas, areas))
    got_titles = [(a, b) for a, _, b, _ in _ranges(tws.print_title_rows)]
    if [(a, b) for a, _, b, _ in titles] != got_titles:
        say("repeated rows", "%s, expected %s" % (got_titles, titles))
    got_breaks = {b.id for b in tws.row_breaks.brk}
    if breaks != got_breaks:
        say("row breaks", "%s, expected %s" % (sorted(got_breaks), sorted(breaks)))
    got_column_breaks = {b.id for b in tws.col_breaks.brk}
    if column_breaks != got_column_breaks:
        say("column breaks", "%s, expected %s" % (sorted(got_column_breaks),
                                                  sorted(column_breaks)))
