#pragma once

#include "config/xcfg.h"
#include "excel/cells.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace Excel {
class Application;
class Workbooks;
class Workbook;
class Sheets;
class _Worksheet;
} // namespace Excel

// The spreadsheet work of one join job: one new output workbook, the sources
// copied into it one after the other, then saved under cfg.EntireFile. Every
// call but the destructor runs on the job's pool thread.
class XJoinEngine {
public:
    // What the join functions return.
    enum JoinStatus {
        JoinOk = 0,
        // The source did not open, or its sheets were not obtained: nothing of it
        // was joined.
        JoinOpenFailed = -1,
        // A sheet (by sheet also its cells or the new output sheet) was not
        // obtained: the sheets before it stay joined, the rest is skipped.
        JoinSheetFailed = -2,
        // Every sheet was gone through, but rows or columns of it lay past the
        // output sheet's last row or column: those were not joined.
        JoinDidNotFit = -3,
        // Every sheet was gone through, but a block of it was not copied.
        JoinCopyFailed = -4,
    };

    XJoinEngine();
    ~XJoinEngine();
    XJoinEngine(const XJoinEngine &) = delete;
    XJoinEngine &operator=(const XJoinEngine &) = delete;

    // 0, or -1 when an object was not obtained; what was obtained stays for finish().
    int startExcel();
    int joinBySheet(const QString &path);
    int joinByLine(const QString &path);
    int joinByColumn(const QString &path);
    // Copies the source's used range from srcRow/srcColumn (counted from 1 inside
    // it) to dstRow/dstColumn of the destination; returns the block's size.
    CellSize copyBlock(Excel::_Worksheet *source, int srcRow, int srcColumn,
                       Excel::_Worksheet *destination, int dstRow, int dstColumn);
    // Saves, closes and quits; safe to call again. 0, or -1 when the output
    // workbook was there but SaveAs did not write it whole.
    int finish();
    // Whether the server ended by itself: the output workbook went with it.
    bool lost() const;
    // After the server ended: drops what it held and starts afresh with a new
    // server and a new output workbook, the cursors back at their start. False
    // when the new server or its workbook was not obtained.
    bool restart();
    // Drops the objects of an ended server without closing or saving anything.
    void abandon();

    static QString columnName(int column);
    static QString rangeAddress(int row1, int column1, int row2, int column2);

    XCfgExcelJoin cfg;
    Excel::Application *app = nullptr;
    Excel::Workbooks *books = nullptr;
    Excel::Workbook *book = nullptr;
    Excel::Sheets *sheets = nullptr;
    Excel::_Worksheet *firstSheet = nullptr;
    bool deleteFirstSheet = false;
    int sheetCount = 1;
    int nextRow = 1;
    int nextColumn = 1;
    // Every source path handed to a join function, opened or not: the output
    // is never written over one of them.
    QStringList sources;
    // Rows (by rows) or columns (by columns) of the current source that did
    // not fit on the output sheet.
    int notFitted = 0;
    // Blocks of the current source whose copy failed.
    int notCopied = 0;
    // Whether the last finish() found the server ended by itself.
    bool lostAtFinish = false;

private:
    // worksheetsOnly: the source's Worksheets (no chart sheets) instead of its
    // Sheets; the workbook goes to source, also when its sheets are missing.
    Excel::Sheets *openSource(const QString &path, bool worksheetsOnly, Excel::Workbook **source);
    // Opens a source and hands join() each of its sheets in order; a sheet counts
    // in sheetCount once join() has run to its end. JoinSheetFailed when a sheet
    // was not obtained or join() gave false.
    int eachSheet(const QString &path, const std::function<bool(Excel::_Worksheet *)> &join,
                  bool worksheetsOnly = false);
    // The same over the source's Worksheets: chart sheets hold no cells.
    int eachWorksheet(const QString &path, const std::function<bool(Excel::_Worksheet *)> &join);
    // The output takes the date system of the first source that opens; a later
    // source in the other system gets dateShift, so that its dates keep the
    // calendar values they show in it.
    // False when the source's system was not read.
    bool takeDateSystem(Excel::Workbook *source);

    bool dateSystemTaken = false;
    bool outputDate1904 = false;
    int dateShift = 0; // days added to the date cells copied from the current source
};
