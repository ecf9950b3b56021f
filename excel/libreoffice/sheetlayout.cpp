// The heights, widths, hidden state and outline levels of copied rows and
// columns. The server answers them one line at a time and tells no outline
// level at all, so they are read in runs: hidden lines from one query of the
// visible cells, sizes by halving a run until its ends and its extent agree,
// levels once per sheet from what each outline level shows.

#include "excel/libreoffice/sheetlook.h"
#include "excel/libreoffice/uno.h"

#include <com/sun/star/awt/Point.hpp>
#include <com/sun/star/beans/XMultiPropertySet.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XDatabaseRange.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSheetFilterDescriptor.hpp>
#include <com/sun/star/sheet/XSheetOutline.hpp>
#include <com/sun/star/sheet/XUnnamedDatabaseRanges.hpp>
#include <com/sun/star/table/TableOrientation.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableColumns.hpp>
#include <com/sun/star/table/XTableRows.hpp>

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace css;

namespace PartkitLo {

namespace {

using Spans = QList<std::pair<int, int>>;

// Hundredths of a millimetre in one twip (2540 per inch over 1440 per inch, about 1.764); halve
// rounds sizes to whole twips through it.
constexpr double hmmPerTwip = 2540.0 / 1440.0;

// One line's size in 1/100 mm, whether it is set by hand rather than following its contents, and
// where it starts, all read by Lines::probe in one call.
struct Probe {
    int size = 0;
    bool manual = false;
    int position = 0; // of the line's start, hidden lines counting nothing
};

// The rows or columns of the whole sheet, indexed from 0; readRuns keeps this list in the Source,
// so it is fetched once per sheet and axis.
uno::Reference<container::XIndexAccess> lineList(const SheetLook::Tab &sheet, bool columns) {
    uno::Reference<table::XColumnRowRange> all(sheet, uno::UNO_QUERY_THROW);
    if (columns)
        return uno::Reference<container::XIndexAccess>(all->getColumns(), uno::UNO_QUERY_THROW);
    return uno::Reference<container::XIndexAccess>(all->getRows(), uno::UNO_QUERY_THROW);
}

// Each probe is one round trip to the server, so halve and runsWithin call it as seldom as they
// can.
class Lines {
public:
    Lines(const uno::Reference<container::XIndexAccess> &list, bool columns)
        : columns(columns)
        , list(list) {}

