#include "join/xjoinengine.h"

#include "excel/excel.h"
#include "frame/xlog.h"
#include "util/fileidentity.h"

#include <QDebug>
#include <QScopeGuard>

#include <functional>
#include <memory>

namespace {

template <typename T>
using Owned = std::unique_ptr<T>;

bool missing(const Excel::Object *object) {
    return !object || object->isNull();
}

} // namespace

XJoinEngine::XJoinEngine() = default;

XJoinEngine::~XJoinEngine() {
    finish();
}

QString XJoinEngine::columnName(int column) {
    return ::columnName(column);
}

QString XJoinEngine::rangeAddress(int row1, int column1, int row2, int column2) {
    return ::rangeAddress(row1, column1, row2, column2);
}

int XJoinEngine::startExcel() {
    app = new Excel::Application();
    if (app->isNull())
        return -1;
    app->setVisible(false);
    app->setDisplayAlerts(false);
    xInfo() << "启动excel进程。";

    books = app->Workbooks();
    if (missing(books))
        return -1;
    book = books->Add();
    if (missing(book))
        return -1;
    sheets = book->Worksheets();
    if (missing(sheets))
        return -1;
    firstSheet = sheets->Item(1);
    if (missing(firstSheet))
        return -1;
    return 0;
}

// Opens a source and gives its sheet collection (worksheetsOnly: its
// Worksheets, without chart sheets), with the workbook in source.
Excel::Sheets *XJoinEngine::openSource(const QString &path, bool worksheetsOnly,
                                       Excel::Workbook **source) {
    *source = nullptr;
    if (missing(books))
        return nullptr;
    Owned<Excel::Workbook> book(books->Open(path));
    if (missing(book.get()))
        return nullptr;
    Owned<Excel::Sheets> sourceSheets(worksheetsOnly ? book->Worksheets() : book->Sheets());
    if (missing(sourceSheets.get())) {
        *source = book.release();
        return nullptr;
    }
    // A source whose date system is not known would be joined with its dates guessed.
    const bool known = takeDateSystem(book.get());
    *source = book.release();
    return known ? sourceSheets.release() : nullptr;
}

bool XJoinEngine::takeDateSystem(Excel::Workbook *source) {
    bool known = false;
    const bool source1904 = source->Date1904(&known);
    if (!known)
        return false;
    if (!dateSystemTaken) {
        dateSystemTaken = true;
        // A new workbook counts in the 1900 system.
        if (source1904 && !missing(book))
            outputDate1904 = book->setDate1904(true);
    }
    // The same date is 1462 days further from 1900 than from 1904.
    dateShift = source1904 == outputDate1904 ? 0 : (source1904 ? 1462 : -1462);
    return true;
}

int XJoinEngine::eachWorksheet(const QString &path,
                               const std::function<bool(Excel::_Worksheet *)> &join) {
    return eachSheet(path, join, true);
}

int XJoinEngine::eachSheet(const QString &path,
                           const std::function<bool(Excel::_Worksheet *)> &join,
                           bool worksheetsOnly) {
    sources << path;
    notFitted = 0;
    notCopied = 0;
    Excel::Workbook *opened = nullptr;
    Owned<Excel::Sheets> sourceSheets(openSource(path, worksheetsOnly, &opened));
    Owned<Excel::Workbook> source(opened);
    // The source goes as soon as its sheets are copied (or given up on): the
    // server then holds no more than the output and the one source at a time.
    const auto close = qScopeGuard([&] {
        sourceSheets.reset();
        if (!missing(source.get()))
            source->Close();
    });
    if (!sourceSheets)
        return JoinOpenFailed;
    const int n = sourceSheets->Count();
    for (int i = 1; i <= n; ++i) {
        Owned<Excel::_Worksheet> sheet(sourceSheets->Item(i));
        if (missing(sheet.get()) || !join(sheet.get()))
            return JoinSheetFailed;
        ++sheetCount;
    }
    if (notCopied > 0)
        return JoinCopyFailed;
    return notFitted > 0 ? JoinDidNotFit : JoinOk;
}

