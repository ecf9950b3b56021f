/*
 * Works on spreadsheet tables (database ranges) through the LibreOffice UNO API while cells are
 * copied. PlainTableRefs, when built, records every table of the source document and rewrites each
 * formula in an area through copyFormula, and the table references it finds go into carry. Tables
 * lying wholly inside the area are also put into carry when carryWhole is set. Its destructor
 * writes the original formulas back. MadeTables::land recreates the carried tables in a target
 * sheet at a row and column offset under free names. It then swaps each mark in the landed cells
 * for a table name or a plain formula. MadeTables::keep later adds back any made table whose name
 * has gone, as long as its sheet still exists.
 */
#include "excel/libreoffice/tablecopies.h"

#include "excel/libreoffice/uno.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeFormula.hpp>
#include <com/sun/star/sheet/XDatabaseRange.hpp>
#include <com/sun/star/sheet/XDatabaseRanges.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>

#include <QSet>

#include <algorithm>

using namespace css;

namespace PartkitLo {

namespace {

// Throws when doc has no property set. Returns an empty reference when the property's value is not
// a name container.
uno::Reference<container::XNameAccess> rangesOf(const uno::Reference<uno::XInterface> &doc,
                                                const char *property) {
    uno::Reference<beans::XPropertySet> props(doc, uno::UNO_QUERY_THROW);
    uno::Reference<container::XNameAccess> ranges(
        props->getPropertyValue(OUString::createFromAscii(property)), uno::UNO_QUERY);
    return ranges;
}

// False when the property is missing, throws, or is not a boolean.
bool flag(const uno::Reference<beans::XPropertySet> &props, const char *name) {
    bool on = false;
    try {
        props->getPropertyValue(OUString::createFromAscii(name)) >>= on;
    } catch (const uno::Exception &) {
    }
    return on;
}

// Ranges on different sheets never overlap; on the same sheet the bounds are inclusive.
bool overlaps(const table::CellRangeAddress &a, const table::CellRangeAddress &b) {
    return a.Sheet == b.Sheet && a.StartRow <= b.EndRow && b.StartRow <= a.EndRow &&
           a.StartColumn <= b.EndColumn && b.StartColumn <= a.EndColumn;
}

// column and row are 0-based positions in a sheet, and text is a formula or other cell text.
struct CellText {
    int column, row;
    QString text;
};

// The runs of cells one under another in cells, sorted by column and row:
// [first, after) each. A table's column of formulas is one run, read and
// written in one call rather than one a cell.
QList<std::pair<qsizetype, qsizetype>> runsOf(const QList<CellText> &cells) {
    // Needs input sorted by sortCells. For (col 0, rows 1,2,3,5) and (col 1, row 5) the runs are
    // [0,3), [3,4) and [4,5); an empty list gives none.
    QList<std::pair<qsizetype, qsizetype>> runs;
    for (qsizetype i = 0; i < cells.size();) {
        qsizetype j = i + 1;
        while (j < cells.size() && cells.at(j).column == cells.at(i).column &&
               cells.at(j).row == cells.at(j - 1).row + 1)
            ++j;
        runs.append({i, j});
        i = j;
    }
    return runs;
}

void sortCells(QList<CellText> &cells) {
    // Sorts column-major, so each column's cells are consecutive and in row order, as runsOf
    // needs.
    std::sort(cells.begin(), cells.end(), [](const CellText &a, const CellText &b) {
        return std::pair(a.column, a.row) < std::pair(b.column, b.row);
    });
}

uno::Reference<sheet::XCellRangeFormula> runRange(const uno::Reference<table::XCellRange> &block,
                                                  const QList<CellText> &cells, qsizetype first,
                                                  qsizetype after) {
    // A one-column range from the run's first row to its last; this holds only because a run's
    // rows are consecutive.
    return uno::Reference<sheet::XCellRangeFormula>(
        block->getCellRangeByPosition(cells.at(first).column, cells.at(first).row,
                                      cells.at(first).column, cells.at(after - 1).row),
        uno::UNO_QUERY_THROW);
}

// Sets each cell's formula, as sorted by sortCells.
void writeTexts(const uno::Reference<table::XCellRange> &block, const QList<CellText> &cells) {
    // A run of one cell is set directly. A longer run is set with one setFormulaArray call, one
    // single-element row per cell.
    for (const auto &[first, after] : runsOf(cells)) {
        if (after - first == 1) {
            block->getCellByPosition(cells.at(first).column, cells.at(first).row)
                ->setFormula(ustr(cells.at(first).text));
            continue;
        }
        uno::Sequence<uno::Sequence<OUString>> texts(sal_Int32(after - first));
        for (qsizetype k = first; k < after; ++k) {
            uno::Sequence<OUString> one(1);
            one.getArray()[0] = ustr(cells.at(k).text);
            texts.getArray()[k - first] = one;
        }
        runRange(block, cells, first, after)->setFormulaArray(texts);
    }
}

} // namespace

// When there are no database ranges, nothing is changed, and changed stays empty for the
// destructor.
PlainTableRefs::PlainTableRefs(const uno::Reference<sheet::XSpreadsheetDocument> &doc,
                               const uno::Reference<sheet::XSpreadsheet> &sheetRef, int tab,
                               const table::CellRangeAddress &area, bool carryWhole)
    : sheet(sheetRef) {
    uno::Reference<container::XNameAccess> ranges = rangesOf(doc, "DatabaseRanges");
    if (!ranges.is())
        return;
    const uno::Sequence<OUString> names = ranges->getElementNames();
    if (names.getLength() == 0)
        return;
    // Used to reach each table's own sheet, which may differ from sheetRef.
    uno::Reference<container::XIndexAccess> sheets(doc->getSheets(), uno::UNO_QUERY_THROW);
    QList<TableShape> tables;
    QList<bool> carried;
    for (const OUString &name : names) {
        uno::Reference<sheet::XDatabaseRange> range(ranges->getByName(name), uno::UNO_QUERY);
        if (!range.is())
            continue;
        const table::CellRangeAddress a = range->getDataArea();
        // A table counts as whole only when its data area lies inside area on the same sheet.
        const bool whole = a.Sheet == area.Sheet && a.StartRow >= area.StartRow &&
                           a.EndRow <= area.EndRow && a.StartColumn >= area.StartColumn &&
                           a.EndColumn <= area.EndColumn;
        TableShape t;
        t.name = qstr(name);
        t.row = a.StartRow;
        t.column = a.StartColumn;
        t.lastRow = a.EndRow;
        t.lastColumn = a.EndColumn;
        uno::Reference<beans::XPropertySet> rangeProps(range, uno::UNO_QUERY_THROW);
        rangeProps->getPropertyValue(OUString("ContainsHeader")) >>= t.header;
        uno::Reference<sheet::XSpreadsheet> home(sheets->getByIndex(a.Sheet), uno::UNO_QUERY_THROW);
        // The sheet name is kept only for tables on a sheet other than tab.
        if (a.Sheet != tab) {
            uno::Reference<container::XNamed> named(home, uno::UNO_QUERY_THROW);
            t.sheet = qstr(named->getName());
        }
        // The column names are the header cells' texts.
        uno::Reference<table::XCellRange> cells(home, uno::UNO_QUERY_THROW);
        // The column names are the texts of the header row. Without a header they are numbered: a
        // three-column table gets Column1, Column2, Column3.
        if (t.header) {
            uno::Reference<sheet::XCellRangeFormula> head(
                cells->getCellRangeByPosition(a.StartColumn, a.StartRow, a.EndColumn, a.StartRow),
                uno::UNO_QUERY_THROW);
            const uno::Sequence<uno::Sequence<OUString>> texts = head->getFormulaArray();
            for (const OUString &text : texts[0])
                t.columns << qstr(text);
        } else {
            for (int c = a.StartColumn; c <= a.EndColumn; ++c)
                t.columns << QStringLiteral("Column%1").arg(c - a.StartColumn + 1);
        }
        // carry.tables gets the tables whose carried entry is true, in the same order, which
        // carriedIndex below relies on.
        const bool goes = carryWhole && whole;
        if (goes)
            carry.tables << CarriedTables::Table{t, flag(rangeProps, "TotalsRow"),
                                                 flag(rangeProps, "AutoFilter")};
        tables << t;
        carried << goes;
    }
    if (tables.isEmpty())
        return;
    // Marks number the references of every cell; each names its table by its
    // place among the carried ones.
    QList<int> carriedIndex;
    // For carried [true, false, true] this gives [0, -1, 1].
    for (int k = 0, n = 0; k < carried.size(); ++k)
        carriedIndex << (carried.at(k) ? n++ : -1);
    uno::Reference<table::XCellRange> block(sheet, uno::UNO_QUERY_THROW);
    uno::Reference<sheet::XCellRangeFormula> formulas(
        block->getCellRangeByPosition(area.StartColumn, area.StartRow, area.EndColumn, area.EndRow),
        uno::UNO_QUERY_THROW);
    // Formulas come row by row from area's top-left corner, so r and c are offsets from StartRow
    // and StartColumn.
    const uno::Sequence<uno::Sequence<OUString>> all = formulas->getFormulaArray();
    QList<CellText> copies;
    for (sal_Int32 r = 0; r < all.getLength(); ++r) {
        for (sal_Int32 c = 0; c < all[r].getLength(); ++c) {
            const QString f = qstr(all[r][c]);
            // Only cells whose text starts with '=' are treated as formulas.
            if (!f.startsWith(u'='))
                continue;
            // marks is where the references added for this cell start in carry.refs.
            const qsizetype marks = carry.refs.size();
            const QString copied = copyFormula(f, area.StartRow + r, tables, carried, &carry.refs);
            // A formula that copyFormula leaves unchanged is neither rewritten nor restored.
            if (copied == f)
                continue;
            // copyFormula numbers tables by their place in tables; this renumbers them by their
            // place among the carried ones.
            for (qsizetype k = marks; k < carry.refs.size(); ++k)
                carry.refs[k].table = carriedIndex.at(carry.refs.at(k).table);
            if (carry.refs.size() > marks)
                carry.cells << CarriedTables::Cell{area.StartColumn + c, area.StartRow + r, marks,
                                                   carry.refs.size()};
            // The original text, which the destructor writes back.
            changed << Changed{area.StartColumn + c, area.StartRow + r, f};
            copies << CellText{area.StartColumn + c, area.StartRow + r, copied};
        }
    }
    // writeTexts needs the cells sorted by column and then row.
    sortCells(copies);
    writeTexts(block, copies);
}

// Puts back every formula the constructor rewrote. Any error is swallowed, since a destructor must
// not throw.
PlainTableRefs::~PlainTableRefs() {
    if (changed.isEmpty())
        return;
    try {
        uno::Reference<table::XCellRange> block(sheet, uno::UNO_QUERY_THROW);
        QList<CellText> old;
        for (const Changed &c : std::as_const(changed))
            old << CellText{c.column, c.row, c.formula};
        sortCells(old);
        writeTexts(block, old);
    } catch (...) {
        // The source is never saved: a formula left plain changes no file.
    }
}

namespace {

// A new table on cells, with the header, totals and filter buttons given.
void addTable(const uno::Reference<container::XNameAccess> &ranges, const QString &name,
              const table::CellRangeAddress &cells, bool header, bool totals, bool autoFilter) {
    // The table is added first and then looked up by name to set its properties. ContainsHeader is
    // set only when false, and TotalsRow and AutoFilter only when true.
    uno::Reference<sheet::XDatabaseRanges> adder(ranges, uno::UNO_QUERY_THROW);
    adder->addNewByName(ustr(name), cells);
    uno::Reference<beans::XPropertySet> props(ranges->getByName(ustr(name)), uno::UNO_QUERY_THROW);
    if (!header)
        props->setPropertyValue(OUString("ContainsHeader"), uno::Any(false));
    if (totals)
        props->setPropertyValue(OUString("TotalsRow"), uno::Any(true));
    if (autoFilter)
        props->setPropertyValue(OUString("AutoFilter"), uno::Any(true));
}

} // namespace

// rows and columns shift every carried table and cell from its source position. tab is the index
// of sheet within target.
void MadeTables::land(const CarriedTables &carried,
                      const uno::Reference<sheet::XSpreadsheetDocument> &target,
                      const uno::Reference<sheet::XSpreadsheet> &sheet, int tab, int rows,
                      int columns) {
    if (carried.tables.isEmpty())
        return;
    uno::Reference<container::XNameAccess> ranges = rangesOf(target, "DatabaseRanges");
    // Excel holds tables and defined names in one namespace.
    QSet<QString> taken;
    for (const Made &m : std::as_const(made))
        taken << m.name.toLower();
    QList<table::CellRangeAddress> there;
    for (const OUString &name : ranges->getElementNames()) {
        taken << qstr(name).toLower();
        uno::Reference<sheet::XDatabaseRange> range(ranges->getByName(name), uno::UNO_QUERY);
        if (range.is())
            there << range->getDataArea();
    }
    if (const uno::Reference<container::XNameAccess> defined = rangesOf(target, "NamedRanges");
        defined.is())
        for (const OUString &name : defined->getElementNames())
            taken << qstr(name).toLower();
    // Made entries from this call start at fresh; only their formulas are filled in at the end.
    const qsizetype fresh = made.size();
    QList<qsizetype> madeAt; // by carried table; -1 where none was made
    QList<TableShape> landed;
    for (const CarriedTables::Table &t : carried.tables) {
        TableShape at = t.shape;
        at.row += rows;
        at.lastRow += rows;
        at.column += columns;
        at.lastColumn += columns;
        // The sheet name is cleared because the table now lies on the target sheet.
        at.sheet.clear();
        landed << at;
        table::CellRangeAddress cells;
        cells.Sheet = sal_Int16(tab);
        cells.StartRow = at.row;
        cells.EndRow = at.lastRow;
        cells.StartColumn = at.column;
        cells.EndColumn = at.lastColumn;
        QString name = t.shape.name;
        // When "Sales" is taken, this tries "Sales_2", then "Sales_3", and so on.
        for (int n = 2; taken.contains(name.toLower()); ++n)
            name = t.shape.name + QStringLiteral("_%1").arg(n);
        // Checked against the existing tables and the tables already made in this call, because
        // each made table is added to there.
        const bool free = std::none_of(there.cbegin(), there.cend(),
                                       [&](const auto &other) { return overlaps(cells, other); });
        // A skipped table records -1, and its references below become plain formulas built from
        // its landed shape.
        if (!free) {
            qWarning("LibreOffice: the table %s would overlap another one; its cells come as plain "
                     "cells",
                     qUtf8Printable(t.shape.name));
            madeAt << -1;
            continue;
        }
        addTable(ranges, name, cells, t.shape.header, t.totals, t.autoFilter);
        taken << name.toLower();
        there << cells;
        madeAt << made.size();
        made << Made{sheet, name, cells, t.shape.header, t.totals, t.autoFilter, {}};
    }
    // The marked cells where they landed, each with the index of its entry.
    QList<CellText> cells;
    // The text temporarily holds the cell's index in carried.cells, so the entry can be found
    // again after sorting.
    for (qsizetype i = 0; i < carried.cells.size(); ++i)
        cells << CellText{carried.cells.at(i).column + columns, carried.cells.at(i).row + rows,
                          QString::number(i)};
    sortCells(cells);
    uno::Reference<table::XCellRange> block(sheet, uno::UNO_QUERY_THROW);
    // Reads each run's current formulas, which still hold the marks, in one call.
    for (const auto &[first, after] : runsOf(cells)) {
        const uno::Sequence<uno::Sequence<OUString>> now =
            runRange(block, cells, first, after)->getFormulaArray();
        for (qsizetype i = first; i < after; ++i) {
            const CarriedTables::Cell &at = carried.cells.at(cells.at(i).text.toLongLong());
            QString f = qstr(now[sal_Int32(i - first)][0]);
            // Replaces each of this cell's marks that appears in the formula with the made table's
            // name plus the rest of the reference, or with a plain formula.
            for (qsizetype k = at.first; k < at.after; ++k) {
                const QString mark = tableMark(k);
                if (!f.contains(mark))
                    continue;
                const CarriedRef &ref = carried.refs.at(k);
                const qsizetype m = madeAt.at(ref.table);
                const QString text = m >= 0 ? made.at(m).name + ref.rest
                                            : plainFormula(landed.at(ref.table).name + ref.rest,
                                                           cells.at(i).row, {landed.at(ref.table)});
                f.replace(mark, text);
                // Records the cell once for each made table; several references from one cell to
                // the same table would otherwise add it again, since the cells come in order.
                if (m >= 0 &&
                    (made[m].formulas.isEmpty() || made[m].formulas.last().row != cells.at(i).row ||
                     made[m].formulas.last().column != cells.at(i).column))
                    made[m].formulas << Formula{cells.at(i).column, cells.at(i).row, QString()};
            }
            // The index text is replaced by the finished formula, and the list stays sorted.
            cells[i].text = f;
        }
    }
    writeTexts(block, cells);
    // What the made tables' formulas are, should they have to be written again.
    for (qsizetype m = fresh; m < made.size(); ++m)
        for (Formula &f : made[m].formulas)
            f.text = std::lower_bound(cells.cbegin(), cells.cend(), std::pair(f.column, f.row),
                                      [](const CellText &c, const std::pair<int, int> &at) {
                                          return std::pair(c.column, c.row) < at;
                                      })
                         ->text;
}

// Drops made entries whose sheet is gone, and for tables whose name no longer exists, adds the
// table again and rewrites its formulas.
void MadeTables::keep(const uno::Reference<sheet::XSpreadsheetDocument> &target) {
    if (made.isEmpty())
        return;
    uno::Reference<container::XNameAccess> ranges = rangesOf(target, "DatabaseRanges");
    uno::Reference<container::XIndexAccess> sheets(target->getSheets(), uno::UNO_QUERY_THROW);
    for (qsizetype i = 0; i < made.size();) {
        Made &m = made[i];
        // A sheet's object follows its sheet; the server makes a new one for
        // every look-up, so it is found by where it says it is.
        int tab = -1;
        try {
            // The sheet is identified by the index in its own address, and that index is confirmed
            // by matching the sheet name there.
            uno::Reference<sheet::XCellRangeAddressable> at(m.sheet, uno::UNO_QUERY_THROW);
            const int k = at->getRangeAddress().Sheet;
            uno::Reference<container::XNamed> named(m.sheet, uno::UNO_QUERY_THROW);
            uno::Reference<container::XNamed> there(sheets->getByIndex(k), uno::UNO_QUERY_THROW);
            if (there->getName() == named->getName())
                tab = k;
        } catch (const uno::Exception &) {
        }
        // i is not advanced after removeAt, so the next entry takes this slot.
        if (tab < 0) {
            made.removeAt(i); // its sheet is gone
            continue;
        }
        // m still refers to made[i] from before the increment; nothing is removed after this
        // point, so the reference stays valid.
        ++i;
        // A table that still exists under its name is left alone.
        if (ranges->hasByName(ustr(m.name)))
            continue;
        // The sheet index is updated because the sheet may have moved since land.
        m.cells.Sheet = sal_Int16(tab);
        addTable(ranges, m.name, m.cells, m.header, m.totals, m.autoFilter);
        QList<CellText> cells;
        for (const Formula &f : std::as_const(m.formulas))
            cells << CellText{f.column, f.row, f.text};
        sortCells(cells);
        // Writes back the formulas that land recorded for this table.
        writeTexts(uno::Reference<table::XCellRange>(m.sheet, uno::UNO_QUERY_THROW), cells);
    }
}

} // namespace PartkitLo
