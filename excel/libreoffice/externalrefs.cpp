#include "excel/libreoffice/externalrefs.h"

#include "excel/libreoffice/uno.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/sheet/XCellRangeFormula.hpp>
#include <com/sun/star/sheet/XExternalDocLink.hpp>
#include <com/sun/star/sheet/XExternalDocLinks.hpp>
#include <com/sun/star/sheet/XExternalSheetCache.hpp>
#include <com/sun/star/table/XCell.hpp>

#include <QRegularExpression>

using namespace css;

namespace PartkitLo {

namespace {

uno::Reference<sheet::XExternalDocLinks>
linksOf(const uno::Reference<sheet::XSpreadsheetDocument> &doc) {
    uno::Reference<beans::XPropertySet> props(doc, uno::UNO_QUERY_THROW);
    uno::Reference<sheet::XExternalDocLinks> links;
    props->getPropertyValue(OUString("ExternalDocLinks")) >>= links;
    return links;
}

// In the formula language of the API a reference to another file is written
// 'url'#$Sheet.A1.
// A formula whose reference the copy moved off the sheet (#REF!) is left as
// the transfer made it: an external reference with a deleted part makes the
// xlsx and xls exports crash.
bool refersToFile(const QString &formula) {
    static const QRegularExpression ref(QStringLiteral("'[^']+'#\\$"));
    return formula.startsWith(u'=') && !formula.contains(u"#REF!") && ref.match(formula).hasMatch();
}

// The cached cells of every file that the source links to, into the target;
// every sheet cache whole, so that the engine never reads the files.
void copyCaches(const uno::Reference<sheet::XExternalDocLinks> &from,
                const uno::Reference<sheet::XExternalDocLinks> &to) {
    for (const OUString &url : from->getElementNames()) {
        uno::Reference<container::XNameAccess> sheets(from->getByName(url), uno::UNO_QUERY_THROW);
        const uno::Reference<sheet::XExternalDocLink> link = to->addDocLink(url);
        for (const OUString &name : sheets->getElementNames()) {
            uno::Reference<sheet::XExternalSheetCache> cache(sheets->getByName(name),
                                                             uno::UNO_QUERY_THROW);
            const uno::Reference<sheet::XExternalSheetCache> copy =
                link->addSheetCache(name, false);
            for (const sal_Int32 row : cache->getAllRows())
                for (const sal_Int32 column : cache->getAllColumns(row))
                    copy->setCellValue(column, row, cache->getCellValue(column, row));
        }
    }
}

} // namespace

void restoreExternalReferences(const uno::Reference<sheet::XSpreadsheetDocument> &source,
                               const uno::Reference<sheet::XSpreadsheet> &origin,
                               const uno::Reference<sheet::XSpreadsheetDocument> &target,
                               const uno::Reference<sheet::XSpreadsheet> &dest,
                               const table::CellRangeAddress &area) {
    const uno::Reference<sheet::XExternalDocLinks> links = linksOf(source);
    if (!links.is() || links->getElementNames().getLength() == 0)
        return;
    uno::Reference<sheet::XCellRangeFormula> range(
        origin->getCellRangeByPosition(area.StartColumn, area.StartRow, area.EndColumn,
                                       area.EndRow),
        uno::UNO_QUERY_THROW);
    const uno::Sequence<uno::Sequence<OUString>> formulas = range->getFormulaArray();
    bool copied = false;
    for (sal_Int32 r = 0; r < formulas.getLength(); ++r) {
        const uno::Sequence<OUString> &row = formulas[r];
        for (sal_Int32 c = 0; c < row.getLength(); ++c) {
            if (!refersToFile(qstr(row[c])))
                continue;
            if (!copied) {
                copyCaches(links, linksOf(target));
                copied = true;
            }
            dest->getCellByPosition(area.StartColumn + c, area.StartRow + r)->setFormula(row[c]);
        }
    }
}

} // namespace PartkitLo
