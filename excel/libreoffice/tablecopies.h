#pragma once

// Tables (the engine's named database ranges) in block and sheet copies.
// The engine carries a table along with the formulas that refer to it, at its
// old place and under its old name, over cells it does not own, and leaves out
// the tables that no formula uses. So no structured reference goes through a
// copy: a reference to a table that the block cuts becomes the plain
// references it stands for, which the copy moves as it moves any reference; a
// reference to a table the block holds whole becomes a mark that the copy
// keeps as it is. Once the copy has landed, landTables puts each whole table
// on its copied cells under a name free in the target, and turns the marks
// into references to it.

#include "excel/libreoffice/tablerefs.h"

#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>

#include <QList>
#include <QString>

namespace PartkitLo {

// What a copy carries of its source's tables, in the source's cells.
struct CarriedTables {
    struct Table {
        TableShape shape;
        bool totals = false, autoFilter = false;
    };
    QList<Table> tables; // wholly inside the block
    QList<CarriedRef> refs;
    struct Cell {
        int column, row;        // from 0
        qsizetype first, after; // its marks, in refs
    };
    QList<Cell> cells;
};

class PlainTableRefs {
public:
    // area is on sheet (index tab) of doc. carry: the copy goes into another
    // document, where the tables wholly inside the area go with it; within
    // the document every reference is made plain, and no table is copied.
    PlainTableRefs(const css::uno::Reference<css::sheet::XSpreadsheetDocument> &doc,
                   const css::uno::Reference<css::sheet::XSpreadsheet> &sheet, int tab,
                   const css::table::CellRangeAddress &area, bool carry);
    PlainTableRefs(const PlainTableRefs &) = delete;
    PlainTableRefs &operator=(const PlainTableRefs &) = delete;
    ~PlainTableRefs(); // the source's own formulas back

    const CarriedTables &carried() const { return carry; }

private:
    struct Changed {
        int column, row;
        QString formula;
    };
    css::uno::Reference<css::sheet::XSpreadsheet> sheet;
    QList<Changed> changed;
    CarriedTables carry;
};

// The tables that copies made in one workbook.
class MadeTables {
public:
    // After the copy landed on sheet (index tab) of target, each source cell
    // (column, row) at (column + columns, row + rows): the carried tables go
    // on their cells, each under its own name or the first of name_2, name_3
    // … that no table or defined name of target holds. A table that would
    // overlap one already there is not made, and the references to it become
    // plain.
    void land(const CarriedTables &carried,
              const css::uno::Reference<css::sheet::XSpreadsheetDocument> &target,
              const css::uno::Reference<css::sheet::XSpreadsheet> &sheet, int tab, int rows,
              int columns);
    // Before target is saved: the engine drops a table when sheets have been
    // put before its own and a later one is removed (a join by sheets of two
    // workbooks with tables), and its references with it. What it dropped is
    // made again, with the formulas that referred to it.
    void keep(const css::uno::Reference<css::sheet::XSpreadsheetDocument> &target);

private:
    struct Formula {
        int column, row;
        QString text;
    };
    struct Made {
        css::uno::Reference<css::sheet::XSpreadsheet> sheet;
        QString name;
        css::table::CellRangeAddress cells;
        bool header = true, totals = false, autoFilter = false;
        QList<Formula> formulas;
    };
    QList<Made> made;
};

} // namespace PartkitLo
