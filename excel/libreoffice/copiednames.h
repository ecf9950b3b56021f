#pragma once

// Defined names used by formulas copied from one document into another.
//
// The engine's transfer between documents takes a workbook name that the
// target already holds for the target's own, whatever it means there, and
// turns a sheet's own name into a name of the sheet the cells land on, whose
// cells are other cells. A copied formula must show what it shows in its
// source: each name it uses becomes a workbook name of the target meaning
// the source's cells (a link to the source file, whose cells it caches, or
// the copied sheet itself), under the source's name when that is free or
// means the same there, else under the first free name_2, name_3, ...

#include "excel/libreoffice/keptresults.h"

#include <com/sun/star/sheet/XNamedRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>

#include <QHash>
#include <QSet>
#include <QString>

namespace PartkitLo {

// The names of a document or of one of its sheets; empty where it holds none.
css::uno::Reference<css::sheet::XNamedRanges>
namesOf(const css::uno::Reference<css::uno::XInterface> &owner);

class CopiedNames {
public:
    // Before a copy of the cells of area on sheet formulas (a sheet of
    // source holding the formulas as they will stand in the target) whose
    // names are those of source and of its sheet origin: which names the
    // formulas use, and which names target and its sheet to hold now. The
    // cells that names linking the source point at go into linked.
    CopiedNames(const css::uno::Reference<css::sheet::XSpreadsheetDocument> &source,
                const css::uno::Reference<css::sheet::XSpreadsheet> &origin,
                const css::uno::Reference<css::sheet::XSpreadsheet> &formulas,
                const css::table::CellRangeAddress &area,
                const css::uno::Reference<css::sheet::XSpreadsheetDocument> &target,
                const css::uno::Reference<css::sheet::XSpreadsheet> &to, LinkedCells *linked);

    // Whether the copied formulas use a name at all.
    bool used() const { return !uses.isEmpty(); }

    // After the copy: the cells of area on sheet dest of the target get names
    // that mean what the source's mean. copiedSheet, when not empty, is the
    // name in the target of the copy of origin itself: references to origin
    // stay on it; all others link to the source file. Returns how many cells
    // were mended.
    int settle(const css::uno::Reference<css::sheet::XSpreadsheet> &dest,
               const css::table::CellRangeAddress &area, const QString &copiedSheet = QString());

private:
    struct Meaning {
        QString content; // as the source holds it
        bool local = false;
    };
    QString targetContent(const QString &content, const QString &copiedSheet);
    QString chooseName(const QString &name, const QString &content);

    css::uno::Reference<css::sheet::XSpreadsheetDocument> source;
    css::uno::Reference<css::sheet::XSpreadsheet> origin;
    css::uno::Reference<css::sheet::XSpreadsheetDocument> target;
    LinkedCells *linked = nullptr;
    QString originName;
    QString sourceUrl;
    QHash<QString, Meaning> uses;   // by name in lower case
    QSet<QString> targetGlobals;    // lower case, before the copy
    QSet<QString> targetLocals;     // of the sheet to, lower case, before the copy
    QHash<QString, QString> chosen; // source name (lower case) -> target name
};

// The cells from (left, top) to (right, bottom), numbered from 0, of the
// sheet of source, which is open from url, into target's cache of the file,
// as source shows them: a link shows them wherever it is opened. The engine's
// cache takes numbers only; linked, the cache of target's written files,
// takes texts too.
void cacheLinkedCells(const css::uno::Reference<css::sheet::XSpreadsheetDocument> &source,
                      const css::uno::Reference<css::sheet::XSpreadsheetDocument> &target,
                      const QString &url, const QString &sheetName, int left, int top, int right,
                      int bottom, LinkedCells *linked);
// The same for every cell of source that the formulas of area on dest, a
// sheet of target, link; how many links there are.
int cacheLinkedCells(const css::uno::Reference<css::sheet::XSpreadsheetDocument> &source,
                     const css::uno::Reference<css::sheet::XSpreadsheetDocument> &target,
                     const css::uno::Reference<css::sheet::XSpreadsheet> &dest,
                     const css::table::CellRangeAddress &area, LinkedCells *linked);

// The workbook names of doc that link one file, with its URL.
QHash<QString, QString>
namesLinkingFiles(const css::uno::Reference<css::sheet::XSpreadsheetDocument> &doc);

// The identifiers of a formula in the API's grammar that may be defined names
// (outside texts, quoted names and function calls), each with where it starts.
QList<std::pair<qsizetype, QString>> nameTokens(const QString &formula);

} // namespace PartkitLo