    // The three properties are asked together; their order fixes values[0..2]. A missing optimal
    // flag counts as optimal, so such a line is not taken as manual; a missing position or size
    // stays 0.
    Probe probe(int at) const {
        uno::Reference<beans::XMultiPropertySet> line(list->getByIndex(at), uno::UNO_QUERY_THROW);
        uno::Sequence<OUString> names(3);
        names.getArray()[0] = columns ? OUString("OptimalWidth") : OUString("OptimalHeight");
        names.getArray()[1] = OUString("Position");
        names.getArray()[2] = columns ? OUString("Width") : OUString("Height");
        const uno::Sequence<uno::Any> values = line->getPropertyValues(names);
        Probe p;
        bool optimal = true;
        values[0] >>= optimal;
        p.manual = !optimal;
        awt::Point point;
        values[1] >>= point;
        p.position = columns ? point.X : point.Y;
        sal_Int32 size = 0;
        values[2] >>= size;
        p.size = size;
        return p;
    }

private:
    bool columns;
    uno::Reference<container::XIndexAccess> list;
};

// The visible lines among first..last, as runs.
Spans visibleSpans(const SheetLook::Tab &sheet, bool columns, int first, int last, int across) {
    // The range runs first..last along the axis and across the whole other axis, so visibility is
    // judged for each whole line.
    uno::Reference<table::XCellRange> range =
        columns ? sheet->getCellRangeByPosition(first, 0, last, across - 1)
                : sheet->getCellRangeByPosition(0, first, across - 1, last);
    uno::Reference<sheet::XCellRangesQuery> query(range, uno::UNO_QUERY_THROW);
    Spans found;
    // Only each rectangle's extent along this axis is kept; several rectangles may share lines or
    // meet end to end.
    for (const table::CellRangeAddress &r : query->queryVisibleCells()->getRangeAddresses())
        found.append(columns ? std::pair<int, int>(r.StartColumn, r.EndColumn)
                             : std::pair<int, int>(r.StartRow, r.EndRow));
    // Sorting by start lets one pass merge: a span joins the last one when it overlaps it or
    // starts right after it, so (0,3),(2,5),(6,8) become (0,8).
    std::sort(found.begin(), found.end());
    Spans merged;
    for (const auto &s : found) {
        if (!merged.isEmpty() && s.first <= merged.last().second + 1)
            merged.last().second = qMax(merged.last().second, s.second);
        else
            merged.append(s);
    }
    return merged;
}

// Expects spans sorted. Example: spans (2,4),(7,9) over 0..10 give (0,1),(5,6),(10,10); no spans
// give the whole of first..last.
Spans complement(const Spans &spans, int first, int last) {
    Spans out;
    int next = first;
    for (const auto &s : spans) {
        if (s.first > next)
            out.append({next, qMin(s.first - 1, last)});
        next = qMax(next, s.second + 1);
    }
    if (next <= last)
        out.append({next, last});
    return out;
}

// An empty range adds nothing, which halve relies on when a half starts past its end.
void add(QList<LineRun> &runs, int first, int last, const Probe &p, bool hidden,
         bool fromFirst = false) {
    if (first > last)
        return;
    LineRun r;
    r.first = first;
    r.last = last;
    r.size = p.size;
    r.manual = p.manual;
    r.hidden = hidden;
    // origin names the line the size was read from; runsWithin uses it when a block starts inside
    // the run.
    r.origin = fromFirst ? first : -1;
    runs.append(r);
}

// Lines from..b of a visible stretch a..b whose ends were probed: alike when
// both ends agree and the extent is what that size gives every line.
void halve(const Lines &lines, int a, int b, const Probe &pa, const Probe &pb, int from,
           QList<LineRun> &runs) {
    // extent is the distance from line a to line b expected when every line a..b-1 has pa's size
    // in whole twips. Example: 452 rounds to 256 twips, about 451.6 per line, so ten lines span
    // about 4515.6.
    const long twips = std::lround(pa.size / hmmPerTwip);
    const double extent = double(b - a) * twips * hmmPerTwip;
    // Equal ends are not enough: a line between them may differ, which only the gap in positions
    // shows; a difference within 1 still counts as agreement.
    if (pa.size == pb.size && pa.manual == pb.manual &&
        std::abs(double(pb.position - pa.position) - extent) <= 1.0) {
        add(runs, from, b, pa, false);
        return;
    }
    if (b - a <= 1) {
        add(runs, from, a, pa, false);
        // When from is past a, line a was already added by the left half and only b is added here.
        add(runs, qMax(from, b), b, pb, false);
        return;
    }
    // The middle line is probed once and ends both halves; the right half adds from m + 1 so m
    // lands only in the left. Example: 0..4 splits into 0..2 and 2..4, the latter adding from 3.
    const int m = a + (b - a) / 2;
    const Probe pm = lines.probe(m);
    halve(lines, a, m, pa, pm, from, runs);
    halve(lines, m, b, pm, pb, m + 1, runs);
}

table::CellRangeAddress linesAddress(bool columns, int first, int last) {
    table::CellRangeAddress r;
    r.Sheet = 0;
    r.StartColumn = columns ? first : 0;
    r.EndColumn = columns ? last : 0;
    r.StartRow = columns ? 0 : first;
    r.EndRow = columns ? 0 : last;
    return r;
}

// Through a range one cell wide, so that one setPropertyValue reaches every line first..last.
uno::Reference<beans::XPropertySet> linesOf(const SheetLook::Tab &sheet, bool columns, int first,
                                            int last) {
    uno::Reference<table::XColumnRowRange> range(
        columns ? sheet->getCellRangeByPosition(first, 0, last, 0)
                : sheet->getCellRangeByPosition(0, first, 0, last),
        uno::UNO_QUERY_THROW);
    if (columns)
        return uno::Reference<beans::XPropertySet>(range->getColumns(), uno::UNO_QUERY_THROW);
    return uno::Reference<beans::XPropertySet>(range->getRows(), uno::UNO_QUERY_THROW);
}

// The runs of lines first..last, cut from those of more lines. Hidden lines
// whose stretch began before first take the size of line first, as a read
// of first..last alone gives them.
QList<LineRun> runsWithin(const QList<LineRun> &runs, int first, int last, const Lines &lines) {
    QList<LineRun> out;
    // Line first is probed at most once, however many runs need it.
    std::optional<Probe> atFirst;
    for (const LineRun &r : runs) {
        if (r.last < first || r.first > last)
            continue;
        LineRun part = r;
        part.first = qMax(r.first, first);
        part.last = qMin(r.last, last);
        if (r.origin >= 0 && r.origin < first) {
            if (!atFirst)
                atFirst = lines.probe(first);
            part.size = atFirst->size;
            part.manual = atFirst->manual;
        }
        out.append(part);
    }
    return out;
}

} // namespace

// The rows of the sheet's filtered ranges: a piece keeps no filter, so the
// rows it hid are shown there.
QList<std::pair<int, int>> SheetLook::filteredRows(const Doc &doc, const Tab &sheet) {
    QList<std::pair<int, int>> rows;
    // The sheet's index, to match against each database range's own sheet.
    uno::Reference<sheet::XCellRangeAddressable> place(sheet, uno::UNO_QUERY_THROW);
    const sal_Int16 tab = place->getRangeAddress().Sheet;
    // A range counts when its autofilter is on or it has any filter field; anything that is not a
    // database range is skipped.
    const auto take = [&](const uno::Any &range) {
        uno::Reference<sheet::XDatabaseRange> db(range, uno::UNO_QUERY);
        if (!db.is())
            return;
        const table::CellRangeAddress area = db->getDataArea();
        uno::Reference<beans::XPropertySet> props(db, uno::UNO_QUERY_THROW);
        bool filter = false;
        props->getPropertyValue(OUString("AutoFilter")) >>= filter;
        if (!filter)
            filter = db->getFilterDescriptor()->getFilterFields().getLength() > 0;
        if (area.Sheet == tab && filter)
            rows.append({area.StartRow, area.EndRow});
    };
    uno::Reference<beans::XPropertySet> props(doc, uno::UNO_QUERY_THROW);
    uno::Reference<sheet::XUnnamedDatabaseRanges> unnamed;
    props->getPropertyValue(OUString("UnnamedDatabaseRanges")) >>= unnamed;
    // The unnamed range is fetched by this sheet's index; the named ranges of every sheet are
    // walked and matched by take.
    if (unnamed.is() && unnamed->hasByTable(tab))
        take(unnamed->getByTable(tab));
    uno::Reference<container::XIndexAccess> named;
    props->getPropertyValue(OUString("DatabaseRanges")) >>= named;
    for (sal_Int32 i = 0, n = named.is() ? named->getCount() : 0; i < n; ++i)
        take(named->getByIndex(i));
    // Sorted by start, as readRuns walks them in order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

QList<LineRun> SheetLook::readRuns(const Tab &sheet, bool columns, int first, int last,
                                   const QList<int> &levels,
                                   const QList<std::pair<int, int>> &shown, Source &facts) {
    // across counts the lines of the other axis, so the visible query covers each line whole.
    const int across = columns ? rowLimit : columnLimit;
    const Spans visible = visibleSpans(sheet, columns, first, last, across);
    uno::Reference<container::XIndexAccess> &list = columns ? facts.columnList : facts.rowList;
    if (!list.is())
        list = lineList(sheet, columns);
    const Lines lines(list, columns);
    QList<LineRun> runs;
    // A hidden line keeps the size it shows again with; those in shown are
    // hidden here only.
    for (const auto &h : complement(visible, first, last)) {
        int at = h.first;
        // Example: hidden 10..20 with shown (12,14),(30,40) gives 10..11 hidden, 12..14 visible
        // and 15..20 hidden; (30,40) lies outside and is skipped. Each piece takes its own first
        // line's size, with origin set.
        for (const auto &s : shown) {
            const int a = qMax(s.first, at), b = qMin(s.second, h.second);
            if (a > b)
                continue;
            if (a > at)
                add(runs, at, a - 1, lines.probe(at), true, true);
            add(runs, a, b, lines.probe(a), false, true);
            at = b + 1;
        }
        if (at <= h.second)
            add(runs, at, h.second, lines.probe(at), true, true);
    }
    for (const auto &s : visible) {
        const int a = qMax(s.first, first), b = qMin(s.second, last);
        if (a > b)
            continue;
        const Probe pa = lines.probe(a);
        // A one-line span is probed once, and halve then takes it as a single run.
        halve(lines, a, b, pa, a == b ? pa : lines.probe(b), a, runs);
    }
    // Hidden runs were added before visible ones; sorting by first puts them in line order.
    std::sort(runs.begin(), runs.end(),
              [](const LineRun &x, const LineRun &y) { return x.first < y.first; });
    // Outline levels cut the runs further.
    QList<LineRun> out;
    // A run splits wherever the level changes: run 3..6 with levels 0,1,1,0 gives 3..3 at 0, 4..5
    // at 1 and 6..6 at 0. Lines past the end of levels count 0, and pieces keep the run's origin.
    for (const LineRun &r : runs) {
        LineRun piece = r;
        for (int i = r.first; i <= r.last; ++i) {
            const int level = i < levels.size() ? levels.at(i) : 0;
            if (i == r.first) {
                piece.level = level;
            } else if (level != piece.level) {
                piece.last = i - 1;
                out.append(piece);
                piece.first = i;
                piece.level = level;
            }
            // With no levels only the first line is looked at, so the run stays whole at level 0.
            if (levels.isEmpty())
                break;
        }
        piece.last = r.last;
        out.append(piece);
    }
    return out;
}

void SheetLook::writeRuns(const Tab &sheet, bool columns, const QList<LineRun> &runs, int shift) {
    if (runs.isEmpty())
        return;
    // What a line of a new workbook has before anything is set: one far below.
    int &plain = columns ? plainWidth : plainHeight;
    // Kept on the object: read once from the target's last line, then used for every later sheet.
    if (plain < 0)
        plain = Lines(lineList(sheet, columns), columns)
                    .probe((columns ? columnLimit : rowLimit) - 1)
                    .size;
    const OUString size = columns ? OUString("Width") : OUString("Height");
    int deepest = 0;
    for (const LineRun &r : runs) {
        deepest = qMax(deepest, r.level);
        // A run that is plain in every way needs nothing set.
        if (r.size == plain && !r.manual && !r.hidden)
            continue;
        const uno::Reference<beans::XPropertySet> set =
            linesOf(sheet, columns, r.first + shift, r.last + shift);
        // Set before the cells land, so that the drawings that come with them
        // are placed on their cells: the server does not move them when a
        // height changes later. A height that followed the source's contents
        // is fixed at what it was.
        if (r.manual || columns || r.size != plain)
            set->setPropertyValue(size, uno::Any(sal_Int32(r.size)));
        if (r.hidden)
            set->setPropertyValue(OUString("IsVisible"), uno::Any(false));
    }
    if (deepest == 0)
        return;
    uno::Reference<sheet::XSheetOutline> outline(sheet, uno::UNO_QUERY_THROW);
    const table::TableOrientation way =
        columns ? table::TableOrientation_COLUMNS : table::TableOrientation_ROWS;
    // One pass per level groups each longest stretch of adjacent runs at that level or deeper,
    // outer levels first. Example: levels 1,2,2,1 give one level-1 group over all four and a
    // level-2 group over the middle two.
    for (int level = 1; level <= deepest; ++level) {
        int start = -1, end = -1;
        const auto group = [&] {
            if (start >= 0)
                outline->group(linesAddress(columns, start + shift, end + shift), way);
            start = -1;
        };
        for (const LineRun &r : runs) {
            // A gap between runs also closes the stretch, so no group reaches lines outside runs.
            if (r.level < level || (start >= 0 && r.first != end + 1))
                group();
            if (r.level >= level) {
                if (start < 0)
                    start = r.first;
                end = r.last;
            }
        }
        group();
    }
}

QList<int> SheetLook::outlineLevels(Excel::Backend::SheetId id, const Tab &sheet, bool columns,
                                    int last) {
    QHash<Excel::Backend::SheetId, QList<int>> &known = columns ? columnLevels : rowLevels;
    const auto it = known.constFind(id);
    // A cached empty list is final; a filled one serves only if it reaches last, otherwise the
    // sheet is read again up to last.
    if (it != known.constEnd() && (it->isEmpty() || it->size() > last))
        return *it;
    // Recorded empty before reading, so a DisposedException that escapes leaves the sheet marked
    // as having no groups.
    known.insert(id, {});
    const int across = columns ? rowLimit : columnLimit;
    uno::Reference<sheet::XSheetOutline> outline(sheet, uno::UNO_QUERY_THROW);
    const table::TableOrientation way =
        columns ? table::TableOrientation_COLUMNS : table::TableOrientation_ROWS;
    // The lines visible now, hidden again by restore after the levels were toggled.
    const Spans before = visibleSpans(sheet, columns, 0, last, across);
    // The source as it was: what was hidden before is hidden again.
    const auto restore = [&] {
        outline->showLevel(8, way);
        for (const auto &s : complement(before, 0, last))
            linesOf(sheet, columns, s.first, s.second)
                ->setPropertyValue(OUString("IsVisible"), uno::Any(false));
    };
    QList<int> levels;
    try {
        // Every group open, then each level in turn: a line that a level
        // hides lies deeper than it.
        outline->showLevel(8, way);
        // With every group open, the lines still hidden are hidden on their own; if closing every
        // group shows the same lines, levels stays empty.
        const Spans open = visibleSpans(sheet, columns, 0, last, across);
        outline->showLevel(0, way);
        Spans shown = visibleSpans(sheet, columns, 0, last, across);
        if (shown != open) {
            levels = QList<int>(last + 1, 0);
            // Each level n that still hides a line adds 1 to it, until the shown lines equal open.
            // Example: a line hidden at levels 0 and 1 and shown at 2 ends at level 2.
            for (sal_Int16 n = 0; n < 8 && shown != open; ++n) {
                if (n > 0) {
                    outline->showLevel(n, way);
                    shown = visibleSpans(sheet, columns, 0, last, across);
                }
                for (const auto &s : complement(shown, 0, last))
                    for (int i = s.first; i <= s.second; ++i)
                        ++levels[i];
            }
            // Lines hidden whatever the level are in no group.
            for (const auto &s : complement(open, 0, last))
                for (int i = s.first; i <= s.second; ++i)
                    levels[i] = 0;
        }
        restore();
    } catch (const lang::DisposedException &) {
        throw;
    } catch (const uno::Exception &e) {
        qWarning("LibreOffice: the outline was not read: %s", qUtf8Printable(qstr(e.Message)));
        levels.clear();
        restore();
    }
    known.insert(id, levels);
    return levels;
}

void SheetLook::carryLines(const Doc &fromDoc, const Tab &from, Excel::Backend::SheetId fromId,
                           bool columns, int first, int last, const Tab &to,
                           Excel::Backend::SheetId toId, int at, int usedLast) {
    // Only the target's lines that no earlier block laid out take this one's.
    QList<std::pair<int, int>> &laid = (columns ? laidColumns : laidRows)[toId];
    // shift moves source line numbers to the target: block rows 0..9 placed at 5 give shift 5.
    const int shift = at - first;
    Spans wanted{{first, last}};
    // Each laid stretch, moved back into source numbers, is cut out of wanted. Example: with shift
    // 5, laid (8,12) is source 3..7, so wanted 0..9 becomes (0,2),(8,9).
    for (const auto &l : laid) {
        Spans next;
        for (const auto &w : wanted) {
            const int a = l.first - shift, b = l.second - shift;
            if (b < w.first || a > w.second) {
                next.append(w);
                continue;
            }
            if (a > w.first)
                next.append({w.first, a - 1});
            if (b < w.second)
                next.append({b + 1, w.second});
        }
        wanted = next;
    }
    // The block's whole target stretch counts as laid from now on, even when none of it was
    // wanted.
    laid.append({at, at + last - first});
    if (wanted.isEmpty())
        return;
    // Levels and runs reach the sheet's used end or the block's last line, whichever is further.
    const QList<int> levels = outlineLevels(fromId, from, columns, qMax(usedLast, last));
    Source &facts = source(fromId);
    if (!columns && !facts.filteredRead) {
        facts.filtered = filteredRows(fromDoc, from);
        facts.filteredRead = true;
    }
    // The lines of the whole sheet are read once: each block takes its part.
    QList<LineRun> &all = columns ? facts.columnRuns : facts.rowRuns;
    int &read = columns ? facts.columnsRead : facts.rowsRead;
    const int lastLine = qMax(usedLast, last);
    if (read < lastLine) {
        all =
            readRuns(from, columns, 0, lastLine, levels, columns ? Spans() : facts.filtered, facts);
        read = lastLine;
    }
    for (const auto &w : wanted) {
        // readRuns has set the line lists in facts that runsWithin probes through.
        const QList<LineRun> part = runsWithin(
            all, w.first, w.second, Lines(columns ? facts.columnList : facts.rowList, columns));
        writeRuns(to, columns, part, shift);
    }
}

} // namespace PartkitLo
