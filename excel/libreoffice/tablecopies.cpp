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

uno::Reference<container::XNameAccess> rangesOf(const uno::Reference<uno::XInterface> &doc,
                                                const char *property) {
    uno::Reference<beans::XPropertySet> props(doc, uno::UNO_QUERY_THROW);
    uno::Reference<container::XNameAccess> ranges(
        props->getPropertyValue(OUString::createFromAscii(property)), uno::UNO_QUERY);
    return ranges;
}

bool flag(const uno::Reference<beans::XPropertySet> &props, const char *name) {
    bool on = false;
    try {
        props->getPropertyValue(OUString::createFromAscii(name)) >>= on;
    } catch (const uno::Exception &) {
    }
    return on;
}

bool overlaps(const table::CellRangeAddress &a, const table::CellRangeAddress &b) {
    return a.Sheet == b.Sheet && a.StartRow <= b.EndRow && b.StartRow <= a.EndRow &&
           a.StartColumn <= b.EndColumn && b.StartColumn <= a.EndColumn;
}

} // namespace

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
    uno::Reference<container::XIndexAccess> sheets(doc->getSheets(), uno::UNO_QUERY_THROW);
    QList<TableShape> tables;
    QList<bool> carried;
    for (const OUString &name : names) {
        uno::Reference<sheet::XDatabaseRange> range(ranges->getByName(name), uno::UNO_QUERY);
        if (!range.is())
            continue;
        const table::CellRangeAddress a = range->getDataArea();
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
        if (a.Sheet != tab) {
            uno::Reference<container::XNamed> named(home, uno::UNO_QUERY_THROW);
            t.sheet = qstr(named->getName());
        }
        // The column names are the header cells' texts.
        uno::Reference<table::XCellRange> cells(home, uno::UNO_QUERY_THROW);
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
    for (int k = 0, n = 0; k < carried.size(); ++k)
        carriedIndex << (carried.at(k) ? n++ : -1);
    uno::Reference<table::XCellRange> block(sheet, uno::UNO_QUERY_THROW);
    uno::Reference<sheet::XCellRangeFormula> formulas(
        block->getCellRangeByPosition(area.StartColumn, area.StartRow, area.EndColumn, area.EndRow),
        uno::UNO_QUERY_THROW);
    const uno::Sequence<uno::Sequence<OUString>> all = formulas->getFormulaArray();
    for (sal_Int32 r = 0; r < all.getLength(); ++r) {
        for (sal_Int32 c = 0; c < all[r].getLength(); ++c) {
            const QString f = qstr(all[r][c]);
            if (!f.startsWith(u'='))
                continue;
            const qsizetype marks = carry.refs.size();
            const QString copied = copyFormula(f, area.StartRow + r, tables, carried, &carry.refs);
            if (copied == f)
                continue;
            for (qsizetype k = marks; k < carry.refs.size(); ++k)
                carry.refs[k].table = carriedIndex.at(carry.refs.at(k).table);
            if (carry.refs.size() > marks)
                carry.cells << CarriedTables::Cell{area.StartColumn + c, area.StartRow + r, marks,
                                                   carry.refs.size()};
            uno::Reference<table::XCell> cell =
                block->getCellByPosition(area.StartColumn + c, area.StartRow + r);
            changed << Changed{area.StartColumn + c, area.StartRow + r, f};
            cell->setFormula(ustr(copied));
        }
    }
}

PlainTableRefs::~PlainTableRefs() {
    if (changed.isEmpty())
        return;
    try {
        uno::Reference<table::XCellRange> block(sheet, uno::UNO_QUERY_THROW);
        for (const Changed &c : std::as_const(changed))
            block->getCellByPosition(c.column, c.row)->setFormula(ustr(c.formula));
    } catch (...) {
        // The source is never saved: a formula left plain changes no file.
    }
}

namespace {

// A new table on cells, with the header, totals and filter buttons given.
void addTable(const uno::Reference<container::XNameAccess> &ranges, const QString &name,
              const table::CellRangeAddress &cells, bool header, bool totals, bool autoFilter) {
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
    QList<qsizetype> madeAt; // by carried table; -1 where none was made
    QList<TableShape> landed;
    for (const CarriedTables::Table &t : carried.tables) {
        TableShape at = t.shape;
        at.row += rows;
        at.lastRow += rows;
        at.column += columns;
        at.lastColumn += columns;
        at.sheet.clear();
        landed << at;
        table::CellRangeAddress cells;
        cells.Sheet = sal_Int16(tab);
        cells.StartRow = at.row;
        cells.EndRow = at.lastRow;
        cells.StartColumn = at.column;
        cells.EndColumn = at.lastColumn;
        QString name = t.shape.name;
        for (int n = 2; taken.contains(name.toLower()); ++n)
            name = t.shape.name + QStringLiteral("_%1").arg(n);
        const bool free = std::none_of(there.cbegin(), there.cend(),
                                       [&](const auto &other) { return overlaps(cells, other); });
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
    uno::Reference<table::XCellRange> block(sheet, uno::UNO_QUERY_THROW);
    for (const CarriedTables::Cell &at : carried.cells) {
        const int row = at.row + rows, column = at.column + columns;
        uno::Reference<table::XCell> cell = block->getCellByPosition(column, row);
        QString f = qstr(cell->getFormula());
        QList<qsizetype> uses;
        for (qsizetype k = at.first; k < at.after; ++k) {
            const QString mark = tableMark(k);
            if (!f.contains(mark))
                continue;
            const CarriedRef &ref = carried.refs.at(k);
            const qsizetype m = madeAt.at(ref.table);
            const QString text = m >= 0 ? made.at(m).name + ref.rest
                                        : plainFormula(landed.at(ref.table).name + ref.rest, row,
                                                       {landed.at(ref.table)});
            f.replace(mark, text);
            if (m >= 0)
                uses << m;
        }
        if (f == qstr(cell->getFormula()))
            continue;
        cell->setFormula(ustr(f));
        for (qsizetype m : std::as_const(uses))
            if (made[m].formulas.isEmpty() || made[m].formulas.last().row != row ||
                made[m].formulas.last().column != column)
                made[m].formulas << Formula{column, row, f};
    }
}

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
            uno::Reference<sheet::XCellRangeAddressable> at(m.sheet, uno::UNO_QUERY_THROW);
            const int k = at->getRangeAddress().Sheet;
            uno::Reference<container::XNamed> named(m.sheet, uno::UNO_QUERY_THROW);
            uno::Reference<container::XNamed> there(sheets->getByIndex(k), uno::UNO_QUERY_THROW);
            if (there->getName() == named->getName())
                tab = k;
        } catch (const uno::Exception &) {
        }
        if (tab < 0) {
            made.removeAt(i); // its sheet is gone
            continue;
        }
        ++i;
        if (ranges->hasByName(ustr(m.name)))
            continue;
        m.cells.Sheet = sal_Int16(tab);
        addTable(ranges, m.name, m.cells, m.header, m.totals, m.autoFilter);
        uno::Reference<table::XCellRange> block(m.sheet, uno::UNO_QUERY_THROW);
        for (const Formula &f : std::as_const(m.formulas))
            block->getCellByPosition(f.column, f.row)->setFormula(ustr(f.text));
    }
}

} // namespace PartkitLo
