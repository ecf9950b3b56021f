"""Tables (list objects) for the block comparer.

An output sheet holds a table exactly where one of its blocks holds a whole
table of its source: on the moved cells, its column names its header cells,
under the source's name or that name with _2, _3 ... where it was taken, and
no two tables of a workbook share a name. A formula that refers to a table
the block holds whole refers to the table's copy; one that refers to a table
the block cuts holds the plain references the structured ones stand for,
moved as a copy moves them.
"""
import re

from openpyxl.formula.tokenizer import Tokenizer
from openpyxl.formula.translate import Translator, TranslatorError
from openpyxl.utils import get_column_letter, range_boundaries


class Table:
    def __init__(self, sheet, table):
        self.sheet = sheet
        self.name = table.displayName or table.name
        c1, r1, c2, r2 = range_boundaries(table.ref)
        self.box = (r1, c1, r2, c2)
        self.header = table.headerRowCount != 0
        self.columns = [c.name for c in table.tableColumns]


def of(ws, sheet_name):
    return [Table(sheet_name, t) for t in ws.tables.values()]


def book_tables(book):
    return {t.name.lower(): t for s in book.worksheets() for t in s.tables}


def _reference(spec):
    """The items of a bracketed specifier: "[[#This Row],[Amount]]" ->
    (["#this row", "amount"], False); a range of columns sets the flag."""
    if not spec:
        return [], False
    inner = spec[1:-1]
    if not inner.startswith("["):
        if inner.startswith("@"):
            return ["#this row"] + ([inner[1:].lower()] if inner[1:] else []), False
        return ([inner.lower()] if inner else []), False
    items = [i.lower() for i in re.findall(r"\[([^\]]*)\]", inner)]
    return items, ":" in re.sub(r"\[[^\]]*\]", "", inner)


def plain(table, spec, row):
    """The A1 reference that a structured one stands for in a formula of row,
    or None where it names no cells this can tell."""
    items, spans = _reference(spec)
    r1, c1, r2, c2 = table.box
    data = r1 + 1 if table.header else r1
    rows = None
    columns = []
    names = [n.lower() for n in table.columns]
    for item in items:
        if item.startswith("#"):
            span = {"#all": (r1, r2), "#data": (data, r2),
                    "#headers": (r1, r1) if table.header else None,
                    "#this row": (row, row) if data <= row <= r2 else None}.get(item)
            if span is None:
                return None
            rows = span if rows is None else (min(rows[0], span[0]), max(rows[1], span[1]))
        elif item in names:
            columns.append(c1 + names.index(item))
        else:
            return None
    rows = rows or (data, r2)
    if len(columns) > 2 or (len(columns) == 2 and not spans):
        return None
    first, last = (min(columns), max(columns)) if columns else (c1, c2)
    text = "%s%d" % (get_column_letter(first), rows[0])
    if (rows[0], first) != (rows[1], last):
        text += ":%s%d" % (get_column_letter(last), rows[1])
    return text


def _pattern(tables):
    names = "|".join(sorted((re.escape(t.name) for t in tables.values()), key=len, reverse=True))
    return re.compile(r"(?<![\w.!'$])(%s)(\[(?:[^\[\]]|\[[^\]]*\])*\])?(?![\w(!])" % names,
                      re.IGNORECASE)


def refers(formula, tables):
    return bool(tables) and isinstance(formula, str) and formula.startswith("=") and bool(
        _pattern(tables).search(formula))


MARK = '"\u2045%d\u2046"'


def marked(formula, tables, region, row, renames):
    """The formula with each reference to a table the region holds whole as a
    mark, and each other one as its plain reference; with the text each mark
    stands for. None where a reference names no cells this can tell, or one
    is on another sheet."""
    out = []
    failed = []

    def sub(m):
        t = tables[m.group(1).lower()]
        spec = m.group(2) or ""
        if t.sheet == region.sheet.name and region.holds(t.box):
            new = renames.get((id(region), t.name))
            if new is not None:
                out.append(new + spec)
                return MARK % (len(out) - 1)
        text = plain(t, spec, row) if t.sheet == region.sheet.name else None
        if text is None:
            failed.append(m.group(0))
            return m.group(0)
        return text

    # Strings stay as they are.
    parts = re.split(r'("(?:[^"]|"")*")', formula)
    text = "".join(p if p.startswith('"') else _pattern(tables).sub(sub, p) for p in parts)
    return (None, None) if failed else (text, out)


