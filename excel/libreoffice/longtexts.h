#pragma once

// Texts longer than a cell of a format holds: found by the server's own search,
// so that a large sheet is not read cell by cell to find none.

#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/util/XSearchDescriptor.hpp>

#include <QString>

#include <optional>

namespace PartkitLo {

struct LongText {
    QString cell; // as A1
    int length = 0;
};

// The first cell of sheet (column by column) whose text, constant or the result of
// a formula, is longer than limit characters. search, when given, keeps the
// server's search for that limit for the next call: it serves every sheet.
std::optional<LongText>
findLongText(const css::uno::Reference<css::sheet::XSpreadsheet> &sheet, int limit,
             css::uno::Reference<css::util::XSearchDescriptor> *search = nullptr);

} // namespace PartkitLo
