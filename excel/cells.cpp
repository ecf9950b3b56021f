/*
 * Turns row and column numbers into A1 addresses and runs the engines' sheet operations through
 * the Excel wrappers: reading the used rectangle, copying a sheet or a block, testing for blanks,
 * and ending or dropping a server. Each wrapper obtained here is held in a unique_ptr, so it is
 * deleted on every early return. A piece that is not obtained ends the operation with a neutral
 * result: the default rectangle, -1, a zero size, 0, or empty.
 */
#include "excel/cells.h"

#include "excel/excel.h"
#include "util/paths.h"

#include <memory>

namespace {

// Costs one range wrapper and one value read per cell.
bool isEmptyCell(Excel::_Worksheet *sheet, int row, int column) {
    if (!sheet || sheet->isNull())
        return true;
    std::unique_ptr<Excel::Range> cell(sheet->Range(cellAddress(row, column)));
    if (!cell || cell->isNull())
        return true;
    const QVariant value = cell->Value();
    return !value.isValid() || value.isNull();
}

bool missing(const Excel::Object *object) {
    return !object || object->isNull();
}

} // namespace

// Bijective base 26 has no zero digit, so a remainder of 0 stands for Z and borrows one from the
// next place. Column 28: d = 2 prepends B and n = (28 - 2) / 26 = 1; then d = 1 prepends A and n =
// 0, giving AB. Column 26: d = 26 gives Z and n = 0.
QString columnName(int column) {
    QString name;
    int n = column;
    while (n > 0) {
        int d = n % 26;
        if (d == 0)
            d = 26;
        name = prependChar(char(64 + d), name);
        n = (n - d) / 26;
    }
    return name;
}

QString cellAddress(int row, int column) {
    return columnName(column) + QString::number(row);
}

QString rangeAddress(int firstRow, int firstColumn, int lastRow, int lastColumn) {
    return cellAddress(firstRow, firstColumn) + u':' + cellAddress(lastRow, lastColumn);
}

QRect defaultCellRect() {
    return QRect(1, 1, 0, 0);
}

QRect rectMovedTo(const QRect &rect, int row, int column) {
    // x stays the row and y the column, and the far corner keeps the span: rows 3 to 5 moved to
    // row 10 cover rows 10 to 12.
    return QRect(QPoint(row, column),
                 QPoint(row + (rect.right() - rect.left()), column + (rect.bottom() - rect.top())));
}

QRect usedRect(Excel::_Worksheet *sheet) {
    if (missing(sheet))
        return defaultCellRect();
    std::unique_ptr<Excel::Range> used(sheet->UsedRange());
    if (missing(used.get()))
        return defaultCellRect();
    const int row = used->Row();
    const int column = used->Column();
    std::unique_ptr<Excel::Range> rows(used->Rows());
    if (missing(rows.get()))
        return defaultCellRect();
    const int rowCount = rows->Count();
    std::unique_ptr<Excel::Range> columns(used->Columns());
    if (missing(columns.get()))
        return defaultCellRect();
    const int columnCount = columns->Count();
    return QRect(row, column, rowCount, columnCount);
}

int copySheet(Excel::_Worksheet *source, Excel::_Worksheet *target) {
    if (missing(source))
        return -1;
    std::unique_ptr<Excel::Range> cells(source->Cells());
    if (missing(cells.get()))
        return -1;
    if (missing(target))
        return -1;
    // The target is made active before the copy and the paste. The range from Cells has wholeSheet
    // set, so the held record makes Paste copy the whole sheet rather than a block.
    target->Select();
    // The copy is held by the job's own server until the paste, never by the
    // desktop clipboard that other programs share.
    cells->Copy();
    return target->Paste() ? 0 : -1;
}

