#pragma once

// Texts longer than a cell of a format holds: found by the server's own search,
// so that a large sheet is not read cell by cell to find none.

#include <com/sun/star/sheet/XSpreadsheet.hpp>

#include <QString>

#include <optional>

namespace PartkitLo {

struct LongText {
    QString cell; // as A1
    int length = 0;
};

// The first cell of sheet (column by column) whose text, constant or the result of
// a formula, is longer than limit characters.
std::optional<LongText> findLongText(const css::uno::Reference<css::sheet::XSpreadsheet> &sheet,
                                     int limit);

} // namespace PartkitLo
