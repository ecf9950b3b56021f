#include "excel/libreoffice/longtexts.h"

#include "excel/libreoffice/uno.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellAddressable.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/util/XSearchable.hpp>

using namespace css;

namespace PartkitLo {

namespace {

QString columnLetters(int column) { // from 0
    QString s;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        s.prepend(QChar(u'A' + (c - 1) % 26));
    return s;
}

// The search for texts longer than limit; made by any searchable object of
// the server, it serves all of them.
uno::Reference<util::XSearchDescriptor> makeSearch(const uno::Reference<util::XSearchable> &from,
                                                   int limit) {
    uno::Reference<util::XSearchDescriptor> search = from->createSearchDescriptor();
    // Anchored, so that each cell is tried once; [\s\S] takes line breaks too.
    search->setSearchString(ustr(QStringLiteral("^[\\s\\S]{%1}").arg(limit + 1)));
    uno::Reference<beans::XPropertySet> options(search, uno::UNO_QUERY_THROW);
    options->setPropertyValue(OUString("SearchRegularExpression"), uno::Any(true));
    // Column by column: the search by rows visits every cell of every row,
    // empty or not, and a sheet as wide as it may be takes minutes.
    options->setPropertyValue(OUString("SearchByRow"), uno::Any(false));
    // The values the cells show, formula results included, not the formulas.
    options->setPropertyValue(OUString("SearchType"), uno::Any(sal_Int16(1)));
    options->setPropertyValue(OUString("SearchFormatted"), uno::Any(false));
    // Rows a filter hides are saved too.
    options->setPropertyValue(OUString("SearchFiltered"), uno::Any(true));
    return search;
}

} // namespace

std::optional<LongText> findLongText(const uno::Reference<sheet::XSpreadsheet> &sheet, int limit,
                                     uno::Reference<util::XSearchDescriptor> *kept) {
    // Only cells of texts and formulas are searched: numbers, most of a large
    // sheet, are not turned into strings for it.
    uno::Reference<sheet::XCellRangesQuery> query(sheet, uno::UNO_QUERY_THROW);
    const uno::Reference<sheet::XSheetCellRanges> texts =
        query->queryContentCells(sheet::CellFlags::STRING | sheet::CellFlags::FORMULA);
    if (!texts.is() || texts->getCount() == 0)
        return std::nullopt;
    uno::Reference<util::XSearchable> searchable(texts, uno::UNO_QUERY_THROW);
    uno::Reference<util::XSearchDescriptor> search = kept ? *kept : nullptr;
    if (!search.is())
        search = makeSearch(searchable, limit);
    if (kept)
        *kept = search;
    const uno::Reference<uno::XInterface> found = searchable->findFirst(search);
    if (!found.is())
        return std::nullopt;
    uno::Reference<sheet::XCellAddressable> cell(found, uno::UNO_QUERY_THROW);
    const table::CellAddress a = cell->getCellAddress();
    uno::Reference<text::XTextRange> text(found, uno::UNO_QUERY_THROW);
    return LongText{columnLetters(a.Column) + QString::number(a.Row + 1),
                    int(text->getString().getLength())};
}

} // namespace PartkitLo
