#pragma once

// What a copy into another workbook carries besides the cells, and the server
// keeps elsewhere: the workbook's default cell style, a sheet's page style and
// print ranges, and the heights, widths, hidden state and outline levels of
// the copied rows and columns.

#include "excel/backend.h"
#include "excel/libreoffice/uno.h"

#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>

#include <QHash>
#include <QList>
#include <QSet>

#include <vector>

namespace PartkitLo {

// A run of rows (or columns) from 0 that look alike.
struct LineRun {
    int first = 0;
    int last = 0;
    int size = 0;        // height or width, 1/100 mm
    bool manual = false; // a height of its own, not the one its contents ask for
    bool hidden = false;
    int level = 0; // outline level, 0 outside every group
    // Hidden lines take the size of the first of their stretch (origin), or
    // of the first that a block holds: -1 when the size holds for each line.
    int origin = -1;
};

// The settings of a style that can be set, with their values.
struct StyleSettings {
    css::uno::Sequence<OUString> names;
    css::uno::Sequence<css::uno::Any> values;
};

class SheetLook {
public:
    using Doc = css::uno::Reference<css::sheet::XSpreadsheetDocument>;
    using Tab = css::uno::Reference<css::sheet::XSpreadsheet>;

    void setLimits(int rows, int columns) {
        rowLimit = rows;
        columnLimit = columns;
    }

    // Before cells of another workbook first land in a target: its default
    // cell style, so that the heights the target gives rows follow from it,
    // and drawings stay on their cells.
    void beforeCopy(Excel::Backend::BookId fromBook, const Doc &fromDoc,
                    Excel::Backend::BookId toBook, const Doc &toDoc);
    // After a whole sheet was copied into another workbook: its page style.
    void afterSheet(const Doc &fromDoc, Excel::Backend::SheetId fromId, const Tab &from,
                    const Doc &toDoc, const Tab &to);
    // Before a block (rows and columns from 0) lands at (row, column) of a
    // sheet of another workbook. The rows and columns of the target that no
    // earlier block gave a layout take the block's; a target sheet's first
    // block gives it its page style.
    void beforeBlock(const Doc &fromDoc, Excel::Backend::SheetId fromId, const Tab &from,
                     const css::table::CellRangeAddress &block, const Doc &toDoc,
                     Excel::Backend::SheetId toId, const Tab &to, int row, int column,
                     int usedLastRow, int usedLastColumn);

    // What was read of a sheet is read anew after cells landed on it.
    void changed(Excel::Backend::SheetId sheet) { sources.remove(sheet); }
    void forgetBook(Excel::Backend::BookId book) {
        styled.remove(book);
        defaultStyles.remove(book);
    }
    // A sheet that is gone.
    void forget(Excel::Backend::SheetId sheet) {
        changed(sheet);
        paged.remove(sheet);
        laidRows.remove(sheet);
        laidColumns.remove(sheet);
        rowLevels.remove(sheet);
        columnLevels.remove(sheet);
    }

private:
    // What is read once of a source sheet: each piece of it would ask again.
    struct Source {
        bool pageRead = false;
        OUString pageName; // empty when the sheet names no style
        StyleSettings page;
        sal_Int16 pages = 0, pagesX = 0, pagesY = 0;
        css::uno::Any scale;
        bool printRead = false;
        std::vector<css::table::CellRangeAddress> areas;
        bool titleRows = false, titleColumns = false;
        css::table::CellRangeAddress rows, columns;
        std::vector<int> rowBreaks, columnBreaks;
        bool filteredRead = false;
        QList<std::pair<int, int>> filtered;
        // Of the lines from 0 to rowsRead (columnsRead); -1 before the first read.
        QList<LineRun> rowRuns, columnRuns;
        int rowsRead = -1, columnsRead = -1;
        css::uno::Reference<css::container::XIndexAccess> rowList, columnList;
    };
    Source &source(Excel::Backend::SheetId id) { return sources[id]; }
    void takePageStyle(const Doc &fromDoc, Source &facts, const Tab &from, const Doc &toDoc,
                       const Tab &to);
    void takePrintRanges(Source &facts, const Tab &from, const css::table::CellRangeAddress &block,
                         const Tab &to, int row, int column, bool first);
    void carryLines(const Doc &fromDoc, const Tab &from, Excel::Backend::SheetId fromId,
                    bool columns, int first, int last, const Tab &to, Excel::Backend::SheetId toId,
                    int at, int usedLast);
    // The runs of lines first..last of a sheet (columns when columns holds).
    // Hidden lines in shown (sorted) come out shown.
    QList<LineRun> readRuns(const Tab &sheet, bool columns, int first, int last,
                            const QList<int> &levels, const QList<std::pair<int, int>> &shown,
                            Source &facts);
    static QList<std::pair<int, int>> filteredRows(const Doc &doc, const Tab &sheet);
    void writeRuns(const Tab &sheet, bool columns, const QList<LineRun> &runs, int shift);
    // Each line's outline level from 0 to last, read once per sheet; empty
    // when the sheet has no groups.
    QList<int> outlineLevels(Excel::Backend::SheetId id, const Tab &sheet, bool columns, int last);

    int rowLimit = 1048576;
    int columnLimit = 1024;
    int plainHeight = -1, plainWidth = -1; // of a line of a new workbook, 1/100 mm
    QSet<Excel::Backend::BookId> styled;
    QHash<Excel::Backend::BookId, StyleSettings> defaultStyles; // of the sources
    QHash<Excel::Backend::SheetId, Source> sources;
    QSet<Excel::Backend::SheetId> paged;
    // The lines (from 0) of each target sheet that a block already gave a layout.
    QHash<Excel::Backend::SheetId, QList<std::pair<int, int>>> laidRows, laidColumns;
    QHash<Excel::Backend::SheetId, QList<int>> rowLevels, columnLevels;
};

// What a copy carries besides its cells is no reason to refuse the copy: a
// failure there is told and the copy stands.
template <class F>
void carryLook(const char *what, F &&work) {
    try {
        work();
    } catch (const css::lang::DisposedException &) {
        throw;
    } catch (const css::uno::Exception &e) {
        qWarning("LibreOffice: %s: the layout and print settings were not all carried: %s", what,
                 qUtf8Printable(QString(reinterpret_cast<const QChar *>(e.Message.getStr()),
                                        e.Message.getLength())));
    }
}

} // namespace PartkitLo
