#pragma once

// Cached results that a saved package must carry in given cells.

#include <QByteArray>
#include <QHash>
#include <QString>

namespace PartkitLo {

// A cached result as a worksheet part holds it: the cell's type ("n", "str",
// "e") and the text of its value, not escaped.
struct KeptResult {
    QByteArray type;
    QByteArray value;
};

// Sheet index from 0 -> A1 address -> result.
using KeptResults = QHash<int, QHash<QByteArray, KeptResult>>;

// The cells of one linked file that a saved package's link part must cache,
// as the file shows them: sheet name -> A1 address -> value.
using LinkedSheets = QHash<QString, QHash<QByteArray, KeptResult>>;
// What the link parts of a saved package must hold.
struct LinkedCells {
    // The cells of every linked file, by the file's URL.
    QHash<QString, LinkedSheets> files;
    // The workbook names that link a file, with the file's URL.
    QHash<QString, QString> names;
    // The folder the file is placed in, from which a link's relative path is
    // taken; the engine takes it from the folder it wrote the file in.
    QString folder;
};

} // namespace PartkitLo