int XJoinEngine::joinBySheet(const QString &path) {
    xInfo() << "开始按页合并文件。";
    deleteFirstSheet = true;
    return eachSheet(path, [this](Excel::_Worksheet *sheet) {
        Owned<Excel::Range> cells(sheet->Cells());
        if (missing(cells.get()))
            return false;
        const QString name = sheet->Name();
        Owned<Excel::_Worksheet> newSheet(missing(sheets) ? nullptr : sheets->Add());
        if (missing(newSheet.get()))
            return false;
        // A refused name (a clash) leaves the server's own name.
        newSheet->setName(name);
        newSheet->Select();
        // The layer holds the copy itself: the desktop clipboard is never used.
        cells->Copy();
        if (!newSheet->Paste()) {
            // The new sheet stays, empty, under the source's name.
            ++notCopied;
            qWarning().noquote() << QStringLiteral("复制失败：\"%1\"").arg(name);
        } else if (dateShift != 0) {
            // Dates left in the other date system would show four years off.
            Owned<Excel::Range> pasted(newSheet->UsedRange());
            if (missing(pasted.get()) || !pasted->ShiftDates(dateShift)) {
                ++notCopied;
                qWarning().noquote() << QStringLiteral("复制失败：\"%1\"").arg(name);
            }
        }
        xInfo() << "开始合并页的数据：" << name;
        return true;
    });
}

int XJoinEngine::joinByLine(const QString &path) {
    xInfo() << "开始按行合并文件。";
    deleteFirstSheet = false;
    return eachWorksheet(path, [this](Excel::_Worksheet *sheet) {
        // Only the job's first joined sheet keeps its head row.
        const int first = (cfg.DeleteHead && sheetCount > 1) ? 2 : 1;
        const int before = notFitted;
        const CellSize size = copyBlock(sheet, first, 1, firstSheet, nextRow, 1);
        if (notFitted > before)
            qWarning().noquote() << QStringLiteral("超出工作表范围：\"%1\"有%2行未能合并")
                                        .arg(sheet->Name())
                                        .arg(notFitted - before);
        if (cfg.AddEmptyLine && cfg.EmptyLineNum > 0)
            nextRow += cfg.EmptyLineNum;
        xInfo() << "开始合并页的行数据：" << sheet->Name();
        nextRow += size.rows;
        return true;
    });
}

int XJoinEngine::joinByColumn(const QString &path) {
    xInfo() << "开始按列合并文件。";
    deleteFirstSheet = false;
    return eachWorksheet(path, [this](Excel::_Worksheet *sheet) {
        const int before = notFitted;
        const CellSize size = copyBlock(sheet, 1, 1, firstSheet, 1, nextColumn);
        if (notFitted > before)
            qWarning().noquote() << QStringLiteral("超出工作表范围：\"%1\"有%2列未能合并")
                                        .arg(sheet->Name())
                                        .arg(notFitted - before);
        if (cfg.AddEmptyColumn && cfg.EmptyColumnNum > 0)
            nextColumn += cfg.EmptyColumnNum;
        xInfo() << "开始合并页的列数据：" << sheet->Name();
        nextColumn += size.columns;
        return true;
    });
}

