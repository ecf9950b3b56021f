#include "split/xsplitengine.h"

#include "excel/cells.h"
#include "excel/excel.h"
#include "frame/xlog.h"
#include "tasks/filetask.h"
#include "util/fileidentity.h"
#include "util/paths.h"

#include <QDebug>

#include <memory>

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
    // Pieces cut with a guessed date system would show their dates four years off.
    bool known = false;
    sourceDate1904 = book->Date1904(&known);
    if (!known || lost())
        return -1;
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

int XSplitEngine::writePiece(const QRect &source, const QRect &band, const QString &path) {
    // A workbook added here but not saved stays open until closeExcel closes
    // every workbook of the server.
    Excel::Workbook *output = newOutput();
    if (missing(output)) {
        delete output;
        reportUnwritten(path);
        return -1;
    }
    Excel::Sheets *outputSheets = output->Worksheets();
    if (missing(outputSheets)) {
        delete outputSheets;
        delete output;
        reportUnwritten(path);
        return -1;
    }
    Excel::_Worksheet *target = outputSheets->Item(QVariant(1));
    if (missing(target)) {
        delete target;
        delete outputSheets;
        delete output;
        reportUnwritten(path);
        return -1;
    }

    bool copied = false;
    copyRange(sheet, source, target, rectMovedTo(source, 1, 1), &copied, &band);
    delete target;
    delete outputSheets;
    // A piece whose cells did not arrive is not saved as if it were whole.
    const bool written = copied ? saveOutput(output, path) : false;
    if (!copied) {
        output->Close();
        reportUnwritten(path, true);
    }
    delete output;
    return written ? 0 : -1;
}

bool XSplitEngine::lost() const {
    return app && app->serverLost();
}

void XSplitEngine::reportUnwritten(const QString &path, bool copyFailed) {
    ++unwritten;
    const bool gone = lost();
    serverLost = serverLost || gone;
    // A missing folder, a full disk, a format that cannot hold the piece, a
    // copy the server refused, or the server's end.
    const bool notCopied = copyFailed && !gone;
    qWarning().noquote() << (notCopied ? QStringLiteral("分割文件复制失败：\"%1\"")
                                       : QStringLiteral("分割文件保存失败：\"%1\""))
                                .arg(path);
    if (task)
        task->emitFileDone(cfg.File, path, -1,
                           gone        ? QStringLiteral("Excel进程意外结束")
                           : notCopied ? QStringLiteral("复制失败")
                                       : QStringLiteral("保存失败"));
}

bool XSplitEngine::restart() {
    serverLost = true;
    qWarning().noquote() << QStringLiteral("Excel进程意外结束：\"%1\"").arg(cfg.File);
    // What the ended server held is gone; its wrappers only fail now.
    releaseSheet();
    forgetServer(sheets, book, books, app);
    // Each start costs a second or so; a source that ends every server is given up.
    if (++restarts > 5)
        return false;
    return openSource() == 0;
}

bool XSplitEngine::saveOutput(Excel::Workbook *output, const QString &path) {
    if (sameFile(path, cfg.File)) {
        // Whatever path leads there, the source is never written.
        qWarning().noquote()
            << QStringLiteral("分割文件\"%1\"就是源文件\"%2\"，不写入").arg(path, cfg.File);
        output->Close();
        reportUnwritten(path);
        return false;
    }
    const bool written = output->SaveAs(QVariant(path));
    output->Close();
    if (written) {
        xInfo() << "生成分割文件：" << path;
        if (task)
            task->emitFileDone(cfg.File, path);
    } else {
        reportUnwritten(path);
    }
    return written;
}

