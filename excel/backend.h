#pragma once

// What a spreadsheet server must do for the Excel wrappers. One Server is one
// running engine with its open workbooks; it is made, used and ended on one
// thread. Every failure is logged as a warning by the server itself and
// reported by the return value; no exception leaves a server.

#include <QString>
#include <QVariant>
#include <QtPlugin>

#include <memory>
#include <optional>

namespace Excel::Backend {

// A block of cells: first row and column from 1, and how many rows and columns.
struct Area {
    int row = 1;
    int column = 1;
    int rows = 0;
    int columns = 0;

    int lastRow() const { return row + rows - 1; }
    int lastColumn() const { return column + columns - 1; }
    friend bool operator==(const Area &, const Area &) = default;
};

// One cell's position, from 1.
struct Cell {
    int row = 0;
    int column = 0;
    friend bool operator==(const Cell &, const Cell &) = default;
};

// Handles of the server's objects; 0 is none. A handle stays valid until its
// workbook is closed (or its sheet deleted).
using BookId = quint32;
using SheetId = quint32;

class Server {
public:
    virtual ~Server() = default;

    // The size of a sheet: addresses beyond it name no cells.
    virtual int maxRows() const = 0;
    virtual int maxColumns() const = 0;

    // A new, empty workbook with the engine's default sheets.
    virtual BookId addWorkbook() = 0;
    // Opens an existing workbook for reading only: no macros, no link updates,
    // no questions. 0 when it is not a workbook that opens.
    virtual BookId openWorkbook(const QString &path) = 0;
    virtual bool closeWorkbook(BookId book) = 0;
    virtual bool closeAllWorkbooks() = 0;
    // Writes the workbook in the format that the path's suffix names (xlsx when
    // none or unknown), replacing an existing file. True only when the file was
    // written whole; a save that would lose cells writes nothing, such as one of
    // several sheets into a format that holds one (csv and the other text kinds).
    virtual bool saveWorkbookAs(BookId book, const QString &path) = 0;

    // -1 when not known.
    virtual int sheetCount(BookId book) = 0;
    // index from 1.
    virtual SheetId sheetAt(BookId book, int index) = 0;
    // A new sheet before the active one, as Excel adds it.
    virtual SheetId addSheet(BookId book) = 0;
    virtual bool deleteSheet(SheetId sheet) = 0;
    virtual std::optional<QString> sheetName(SheetId sheet) = 0;
    virtual bool setSheetName(SheetId sheet, const QString &name) = 0;
    // The used area: cells with values or formats; A1 alone on an empty sheet.
    virtual std::optional<Area> usedArea(SheetId sheet) = 0;
    // Invalid for an empty cell; valid for every other one, errors and formulas
    // that give "" included. Meant to be cheap on a sheet that does not change.
    virtual QVariant cellValue(SheetId sheet, int row, int column) = 0;
    // The first cell of the area that cellValue gives valid: the least row and
    // in it the least column (byColumns false), or the least column and in it
    // the least row. Nothing when every cell is empty or the call failed. A
    // server answers in time that grows with the filled cells, not the area;
    // this fallback reads the cells one by one.
    virtual std::optional<Cell> firstFilledCell(SheetId sheet, const Area &area, bool byColumns) {
        const int outer = byColumns ? area.columns : area.rows;
        const int inner = byColumns ? area.rows : area.columns;
        for (int i = 0; i < outer; ++i)
            for (int j = 0; j < inner; ++j) {
                const Cell cell = byColumns ? Cell{area.row + j, area.column + i}
                                            : Cell{area.row + i, area.column + j};
                if (cellValue(sheet, cell.row, cell.column).isValid())
                    return cell;
            }
        return std::nullopt;
    }
    // Copies a block with what a copy carries (values, formulas with relative
    // references moved, formats, merges, comments, validation, hyperlinks) so
    // that its first cell lands at (row, column) of the target. Into another
    // workbook it also carries the heights, widths, hidden state and outline
    // levels of the block's rows and columns onto those of the target that no
    // earlier copy laid out, and, with the first copy into a sheet, the source
    // sheet's page setup (print areas, repeated lines and breaks as far as
    // they lie in the block); a new workbook takes the default cell style of
    // the first workbook copied from.
    virtual bool copyRange(SheetId from, const Area &source, SheetId to, int row, int column) = 0;
    // The same copy, and with it the drawing objects (pictures, charts, shapes)
    // whose top-left anchor cell lies in band, wherever the block ends, in
    // place of the ones the block holds. Each lands at its place relative to
    // that cell as the block's move takes it, or on the block's first row or
    // column when that place lies before them, with its size. A chart whose
    // data the block does not hold shows the source's numbers.
    virtual bool copyRangeWithDrawings(SheetId from, const Area &source, const Area &band,
                                       SheetId to, int row, int column) {
        Q_UNUSED(band);
        return copyRange(from, source, to, row, column);
    }
    // Fills the target with the whole source sheet: cells, formats, merges,
    // column widths and row heights, page setup; the target keeps its name and
    // place.
    virtual bool copySheet(SheetId from, SheetId to) = 0;
    // Makes the sheet its workbook's active sheet.
    virtual bool activateSheet(SheetId sheet) = 0;

    // The workbook's date system: true when its serial numbers count days from
    // 1904-01-01 (Excel's 1904 date system), false for the 1900 system. A new
    // workbook is in the 1900 system.
    virtual std::optional<bool> date1904(BookId book) {
        Q_UNUSED(book);
        return false;
    }
    // Changes the date system; the cells keep their serial numbers, so every
    // date they show moves by 1462 days.
    virtual bool setDate1904(BookId book, bool on) {
        Q_UNUSED(book);
        return !on;
    }
    // Adds days to every date constant of the block: a cell holding a number
    // whose format shows a date (with or without a time). Times of day alone
    // and formulas are left as they are: a formula computes its result anew.
    virtual bool shiftDates(SheetId sheet, const Area &area, int days) {
        Q_UNUSED(sheet);
        Q_UNUSED(area);
        return days == 0;
    }
    // True for a chart sheet: a sheet that holds a chart and no cells, which
    // is among a workbook's Sheets but not among its Worksheets.
    virtual bool isChartSheet(SheetId sheet) {
        Q_UNUSED(sheet);
        return false;
    }
    // Ends the engine; every later call fails.
    virtual void quit() = 0;
    // Whether the engine ended by itself (it crashed, or it was stopped when it
    // no longer answered): every later call fails, and what it held is lost.
    virtual bool hasEnded() const { return false; }

    // Called by the wrappers before each member they serve (such as "Range.Copy"),
    // also the ones they answer without the server. False makes that member's
    // object missing or the call without effect. A test backend uses it to fail
    // chosen steps and to record the calls; a real server admits every call.
    virtual bool admit(const char *member) {
        Q_UNUSED(member);
        return true;
    }
};

// Starts servers; a backend plugin exports one.
class ServerFactory {
public:
    virtual ~ServerFactory() = default;
    // A running server, or null with the reason in error. ended tells a
    // server that began and then ended by itself before it answered (it
    // crashed or was killed) from one that never started.
    virtual std::unique_ptr<Server> start(QString *error, bool *ended) = 0;
};

} // namespace Excel::Backend

#define PartkitServerFactory_iid "partkit.Excel.Backend.ServerFactory/2"
Q_DECLARE_INTERFACE(Excel::Backend::ServerFactory, PartkitServerFactory_iid)