CellSize XJoinEngine::copyBlock(Excel::_Worksheet *source, int srcRow, int srcColumn,
                                Excel::_Worksheet *destination, int dstRow, int dstColumn) {
    CellSize result;
    if (missing(source) || missing(destination))
        return result;
    // A block whose objects were not obtained is not joined: that is told.
    const auto notObtained = [&] {
        ++notCopied;
        qWarning().noquote() << QStringLiteral("复制失败：\"%1\"").arg(source->Name());
        return result;
    };
    Owned<Excel::Range> used(source->UsedRange());
    if (missing(used.get()))
        return notObtained();
    Owned<Excel::Range> usedRows(used->Rows());
    if (missing(usedRows.get()))
        return notObtained();
    const int rows = usedRows->Count();
    Owned<Excel::Range> usedColumns(used->Columns());
    if (missing(usedColumns.get()))
        return notObtained();
    const int columns = usedColumns->Count();
    const int r0 = used->Row();
    const int c0 = used->Column();

    // Absolute positions: the empty rows above and columns left of the used
    // range are never copied.
    const int r1 = r0 + srcRow - 1;
    const int r2 = r0 + rows - 1;
    const int c1 = c0 + srcColumn - 1;
    const int c2 = c0 + columns - 1;
    const int h = r2 - r1 + 1;
    const int w = c2 - c1 + 1;
    if (h < 1 || w < 1) {
        result.setCellSize(qMax(h, 0), qMax(w, 0));
        return result;
    }
    // What lies past the output sheet's last row or column is not copied, and
    // is counted; what fits is copied.
    Owned<Excel::Range> all(destination->Cells());
    Owned<Excel::Range> allRows(missing(all.get()) ? nullptr : all->Rows());
    Owned<Excel::Range> allColumns(missing(all.get()) ? nullptr : all->Columns());
    if (missing(allRows.get()) || missing(allColumns.get()))
        return notObtained();
    const int fitRows = qBound(0, allRows->Count() - dstRow + 1, h);
    const int fitColumns = qBound(0, allColumns->Count() - dstColumn + 1, w);
    notFitted += (h - fitRows) + (w - fitColumns);
    if (fitRows < 1 || fitColumns < 1) {
        result.setCellSize(h, w);
        return result;
    }

    Owned<Excel::Range> sourceRange(
        source->Range(rangeAddress(r1, c1, r1 + fitRows - 1, c1 + fitColumns - 1)));
    if (missing(sourceRange.get()))
        return notObtained();
    Owned<Excel::Range> targetRange(destination->Range(
        rangeAddress(dstRow, dstColumn, dstRow + fitRows - 1, dstColumn + fitColumns - 1)));
    if (missing(targetRange.get()))
        return notObtained();
    // Every drawing of the sheet goes with its block, also one past the used cells.
    Owned<Excel::Range> drawings(source->Cells());
    if (missing(drawings.get()))
        return notObtained();
    if (!sourceRange->CopyWithDrawings(targetRange->asVariant(), drawings->asVariant())) {
        ++notCopied;
        qWarning().noquote() << QStringLiteral("复制失败：\"%1\"").arg(source->Name());
    } else if (dateShift != 0 && !targetRange->ShiftDates(dateShift)) {
        ++notCopied;
        qWarning().noquote() << QStringLiteral("复制失败：\"%1\"").arg(source->Name());
    }
    result.setCellSize(h, w);
    return result;
}

int XJoinEngine::finish() {
    int status = 0;
    if (firstSheet) {
        if (deleteFirstSheet && !firstSheet->isNull())
            firstSheet->Delete();
        delete firstSheet;
        firstSheet = nullptr;
    }
    if (sheets) {
        delete sheets;
        sheets = nullptr;
    }
    if (book) {
        // Never over a source of the job, opened or not, whatever path leads there.
        QString over;
        for (const QString &source : std::as_const(sources))
            if (over.isEmpty() && sameFile(cfg.EntireFile, source))
                over = source;
        if (!over.isEmpty())
            qWarning().noquote() << QStringLiteral("合并后的文件\"%1\"就是源文件\"%2\"，不写入")
                                        .arg(cfg.EntireFile, over);
        const bool saved = over.isEmpty() && !book->isNull() && book->SaveAs(cfg.EntireFile);
        book->Close();
        if (saved) {
            xInfo() << "生成合并后的文件：" << cfg.EntireFile;
        } else {
            qWarning() << "合并后的文件保存失败：" << cfg.EntireFile;
            status = -1;
        }
        delete book;
        book = nullptr;
    }
    lostAtFinish = lost();
    closeAndQuit(books, app);
    xInfo() << "停止excel进程。";
    return status;
}

bool XJoinEngine::lost() const {
    return app && app->serverLost();
}

bool XJoinEngine::restart() {
    abandon();
    deleteFirstSheet = false;
    sheetCount = 1;
    nextRow = 1;
    nextColumn = 1;
    // The new output workbook counts in the 1900 system again.
    dateSystemTaken = false;
    outputDate1904 = false;
    dateShift = 0;
    return startExcel() == 0;
}

void XJoinEngine::abandon() {
    // Nothing of the ended server can be closed or saved: its wrappers go.
    delete firstSheet;
    firstSheet = nullptr;
    forgetServer(sheets, book, books, app);
}
