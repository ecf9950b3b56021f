// Opening a file: the media descriptor (macros never run, links never
// updated), the stream route for files that cannot be written and for csv
// text, and the handler that declines every question the server would ask.

#include "excel/libreoffice/serverparts.h"

#include "excel/libreoffice/csvtext.h"
#include "excel/libreoffice/documentfacts.h"
#include "excel/libreoffice/interaction.h"
#include "excel/libreoffice/xlsxpackage.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/io/IOException.hpp>
#include <com/sun/star/io/XInputStream.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellRangeContainer.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XNumberFormatTypes.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>
#include <com/sun/star/util/XNumberFormatter.hpp>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <unistd.h>
#include <vector>

namespace PartkitLo {

namespace {

bool readWholeFile(const QString &file, QByteArray *bytes) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *bytes = f.readAll();
    return f.error() == QFileDevice::NoError;
}

bool isCsv(const QString &suffix) {
    return suffix.compare(u"csv", Qt::CaseInsensitive) == 0;
}

// Every column is imported as Text, so that the filter recognises nothing: no
// dates, fractions, thousands separators, formulas or booleans, no leading
// zeros dropped, no long numbers rounded. Columns the list leaves out would
// be read in the engine's own way. The plain numbers are made numbers after.
OUString csvOptions(int columns) {
    QString formats;
    formats.reserve(columns * 8);
    for (int c = 1; c <= columns; ++c) {
        if (c > 1)
            formats += u'/';
        formats += QString::number(c) + QStringLiteral("/2");
    }
    // Comma, double quote, UTF-8, from line 1, the formats, en-US, then the
    // flags up to "evaluate formulas", which is off.
    return ustr(
        QStringLiteral("44,34,76,1,%1,1033,false,false,false,false,false,-1,false").arg(formats));
}

uno::Reference<sheet::XSpreadsheet>
firstSheetOf(const uno::Reference<sheet::XSpreadsheetDocument> &doc) {
    uno::Reference<container::XIndexAccess> list(doc->getSheets(), uno::UNO_QUERY_THROW);
    return uno::Reference<sheet::XSpreadsheet>(list->getByIndex(0), uno::UNO_QUERY_THROW);
}

void closeComponent(const uno::Reference<lang::XComponent> &component) {
    uno::Reference<util::XCloseable> c(component, uno::UNO_QUERY);
    if (c.is())
        c->close(true);
    else
        component->dispose();
}

// The cells of a csv, all text as imported: every plain number (the one
// rule, plainNumber) is made a number in a General format that shows it back
// as written.
void settleCsvCells(const uno::Reference<uno::XComponentContext> &context,
                    const uno::Reference<sheet::XSpreadsheetDocument> &doc) {
    const uno::Reference<sheet::XSpreadsheet> sheet = firstSheetOf(doc);
    const table::CellRangeAddress used = usedRangeOf(sheet);
    std::vector<table::CellRangeAddress> numbers; // runs down a column
    std::vector<int> runStart(size_t(used.EndColumn - used.StartColumn + 1), -1);
    auto closeRun = [&](int c, int row) {
        if (runStart[c] < 0)
            return;
        table::CellRangeAddress a;
        a.Sheet = used.Sheet;
        a.StartColumn = a.EndColumn = used.StartColumn + c;
        a.StartRow = runStart[c];
        a.EndRow = row - 1;
        numbers.push_back(a);
        runStart[c] = -1;
    };
    // In bands of rows, so that a large file is never held twice at once.
    constexpr int bandRows = 16384;
    for (int top = used.StartRow; top <= used.EndRow; top += bandRows) {
        const int bottom = std::min(used.EndRow, top + bandRows - 1);
        uno::Reference<sheet::XCellRangeData> band(
            sheet->getCellRangeByPosition(used.StartColumn, top, used.EndColumn, bottom),
            uno::UNO_QUERY_THROW);
        uno::Sequence<uno::Sequence<uno::Any>> rows = band->getDataArray();
        qint64 set = 0;
        for (sal_Int32 r = 0; r < rows.getLength(); ++r) {
            uno::Sequence<uno::Any> &row = rows.getArray()[r];
            uno::Any *cells = row.getArray();
            for (sal_Int32 c = 0; c < row.getLength(); ++c) {
                OUString s;
                std::optional<double> number;
                if ((cells[c] >>= s) && !s.isEmpty())
                    number = plainNumber(QStringView(reinterpret_cast<const char16_t *>(s.getStr()),
                                                     qsizetype(s.getLength())));
                if (!number) {
                    closeRun(c, top + r);
                    continue;
                }
                cells[c] <<= *number;
                ++set;
                if (runStart[c] < 0)
                    runStart[c] = top + r;
            }
        }
        if (set == 0)
            continue;
        band->setDataArray(rows);
        // The call reports no cell it did not set; the value cells are counted.
        uno::Reference<sheet::XCellRangesQuery> query(band, uno::UNO_QUERY_THROW);
        qint64 found = 0;
        for (const table::CellRangeAddress &a :
             query->queryContentCells(sheet::CellFlags::VALUE)->getRangeAddresses())
            found += qint64(a.EndRow - a.StartRow + 1) * (a.EndColumn - a.StartColumn + 1);
        if (found != set)
            throw uno::RuntimeException(OUString("the numbers of the csv were not all set"));
    }
    for (size_t c = 0; c < runStart.size(); ++c)
        closeRun(int(c), used.EndRow + 1);
    if (numbers.empty())
        return;
    // The import gave these cells the Text format. General shows them back
    // as written where the server's locale writes a decimal point; elsewhere
    // General of en-US does.
    uno::Reference<util::XNumberFormatsSupplier> supplier(doc, uno::UNO_QUERY_THROW);
    uno::Reference<lang::XMultiComponentFactory> services = context->getServiceManager();
    uno::Reference<util::XNumberFormatter> formatter(
        services->createInstanceWithContext(OUString("com.sun.star.util.NumberFormatter"), context),
        uno::UNO_QUERY_THROW);
    formatter->attachNumberFormatsSupplier(supplier);
    sal_Int32 general = 0;
    if (formatter->convertNumberToString(general, 0.5) != "0.5") {
        uno::Reference<util::XNumberFormatTypes> types(supplier->getNumberFormats(),
                                                       uno::UNO_QUERY_THROW);
        general = types->getStandardIndex(lang::Locale(OUString("en"), OUString("US"), OUString()));
    }
    // Texts that look like numbers keep the Text format, so that they stay
    // text when edited. The format goes run by run, at some 0.2 ms a run;
    // numbers and texts mixed down long columns give the whole area General
    // instead, in one call.
    uno::Reference<beans::XPropertySet> format;
    if (numbers.size() <= 4096) {
        uno::Reference<lang::XMultiServiceFactory> factory(doc, uno::UNO_QUERY_THROW);
        uno::Reference<sheet::XSheetCellRangeContainer> cells(
            factory->createInstance(OUString("com.sun.star.sheet.SheetCellRanges")),
            uno::UNO_QUERY_THROW);
        cells->addRangeAddresses(
            uno::Sequence<table::CellRangeAddress>(numbers.data(), sal_Int32(numbers.size())),
            false);
        format.set(cells, uno::UNO_QUERY_THROW);
    } else {
        format.set(sheet->getCellRangeByPosition(used.StartColumn, used.StartRow, used.EndColumn,
                                                 used.EndRow),
                   uno::UNO_QUERY_THROW);
    }
    format->setPropertyValue(OUString("NumberFormat"), uno::Any(general));
}

} // namespace

