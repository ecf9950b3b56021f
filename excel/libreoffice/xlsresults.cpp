/*
 * Resets the sheet's formulas with text results so that the xls export keeps their text, saving
 * the tokens of those it turns into plain text. keepTextResults walks every cell of the ranges the
 * engine reports as formulas with string results, and it skips array cells. For each remaining
 * cell it asks Links whether the formula is one link to a cell of another file. Such a cell gets
 * its shown text as its content and its tokens saved; any other cell gets its own tokens set
 * again. Only the link cells need restoreTokens afterwards.
 */
#include "excel/libreoffice/xlsresults.h"

#include "excel/libreoffice/copiednames.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/sheet/FormulaResult.hpp>
#include <com/sun/star/sheet/XArrayFormulaRange.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XFormulaTokens.hpp>
#include <com/sun/star/sheet/XNamedRange.hpp>
#include <com/sun/star/sheet/XNamedRanges.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XTextRange.hpp>

#include "excel/libreoffice/uno.h"

#include <QRegularExpression>

using namespace css;

namespace PartkitLo {

namespace {

// The engine's General formats are the first of each language's block.
constexpr sal_Int32 languageBlock = 10000;

// One cell of another file, in the formula language of the API: 'url'#$Sheet.A1.
bool isOneLink(const QString &text) {
    // Matches the whole text, with spaces allowed at either end: a quoted URL with '' for a quote,
    // "#", an optional "$", a quoted or unquoted sheet name, ".", and one cell of up to three
    // letters and its digits, each part optionally absolute. A range does not match.
    static const QRegularExpression link(QStringLiteral(
        R"(^\s*'(?:[^']|'')+'#\$?(?:'(?:[^']|'')+'|[^\s.']+)\.\$?[A-Za-z]{1,3}\$?[0-9]+\s*$)"));
    return link.match(text).hasMatch();
}

// Holds the sheet's and the document's named ranges as namesOf gives them; isLink skips a list
// that is not set.
class Links {
public:
    Links(const uno::Reference<sheet::XSpreadsheetDocument> &doc,
          const uno::Reference<sheet::XSpreadsheet> &sheet)
        : locals(namesOf(sheet))
        , globals(namesOf(doc)) {}

    // The formula is one link, or one name (the sheet's own first) of one.
    bool isLink(const QString &formula) const {
        if (!formula.startsWith(u'='))
            return false;
        const QString body = formula.mid(1).trimmed();
        if (isOneLink(body))
            return true;
        // Only a bare name goes on to the lookup: "=Rate" is looked up, "=Rate*2" is not.
        static const QRegularExpression name(QStringLiteral(R"(^[\p{L}_\\][\p{L}\p{N}_.\\]*$)"));
        if (!name.match(body).hasMatch())
            return false;
        // The sheet's names come first, so a sheet name hides a document name spelt alike; the
        // first list that holds the name decides.
        for (const auto &names : {locals, globals}) {
            if (!names.is() || !names->hasByName(ustr(body)))
                continue;
            uno::Reference<sheet::XNamedRange> range(names->getByName(ustr(body)),
                                                     uno::UNO_QUERY_THROW);
            return isOneLink(qstr(range->getContent()));
        }
        return false;
    }

private:
    uno::Reference<sheet::XNamedRanges> locals, globals;
};

} // namespace

SavedTokens keepTextResults(const uno::Reference<sheet::XSpreadsheetDocument> &doc,
                            const uno::Reference<sheet::XSpreadsheet> &sheet) {
    SavedTokens saved;
    uno::Reference<sheet::XCellRangesQuery> query(sheet, uno::UNO_QUERY_THROW);
    const uno::Reference<sheet::XSheetCellRanges> texts =
        query->queryFormulaCells(sheet::FormulaResult::STRING);
    if (!texts.is() || texts->getCount() == 0)
        return saved;
    const Links links(doc, sheet);
    for (const table::CellRangeAddress &r : texts->getRangeAddresses()) {
        for (sal_Int32 row = r.StartRow; row <= r.EndRow; ++row) {
            for (sal_Int32 column = r.StartColumn; column <= r.EndColumn; ++column) {
                const uno::Reference<table::XCell> cell = sheet->getCellByPosition(column, row);
                uno::Reference<sheet::XArrayFormulaRange> array(cell, uno::UNO_QUERY);
                if (array.is() && !array->getArrayFormula().isEmpty())
                    continue;
                uno::Reference<sheet::XFormulaTokens> formula(cell, uno::UNO_QUERY_THROW);
                // The tokens are read before the text is written, as writing the text replaces the
                // formula.
                const uno::Sequence<sheet::FormulaToken> tokens = formula->getTokens();
                if (links.isLink(qstr(cell->getFormula()))) {
                    uno::Reference<text::XTextRange> text(cell, uno::UNO_QUERY_THROW);
                    // Writing the shown string makes the cell a text cell.
                    text->setString(text->getString());
                    saved.append({formula, tokens});
                    continue;
                }
                uno::Reference<beans::XPropertySet> props(cell, uno::UNO_QUERY_THROW);
                // The engine takes the type from the result only under the
                // General format: another one is put back once the formula is set.
                sal_Int32 format = 0;
                props->getPropertyValue(OUString("NumberFormat")) >>= format;
                // Format keys that are multiples of 10000, 0 among them, count as General; a key
                // that cannot be read stays 0 and so counts as General too.
                const bool general = format % languageBlock == 0;
                if (!general)
                    props->setPropertyValue(OUString("NumberFormat"), uno::Any(sal_Int32(0)));
                formula->setTokens(tokens);
                if (!general)
                    props->setPropertyValue(OUString("NumberFormat"), uno::Any(format));
            }
        }
    }
    return saved;
}

} // namespace PartkitLo
