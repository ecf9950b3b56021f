/*
 * Rewrites external references in a block's formulas when they point at cells off the sheet.
 * mendBrokenLinks finds the block's formula cells, and forEachRefError picks those whose formula
 * text contains #REF!. In each such cell, an external reference with a part outside the sheet's
 * rows or columns, or already flagged deleted, is marked deleted and turned into a reference on
 * the formula's own sheet. The changed tokens are then written back, and the number of cells
 * changed is returned.
 */
#include "excel/libreoffice/brokenlinks.h"

#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/ComplexReference.hpp>
#include <com/sun/star/sheet/ExternalReference.hpp>
#include <com/sun/star/sheet/FormulaToken.hpp>
#include <com/sun/star/sheet/ReferenceFlags.hpp>
#include <com/sun/star/sheet/SingleReference.hpp>
#include <com/sun/star/sheet/XCellRangeFormula.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XFormulaTokens.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/table/XCell.hpp>

#include "excel/libreoffice/uno.h"

using namespace css;

namespace PartkitLo {

namespace {

// A reference carrying any of these flags names deleted cells.
constexpr sal_Int32 deletedFlags = sheet::ReferenceFlags::COLUMN_DELETED |
                                   sheet::ReferenceFlags::ROW_DELETED |
                                   sheet::ReferenceFlags::SHEET_DELETED;

// Marks a part that lies off the sheet as deleted; true when the reference
// names deleted cells.
bool markOffSheet(sheet::SingleReference &r, const FormulaPlace &at) {
    // Each off part is set to the sheet's first column or row, with a relative offset of minus the
    // formula's position so that it resolves to 0; a formula in column 4 gets RelativeColumn -4.
    const sal_Int32 off = offSheetParts(r, at);
    r.Flags |= off;
    if (off & sheet::ReferenceFlags::COLUMN_DELETED) {
        r.Column = 0;
        r.RelativeColumn = (r.Flags & sheet::ReferenceFlags::COLUMN_RELATIVE) ? -at.column : 0;
    }
    if (off & sheet::ReferenceFlags::ROW_DELETED) {
        r.Row = 0;
        r.RelativeRow = (r.Flags & sheet::ReferenceFlags::ROW_RELATIVE) ? -at.row : 0;
    }
    // Flags already present count too, so a reference that is already marked deleted, such as one
    // to a deleted sheet, also returns true.
    return (r.Flags & deletedFlags) != 0;
}

// The same cells on the formula's own sheet: no link, no other sheet.
sheet::SingleReference local(sheet::SingleReference r) {
    // Clearing SHEET_3D and using a relative sheet offset of 0 points the reference at the
    // formula's own sheet; the deleted flags are kept.
    r.Flags = (r.Flags & ~sheet::ReferenceFlags::SHEET_3D) | sheet::ReferenceFlags::SHEET_RELATIVE;
    r.Sheet = 0;
    r.RelativeSheet = 0;
    return r;
}

// The link's reference made local when it names deleted cells; else nothing.
bool mended(const uno::Any &data, const FormulaPlace &at, uno::Any *out) {
    sheet::ExternalReference link;
    // Only external reference tokens change; any other data leaves the token as it is.
    if (!(data >>= link))
        return false;
    sheet::SingleReference single;
    // For a single reference, the token's data becomes the bare local reference, without the
    // external wrapper.
    if (link.Reference >>= single) {
        if (!markOffSheet(single, at))
            return false;
        *out <<= local(single);
        return true;
    }
    sheet::ComplexReference range;
    if (link.Reference >>= range) {
        // Both ends are marked before the test, because && would skip the second.
        const bool first = markOffSheet(range.Reference1, at);
        const bool second = markOffSheet(range.Reference2, at);
        if (!first && !second)
            return false;
        range.Reference1 = local(range.Reference1);
        range.Reference2 = local(range.Reference2);
        *out <<= range;
        return true;
    }
    return false;
}

} // namespace

sal_Int32 offSheetParts(const sheet::SingleReference &r, const FormulaPlace &at) {
    const sal_Int32 column = (r.Flags & sheet::ReferenceFlags::COLUMN_RELATIVE)
                                 ? at.column + r.RelativeColumn
                                 : r.Column;
    const sal_Int32 row =
        (r.Flags & sheet::ReferenceFlags::ROW_RELATIVE) ? at.row + r.RelativeRow : r.Row;
    sal_Int32 off = 0;
    if (column < 0 || column >= at.columns)
        off |= sheet::ReferenceFlags::COLUMN_DELETED;
    if (row < 0 || row >= at.rows)
        off |= sheet::ReferenceFlags::ROW_DELETED;
    return off;
}

void forEachRefError(
    const uno::Reference<sheet::XSpreadsheet> &sheet,
    const uno::Sequence<table::CellRangeAddress> &ranges,
    const std::function<void(const uno::Reference<table::XCell> &, sal_Int32, sal_Int32)> &visit) {
    for (const table::CellRangeAddress &r : ranges) {
        uno::Reference<sheet::XCellRangeFormula> texts(
            sheet->getCellRangeByPosition(r.StartColumn, r.StartRow, r.EndColumn, r.EndRow),
            uno::UNO_QUERY_THROW);
        const uno::Sequence<uno::Sequence<OUString>> all = texts->getFormulaArray();
        // The formula text only preselects cells; the tokens decide what changes.
        for (sal_Int32 y = 0; y < all.getLength(); ++y)
            for (sal_Int32 x = 0; x < all[y].getLength(); ++x)
                if (all[y][x].indexOf("#REF!") >= 0)
                    visit(sheet->getCellByPosition(r.StartColumn + x, r.StartRow + y),
                          r.StartColumn + x, r.StartRow + y);
    }
}

int mendBrokenLinks(const uno::Reference<sheet::XSpreadsheet> &sheet,
                    const table::CellRangeAddress &block, int maxRows, int maxColumns) {
    uno::Reference<sheet::XCellRangesQuery> query(
        sheet->getCellRangeByPosition(block.StartColumn, block.StartRow, block.EndColumn,
                                      block.EndRow),
        uno::UNO_QUERY_THROW);
    const uno::Reference<sheet::XSheetCellRanges> formulas =
        query->queryContentCells(sheet::CellFlags::FORMULA);
    // Without formula cells there is nothing to mend.
    if (!formulas.is())
        return 0;
    uno::Sequence<table::CellRangeAddress> ranges = formulas->getRangeAddresses();
    if (ranges.getLength() > 64) {
        // Scattered formulas: one read of the whole block costs less than a call per range.
        ranges = uno::Sequence<table::CellRangeAddress>(1);
        ranges.getArray()[0] = block;
    }
    int count = 0;
    forEachRefError(
        sheet, ranges,
        [&](const uno::Reference<table::XCell> &found, sal_Int32 column, sal_Int32 row) {
            uno::Reference<sheet::XFormulaTokens> cell(found, uno::UNO_QUERY_THROW);
            uno::Sequence<sheet::FormulaToken> tokens = cell->getTokens();
            bool changed = false;
            sheet::FormulaToken *t = tokens.getArray();
            // The cell's position and the sheet's size resolve the relative parts of its
            // references.
            const FormulaPlace at{column, row, maxColumns, maxRows};
            for (sal_Int32 i = 0; i < tokens.getLength(); ++i) {
                uno::Any local;
                if (mended(t[i].Data, at, &local)) {
                    t[i].Data = local;
                    changed = true;
                }
            }
            // Tokens are written back only when some changed, and each written cell counts once.
            if (changed) {
                cell->setTokens(tokens);
                ++count;
            }
        });
    return count;
}

} // namespace PartkitLo
