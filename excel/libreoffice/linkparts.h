#pragma once

// The link parts (xl/externalLinks) of a written package.

#include "excel/libreoffice/keptresults.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace PartkitLo {

// The program's scratch sheet of block copies (partkit- and hex digits) lies
// in the source while its cells are copied, so the engine lists it among the
// linked file's sheets: a link part that names it, and its cached cells,
// without it. The other sheets keep their order; every sheetId is renumbered.
QByteArray withoutScratchSheets(const QByteArray &part);

// The engine caches only the linked cells that cell formulas use, not those
// of the names that link the file, and caches no text it does not read
// itself: the link part with the cells given, each as a number or a text
// (t="str"), in place of what it held for them. A sheet it does not name yet
// is added after the others.
QByteArray withLinkedCells(const QByteArray &part, const LinkedSheets &cells);

// The engine numbers the link of a defined name ([N]Sheet!A1 in the
// workbook part) by the order it met the files in, not by the order of the
// link parts it writes: the workbook part with each of the names given
// pointing at the link part (from 1, in the order of externalReferences)
// that they map it to.
QByteArray withNameLinks(const QByteArray &workbook, const QHash<QString, int> &links);

// The relationships of a link part with a relative path to the linked file
// taken from folder, where the package was written, made relative to placed,
// where it is placed.
QByteArray withPlacedLinks(const QByteArray &rels, const QString &folder, const QString &placed);

// The local path of the file that a link part's relationships (the part
// xl/externalLinks/_rels/externalLinkN.xml.rels) name, a relative target
// taken from folder, where the package was written; empty when they name
// none.
QString linkedFile(const QByteArray &rels, const QString &folder);

} // namespace PartkitLo
