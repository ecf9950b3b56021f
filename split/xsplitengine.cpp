#include "split/xsplitengine.h"

#include "excel/cells.h"
#include "excel/excel.h"
#include "frame/xlog.h"
#include "tasks/filetask.h"
#include "util/paths.h"

#include <QDebug>

namespace {

// A wrapper that a member returned is usable only when it is there and not null.
template <class T>
bool missing(T *object) {
    return !object || object->isNull();
}

// A block of cells from its corners: left = first row, top = first column.
QRect cellBlock(int firstRow, int firstColumn, int lastRow, int lastColumn) {
    return QRect(QPoint(firstRow, firstColumn), QPoint(lastRow, lastColumn));
}

} // namespace

XSplitEngine::XSplitEngine() = default;

XSplitEngine::~XSplitEngine() {
    closeExcel();
}

int XSplitEngine::openSource() {
    app = new Excel::Application();
    if (app->isNull())
        return -1;
    app->setVisible(false);
    app->setDisplayAlerts(false);
    xInfo() << "启动excel进程。";

    books = app->Workbooks();
    if (missing(books))
        return -1;
    book = books->Open(cfg.File);
    if (missing(book))
        return -1;
    xInfo() << "打开源文件：" << cfg.File;

    sheets = book->Worksheets();
    if (missing(sheets))
        return -1;
    sourceDate1904 = book->Date1904();
    pathParts();
    return 0;
}

void XSplitEngine::pathParts() {
    fileName = fileNameOfPath(cfg.File);
    baseName = baseNameOf(fileName);
    suffix = suffixOf(fileName);
}

QRect XSplitEngine::usedRect(Excel::_Worksheet *sheet) {
    return ::usedRect(sheet);
}

int XSplitEngine::writePiece(const QRect &source, const QString &path) {
    // A workbook added here but not saved stays open until closeExcel closes
    // every workbook of the server.
    Excel::Workbook *output = newOutput();
    if (missing(output)) {
        delete output;
        return -1;
    }
    Excel::Sheets *outputSheets = output->Worksheets();
    if (missing(outputSheets)) {
        delete outputSheets;
        delete output;
        return -1;
    }
    Excel::_Worksheet *target = outputSheets->Item(QVariant(1));
    if (missing(target)) {
        delete target;
        delete outputSheets;
        delete output;
        return -1;
    }

    copyRange(sheet, source, target, rectMovedTo(source, 1, 1));
    delete target;
    delete outputSheets;
    const bool written = saveOutput(output, path);
    delete output;
    return written ? 0 : -1;
}

bool XSplitEngine::saveOutput(Excel::Workbook *output, const QString &path) {
    const bool written = output->SaveAs(QVariant(path));
    output->Close();
    if (written) {
        xInfo() << "生成分割文件：" << path;
        if (task)
            task->emitFileDone(cfg.File, path);
    } else {
        // A missing folder, a full disk or a format that cannot hold the piece.
        qWarning().noquote() << QStringLiteral("分割文件保存失败：\"%1\"").arg(path);
        if (task)
            task->emitFileDone(cfg.File, path, -1, QStringLiteral("保存失败"));
    }
    return written;
}

Excel::Workbook *XSplitEngine::newOutput() {
    Excel::Workbook *output = missing(books) ? nullptr : books->Add();
    // A new workbook counts in the 1900 system; a piece shows the source's
    // dates only with the source's system.
    if (!missing(output) && sourceDate1904)
        output->setDate1904(true);
    return output;
}

int XSplitEngine::closeExcel() {
    releaseSheet();
    delete sheets;
    sheets = nullptr;
    if (book) {
        book->Close();
        delete book;
        book = nullptr;
    }
    closeAndQuit(books, app);
    xInfo() << "停止excel进程。";
    return 0;
}

void XSplitEngine::releaseSheet() {
    delete sheet;
    sheet = nullptr;
}

QString XSplitEngine::piecePath(const QString &word, int number) {
    const QString name = baseName + QLatin1Char('.') + sheet->Name() + word +
                         numberText(number, 2) + QLatin1Char('.') + suffix;
    return joinPath(cfg.Path, name);
}

int XSplitEngine::splitByLine() {
    return splitByCount(Axis::Rows, cfg.LineNum, "开始按行分割文件。", QStringLiteral(".行分割."));
}

int XSplitEngine::splitByColumn() {
    return splitByCount(Axis::Columns, cfg.ColumnNum, "开始按列分割文件。",
                        QStringLiteral(".列分割."));
}

int XSplitEngine::splitByEmptyLine() {
    return splitByBlankRun(Axis::Rows, cfg.EmptyLineNum, "开始按空行分割文件。",
                           QStringLiteral(".空行分割."));
}