CellSize copyRange(Excel::_Worksheet *source, const QRect &sourceRect, Excel::_Worksheet *target,
                   const QRect &targetRect, bool *copied, const QRect *drawingBand) {
    // The size stays (0, 0) on every early return. Once all ranges are obtained, it is the
    // target's size even when the copy failed; only copied tells that.
    CellSize size;
    if (copied)
        *copied = false;
    if (missing(source) || missing(target))
        return size;
    std::unique_ptr<Excel::Range> from(source->Range(rangeAddress(
        sourceRect.left(), sourceRect.top(), sourceRect.right(), sourceRect.bottom())));
    if (missing(from.get()))
        return size;
    std::unique_ptr<Excel::Range> to(target->Range(rangeAddress(
        targetRect.left(), targetRect.top(), targetRect.right(), targetRect.bottom())));
    if (missing(to.get()))
        return size;
    std::unique_ptr<Excel::Range> band;
    if (drawingBand) {
        band.reset(source->Range(rangeAddress(drawingBand->left(), drawingBand->top(),
                                              drawingBand->right(), drawingBand->bottom())));
        if (missing(band.get()))
            return size;
    }
    const bool made = band ? from->CopyWithDrawings(to->asVariant(), band->asVariant())
                           : from->Copy(to->asVariant());
    if (copied)
        *copied = made;
    size.setCellSize(targetRect.width(), targetRect.height());
    return size;
}

bool isEmptyRow(Excel::_Worksheet *sheet, int row, int firstColumn, int lastColumn) {
    for (int column = firstColumn; column <= lastColumn; ++column)
        if (!isEmptyCell(sheet, row, column))
            return false;
    return true;
}

bool isEmptyColumn(Excel::_Worksheet *sheet, int column, int firstRow, int lastRow) {
    for (int row = firstRow; row <= lastRow; ++row)
        if (!isEmptyCell(sheet, row, column))
            return false;
    return true;
}

namespace {

// One Find over the whole block replaces a cell-by-cell scan. Inverted bounds give 0 before any
// range is requested. ByRows returns the found cell's row and ByColumns its column, so 0 can only
// mean none.
int firstFilled(Excel::_Worksheet *sheet, int firstRow, int firstColumn, int lastRow,
                int lastColumn, Excel::Range::SearchOrder order) {
    if (missing(sheet) || firstRow > lastRow || firstColumn > lastColumn)
        return 0;
    std::unique_ptr<Excel::Range> area(
        sheet->Range(rangeAddress(firstRow, firstColumn, lastRow, lastColumn)));
    if (missing(area.get()))
        return 0;
    std::unique_ptr<Excel::Range> cell(area->Find(order));
    if (missing(cell.get()))
        return 0;
    return order == Excel::Range::SearchOrder::ByRows ? cell->Row() : cell->Column();
}

} // namespace

int nextNonEmptyRow(Excel::_Worksheet *sheet, int fromRow, int toRow, int firstColumn,
                    int lastColumn) {
    return firstFilled(sheet, fromRow, firstColumn, toRow, lastColumn,
                       Excel::Range::SearchOrder::ByRows);
}

int nextNonEmptyColumn(Excel::_Worksheet *sheet, int fromColumn, int toColumn, int firstRow,
                       int lastRow) {
    return firstFilled(sheet, firstRow, fromColumn, lastRow, toColumn,
                       Excel::Range::SearchOrder::ByColumns);
}

// The lost check comes first because an Application whose server ended while starting is also
// missing.
QString serverFailure(const Excel::Application *app, const Excel::Workbooks *books) {
    if (app && app->serverLost())
        return QStringLiteral("Excel进程意外结束");
    if (!app || app->isNull() || !books || books->isNull())
        return QStringLiteral("Excel进程启动失败");
    return QString();
}

// Workbooks are closed while the server still answers, before it quits. Nulling each reference
// makes a second call do nothing.
void closeAndQuit(Excel::Workbooks *&books, Excel::Application *&app) {
    if (books) {
        books->Close();
        delete books;
        books = nullptr;
    }
    if (app) {
        app->Quit();
        delete app;
        app = nullptr;
    }
}

// Skips Close and Quit, which could only fail on an ended server; deleting a null pointer does
// nothing.
void forgetServer(Excel::Sheets *&sheets, Excel::Workbook *&book, Excel::Workbooks *&books,
                  Excel::Application *&app) {
    delete sheets;
    sheets = nullptr;
    delete book;
    book = nullptr;
    delete books;
    books = nullptr;
    delete app;
    app = nullptr;
}
