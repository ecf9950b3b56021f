#pragma once

// The mends that a package written by the server gets before it is handed
// over: each one over the bytes of the parts it concerns.

#include "excel/libreoffice/keptresults.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace PartkitLo {

class ZipPackage;

struct PartMend {
    // Whether the mend concerns the part of that name.
    std::function<bool(const QByteArray &name)> applies;
    // The part's bytes mended; the same bytes when there was nothing to mend.
    std::function<QByteArray(const QByteArray &name, const QByteArray &data)> mend;
};

// The mends that the package needs, in the order they are applied; folder is
// where the package was written, from which its links to files are taken.
QList<PartMend> packageMends(const ZipPackage &zip, const KeptResults &kept,
                             const LinkedCells &linked, const QString &folder);

// Text as XML character data; control characters, which XML cannot hold, in
// the _xHHHH_ form that spreadsheet files use for them.
QByteArray escapeText(const QByteArray &raw);

} // namespace PartkitLo