int XSplitEngine::splitByEmptyColumn() {
    return splitByBlankRun(Axis::Columns, cfg.EmptyColumnNum, "开始按空列分割文件。",
                           QStringLiteral(".空列分割."));
}

int XSplitEngine::eachSheet(const char *firstLine, const std::function<bool(bool last)> &cut) {
    xInfo() << firstLine;
    const int n = sheets->Count();
    int status = 0;
    for (int i = 1; i <= n && status == 0; ++i) {
        releaseSheet();
        sheet = sheets->Item(QVariant(i));
        // A sheet not obtained ends the mode; later sheets are not visited.
        if (missing(sheet) || !cut(i == n))
            status = -1;
    }
    releaseSheet();
    return status;
}

void XSplitEngine::writeLines(Axis axis, const QRect &used, int from, int to, const QString &word,
                              int &number) {
    const QRect block = axis == Axis::Rows ? cellBlock(from, used.top(), to, used.bottom())
                                           : cellBlock(used.left(), from, used.right(), to);
    // The result does not matter here: a piece not written keeps its number.
    writePiece(block, piecePath(word, number));
    ++number;
}

int XSplitEngine::splitByCount(Axis axis, int count, const char *firstLine, const QString &word) {
    int number = 1;
    return eachSheet(firstLine, [&](bool) {
        const QRect used = usedRect(sheet);
        const int first = axis == Axis::Rows ? used.left() : used.top();
        const int last = axis == Axis::Rows ? used.right() : used.bottom();
        int start = 0;
        int held = 0;
        for (int pos = first; pos <= last; ++pos) {
            if (held == 0)
                start = pos;
            ++held;
            if (held == count) {
                writeLines(axis, used, start, pos, word, number);
                held = 0;
            }
        }
        if (held > 0)
            writeLines(axis, used, start, last, word, number);
        return true;
    });
}

int XSplitEngine::splitByBlankRun(Axis axis, int count, const char *firstLine,
                                  const QString &word) {
    int number = 1;
    return eachSheet(firstLine, [&](bool) {
        const QRect used = usedRect(sheet);
        const bool rows = axis == Axis::Rows;
        const int first = rows ? used.left() : used.top();
        const int last = rows ? used.right() : used.bottom();
        bool started = false;
        int start = 0;
        int blank = 0;
        int nonBlank = 0;
        int cut = 0;
        for (int pos = first; pos <= last; ++pos) {
            const bool empty = rows ? isEmptyRow(sheet, pos, used.top(), used.bottom())
                                    : isEmptyColumn(sheet, pos, used.left(), used.right());
            if (empty) {
                ++blank;
                if (blank == count) {
                    cut = pos - count;
                    nonBlank = 0;
                }
                continue;
            }
            ++nonBlank;
            blank = 0;
            if (nonBlank == 1) {
                // The piece before a long enough run is written only now that
                // the next non-blank line has been reached.
                if (started && cut >= start)
                    writeLines(axis, used, start, cut, word, number);
                start = pos;
                started = true;
            }
        }
        if (started)
            writeLines(axis, used, start, last, word, number);
        return true;
    });
}

int XSplitEngine::splitBySheet() {
    const int perFile = cfg.SheetNum;
    Excel::Workbook *output = nullptr;
    Excel::Sheets *outputSheets = nullptr;
    int pasted = 0;
    const int status = eachSheet("开始按页分割文件。", [&](bool last) {
        Excel::_Worksheet *target = nullptr;
        if (pasted == 0) {
            output = newOutput();
            if (missing(output))
                return false;
            outputSheets = output->Worksheets();
            if (missing(outputSheets))
                return false;
            target = outputSheets->Item(QVariant(1));
        } else {
            target = outputSheets->Add();
        }
        const bool obtained = !missing(target);
        if (obtained) {
            // A failed copy leaves the target empty and still counts.
            copySheet(sheet, target);
            ++pasted;
        }
        delete target;
        if (!obtained)
            return false;
        // The last sheet closes the file that holds it: named after that sheet.
        if (pasted >= perFile || last) {
            const QString path = joinPath(cfg.Path, baseName + QLatin1Char('.') + sheet->Name() +
                                                        QLatin1Char('.') + suffix);
            saveOutput(output, path);
            delete outputSheets;
            outputSheets = nullptr;
            delete output;
            output = nullptr;
            pasted = 0;
        }
        return true;
    });
    // An output workbook given up on stays open, unsaved, until closeExcel.
    delete outputSheets;
    delete output;
    return status;
}
