#pragma once

// Cell addressing and the sheet operations that the engines build on.
//
// Cell rectangles are QRects read sideways: left is the first row, top the
// first column, width the number of rows, height the number of columns (so
// right is the last row and bottom the last column). Rows and columns are
// absolute sheet numbers from 1.

#include <QMetaType>
#include <QRect>
#include <QString>

namespace Excel {
class Application;
class Workbooks;
class Workbook;
class Sheets;
class _Worksheet;
} // namespace Excel

// The size of a copied block.
struct CellSize {
    int rows = 0;
    int columns = 0;

    void setCellSize(int r, int c) {
        rows = r;
        columns = c;
    }
    friend bool operator==(const CellSize &, const CellSize &) = default;
};
Q_DECLARE_METATYPE(CellSize)

// Letters of a column, bijective base 26 (1 A, 27 AA); empty for 0 and below.
QString columnName(int column);
// Such as B5; a column of 0 or below gives the row's digits alone.
QString cellAddress(int row, int column);
// Such as B5:D9, the corners in the order given.
QString rangeAddress(int firstRow, int firstColumn, int lastRow, int lastColumn);

// First row 1, first column 1, no rows, no columns.
QRect defaultCellRect();
// The same numbers of rows and columns, starting at (row, column).
QRect rectMovedTo(const QRect &rect, int row, int column);

// The sheet's used range, or the default rectangle when it is not obtained.
QRect usedRect(Excel::_Worksheet *sheet);
// Fills the target with the whole source sheet; -1 when the source's cells are
// not obtained (then nothing else is done) or the sheet did not arrive whole.
int copySheet(Excel::_Worksheet *source, Excel::_Worksheet *target);
// Copies a block onto the target block; the target rectangle's size, or (0, 0)
// when a range was not obtained (then nothing is copied). copied, when given,
// tells whether the copy itself was made. With drawingBand, the drawing objects
// anchored in that block of the source go along (Range::CopyWithDrawings).
CellSize copyRange(Excel::_Worksheet *source, const QRect &sourceRect, Excel::_Worksheet *target,
                   const QRect &targetRect, bool *copied = nullptr,
                   const QRect *drawingBand = nullptr);
// Whether every cell of the row from the first to the last column is empty; a
// cell whose range is not obtained counts as empty.
bool isEmptyRow(Excel::_Worksheet *sheet, int row, int firstColumn, int lastColumn);
bool isEmptyColumn(Excel::_Worksheet *sheet, int column, int firstRow, int lastRow);
// The blank test of many rows at once: the first row from fromRow to toRow
// that isEmptyRow over the columns would find non-empty, or 0 when there is
// none (also when the range is not obtained). Costs one search, however many
// blank rows it passes.
int nextNonEmptyRow(Excel::_Worksheet *sheet, int fromRow, int toRow, int firstColumn,
                    int lastColumn);
int nextNonEmptyColumn(Excel::_Worksheet *sheet, int fromColumn, int toColumn, int firstRow,
                       int lastRow);

// Why a job could not begin with its server: "Excel进程意外结束" when the server
// ended by itself, "Excel进程启动失败" when it did not start or gave no
// workbooks; empty when it runs with its workbooks.
QString serverFailure(const Excel::Application *app, const Excel::Workbooks *books);

// The engines' last step: closes every workbook still open, quits the server and
// releases both objects; each step only for an object that is set.
void closeAndQuit(Excel::Workbooks *&books, Excel::Application *&app);
// Drops the wrappers of a server that has ended: nothing of it can be closed
// or quit any more.
void forgetServer(Excel::Sheets *&sheets, Excel::Workbook *&book, Excel::Workbooks *&books,
                  Excel::Application *&app);
