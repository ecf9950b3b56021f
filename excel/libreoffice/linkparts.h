#pragma once

// The link parts (xl/externalLinks) of a written package.

#include <QByteArray>

namespace PartkitLo {

// The program's scratch sheet of block copies (partkit- and hex digits) lies
// in the source while its cells are copied, so the engine lists it among the
// linked file's sheets: a link part that names it, and its cached cells,
// without it. The other sheets keep their order; every sheetId is renumbered.
QByteArray withoutScratchSheets(const QByteArray &part);

} // namespace PartkitLo
