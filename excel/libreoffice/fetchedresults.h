#pragma once

// The cached results of functions that fetch from the network (WEBSERVICE).
// The server never fetches, so such a cell copied into a new workbook would
// be evaluated there to an error; its source's cached result is kept instead
// and written into the saved package.

#include "excel/libreoffice/keptresults.h"

#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace PartkitLo {

class FetchedResults {
public:
    // The cells of area on from, sheet index of the workbook file source,
    // were copied so that the area's first cell is at (row, column) of the
    // sheet with handle to, numbered from 0. The results are taken from the file: reading them
    // from the engine would evaluate the cells.
    void noteCopy(const QString &source, int index,
                  const css::uno::Reference<css::sheet::XSpreadsheet> &from,
                  const css::table::CellRangeAddress &area, quint32 to, int row, int column);
    // A copy wrote over the block at (row, column) of the sheet, numbered from 0,
    // or over the whole sheet: results noted there earlier are gone with
    // their cells.
    void overwritten(quint32 sheet, int row, int column, int rows, int columns);
    void overwritten(quint32 sheet);
    // The results noted for the sheets of a workbook, by their present places
    // (the sheet handles in tab order).
    KeptResults forSheets(const QList<quint32> &order) const;

private:
    struct Entry {
        quint32 sheet = 0;
        QHash<QByteArray, KeptResult> cells;
    };
    QList<Entry> entries;
    QHash<QString, QHash<QByteArray, KeptResult>> stored; // file and sheet index
};

} // namespace PartkitLo
