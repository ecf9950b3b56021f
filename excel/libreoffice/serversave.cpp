// Saving: the export filter for each suffix, the export into the server's
// own folder, the repair of the written file and its placing at the target.

#include "excel/libreoffice/serverparts.h"

#include "excel/libreoffice/copiednames.h"
#include "excel/libreoffice/longtexts.h"
#include "excel/libreoffice/placefile.h"
#include "excel/libreoffice/xlsrefs.h"
#include "excel/libreoffice/xlsresults.h"
#include "excel/libreoffice/xlsxpackage.h"
#include "util/fileidentity.h"

#include <com/sun/star/frame/XStorable.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace PartkitLo {

namespace {

struct Format {
    const char *filter;
    const char *options = nullptr;
    // The format holds one sheet: the export writes the active one alone.
    bool oneSheet = false;
};

const QHash<QString, Format> &formats() {
    static const QHash<QString, Format> table{
        {QStringLiteral("xlsx"), {"Calc MS Excel 2007 XML"}},
        {QStringLiteral("xlsm"), {"Calc MS Excel 2007 VBA XML"}},
        {QStringLiteral("xltx"), {"Calc MS Excel 2007 XML Template"}},
        {QStringLiteral("xltm"), {"Calc MS Excel 2007 VBA XML Template"}},
        {QStringLiteral("xls"), {"MS Excel 97"}},
        {QStringLiteral("xlt"), {"MS Excel 97 Vorlage/Template"}},
        {QStringLiteral("ods"), {"calc8"}},
        {QStringLiteral("ots"), {"calc8_template"}},
        {QStringLiteral("fods"), {"OpenDocument Spreadsheet Flat XML"}},
        {QStringLiteral("csv"),
         {"Text - txt - csv (StarCalc)", "44,34,76,1,,0,false,true,false,false", true}},
        {QStringLiteral("txt"),
         {"Text - txt - csv (StarCalc)", "9,34,76,1,,0,false,true,false,false", true}},
        {QStringLiteral("tsv"),
         {"Text - txt - csv (StarCalc)", "9,34,76,1,,0,false,true,false,false", true}},
        {QStringLiteral("tab"),
         {"Text - txt - csv (StarCalc)", "9,34,76,1,,0,false,true,false,false", true}},
        {QStringLiteral("htm"), {"HTML (StarCalc)"}},
        {QStringLiteral("html"), {"HTML (StarCalc)"}},
        {QStringLiteral("pdf"), {"calc_pdf_Export"}},
        {QStringLiteral("dif"), {"DIF", nullptr, true}},
        {QStringLiteral("slk"), {"SYLK", nullptr, true}},
        {QStringLiteral("dbf"), {"dBase", nullptr, true}},
        {QStringLiteral("uos"), {"UOF spreadsheet"}},
    };
    return table;
}

// The export filter for a file suffix; xlsx, Excel's default, for any other.
Format formatFor(const QString &suffix) {
    return formats().value(suffix.toLower(), Format{"Calc MS Excel 2007 XML"});
}

// The suffix of the export in the server's own folder: that of the format
// written. The target's own may be long enough to pass the limit of a name.
QString exportSuffix(const QString &suffix) {
    const QString lower = suffix.toLower();
    return formats().contains(lower) ? lower : QStringLiteral("xlsx");
}

// The Excel formats hold at most 32,767 characters in a cell; the export would
// cut a longer text without a word.
bool holdsShortTextsOnly(const QString &suffix) {
    static const QStringList excel{QStringLiteral("xlsx"), QStringLiteral("xlsm"),
                                   QStringLiteral("xltx"), QStringLiteral("xltm"),
                                   QStringLiteral("xls"),  QStringLiteral("xlt")};
    // Any other suffix is saved as xlsx.
    return excel.contains(suffix.toLower()) || !formats().contains(suffix.toLower());
}

bool isXlsSuffix(const QString &suffix) {
    return suffix.compare(u"xls", Qt::CaseInsensitive) == 0 ||
           suffix.compare(u"xlt", Qt::CaseInsensitive) == 0;
}

} // namespace

// ---- saving ----

