#pragma once

// What lies across a block's edge: array formulas and merged cells that the
// block holds only part of. A copy of the block holds its own cells and
// nothing else, but the server's copy takes such arrays and merges whole.

#include <com/sun/star/sheet/XCellRangeMovement.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/table/CellAddress.hpp>
#include <com/sun/star/table/CellContentType.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/uno/Any.hxx>
#include <com/sun/star/uno/Sequence.hxx>

#include <QString>

#include <optional>
#include <vector>

namespace PartkitLo {

struct EdgeCuts {
    struct Array {
        css::table::CellRangeAddress whole;  // the array on the source sheet
        css::table::CellRangeAddress inside; // its part in the block
        // What the inside cells show: numbers and texts; void for an error or
        // an empty text, whose cells are set one by one.
        css::uno::Sequence<css::uno::Sequence<css::uno::Any>> shown;
        std::vector<std::pair<std::pair<int, int>, QString>> special; // cell, formula
    };
    std::vector<Array> arrays;
    std::vector<css::table::CellRangeAddress> merges; // whole, on the source sheet
    bool empty() const { return arrays.empty() && merges.empty(); }
};

// The arrays and merges that cross the edges of block on sheet, whose used
// area is used (nothing crosses the used area's own bounds). A few calls when
// nothing crosses; more along an edge that something crosses. None when the
// caller knows that the block holds no formula (formulas false) or the sheet
// no merged cell (merges false).
EdgeCuts edgeCutsOf(const css::uno::Reference<css::sheet::XSpreadsheet> &sheet,
                    const css::table::CellRangeAddress &block,
                    const css::table::CellRangeAddress &used, bool formulas = true,
                    bool merges = true);

// Copies the block onto the sheet copy of the same document, at at, as the
// server's copyRange does, but for the contents of the cut arrays' cells (it
// would put down a part of an array that no later call can change or clear):
// they get only their formats.
void copyAroundArrays(const css::uno::Reference<css::sheet::XSpreadsheet> &copy,
                      const css::uno::Reference<css::sheet::XCellRangeMovement> &movement,
                      const css::table::CellAddress &at, const css::table::CellRangeAddress &block,
                      const EdgeCuts &cuts, int maxRows, int maxColumns);

// On a sheet that holds nothing but a copy of block, placed with its first
// cell at (row, column) from 0, around the cut arrays: their cells get the
// values they show,
// each cut merge is cut to the block, and what the server's copy put outside
// the block is cleared.
void cutAtEdges(const css::uno::Reference<css::sheet::XSpreadsheet> &copy, const EdgeCuts &cuts,
                const css::table::CellRangeAddress &block, int row, int column, int maxRows,
                int maxColumns);

// What the copy holds at a cell (from 0) of the block that a cut array
// covers (a value, a text or a formula); nothing for other cells.
std::optional<css::table::CellContentType> cutCellType(const EdgeCuts &cuts, int row, int column);

// Whether the copy holds merged cells, given whether the block of the source
// has merged cells whose first cell is in it; nothing when the cuts leave it
// unknown (such a merge cut down to one cell may have been the only one).
std::optional<bool> mergedAfterCuts(const EdgeCuts &cuts, const css::table::CellRangeAddress &block,
                                    bool sourceMerged);

// The range together with every merged area it touches, to the point where
// no merged area reaches out of it.
css::table::CellRangeAddress
withMergedAreas(const css::uno::Reference<css::sheet::XSpreadsheet> &sheet,
                const css::table::CellRangeAddress &range);

// "D4:D7": a range in the A1 notation, without its sheet.
QString rangeText(const css::table::CellRangeAddress &range);

} // namespace PartkitLo
