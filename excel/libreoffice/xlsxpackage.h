#pragma once

// The xlsx and xlsm files that the server writes, checked and mended before
// they are handed over, and what is read from such packages.

#include "excel/libreoffice/keptresults.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace PartkitLo {

// For each sheet of the Office Open XML package at path, in the workbook's
// order, whether it is a chart sheet, as the workbook part's relationships
// tell; nothing when the file is no such package.
std::optional<QList<bool>> packageChartSheets(const QString &path);

// The cached results of the formula cells of one sheet (index from 0) of the
// xlsx package at path, by A1 address; empty when it has none or is no such
// package.
QHash<QByteArray, KeptResult> storedResults(const QString &path, int sheet);

// Empty when the part is well-formed XML, otherwise what is wrong with it.
QString xmlFault(const QByteArray &xml);

// Makes the package at path sound in place: mends what the exporter is known
// to write malformed, puts the kept results into their cells, then parses
// every XML part. Only mended parts are packed anew; the mended package is
// written whole beside path before it takes its place. False, with the
// reason, when the package is not sound; the caller must not hand the file
// over. The link parts cache the cells of linked that their files hold.
bool mendXlsxPackage(const QString &path, const KeptResults &kept, QString *reason,
                     const LinkedCells &linked = {});

// The same for a file just written with the export filter named: packages of
// the Office Open XML filters are mended and checked, text files get UTF-8's
// byte-order mark when textMark holds, other files pass.
bool mendWrittenFile(const char *filter, const QString &path, const KeptResults &kept,
                     bool textMark, QString *reason, const LinkedCells &linked = {});

} // namespace PartkitLo