uno::Reference<io::XInputStream> LoServer::streamOf(const QByteArray &bytes) {
    uno::Sequence<sal_Int8> data(reinterpret_cast<const sal_Int8 *>(bytes.constData()),
                                 sal_Int32(bytes.size()));
    uno::Reference<lang::XMultiComponentFactory> factory = office.context->getServiceManager();
    uno::Sequence<uno::Any> init(1);
    init.getArray()[0] <<= data;
    return uno::Reference<io::XInputStream>(
        factory->createInstanceWithArgumentsAndContext(
            OUString("com.sun.star.io.SequenceInputStream"), init, office.context),
        uno::UNO_QUERY);
}

uno::Reference<io::XInputStream> LoServer::readStream(const QString &file) {
    QByteArray bytes;
    if (!readWholeFile(file, &bytes))
        return nullptr;
    return streamOf(bytes);
}

BookId LoServer::openWorkbook(const QString &path) {
    const QString file = localPath(path);
    if (!enter("Workbooks.Open"))
        return 0;
    const QFileInfo info(file);
    if (!info.isFile()) {
        qWarning("LibreOffice: Workbooks.Open: \"%s\" is not a file", qUtf8Printable(path));
        return 0;
    }
    if (info.size() == 0) {
        qWarning("LibreOffice: Workbooks.Open: \"%s\" is empty", qUtf8Printable(path));
        return 0;
    }
    if (!info.isReadable()) {
        qWarning("LibreOffice: Workbooks.Open: \"%s\" cannot be read", qUtf8Printable(path));
        return 0;
    }
    // A csv is decoded here, outside the server's time limit: the filter gets
    // UTF-8 whatever the file's encoding.
    const bool csv = isCsv(info.suffix());
    CsvText csvText;
    if (csv) {
        QByteArray bytes;
        if (!readWholeFile(file, &bytes)) {
            qWarning("LibreOffice: Workbooks.Open: \"%s\" cannot be read", qUtf8Printable(path));
            return 0;
        }
        if (QString reason; !readCsvText(bytes, &csvText, &reason)) {
            qWarning("LibreOffice: Workbooks.Open: \"%s\" is not read: %s", qUtf8Printable(path),
                     qUtf8Printable(reason));
            return 0;
        }
    }
    const auto fitsSheet = [&](int columns) {
        if (csvText.records <= rowLimit && columns <= columnLimit)
            return true;
        qWarning("LibreOffice: Workbooks.Open: \"%s\" holds %d lines of up to %d fields, more "
                 "than a sheet holds (%d rows, %d columns)",
                 qUtf8Printable(path), csvText.records, columns, rowLimit, columnLimit);
        return false;
    };
    // Known from an earlier document, the sheet's size spares the load.
    if (csv && limitsKnown && !fitsSheet(csvText.columns))
        return 0;
    return guarded("Workbooks.Open", longLimitMs, BookId(0), [&]() -> BookId {
        auto *asker = new DecliningHandler(path);
        uno::Reference<task::XInteractionHandler> handler(asker);
        QList<beans::PropertyValue> list{
            prop("Hidden", uno::Any(true)),
            // Not read-only: a read-only document refuses the scratch sheets
            // of block copies. It is never stored.
            prop("ReadOnly", uno::Any(false)),
            prop("MacroExecutionMode", uno::Any(sal_Int16(0))), // NEVER_EXECUTE
            prop("UpdateDocMode", uno::Any(sal_Int16(0))),      // NO_UPDATE
            prop("InteractionHandler", uno::Any(handler)),
        };
        if (csv) {
            const uno::Reference<io::XInputStream> stream = streamOf(csvText.text.toUtf8());
            if (!stream.is()) {
                qWarning("LibreOffice: Workbooks.Open: \"%s\" cannot be read",
                         qUtf8Printable(path));
                return 0;
            }
            list << prop("FilterName", uno::Any(OUString("Text - txt - csv (StarCalc)")))
                 << prop("InputStream", uno::Any(stream));
        } else if (::access(QFile::encodeName(file).constData(), W_OK) != 0) {
            // Opened for editing, a file that may be read but not written fails
            // the server's type detection. Its bytes come through a stream
            // instead; the document keeps the file's URL, so that links made
            // from it lead back to the file.
            const uno::Reference<io::XInputStream> stream = readStream(file);
            if (!stream.is()) {
                qWarning("LibreOffice: Workbooks.Open: \"%s\" cannot be read",
                         qUtf8Printable(path));
                return 0;
            }
            list << prop("InputStream", uno::Any(stream));
        }
        auto load = [&](int csvColumns) -> uno::Reference<lang::XComponent> {
            QList<beans::PropertyValue> all = list;
            if (csv)
                all << prop("FilterOptions", uno::Any(csvOptions(csvColumns)));
            uno::Sequence<beans::PropertyValue> args(sal_Int32(all.size()));
            std::copy(all.begin(), all.end(), args.getArray());
            try {
                return desktop->loadComponentFromURL(ustr(fileUrl(info.absoluteFilePath())),
                                                     OUString("_blank"), 0, args);
            } catch (const lang::IllegalArgumentException &e) {
                qWarning("LibreOffice: Workbooks.Open: \"%s\" did not open: %s",
                         qUtf8Printable(path), qUtf8Printable(qstr(e.Message)));
            } catch (const io::IOException &e) {
                qWarning("LibreOffice: Workbooks.Open: \"%s\" did not open: %s",
                         qUtf8Printable(path), qUtf8Printable(qstr(e.Message)));
            }
            return nullptr;
        };
        uno::Reference<lang::XComponent> component = load(csvText.columns);
        if (!component.is()) {
            qWarning("LibreOffice: Workbooks.Open: \"%s\" did not open as a workbook",
                     qUtf8Printable(path));
            return 0;
        }
        // A question is asked while loading only when something was not read
        // as it stands: a warning of the import (data not loaded completely)
        // leaves a document that holds less than the file.
        if (const QStringList asked = asker->reasons(); !asked.isEmpty()) {
            qWarning("LibreOffice: Workbooks.Open: \"%s\" was not read whole: %s",
                     qUtf8Printable(path), qUtf8Printable(asked.join(QStringLiteral("; "))));
            closeComponent(component);
            return 0;
        }
        uno::Reference<sheet::XSpreadsheetDocument> doc(component, uno::UNO_QUERY);
        if (!doc.is()) {
            qWarning("LibreOffice: Workbooks.Open: \"%s\" is not a spreadsheet",
                     qUtf8Printable(path));
            closeComponent(component);
            return 0;
        }
        if (csv) {
            try {
                learnLimits(firstSheetOf(doc));
                // The filter reads a record wider than the count when its
                // reading of stray quotes differs: once more, with every
                // column it found listed.
                const int width = usedRangeOf(firstSheetOf(doc)).EndColumn + 1;
                if (width > csvText.columns && width <= columnLimit) {
                    closeComponent(component);
                    component = load(width);
                    doc.set(component, uno::UNO_QUERY);
                    if (!doc.is() || !asker->reasons().isEmpty()) {
                        qWarning("LibreOffice: Workbooks.Open: \"%s\" did not open again: %s",
                                 qUtf8Printable(path),
                                 qUtf8Printable(asker->reasons().join(QStringLiteral("; "))));
                        if (component.is())
                            closeComponent(component);
                        return 0;
                    }
                }
                // The filter drops what lies beyond the sheet's last row or
                // column with no more than a warning.
                if (!fitsSheet(qMax(csvText.columns, width))) {
                    closeComponent(component);
                    return 0;
                }
                settleCsvCells(office.context, doc);
            } catch (...) {
                closeComponent(component);
                throw;
            }
        }
        const BookId id = addBook(doc, info.canonicalFilePath());
        Book &book = books[id];
        book.textMark = csv && csvText.marked;
        // Only a package the Office Open XML filter read is worth reading again.
        if (!csv && fromOfficeOpenXml(doc))
            book.packageCharts = packageChartSheets(file);
        ensureOrder(book);
        if (book.packageCharts && book.packageCharts->size() != book.order.size()) {
            qWarning("LibreOffice: Workbooks.Open: \"%s\": the package lists %d sheets, the "
                     "server shows %d",
                     qUtf8Printable(path), int(book.packageCharts->size()), int(book.order.size()));
            book.packageCharts.reset();
        }
        // The sheet that was active when the file was saved.
        uno::Reference<frame::XModel> model(doc, uno::UNO_QUERY);
        uno::Reference<sheet::XSpreadsheetView> view(
            model.is() ? model->getCurrentController() : nullptr, uno::UNO_QUERY);
        if (view.is()) {
            uno::Reference<sheet::XCellRangeAddressable> a(view->getActiveSheet(), uno::UNO_QUERY);
            if (a.is())
                book.active = a->getRangeAddress().Sheet;
        }
        if (!limitsKnown)
            learnLimits(sheets[handleAt(id, 0)].sheet);
        return id;
    });
}

} // namespace PartkitLo
