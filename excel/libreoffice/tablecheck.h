#pragma once

// The tables (list objects) of a written package: each must sit on its
// sheet's cells with its header row, apart from the others, under a name of
// its own.

#include <QByteArray>
#include <QString>

#include <functional>

namespace PartkitLo {

class ZipPackage;

// Empty when the tables of the package are sound, otherwise what is wrong.
// bytes gives a part's present bytes (mended or as stored).
QString tableFault(const ZipPackage &zip,
                   const std::function<QByteArray(const QByteArray &name)> &bytes);

} // namespace PartkitLo