Excel::Workbook *XSplitEngine::newOutput() {
    Excel::Workbook *output = missing(books) ? nullptr : books->Add();
    // A new workbook counts in the 1900 system; a piece shows the source's
    // dates only with the source's system.
    if (!missing(output) && sourceDate1904 && !output->setDate1904(true)) {
        output->Close();
        delete output;
        return nullptr;
    }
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
    if (missing(sheets)) {
        // An earlier mode lost the server and no new one could be had.
        qWarning().noquote() << QStringLiteral("未分割：\"%1\"（Excel进程意外结束）")
                                    .arg(QString::fromUtf8(firstLine));
        return -1;
    }
    // An ended server counts no sheet: the mode runs on a new one instead.
    int n = sheets->Count();
    while (lost()) {
        if (!restart()) {
            qWarning().noquote() << QStringLiteral("未分割：\"%1\"（Excel进程意外结束）")
                                        .arg(QString::fromUtf8(firstLine));
            return -1;
        }
        n = sheets->Count();
    }
    int status = 0;
    doneBelow = 0;
    for (int i = 1; i <= n && status == 0; ++i) {
        const int numberBefore = pieceNumber;
        for (int attempt = 1;; ++attempt) {
            const int progress = doneBelow;
            sheetIndex = i;
            releaseSheet();
            sheet = sheets->Item(QVariant(i));
            // A sheet not obtained ends the mode; later sheets are not visited.
            const bool cutWhole = !missing(sheet) && cut(i == n);
            if (!lost()) {
                if (!cutWhole)
                    status = -1;
                break;
            }
            // The server ended on this sheet: the pieces it took are reported;
            // the sheet is cut once more on a new server for the rest of them.
            if (!restart()) {
                qWarning().noquote()
                    << QStringLiteral("未分割：\"%1\"第%2页起（Excel进程意外结束）")
                           .arg(QString::fromUtf8(firstLine))
                           .arg(i);
                status = -1;
                break;
            }
            pieceNumber = numberBefore;
            if (attempt >= 2 && progress == doneBelow) {
                // It ends the server before its first piece, every time. The
                // next sheet numbers on after the pieces already written, so
                // that none of its own is taken for one of them.
                pieceNumber = qMax(numberBefore, doneBelow);
                qWarning().noquote()
                    << QStringLiteral("未分割：第%1页（Excel进程意外结束）").arg(i);
                break;
            }
        }
    }
    releaseSheet();
    return status;
}

void XSplitEngine::writeLines(Axis axis, const QRect &used, int from, int to, const QString &word,
                              int &number, int bandFrom, int bandTo) {
    const QRect block = axis == Axis::Rows ? cellBlock(from, used.top(), to, used.bottom())
                                           : cellBlock(used.left(), from, used.right(), to);
    // A drawing goes with the lines it stands on, also past the used cells.
    std::unique_ptr<Excel::Range> all(sheet->Cells());
    std::unique_ptr<Excel::Range> lines(missing(all.get())   ? nullptr
                                        : axis == Axis::Rows ? all->Rows()
                                                             : all->Columns());
    std::unique_ptr<Excel::Range> across(missing(all.get())   ? nullptr
                                         : axis == Axis::Rows ? all->Columns()
                                                              : all->Rows());
    const int lastLine = missing(lines.get()) ? to : lines->Count();
    const int lastAcross = missing(across.get()) ? 1 : across->Count();
    const int bandEnd = bandTo > 0 ? bandTo : lastLine;
    const QRect band = axis == Axis::Rows ? cellBlock(bandFrom, 1, bandEnd, lastAcross)
                                          : cellBlock(1, bandFrom, lastAcross, bandEnd);
    // Done before the server ended, or left for a new server.
    if (number < doneBelow || lost()) {
        ++number;
        return;
    }
    // The result does not matter here: a piece not written keeps its number.
    writePiece(block, band, piecePath(word, number));
    ++number;
    doneBelow = number;
}

int XSplitEngine::splitByCount(Axis axis, int count, const char *firstLine, const QString &word) {
    pieceNumber = 1;
    int &number = pieceNumber;
    return eachSheet(firstLine, [&](bool) {
        const QRect used = usedRect(sheet);
        const int first = axis == Axis::Rows ? used.left() : used.top();
        const int last = axis == Axis::Rows ? used.right() : used.bottom();
        // Pieces of count lines each, the last one with what is left; a count
        // of 0 or below gives one piece.
        const qint64 step = count > 0 ? count : qMax(1, last - first + 1);
        // The first piece takes the drawings before the used lines too, the
        // last one those after them.
        for (qint64 start = first; start <= last && !lost(); start += step) {
            const int end = int(qMin<qint64>(last, start + step - 1));
            writeLines(axis, used, int(start), end, word, number, start == first ? 1 : int(start),
                       end == last ? 0 : end);
        }
        return true;
    });
}