bool LoServer::saveWorkbookAs(BookId id, const QString &path) {
    const QString file = localPath(path);
    const char *filter = nullptr;
    KeptResults kept;
    LinkedCells linked;
    bool textMark = false;
    // Only the server's part runs under the call's time limit: the check and
    // the placing of the file are the program's own work, and a slow disk must
    // neither end the server nor report a file that was placed as unsaved.
    const QString temp = guarded("Workbook.SaveAs", longLimitMs, QString(), [&]() -> QString {
        Book *book = findBook("Workbook.SaveAs", id);
        if (!book)
            return QString();
        const QFileInfo info(file);
        const QString dir = info.absolutePath();
        if (!QFileInfo(dir).isDir()) {
            qWarning("LibreOffice: Workbook.SaveAs: the folder of \"%s\" does not exist",
                     qUtf8Printable(path));
            return QString();
        }
        if (info.isDir()) {
            qWarning("LibreOffice: Workbook.SaveAs: \"%s\" is a folder", qUtf8Printable(path));
            return QString();
        }
        // Never over a workbook this server opened, whatever path leads to it.
        const FileIdentity target = fileIdentity(file);
        for (const Book &b : std::as_const(books)) {
            if (!b.source.isEmpty() && target == b.identity) {
                qWarning("LibreOffice: Workbook.SaveAs: \"%s\" is the open source workbook \"%s\"",
                         qUtf8Printable(path), qUtf8Printable(b.source));
                return QString();
            }
        }
        if (::access(QFile::encodeName(dir).constData(), W_OK | X_OK) != 0) {
            qWarning("LibreOffice: Workbook.SaveAs: \"%s\" cannot be written: %s",
                     qUtf8Printable(path), strerror(errno));
            return QString();
        }
        // A workbook that was the source of block copies is saved without their
        // scratch sheet.
        dropScratch(*book);
        book->tables.keep(book->doc);
        const QString suffix = info.suffix();
        SavedTokens unshared;
        if (isXlsSuffix(suffix)) {
            // LibreOffice would cut the sheets silently.
            ensureOrder(*book);
            for (int i = 0; i < book->order.size(); ++i) {
                Sheet &sheet = sheets[handleAt(id, i)];
                const Area used = readUsedArea(sheet);
                if (used.lastRow() > 65536 || used.lastColumn() > 256) {
                    qWarning("LibreOffice: Workbook.SaveAs: sheet \"%s\" is larger than an xls "
                             "file holds (65,536 rows, 256 columns); \"%s\" is not written",
                             qUtf8Printable(nameOf(sheet)), qUtf8Printable(path));
                    return QString();
                }
            }
        }
        if (holdsShortTextsOnly(suffix)) {
            ensureOrder(*book);
            for (int i = 0; i < book->order.size(); ++i) {
                Sheet &sheet = sheets[handleAt(id, i)];
                if (const auto text = findLongText(sheet.sheet, 32767, &longTextSearch)) {
                    qWarning(
                        "LibreOffice: Workbook.SaveAs: cell %s of sheet \"%s\" holds a text of "
                        "%d characters, more than an Excel file holds in a cell (32,767); "
                        "\"%s\" is not written",
                        qUtf8Printable(text->cell), qUtf8Printable(nameOf(sheet)), text->length,
                        qUtf8Printable(path));
                    return QString();
                }
            }
        }
        const Format format = formatFor(suffix);
        ensureOrder(*book);
        if (format.oneSheet && book->order.size() > 1) {
            // The export would write the active sheet alone and drop the others.
            qWarning("LibreOffice: Workbook.SaveAs: a .%s file holds one sheet, the workbook has "
                     "%d; \"%s\" is not written",
                     qUtf8Printable(suffix), int(book->order.size()), qUtf8Printable(path));
            return QString();
        }
        // The export goes into the server's own folder, with the temporary files
        // that the server makes beside it; only the finished file reaches the
        // target's folder.
        const QString exportDir = profile + QStringLiteral("/save");
        QDir().mkpath(exportDir);
        const QString exported =
            QStringLiteral("%1/%2.%3")
                .arg(exportDir, QString::number(QRandomGenerator::system()->generate64(), 16),
                     exportSuffix(suffix));
        QList<beans::PropertyValue> args{
            prop("FilterName", uno::Any(OUString::createFromAscii(format.filter))),
            prop("Overwrite", uno::Any(true))};
        if (format.options)
            args << prop("FilterOptions", uno::Any(OUString::createFromAscii(format.options)));
        uno::Sequence<beans::PropertyValue> seq(sal_Int32(args.size()));
        std::copy(args.begin(), args.end(), seq.getArray());
        uno::Reference<frame::XStorable> storable(book->doc, uno::UNO_QUERY_THROW);
        // Marked only for the export, once nothing refuses the save, and put
        // back whatever it gives: the workbook keeps its own formulas.
        try {
            if (isXlsSuffix(suffix))
                for (int i = 0; i < book->order.size(); ++i) {
                    const auto &sheet = sheets[handleAt(id, i)].sheet;
                    unshared += keepTextResults(book->doc, sheet);
                    unshared += unshareDeletedReferences(sheet, rowLimit, columnLimit);
                }
            storable->storeToURL(ustr(fileUrl(exported)), seq);
            restoreTokens(unshared);
        } catch (...) {
            QFile::remove(exported);
            try {
                restoreTokens(unshared);
            } catch (...) {
                // The export's own failure is the one to tell.
            }
            throw;
        }
        if (QFileInfo(exported).size() <= 0) {
            QFile::remove(exported);
            qWarning("LibreOffice: Workbook.SaveAs: nothing was written for \"%s\"",
                     qUtf8Printable(path));
            return QString();
        }
        filter = format.filter;
        textMark = book->textMark;
        kept = fetched.forSheets(book->order);
        linked = book->linked;
        if (!isXlsSuffix(suffix))
            linked.names = namesLinkingFiles(book->doc);
        linked.folder = dir;
        return exported;
    });
    if (temp.isEmpty())
        return false;
    if (QString fault; !mendWrittenFile(filter, temp, kept, textMark, &fault, linked)) {
        QFile::remove(temp);
        qWarning("LibreOffice: Workbook.SaveAs: \"%s\" is not written whole: %s",
                 qUtf8Printable(path), qUtf8Printable(fault));
        return false;
    }
    // The file is synced before it replaces the old one, and the folder after,
    // so that a crash at any moment leaves the old file or the new one, never
    // an empty one or a part of one.
    QString reason;
    if (!placeFile(temp, file, &reason)) {
        qWarning("LibreOffice: Workbook.SaveAs: \"%s\" cannot be written: %s", qUtf8Printable(path),
                 qUtf8Printable(reason));
        return false;
    }
    return true;
}

} // namespace PartkitLo
