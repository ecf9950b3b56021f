#pragma once

// Structured references to tables that a block copy does not carry whole.
// The engine would carry such a table along at its old place, over cells it
// does not own, and "#This Row" would name another row there. While one of
// these lives, the block's formulas that refer to such tables hold the plain
// references they stand for, so that the copy moves them as it moves any
// reference; the source's own formulas come back when it ends.

#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>

#include <QList>
#include <QString>

namespace PartkitLo {

class PlainTableRefs {
public:
    // area is on sheet (index tab) of doc; inPlace when the copy lands on
    // the same cells of its new sheet, where a table wholly inside the area
    // is carried as it stands, unless target (the copy's document, when
    // another) already holds a table of its name: the engine would drop it.
    PlainTableRefs(const css::uno::Reference<css::sheet::XSpreadsheetDocument> &doc,
                   const css::uno::Reference<css::sheet::XSpreadsheet> &sheet, int tab,
                   const css::table::CellRangeAddress &area, bool inPlace,
                   const css::uno::Reference<css::sheet::XSpreadsheetDocument> &target = {});
    PlainTableRefs(const PlainTableRefs &) = delete;
    PlainTableRefs &operator=(const PlainTableRefs &) = delete;
    ~PlainTableRefs();

private:
    struct Changed {
        int column, row;
        QString formula;
    };
    css::uno::Reference<css::sheet::XSpreadsheet> sheet;
    QList<Changed> changed;
};

struct TableShape {
    QString name;
    QString sheet;                                        // empty: the formula's own sheet
    int row = 0, column = 0, lastRow = 0, lastColumn = 0; // from 0
    bool header = true;
    QStringList columns;
};

// The formula (as the engine's API writes it) of a cell in row, from 0, with
// its references to the tables given in plain cell references; the same text
// when it holds none, or one this cannot read (left to the package check).
QString plainFormula(const QString &formula, int row, const QList<TableShape> &tables);

} // namespace PartkitLo
