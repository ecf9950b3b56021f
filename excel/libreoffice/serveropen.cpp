// Opening a file: the media descriptor (macros never run, links never
// updated), the stream route for files that cannot be written, and the
// handler that declines every question the server would ask.

#include "excel/libreoffice/serverparts.h"

#include "excel/libreoffice/interaction.h"
#include "excel/libreoffice/xlsxpackage.h"

#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/io/IOException.hpp>
#include <com/sun/star/io/XInputStream.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <unistd.h>

namespace PartkitLo {

namespace {

// A .csv opens as Excel opens it: comma-separated UTF-8 text, first line
// first, numbers and dates recognised in the engine's default way. Without
// the filter's options the engine would ask for them.
void addOpenFilter(QList<beans::PropertyValue> &args, const QString &suffix) {
    if (suffix.compare(u"csv", Qt::CaseInsensitive) != 0)
        return;
    args << prop("FilterName", uno::Any(OUString("Text - txt - csv (StarCalc)")))
         << prop("FilterOptions", uno::Any(OUString("44,34,76,1,,0,false,true,false,false")));
}

} // namespace

uno::Reference<io::XInputStream> LoServer::readStream(const QString &file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return nullptr;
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
    return guarded("Workbooks.Open", longLimitMs, BookId(0), [&]() -> BookId {
        uno::Reference<task::XInteractionHandler> handler(new DecliningHandler(path));
        QList<beans::PropertyValue> list{
            prop("Hidden", uno::Any(true)),
            // Not read-only: a read-only document refuses the scratch sheets
            // of block copies. It is never stored.
            prop("ReadOnly", uno::Any(false)),
            prop("MacroExecutionMode", uno::Any(sal_Int16(0))), // NEVER_EXECUTE
            prop("UpdateDocMode", uno::Any(sal_Int16(0))),      // NO_UPDATE
            prop("InteractionHandler", uno::Any(handler)),
        };
        addOpenFilter(list, info.suffix());
        if (::access(QFile::encodeName(file).constData(), W_OK) != 0) {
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
        uno::Sequence<beans::PropertyValue> args(sal_Int32(list.size()));
        std::copy(list.begin(), list.end(), args.getArray());
        uno::Reference<lang::XComponent> component;
        try {
            component = desktop->loadComponentFromURL(ustr(fileUrl(info.absoluteFilePath())),
                                                      OUString("_blank"), 0, args);
        } catch (const lang::IllegalArgumentException &e) {
            qWarning("LibreOffice: Workbooks.Open: \"%s\" did not open: %s", qUtf8Printable(path),
                     qUtf8Printable(qstr(e.Message)));
            return 0;
        } catch (const io::IOException &e) {
            qWarning("LibreOffice: Workbooks.Open: \"%s\" did not open: %s", qUtf8Printable(path),
                     qUtf8Printable(qstr(e.Message)));
            return 0;
        }
        if (!component.is()) {
            qWarning("LibreOffice: Workbooks.Open: \"%s\" did not open as a workbook",
                     qUtf8Printable(path));
            return 0;
        }
        uno::Reference<sheet::XSpreadsheetDocument> doc(component, uno::UNO_QUERY);
        if (!doc.is()) {
            qWarning("LibreOffice: Workbooks.Open: \"%s\" is not a spreadsheet",
                     qUtf8Printable(path));
            uno::Reference<util::XCloseable> c(component, uno::UNO_QUERY);
            if (c.is())
                c->close(true);
            else
                component->dispose();
            return 0;
        }
        const BookId id = addBook(doc, info.canonicalFilePath());
        Book &book = books[id];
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
