/*
 * Finds the array formulas and merged areas that a block shares with cells outside it, and helps a
 * copy of the block hold only its own cells. edgeCutsOf checks each edge that lies inside the used
 * area. It finds arrays through formula queries, brace-prefixed formula text and the cursor's
 * collapse to the current array. It finds merges through the cursor's collapse to the merged area,
 * halving the edge's line where one reaches out. copyAroundArrays then copies the block but leaves
 * out the cut arrays' cells, whose formats come through a spare area, and cutAtEdges afterwards
 * fills those cells with the values readShown read, cuts merges down to the block and clears the
 * rest; cutCellType and mergedAfterCuts answer questions about the copy from the same EdgeCuts.
 */
#include "excel/libreoffice/blockedges.h"

#include "excel/libreoffice/uno.h"

#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangeFormula.hpp>
#include <com/sun/star/sheet/XCellRangeMovement.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSheetOperation.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/util/XMergeable.hpp>

#include <QHash>
#include <QStringList>

#include <algorithm>

using namespace css;

namespace PartkitLo {

namespace {

using Range = table::CellRangeAddress;

// Every range built here has Sheet 0; callers that hand one to copyRange set Sheet themselves
// afterwards.
Range range(int r1, int c1, int r2, int c2) {
    Range r;
    r.Sheet = 0;
    r.StartRow = r1;
    r.StartColumn = c1;
    r.EndRow = r2;
    r.EndColumn = c2;
    return r;
}

// Inverted bounds mark an empty range, which is what intersection gives for ranges that do not
// meet.
bool isEmpty(const Range &r) {
    return r.EndRow < r.StartRow || r.EndColumn < r.StartColumn;
}

// May return an inverted, empty range; callers test the result with isEmpty or cellCount.
Range intersection(const Range &a, const Range &b) {
    return range(std::max(a.StartRow, b.StartRow), std::max(a.StartColumn, b.StartColumn),
                 std::min(a.EndRow, b.EndRow), std::min(a.EndColumn, b.EndColumn));
}

bool contains(const Range &outer, int row, int column) {
    return outer.StartRow <= row && row <= outer.EndRow && outer.StartColumn <= column &&
           column <= outer.EndColumn;
}

bool same(const Range &a, const Range &b) {
    return a.StartRow == b.StartRow && a.StartColumn == b.StartColumn && a.EndRow == b.EndRow &&
           a.EndColumn == b.EndColumn;
}

// The product is taken in 64 bits, since a whole sheet's rows times its columns can exceed an int;
// an empty range counts 0.
qint64 cellCount(const Range &r) {
    return isEmpty(r) ? 0 : qint64(r.EndRow - r.StartRow + 1) * (r.EndColumn - r.StartColumn + 1);
}

uno::Reference<table::XCellRange> cellsOf(const uno::Reference<sheet::XSpreadsheet> &sheet,
                                          const Range &r) {
    // The server takes column before row, the reverse of range(): left, top, right, bottom.
    return sheet->getCellRangeByPosition(r.StartColumn, r.StartRow, r.EndColumn, r.EndRow);
}

// Contents, formats, notes and drawing objects.
void clearAll(const uno::Reference<table::XCellRange> &cells) {
    uno::Reference<sheet::XSheetOperation> clear(cells, uno::UNO_QUERY_THROW);
    clear->clearContents(sheet::CellFlags::VALUE | sheet::CellFlags::DATETIME |
                         sheet::CellFlags::STRING | sheet::CellFlags::ANNOTATION |
                         sheet::CellFlags::FORMULA | sheet::CellFlags::HARDATTR |
                         sheet::CellFlags::STYLES | sheet::CellFlags::OBJECTS |
                         sheet::CellFlags::EDITATTR | sheet::CellFlags::FORMATTED);
}

// The array holding the cell, or its merged area: the server's cursor grows to it.
Range grown(const uno::Reference<sheet::XSpreadsheet> &sheet, const Range &r, bool toArray) {
    uno::Reference<sheet::XSheetCellRange> cells(cellsOf(sheet, r), uno::UNO_QUERY_THROW);
    // The cursor starts as exactly r and is collapsed in place; the address it returns carries the
    // cursor's own sheet index, which same() ignores.
    uno::Reference<sheet::XSheetCellCursor> cursor = sheet->createCursorByRange(cells);
    if (toArray)
        cursor->collapseToCurrentArray();
    else
        cursor->collapseToMergedArea();
    uno::Reference<sheet::XCellRangeAddressable> address(cursor, uno::UNO_QUERY_THROW);
    return address->getRangeAddress();
}

// One edge of a block: the two lines either side of it, along rows (a top or
// bottom edge) or along columns.
struct Edge {
    Range straddle;  // both lines
    bool acrossRows; // the lines are rows
    int inside;      // the line in the block
    // True when r covers both lines, reaching from one side of the edge to the other; other is
    // whichever straddle bound is not inside. For the top edge of a block starting at row 3,
    // inside is 3 and other is 2, so r must span rows 2 to 3; the positions along the edge are not
    // checked.
    bool crossedBy(const Range &r) const {
        const int other =
            acrossRows
                ? (inside == straddle.StartRow ? straddle.EndRow : straddle.StartRow)
                : (inside == straddle.StartColumn ? straddle.EndColumn : straddle.StartColumn);
        return acrossRows
                   ? r.StartRow <= std::min(inside, other) && r.EndRow >= std::max(inside, other)
                   : r.StartColumn <= std::min(inside, other) &&
                         r.EndColumn >= std::max(inside, other);
    }
};

// Only sides strictly inside the used area get an edge, so a block equal to the used area has none
// and at most four are returned. For a block of rows 3 to 5 in used rows 0 to 10, the top edge
// straddles rows 2 and 3 with inside 3, and the bottom edge rows 5 and 6 with inside 5. Each
// straddle spans the block's full width or height.
std::vector<Edge> edgesOf(const Range &block, const Range &used) {
    std::vector<Edge> edges;
    const int c1 = block.StartColumn, c2 = block.EndColumn;
    const int r1 = block.StartRow, r2 = block.EndRow;
    if (r1 > used.StartRow)
        edges.push_back({range(r1 - 1, c1, r1, c2), true, r1});
    if (r2 < used.EndRow)
        edges.push_back({range(r2, c1, r2 + 1, c2), true, r2});
    if (c1 > used.StartColumn)
        edges.push_back({range(r1, c1 - 1, r2, c1), false, c1});
    if (c2 < used.EndColumn)
        edges.push_back({range(r1, c2, r2, c2 + 1), false, c2});
    return edges;
}

// The positions along the edge where both of its lines hold formulas: only
// there can an array cross it.
std::vector<std::pair<int, int>> formulaPairs(const uno::Reference<sheet::XSpreadsheet> &sheet,
                                              const Edge &edge) {
    // Only the straddle's two lines are queried, so each found range lies on the inside line, the
    // other line or both.
    uno::Reference<sheet::XCellRangesQuery> query(cellsOf(sheet, edge.straddle),
                                                  uno::UNO_QUERY_THROW);
    const uno::Sequence<Range> found =
        query->queryContentCells(sheet::CellFlags::FORMULA)->getRangeAddresses();
    std::vector<std::pair<int, int>> inner, outer; // spans along the edge
    for (const Range &r : found) {
        // lo and hi run across the edge, a and b along it.
        const int lo = edge.acrossRows ? r.StartRow : r.StartColumn;
        const int hi = edge.acrossRows ? r.EndRow : r.EndColumn;
        const int a = edge.acrossRows ? r.StartColumn : r.StartRow;
        const int b = edge.acrossRows ? r.EndColumn : r.EndRow;
        // inner gets the spans with a formula on the inside line; outer gets those that reach the
        // other line, which is every found range not confined to the inside line.
        if (lo <= edge.inside && edge.inside <= hi)
            inner.push_back({a, b});
        if (lo != edge.inside || hi != edge.inside)
            outer.push_back({a, b});
    }
    // Each overlap of an inner and an outer span holds positions with formulas on both lines. A
    // range covering both lines lands in both lists and overlaps itself, and overlaps may repeat;
    // findArrays skips repeats with its known test. A found range of rows 2 to 3, columns 5 to 7,
    // on a top edge with inside 3 gives the span 5 to 7.
    std::vector<std::pair<int, int>> both;
    for (const auto &i : inner)
        for (const auto &o : outer)
            if (std::max(i.first, o.first) <= std::min(i.second, o.second))
                both.push_back({std::max(i.first, o.first), std::min(i.second, o.second)});
    return both;
}

void findArrays(const uno::Reference<sheet::XSpreadsheet> &sheet, const Range &block,
                const Edge &edge, EdgeCuts &cuts) {
    for (const auto &[from, to] : formulaPairs(sheet, edge)) {
        // The formulas of array cells stand in braces; a pair in braces may
        // still be two arrays that meet at the edge.
        const Range span =
            edge.acrossRows ? range(edge.straddle.StartRow, from, edge.straddle.EndRow, to)
                            : range(from, edge.straddle.StartColumn, to, edge.straddle.EndColumn);
        uno::Reference<sheet::XCellRangeFormula> formulas(cellsOf(sheet, span),
                                                          uno::UNO_QUERY_THROW);
        const uno::Sequence<uno::Sequence<OUString>> text = formulas->getFormulaArray();
        for (int i = 0; i <= to - from; ++i) {
            const auto at = [&](int line) -> const OUString & {
                return edge.acrossRows ? text[line][i] : text[i][line];
            };
            if (!at(0).startsWith("{") || !at(1).startsWith("{"))
                continue;
            const int row = edge.acrossRows ? edge.inside : from + i;
            const int column = edge.acrossRows ? from + i : edge.inside;
            // Positions inside an array already recorded are skipped, so each array is grown and
            // recorded once, even when it crosses two edges.
            const bool known = std::any_of(cuts.arrays.begin(), cuts.arrays.end(),
                                           [&](auto &a) { return contains(a.whole, row, column); });
            if (known)
                continue;
            // The array is grown from the cell on the inside line; crossedBy then drops it unless
            // it also covers the other line.
            const Range whole = grown(sheet, range(row, column, row, column), true);
            if (!edge.crossedBy(whole))
                continue;
            EdgeCuts::Array array;
            array.whole = whole;
            // inside is never empty, since whole contains a cell of the block's inside line.
            array.inside = intersection(whole, block);
            cuts.arrays.push_back(array);
        }
    }
}

// What the error shows, as a formula that shows it too. The xls export writes
// an error constant in a formula as #N/A: the common errors are computed.
QString errorFormula(const uno::Reference<table::XCell> &cell) {
    static const QHash<QString, QString> computed{
        {"#DIV/0!", "=1/0"}, {"#N/A", "=NA()"}, {"#VALUE!", "=\"a\"+0"}, {"#NUM!", "=10^1000"}};
    static const QStringList literals{"#NULL!", "#REF!", "#NAME?"};
    uno::Reference<text::XText> text(cell, uno::UNO_QUERY_THROW);
    // The cell's text is what it displays, so the match is on the error's shown name.
    const QString shown = qstr(text->getString());
    if (computed.contains(shown))
        return computed.value(shown);
    // These errors go into the formula as constants.
    if (literals.contains(shown))
        return u'=' + shown;
    // Any other shown text becomes a string formula with inner quotes doubled: the shown text a"b
    // becomes ="a""b".
    return QStringLiteral("=\"%1\"").arg(QString(shown).replace(u'"', QStringLiteral("\"\"")));
}

void readShown(const uno::Reference<sheet::XSpreadsheet> &sheet, EdgeCuts::Array &array) {
    uno::Reference<sheet::XCellRangeData> data(cellsOf(sheet, array.inside), uno::UNO_QUERY_THROW);
    // shown takes the inside range's shape, rows then columns; cutAtEdges later writes it back
    // with setDataArray.
    array.shown = data->getDataArray();
    auto rows = array.shown.getArray();
    for (int r = 0; r < array.shown.getLength(); ++r) {
        auto cells = rows[r].getArray();
        for (int c = 0; c < rows[r].getLength(); ++c) {
            OUString s;
            const bool text = cells[c] >>= s;
            // Such a cell gets a formula keyed by its position relative to inside, and its entry
            // is made void; cutAtEdges writes the bulk data first and these formulas over it.
            if (!cells[c].hasValue() || (text && s.isEmpty())) {
                // An error, or a formula's empty text: a constant cannot show either.
                const int row = array.inside.StartRow + r, column = array.inside.StartColumn + c;
                uno::Reference<table::XCell> cell = sheet->getCellByPosition(column, row);
                // getError is nonzero for an error cell; otherwise the cell showed empty text,
                // which the formula ="" reproduces.
                array.special.push_back(
                    {{r, c}, cell->getError() != 0 ? errorFormula(cell) : QStringLiteral("=\"\"")});
                cells[c] = uno::Any();
            }
        }
    }
}

// Merged areas that reach over an edge, found by halving the edge's inner
// line: a part of it whose merged areas stay on its side has none.
void findMerges(const uno::Reference<sheet::XSpreadsheet> &sheet, const Edge &edge,
                const Range &line, EdgeCuts &cuts) {
    // One growth of the whole line covers every merged area touching it, so a single call rules
    // out a line where nothing crosses.
    const Range area = grown(sheet, line, false);
    // The bound to test depends on the side. On a bottom edge inside is the straddle's start, so a
    // merge crosses when it ends below inside; on a top edge it crosses when it starts above
    // inside.
    const bool crossing =
        edge.acrossRows
            ? (edge.inside == edge.straddle.StartRow ? area.EndRow > edge.inside
                                                     : area.StartRow < edge.inside)
            : (edge.inside == edge.straddle.StartColumn ? area.EndColumn > edge.inside
                                                        : area.StartColumn < edge.inside);
    if (!crossing)
        return;
    // A single crossing cell stands for one merged area, recorded unless an earlier cell already
    // found the same one.
    if (cellCount(line) == 1) {
        const bool known = std::any_of(cuts.merges.begin(), cuts.merges.end(),
                                       [&](const Range &m) { return same(m, area); });
        if (!known)
            cuts.merges.push_back(area);
        return;
    }
    // The line is halved along the edge, so columns 4 to 9 split into 4 to 6 and 7 to 9; only
    // halves that still cross are split further, keeping calls few when few merges cross.
    Range first = line, second = line;
    if (edge.acrossRows) {
        first.EndColumn = (line.StartColumn + line.EndColumn) / 2;
        second.StartColumn = first.EndColumn + 1;
    } else {
        first.EndRow = (line.StartRow + line.EndRow) / 2;
        second.StartRow = first.EndRow + 1;
    }
    findMerges(sheet, edge, first, cuts);
    // A merged area found in the first half may cover the start of the second.
    findMerges(sheet, edge, second, cuts);
}

} // namespace

// Columns become letters in base 26 without a zero digit: 0 is A, 25 is Z, 26 is AA and 27 is AB.
// Rows count from 1, so column 27 across rows 0 to 1 gives AB1:AB2.
QString rangeText(const Range &r) {
    const auto column = [](int c) {
        QString name;
        for (int n = c + 1; n > 0; n = (n - 1) / 26)
            name.prepend(QChar(u'A' + (n - 1) % 26));
        return name;
    };
    return QStringLiteral("%1%2:%3%4")
        .arg(column(r.StartColumn))
        .arg(r.StartRow + 1)
        .arg(column(r.EndColumn))
        .arg(r.EndRow + 1);
}

// Each pass may take in merged areas that touch the cells just added, so growth repeats until a
// pass changes nothing.
Range withMergedAreas(const uno::Reference<sheet::XSpreadsheet> &sheet, const Range &start) {
    Range r = start;
    for (;;) {
        const Range next = grown(sheet, r, false);
        if (same(next, r))
            return r;
        r = next;
    }
}

EdgeCuts edgeCutsOf(const uno::Reference<sheet::XSpreadsheet> &sheet, const Range &block,
                    const Range &used, bool formulas, bool merges) {
    EdgeCuts cuts;
    const std::vector<Edge> edges = edgesOf(block, used);
    // No edge means the block meets the used area's bound on every side, so nothing can cross.
    if (edges.empty())
        return cuts;
    // An array that crosses an edge has formulas on the block's side of it.
    if (formulas)
        for (const Edge &edge : edges)
            findArrays(sheet, block, edge, cuts);
    // Shown values are read only after every edge has been searched, once per recorded array.
    for (EdgeCuts::Array &array : cuts.arrays)
        readShown(sheet, array);
    // Merged areas: the whole block grows only when one reaches out of it.
    if (!merges || same(grown(sheet, block, false), block))
        return cuts;
    for (const Edge &edge : edges) {
        // Each edge's search starts from the block's own line along it, across the block's full
        // width or height.
        const Range line = edge.acrossRows
                               ? range(edge.inside, block.StartColumn, edge.inside, block.EndColumn)
                               : range(block.StartRow, edge.inside, block.EndRow, edge.inside);
        findMerges(sheet, edge, line, cuts);
    }
    return cuts;
}

// row and column are compared with inside in the source sheet's coordinates. A cell with a
// recorded formula is a formula; otherwise a shown string means text and any other entry a value.
// The first array containing the cell decides.
std::optional<table::CellContentType> cutCellType(const EdgeCuts &cuts, int row, int column) {
    for (const EdgeCuts::Array &array : cuts.arrays) {
        if (!contains(array.inside, row, column))
            continue;
        const int r = row - array.inside.StartRow, c = column - array.inside.StartColumn;
        for (const auto &special : array.special)
            if (special.first == std::pair<int, int>(r, c))
                return table::CellContentType_FORMULA;
        const uno::Any &shown = array.shown[r][c];
        return shown.getValueTypeClass() == uno::TypeClass_STRING ? table::CellContentType_TEXT
                                                                  : table::CellContentType_VALUE;
    }
    return std::nullopt;
}

// A merge whose part in the block keeps two or more cells stays merged in the copy, so the answer
// is true. Any other merge is cut to one cell; if its first cell lay in the block, sourceMerged
// may rest on that merge alone, so the answer is unknown. A merge of rows 2 to 5 in column 3,
// against a block starting at row 5, starts outside and leaves sourceMerged as given.
std::optional<bool> mergedAfterCuts(const EdgeCuts &cuts, const Range &block, bool sourceMerged) {
    bool firstInside = false;
    for (const Range &merge : cuts.merges) {
        if (cellCount(intersection(merge, block)) > 1)
            return true;
        firstInside = firstInside || contains(block, merge.StartRow, merge.StartColumn);
    }
    if (firstInside)
        return std::nullopt;
    return sourceMerged;
}

namespace {

// The formats of a cut array's cells in the block: the array is copied whole
// to a free place of the copy's sheet, its contents cleared, its cells in the
// block copied into place and the rest cleared. The free place lies right of
// (or else below) all the server's copy may have put down.
void copyArrayFormats(const uno::Reference<sheet::XSpreadsheet> &copy,
                      const uno::Reference<sheet::XCellRangeMovement> &movement,
                      const table::CellAddress &at, const Range &block, const EdgeCuts &cuts,
                      int maxRows, int maxColumns) {
    // right and bottom start at the farthest source column and row that the block or its merges
    // reach, since the server's copy takes merges whole.
    int right = block.EndColumn, bottom = block.EndRow;
    for (const Range &merge : cuts.merges)
        right = std::max(right, merge.EndColumn), bottom = std::max(bottom, merge.EndRow);
    // These are shifted to the copy's coordinates with one empty line of gap: block columns 3 to 5
    // placed at column 0 with no merges give right 4, leaving column 3 empty.
    right += at.Column - block.StartColumn + 2;
    bottom += at.Row - block.StartRow + 2;
    for (const EdgeCuts::Array &array : cuts.arrays) {
        const int rows = array.whole.EndRow - array.whole.StartRow + 1;
        const int columns = array.whole.EndColumn - array.whole.StartColumn + 1;
        table::CellAddress free = at;
        // The spare area goes right of the copy in at's row if it fits the sheet, else below the
        // copy in at's column; with no room either way, the array is skipped.
        if (right + columns <= maxColumns && at.Row + rows <= maxRows) {
            free.Column = right;
        } else if (bottom + rows <= maxRows && at.Column + columns <= maxColumns) {
            free.Row = bottom;
        } else {
            continue; // no room: the values come without their formats
        }
        const Range spare =
            range(free.Row, free.Column, free.Row + rows - 1, free.Column + columns - 1);
        // The array is copied whole; once its values, texts and formulas are cleared, the spare
        // cells keep only its formats.
        movement->copyRange(free, array.whole);
        uno::Reference<sheet::XSheetOperation> clear(cellsOf(copy, spare), uno::UNO_QUERY_THROW);
        clear->clearContents(sheet::CellFlags::VALUE | sheet::CellFlags::DATETIME |
                             sheet::CellFlags::STRING | sheet::CellFlags::FORMULA);
        // formats is the inside part's place in the spare area, offset from free as inside is from
        // whole. Its Sheet is set because range() gives 0 and the spare area lies on at's sheet.
        Range formats = range(free.Row + array.inside.StartRow - array.whole.StartRow,
                              free.Column + array.inside.StartColumn - array.whole.StartColumn,
                              free.Row + array.inside.EndRow - array.whole.StartRow,
                              free.Column + array.inside.EndColumn - array.whole.StartColumn);
        formats.Sheet = at.Sheet;
        table::CellAddress to = at;
        to.Row += array.inside.StartRow - block.StartRow;
        to.Column += array.inside.StartColumn - block.StartColumn;
        // Those formats go to the inside part's place in the copy, offset from at as inside is
        // from block; the spare area is then cleared of everything.
        movement->copyRange(to, formats);
        clearAll(cellsOf(copy, spare));
    }
}

} // namespace

void copyAroundArrays(const uno::Reference<sheet::XSpreadsheet> &copy,
                      const uno::Reference<sheet::XCellRangeMovement> &movement,
                      const table::CellAddress &at, const Range &block, const EdgeCuts &cuts,
                      int maxRows, int maxColumns) {
    // The block is cut into bands of rows at every array's top and one past its bottom, so within
    // a band each array covers every row or none. For block rows 0 to 9, columns 0 to 9, and one
    // array inside rows 3 to 4, columns 2 to 5, the bounds are 0, 3, 5, 10. Rows 0 to 2 and 5 to 9
    // are copied whole, and rows 3 to 4 only in columns 0 to 1 and 6 to 9.
    std::vector<int> bounds{block.StartRow, block.EndRow + 1};
    for (const EdgeCuts::Array &array : cuts.arrays)
        bounds.insert(bounds.end(), {array.inside.StartRow, array.inside.EndRow + 1});
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    for (size_t b = 0; b + 1 < bounds.size(); ++b) {
        const int top = bounds[b], bottom = bounds[b + 1] - 1;
        std::vector<std::pair<int, int>> taken; // columns of the arrays in this band
        for (const EdgeCuts::Array &array : cuts.arrays)
            if (array.inside.StartRow <= top && bottom <= array.inside.EndRow)
                taken.push_back({array.inside.StartColumn, array.inside.EndColumn});
        std::sort(taken.begin(), taken.end());
        int left = block.StartColumn;
        // A sentinel past the block's last column makes the loop copy the gap after the last
        // array.
        taken.push_back({block.EndColumn + 1, block.EndColumn + 1});
        for (const auto &[first, last] : taken) {
            if (first > left) {
                Range part = range(top, left, bottom, first - 1);
                part.Sheet = block.Sheet;
                table::CellAddress to = at;
                to.Row += top - block.StartRow;
                to.Column += left - block.StartColumn;
                movement->copyRange(to, part);
            }
            // max keeps left from moving back when array spans overlap.
            left = std::max(left, last + 1);
        }
    }
    // The arrays' cells get their formats only after everything else is copied.
    copyArrayFormats(copy, movement, at, block, cuts, maxRows, maxColumns);
}

void cutAtEdges(const uno::Reference<sheet::XSpreadsheet> &copy, const EdgeCuts &cuts,
                const Range &block, int row, int column, int maxRows, int maxColumns) {
    // dr and dc shift source positions into the copy, and moved also clips the result to the
    // sheet.
    const int dr = row - block.StartRow, dc = column - block.StartColumn;
    const Range sheetArea = range(0, 0, maxRows - 1, maxColumns - 1);
    const auto moved = [&](const Range &r) {
        return intersection(
            range(r.StartRow + dr, r.StartColumn + dc, r.EndRow + dr, r.EndColumn + dc), sheetArea);
    };
    const Range placed = moved(block);
    Range reach = placed; // what the copy may have put down besides the block
    const auto widen = [&](const Range &r) {
        reach =
            range(std::min(reach.StartRow, r.StartRow), std::min(reach.StartColumn, r.StartColumn),
                  std::max(reach.EndRow, r.EndRow), std::max(reach.EndColumn, r.EndColumn));
    };
    for (const EdgeCuts::Array &array : cuts.arrays) {
        const Range inside = moved(array.inside);
        uno::Reference<sheet::XCellRangeData> data(cellsOf(copy, inside), uno::UNO_QUERY_THROW);
        // The values go in one write; the recorded formulas then fill the cells left void.
        data->setDataArray(array.shown);
        for (const auto &[at, formula] : array.special)
            copy->getCellByPosition(inside.StartColumn + at.second, inside.StartRow + at.first)
                ->setFormula(ustr(formula));
    }
    // The server's copy holds each cut merge whole and merged. Unmerging it and merging only its
    // part in the block cuts it, and a one-cell part stays unmerged. reach widens to the whole
    // merge so its cells outside the block are cleared below.
    for (const Range &merge : cuts.merges) {
        const Range whole = moved(merge);
        widen(whole);
        uno::Reference<util::XMergeable>(cellsOf(copy, whole), uno::UNO_QUERY_THROW)->merge(false);
        const Range cut = moved(intersection(merge, block));
        if (cellCount(cut) > 1)
            uno::Reference<util::XMergeable>(cellsOf(copy, cut), uno::UNO_QUERY_THROW)->merge(true);
    }
    // The bands around the block within that reach.
    const Range bands[] = {
        range(reach.StartRow, reach.StartColumn, placed.StartRow - 1, reach.EndColumn),
        range(placed.EndRow + 1, reach.StartColumn, reach.EndRow, reach.EndColumn),
        range(placed.StartRow, reach.StartColumn, placed.EndRow, placed.StartColumn - 1),
        range(placed.StartRow, placed.EndColumn + 1, placed.EndRow, reach.EndColumn)};
    // A band is empty where reach does not pass placed on that side; all four are empty when no
    // merge was cut.
    for (const Range &band : bands) {
        if (!isEmpty(band))
            clearAll(cellsOf(copy, band));
    }
}

} // namespace PartkitLo
