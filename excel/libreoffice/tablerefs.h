#pragma once

// Structured references to tables, read from the formulas as the engine's
// API writes them.

#include <QList>
#include <QString>
#include <QStringList>

namespace PartkitLo {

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

// A reference to a table that a copy carries whole: the table (its index in
// the list given) and the reference's text after the table's name.
struct CarriedRef {
    int table = 0;
    QString rest;
};

// The text that stands for refs' reference index while a formula is copied:
// a string, which a copy keeps as it is.
QString tableMark(qsizetype index);

// As plainFormula, but a reference to a table that carried marks true becomes
// the mark of the entry it appends to refs.
QString copyFormula(const QString &formula, int row, const QList<TableShape> &tables,
                    const QList<bool> &carried, QList<CarriedRef> *refs);

} // namespace PartkitLo
