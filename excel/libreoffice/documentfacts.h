#pragma once

// What the server reads and changes of a document beyond its cells: the date
// system and the chart sheets. Each call may throw a UNO exception.

#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>

#include "excel/backend.h"

namespace PartkitLo {

// Excel's 1904 date system is the document's null date 1904-01-01; the 1900
// system is 1899-12-30 (LibreOffice and Excel agree from 1900-03-01 on). The
// xlsx and xls filters map it to and from date1904 / DATEMODE.
bool usesDate1904(const css::uno::Reference<css::sheet::XSpreadsheetDocument> &doc);
void setDate1904(const css::uno::Reference<css::sheet::XSpreadsheetDocument> &doc, bool on);

// Adds days to every value cell of the area whose number format is a date or
// a date and time; returns how many cells were changed.
int shiftDateCells(const css::uno::Reference<css::sheet::XSpreadsheetDocument> &doc,
                   const css::uno::Reference<css::sheet::XSpreadsheet> &sheet,
                   const Excel::Backend::Area &area, int days);

// Whether the document was read by the Office Open XML filter (xlsx, xlsm and
// their templates).
bool fromOfficeOpenXml(const css::uno::Reference<css::sheet::XSpreadsheetDocument> &doc);

// LibreOffice has no chart sheets: an imported one becomes a sheet without
// cells whose drawing layer holds the chart alone, and no property says where
// it came from. Such a sheet is taken for a chart sheet; in a document opened
// from xlsx only when its page style fits it to one page, as the import does
// for chart sheets alone.
bool looksLikeChartSheet(const css::uno::Reference<css::sheet::XSpreadsheetDocument> &doc,
                         const css::uno::Reference<css::sheet::XSpreadsheet> &sheet, int tab);

} // namespace PartkitLo
