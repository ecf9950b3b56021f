#pragma once

// Where the sheets of an Office Open XML package stand.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <utility>

namespace PartkitLo {

class ZipPackage;

// A part's relationships: Id -> (Type, the target's part name), targets that
// climb out of base resolved.
QHash<QString, std::pair<QString, QByteArray>> relationships(const QByteArray &xml,
                                                             const QByteArray &base);

// The worksheet part of each sheet of a package that the server wrote, in
// the workbook's order.
QList<QByteArray> worksheetParts(const ZipPackage &zip);

} // namespace PartkitLo