def unmark(formula, texts):
    for k, text in enumerate(texts):
        formula = formula.replace(MARK % k, text)
    return formula


def _shown(a, b):
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return abs(a - b) <= 1e-9 * max(1, abs(a))
    return a == b


def formula_problem(region, r, c, dst, value, got, renames, where, cached, got_cached):
    """What is wrong with the copy got of the formula value, that refers to
    tables, from (r, c) of region, at dst; None when it is right. One that
    refers to nothing but whole tables shows what its source shows."""
    if not isinstance(got, str) or not got.startswith("="):
        return "%s holds %r, expected a formula like %r" % (where, got, value)
    text, marks = marked(value, region.book.tables, region, r, renames)
    if text is None:
        return None
    try:
        want = unmark(Translator(text, origin="%s%d" % (get_column_letter(c), r))
                      .translate_formula("%s%d" % (get_column_letter(dst[1]), dst[0])), marks)
    except TranslatorError:
        if "#REF!" not in got:
            return "%s holds %r, expected #REF! for %s moved off the sheet" % (where, got, value)
        return None
    norm = lambda f: re.sub(r"\s+", "", f).upper()
    if norm(got) != norm(want):
        return "%s holds %r, expected %r" % (where, got, want)
    others = [t for t in Tokenizer(text).items if t.type == "OPERAND" and t.subtype == "RANGE"]
    if marks and not others and cached is not None and not _shown(cached, got_cached):
        return "%s (%s) shows %r, expected %r" % (where, got, got_cached, cached)
    return None


def check(problem, label, regions, target):
    """Compares target's tables with those its regions hold whole; gives
    (id(region), source name) -> the name of its copy."""
    renames = {}
    if target is None:
        return renames
    want = {}
    for region in regions:
        for t in region.sheet.tables:
            if region.holds(t.box):
                box = region.moved(*t.box[:2]) + region.moved(*t.box[2:])
                want[box] = (region, t)
    have = {}
    for t in target.tables.values():
        c1, r1, c2, r2 = range_boundaries(t.ref)
        have[(r1, c1, r2, c2)] = t
    span = lambda b: "%s%d:%s%d" % (get_column_letter(b[1]), b[0], get_column_letter(b[3]), b[2])
    for box in sorted(set(want) - set(have)):
        problem(label, "table %s missing at %s" % (want[box][1].name, span(box)))
    for box in sorted(set(have) - set(want)):
        problem(label, "table %s at %s holds no whole table of the block" % (
            have[box].displayName, span(box)))
    for box in sorted(set(want) & set(have)):
        region, source = want[box]
        got = have[box]
        name = got.displayName or got.name
        if not re.fullmatch(r"%s(_\d+)?" % re.escape(source.name), name, re.IGNORECASE):
            problem(label, "table %s came as %s" % (source.name, name))
        columns = [c.name for c in got.tableColumns]
        if columns != source.columns:
            problem(label, "table %s has the columns %s, expected %s" % (
                name, columns, source.columns))
        if source.header:
            heads = [target.cell(box[0], box[1] + k).value for k in range(len(columns))]
            if [str(h) for h in heads] != columns:
                problem(label, "table %s has the header cells %s for the columns %s" % (
                    name, heads, columns))
        renames[(id(region), source.name)] = name
    book = target.parent
    if not getattr(book, "_names_checked", False):
        book._names_checked = True
        seen = {}
        for ws in book.worksheets:
            for t in ws.tables.values():
                key = (t.displayName or t.name).lower()
                if key in seen:
                    problem(label, "two tables named %s (%s and %s)" % (
                        t.displayName, seen[key], ws.title))
                seen[key] = ws.title
    return renames
