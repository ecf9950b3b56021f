#pragma once

// The xlsx and xlsm files that the server writes, checked and mended before
// they are handed over.

#include "excel/libreoffice/fetchedresults.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace PartkitLo {

// One entry of a zip package, uncompressed.
struct ZipPart {
    QByteArray name;
    QByteArray data;
    quint16 method = 8; // 0 stored, 8 deflated
    quint16 time = 0;   // MS-DOS time and date, as found
    quint16 date = 0;
};

// The parts of a zip package in their order; false, with the reason, when it
// is not a zip package that reads whole (bad structure, bad checksum).
bool readZip(const QByteArray &zip, QList<ZipPart> *parts, QString *reason);
// The same for the entries whose names wanted accepts (every entry when null).
bool readZipParts(const QByteArray &zip, const std::function<bool(const QByteArray &)> &wanted,
                  QList<ZipPart> *parts, QString *reason);

// For each sheet of the Office Open XML package at path, in the workbook's
// order, whether it is a chart sheet, as the workbook part's relationships
// tell; nothing when the file is no such package.
std::optional<QList<bool>> packageChartSheets(const QString &path);
QByteArray writeZip(const QList<ZipPart> &parts);

// The cached results of the formula cells of one sheet (index from 0) of the
// xlsx package at path, by A1 address; empty when it has none or is no such
// package.
QHash<QByteArray, KeptResult> storedResults(const QString &path, int sheet);

// Empty when the part is well-formed XML, otherwise what is wrong with it.
QString xmlFault(const QByteArray &xml);

// Makes the package at path sound in place: mends what the exporter is known
// to write malformed, puts the kept results into their cells, then parses
// every XML part. False, with the reason, when the package is not sound; the
// caller must not hand the file over.
bool mendXlsxPackage(const QString &path, const KeptResults &kept, QString *reason);

// The same for a file just written with the export filter named: packages of
// the Office Open XML filters are mended and checked, text files get UTF-8's
// byte-order mark when textMark holds, other files pass.
bool mendWrittenFile(const char *filter, const QString &path, const KeptResults &kept,
                     bool textMark, QString *reason);

} // namespace PartkitLo
