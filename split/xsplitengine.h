#pragma once

#include "config/xcfg.h"

#include <QRect>
#include <QString>

#include <functional>

class FileTask;

namespace Excel {
class Application;
class Workbooks;
class Workbook;
class Sheets;
class _Worksheet;
} // namespace Excel

// The worker of one split job: the spreadsheet server, the source workbook and
// the five ways of cutting it into new workbooks. Used on the job's pool thread
// only; the destructor's close step touches no server object.
class XSplitEngine {
public:
    XSplitEngine();
    ~XSplitEngine();
    XSplitEngine(const XSplitEngine &) = delete;
    XSplitEngine &operator=(const XSplitEngine &) = delete;

    // Starts the server and opens cfg.File: 0, or -1 when the server, its
    // workbook collection, the workbook or its sheets were not obtained.
    int openSource();
    void pathParts();
    // The sheet's used range as a cell rectangle (left = first row, top = first column).
    QRect usedRect(Excel::_Worksheet *sheet);
    // Copies the block of the current sheet to A1 of a new workbook and saves it
    // at path: 0, or -1 when the workbook was not made or not written. The
    // drawings anchored in band go with it.
    int writePiece(const QRect &source, const QRect &band, const QString &path);
    // Closes every workbook and ends the server; always 0.
    int closeExcel();

    int splitBySheet();
    int splitByLine();
    int splitByEmptyLine();
    int splitByColumn();
    int splitByEmptyColumn();

    // What went wrong over the job: the server ended by itself (the pieces it
    // took with it were reported as not written), pieces not written.
    bool serverLost = false;
    int unwritten = 0;
    // Whether the server ended by itself.
    bool lost() const;

    XCfgSheetcut cfg;
    FileTask *task = nullptr; // not owned; null: no records
    Excel::Application *app = nullptr;
    Excel::Workbooks *books = nullptr;
    Excel::Workbook *book = nullptr;
    Excel::Sheets *sheets = nullptr;
    Excel::_Worksheet *sheet = nullptr;
    QString fileName;
    QString baseName;
    QString suffix;

private:
    enum class Axis { Rows, Columns };
    // The frame of every mode: logs its first line, then holds each source sheet
    // in `sheet` while cut(last) works on it. -1 when a sheet was not obtained
    // or cut gave false; `sheet` is released at the end.
    int eachSheet(const char *firstLine, const std::function<bool(bool last)> &cut);
    int splitByCount(Axis axis, int count, const char *firstLine, const QString &word);
    int splitByBlankRun(Axis axis, int count, const char *firstLine, const QString &word);
    // Writes lines from..to of the sheet's used rectangle along axis, across all
    // its used lines the other way, as the piece of the running number. The
    // drawings on lines bandFrom..bandTo go with it, whatever their other
    // lines; 0 for bandTo is the sheet's last line.
    void writeLines(Axis axis, const QRect &used, int from, int to, const QString &word,
                    int &number, int bandFrom, int bandTo);
    // After the server ended: a new one with the source opened again; false
    // when that failed or too many servers ended in this job.
    bool restart();
    // A piece that was not written: a record with the reason, and a warning.
    // copyFailed: its cells did not arrive, rather than the file not being saved.
    void reportUnwritten(const QString &path, bool copyFailed = false);
    // The output path of a piece of the current sheet.
    QString piecePath(const QString &word, int number);
    // Saves a finished output workbook, logs and reports it: true when written.
    bool saveOutput(Excel::Workbook *output, const QString &path);
    void releaseSheet();

    // Pieces of the running mode numbered below this one were dealt with on a
    // server that ended since: when a sheet is cut again they are passed over.
    int doneBelow = 0;
    int pieceNumber = 1; // the running number of the mode
    int sheetIndex = 0;  // of sheet, from 1
    int restarts = 0;
    // A new output workbook in the source's date system, or null.
    Excel::Workbook *newOutput();

    bool sourceDate1904 = false;
};
