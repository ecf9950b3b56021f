#pragma once

// Stored results that the xls export would write wrong.

#include "excel/libreoffice/xlsrefs.h"

#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>

namespace PartkitLo {

// LibreOffice 7.4's xls export writes a formula's stored result by the type
// the engine gave the formula's number format, not by the result itself. A
// formula that gives a text but kept a number's type (a copied cell whose
// result came from its file, a formula set by the program) is written with
// the result 0, and a program that shows stored results shows 0.
//
// A formula set anew on a cell of the General format takes the type of its
// next result: the sheet's formulas whose results are texts are set anew,
// with their own tokens. A link to a cell of another workbook takes the type
// of that cell's format, a number's for a text of the General format,
// however it is set: a formula that is one such link, or one name of one,
// is written as the text it shows, which the format can hold. Array cells are
// left alone: new tokens would break the array up. The cells written as texts
// and their tokens, to put back after the export.
SavedTokens keepTextResults(const css::uno::Reference<css::sheet::XSpreadsheetDocument> &doc,
                            const css::uno::Reference<css::sheet::XSpreadsheet> &sheet);

} // namespace PartkitLo
