#pragma once

// Cached results that a saved package must carry in given cells.

#include <QByteArray>
#include <QHash>

namespace PartkitLo {

// A cached result as a worksheet part holds it: the cell's type ("n", "str",
// "e") and the text of its value, not escaped.
struct KeptResult {
    QByteArray type;
    QByteArray value;
};

// Sheet index from 0 -> A1 address -> result.
using KeptResults = QHash<int, QHash<QByteArray, KeptResult>>;

} // namespace PartkitLo
