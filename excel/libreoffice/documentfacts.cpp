/*
 * Reads and changes document-wide facts through the UNO API: the null date that picks the date
 * system, the filter that loaded the document, and whether a sheet is an imported chart sheet.
 * shiftDateCells walks the sheet's cells grouped by number format, looks up each format key once,
 * and rewrites blocks of date values in place. looksLikeChartSheet combines the sheet's drawing
 * page, its cell contents and, for documents loaded from xlsx, its page style's fit-to-pages
 * setting from scaleToPages. Wherever the code queries with UNO_QUERY_THROW, a missing interface
 * throws.
 */
#include "excel/libreoffice/documentfacts.h"

#include "excel/libreoffice/uno.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/drawing/XDrawPages.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XUniqueCellFormatRangesSupplier.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/util/Date.hpp>
#include <com/sun/star/util/NumberFormat.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>

#include <QHash>

using namespace css;

namespace PartkitLo {

namespace {

// The document's own property set, which holds NullDate. It throws when the document has none, so
// the two date calls throw rather than return a default.
uno::Reference<beans::XPropertySet>
settingsOf(const uno::Reference<sheet::XSpreadsheetDocument> &doc) {
    return uno::Reference<beans::XPropertySet>(doc, uno::UNO_QUERY_THROW);
}

} // namespace

// The filter name comes from the model's load arguments. The first FilterName argument holding a
// string decides. A model without such an argument, or a document that is no model, gives false.
// The prefix tests accept any filter name that begins with either text.
bool fromOfficeOpenXml(const uno::Reference<sheet::XSpreadsheetDocument> &doc) {
    uno::Reference<frame::XModel> model(doc, uno::UNO_QUERY);
    if (!model.is())
        return false;
    for (const beans::PropertyValue &arg : model->getArgs()) {
        OUString filter;
        if (arg.Name == "FilterName" && (arg.Value >>= filter))
            return filter.startsWith("Calc MS Excel 2007") ||
                   filter.startsWith("Calc Office Open XML");
    }
    return false;
}

namespace {

// Gives 0 when the sheet's page style is not among the PageStyles, or when ScaleToPages does not
// read as a 16-bit integer.
sal_Int16 scaleToPages(const uno::Reference<sheet::XSpreadsheetDocument> &doc,
                       const uno::Reference<sheet::XSpreadsheet> &sheet) {
    uno::Reference<beans::XPropertySet> sheetProps(sheet, uno::UNO_QUERY_THROW);
    OUString styleName;
    sheetProps->getPropertyValue(OUString("PageStyle")) >>= styleName;
    uno::Reference<style::XStyleFamiliesSupplier> families(doc, uno::UNO_QUERY_THROW);
    uno::Reference<container::XNameAccess> pageStyles(
        families->getStyleFamilies()->getByName(OUString("PageStyles")), uno::UNO_QUERY_THROW);
    if (!pageStyles->hasByName(styleName))
        return 0;
    uno::Reference<beans::XPropertySet> style(pageStyles->getByName(styleName),
                                              uno::UNO_QUERY_THROW);
    sal_Int16 pages = 0;
    style->getPropertyValue(OUString("ScaleToPages")) >>= pages;
    return pages;
}

} // namespace

bool usesDate1904(const uno::Reference<sheet::XSpreadsheetDocument> &doc) {
    util::Date nullDate;
    // If NullDate does not read as a Date, nullDate keeps its zeroed fields and the answer is
    // false.
    settingsOf(doc)->getPropertyValue(OUString("NullDate")) >>= nullDate;
    return nullDate.Year == 1904 && nullDate.Month == 1 && nullDate.Day == 1;
}

void setDate1904(const uno::Reference<sheet::XSpreadsheetDocument> &doc, bool on) {
    // util::Date takes day, month, year in that order: (1, 1, 1904) is 1904-01-01 and (30, 12,
    // 1899) is 1899-12-30.
    const util::Date nullDate = on ? util::Date(1, 1, 1904) : util::Date(30, 12, 1899);
    settingsOf(doc)->setPropertyValue(OUString("NullDate"), uno::Any(nullDate));
}

int shiftDateCells(const uno::Reference<sheet::XSpreadsheetDocument> &doc,
                   const uno::Reference<sheet::XSpreadsheet> &sheet,
                   const Excel::Backend::Area &area, int days) {
    uno::Reference<util::XNumberFormatsSupplier> supplier(doc, uno::UNO_QUERY_THROW);
    const uno::Reference<util::XNumberFormats> formats = supplier->getNumberFormats();
    // Area counts columns and rows from 1, while the API counts from 0. For example, an area
    // starting at column 1, row 1 starts at position (0, 0) here.
    uno::Reference<sheet::XUniqueCellFormatRangesSupplier> unique(
        sheet->getCellRangeByPosition(area.column - 1, area.row - 1, area.lastColumn() - 1,
                                      area.lastRow() - 1),
        uno::UNO_QUERY_THROW);
    // The cells come grouped by their formats: one look at each group's format.
    const uno::Reference<container::XIndexAccess> groups = unique->getUniqueCellFormatRanges();
    // Format key to whether it is a date. Several groups can share a key, so each key is looked up
    // only once.
    QHash<sal_Int32, bool> isDate;
    int changed = 0;
    for (sal_Int32 g = 0; g < groups->getCount(); ++g) {
        uno::Reference<sheet::XSheetCellRanges> ranges(groups->getByIndex(g), uno::UNO_QUERY_THROW);
        uno::Reference<beans::XPropertySet> props(ranges, uno::UNO_QUERY_THROW);
        sal_Int32 key = 0;
        props->getPropertyValue(OUString("NumberFormat")) >>= key;
        auto known = isDate.find(key);
        if (known == isDate.end()) {
            sal_Int16 type = 0;
            const uno::Reference<beans::XPropertySet> format = formats->getByKey(key);
            // A key with no format object leaves type at 0, and its cells are taken for non-dates.
            if (format.is())
                format->getPropertyValue(OUString("Type")) >>= type;
            // A time of day alone shows the same in both systems.
            known = isDate.insert(key, (type & util::NumberFormat::DATE) != 0);
        }
        if (!*known)
            continue;
        // Value cells only: a formula's result is computed in the target's system.
        uno::Reference<sheet::XCellRangesQuery> query(ranges, uno::UNO_QUERY_THROW);
        // Only the DATETIME flag is asked for, so formula cells and text in the group are left out
        // of the ranges.
        const uno::Sequence<table::CellRangeAddress> dates =
            query->queryContentCells(sheet::CellFlags::DATETIME)->getRangeAddresses();
        for (const table::CellRangeAddress &a : dates) {
            uno::Reference<sheet::XCellRangeData> data(
                sheet->getCellRangeByPosition(a.StartColumn, a.StartRow, a.EndColumn, a.EndRow),
                uno::UNO_QUERY_THROW);
            uno::Sequence<uno::Sequence<uno::Any>> values = data->getDataArray();
            for (uno::Sequence<uno::Any> &row : values) {
                for (uno::Any &cell : row) {
                    double serial = 0;
                    // Only Anys holding a number are shifted. For example, serial 45000 with days
                    // 1462 becomes 46462, and the count rises by one.
                    if (cell >>= serial) {
                        cell <<= serial + days;
                        ++changed;
                    }
                }
            }
            // The whole block is written back; any entries that did not hold a number go back
            // unchanged.
            data->setDataArray(values);
        }
    }
    return changed;
}

bool looksLikeChartSheet(const uno::Reference<sheet::XSpreadsheetDocument> &doc,
                         const uno::Reference<sheet::XSpreadsheet> &sheet, int tab) {
    // The draw page at index tab is the sheet's drawing layer, so tab must be this sheet's index
    // in the document.
    uno::Reference<drawing::XDrawPagesSupplier> pages(doc, uno::UNO_QUERY_THROW);
    uno::Reference<container::XIndexAccess> shapes(pages->getDrawPages()->getByIndex(tab),
                                                   uno::UNO_QUERY_THROW);
    // A chart sheet's page holds the chart alone: no shapes, or several, mean a worksheet.
    if (shapes->getCount() != 1)
        return false;
    uno::Reference<lang::XServiceInfo> shape(shapes->getByIndex(0), uno::UNO_QUERY);
    if (!shape.is() || !shape->supportsService(OUString("com.sun.star.drawing.OLE2Shape")))
        return false;
    uno::Reference<beans::XPropertySet> props(shape, uno::UNO_QUERY_THROW);
    OUString classId;
    props->getPropertyValue(OUString("CLSID")) >>= classId;
    // The class of LibreOffice's chart objects.
    if (!classId.equalsIgnoreAsciiCaseAscii("12dcae26-281f-416f-a234-c3086127382e"))
        return false;
    uno::Reference<sheet::XCellRangesQuery> query(sheet, uno::UNO_QUERY_THROW);
    // Any value, date, text, formula or comment makes the sheet a worksheet. Cell formats alone do
    // not count.
    const sal_Int16 content = sheet::CellFlags::VALUE | sheet::CellFlags::DATETIME |
                              sheet::CellFlags::STRING | sheet::CellFlags::FORMULA |
                              sheet::CellFlags::ANNOTATION;
    if (query->queryContentCells(content)->getRangeAddresses().hasElements())
        return false;
    // The xlsx import fits every chart sheet to one page, a setting that no
    // worksheet of such a file gets: a worksheet holding a chart alone stays one.
    return !fromOfficeOpenXml(doc) || scaleToPages(doc, sheet) == 1;
}

} // namespace PartkitLo