int XSplitEngine::splitByBlankRun(Axis axis, int count, const char *firstLine,
                                  const QString &word) {
    pieceNumber = 1;
    int &number = pieceNumber;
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
        int bandStart = 1;
        // Runs of blank lines are passed in one search each, so that the cost
        // follows the filled lines, not the used range's area.
        for (int pos = first; pos <= last && !lost();) {
            int next = rows ? nextNonEmptyRow(sheet, pos, last, used.top(), used.bottom())
                            : nextNonEmptyColumn(sheet, pos, last, used.left(), used.right());
            if (next < pos || next > last)
                next = 0;
            const int blanks = (next ? next : last + 1) - pos;
            // The run reaches the setting at its (count - blank)-th line.
            if (blank < count && count - blank <= blanks) {
                cut = pos + (count - blank) - 1 - count;
                nonBlank = 0;
            }
            blank += blanks;
            if (!next)
                break;
            ++nonBlank;
            blank = 0;
            if (nonBlank == 1) {
                // The piece before a long enough run is written only now that
                // the next non-blank line has been reached.
                // The blank lines after a piece hold its drawings too.
                if (started && cut >= start) {
                    writeLines(axis, used, start, cut, word, number, bandStart, next - 1);
                    bandStart = next;
                }
                start = next;
                started = true;
            }
            pos = next + 1;
        }
        if (started)
            writeLines(axis, used, start, last, word, number, bandStart, 0);
        return true;
    });
}

int XSplitEngine::splitBySheet() {
    const int perFile = cfg.SheetNum;
    Excel::Workbook *output = nullptr;
    Excel::Sheets *outputSheets = nullptr;
    int pasted = 0;
    bool whole = true; // every sheet pasted into the file being filled arrived
    int groupStart = 1;
    int server = restarts; // the server the file being filled was begun on
    // The file being filled went with the server: its sheets before the
    // current one are named in the log.
    const auto dropLostFile = [&](bool anyBefore) {
        if (anyBefore) {
            ++unwritten;
            qWarning().noquote() << QStringLiteral(
                                        "分割文件未生成：第%1页至第%2页（Excel进程意外结束）")
                                        .arg(groupStart)
                                        .arg(sheetIndex - 1);
        }
        delete outputSheets;
        outputSheets = nullptr;
        delete output;
        output = nullptr;
        pasted = 0;
        whole = true;
    };
    const int status = eachSheet("开始按页分割文件。", [&](bool last) {
        if (server != restarts) {
            // The server ended outside this function (at a sheet's Item).
            server = restarts;
            dropLostFile(pasted > 0);
        }
        if (sheetIndex < doneBelow)
            return true;
        if (pasted == 0)
            groupStart = sheetIndex;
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
            // A sheet that did not arrive still counts, and spoils its file.
            if (copySheet(sheet, target) != 0)
                whole = false;
            ++pasted;
        }
        delete target;
        if (lost()) {
            // The current sheet starts the next file on a new server.
            serverLost = true;
            dropLostFile(groupStart < sheetIndex);
            return true;
        }
        if (!obtained)
            return false;
        // The last sheet closes the file that holds it: named after that sheet.
        if (pasted >= perFile || last) {
            const QString path = joinPath(cfg.Path, baseName + QLatin1Char('.') + sheet->Name() +
                                                        QLatin1Char('.') + suffix);
            if (whole) {
                saveOutput(output, path);
            } else {
                output->Close();
                reportUnwritten(path, true);
            }
            // Written or reported: not cut again on a new server.
            doneBelow = sheetIndex + 1;
            delete outputSheets;
            outputSheets = nullptr;
            delete output;
            output = nullptr;
            pasted = 0;
            whole = true;
        }
        return true;
    });
    // An output workbook given up on stays open, unsaved, until closeExcel.
    delete outputSheets;
    delete output;
    return status;
}
