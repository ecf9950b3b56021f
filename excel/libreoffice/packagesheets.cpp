/*
 * Finds where the sheets of an Office Open XML package live by reading only relationship parts and
 * the workbook part, never the sheets themselves unless asked. `relationships` turns a .rels part
 * into Id → (Type, normalized part name), and `packageChartSheets` chains it from the package root
 * to the workbook and on to each sheet to flag chart sheets. `worksheetParts` takes a fixed layout
 * (workbook under "xl/") and lists each sheet's part in workbook order. `storedResults` uses that
 * list to unpack one sheet and collect the cached values of its formula cells.
 */
#include "excel/libreoffice/packagesheets.h"

#include "excel/libreoffice/xlsxpackage.h"
#include "excel/libreoffice/zippackage.h"

#include <QXmlStreamReader>

namespace PartkitLo {

QList<QByteArray> worksheetParts(const ZipPackage &zip) {
    // Namespace of the r:id attribute on a sheet element; a sheet whose id uses another namespace
    // gets no match.
    static const QString relations =
        QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
    QHash<QString, QByteArray> targets;
    QList<QByteArray> order;
    {
        // Relative targets are taken against "xl/", e.g. "worksheets/sheet1.xml" →
        // "xl/worksheets/sheet1.xml"; a leading slash means a name from the package root. A later
        // duplicate Id replaces an earlier one.
        QXmlStreamReader xml(zip.part("xl/_rels/workbook.xml.rels"));
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"Relationship")
                continue;
            const QString target = xml.attributes().value(QStringLiteral("Target")).toString();
            targets.insert(xml.attributes().value(QStringLiteral("Id")).toString(),
                           target.startsWith(u'/') ? target.mid(1).toUtf8()
                                                   : QByteArrayLiteral("xl/") + target.toUtf8());
        }
    }
    QXmlStreamReader xml(zip.part("xl/workbook.xml"));
    while (!xml.atEnd()) {
        // A sheet with no r:id, or one absent from the relationships, still adds an entry: an
        // empty part name, so the positions keep matching the workbook's sheets.
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"sheet")
            order << targets.value(
                xml.attributes().value(relations, QStringLiteral("id")).toString());
    }
    return order;
}

// Each Relationship element is read wherever it stands; external targets are skipped because they
// name no part in the package.
QHash<QString, std::pair<QString, QByteArray>> relationships(const QByteArray &xml,
                                                             const QByteArray &base) {
    QHash<QString, std::pair<QString, QByteArray>> out;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != u"Relationship")
            continue;
        const QXmlStreamAttributes a = reader.attributes();
        if (a.value(QStringLiteral("TargetMode")) == u"External")
            continue;
        const QString target = a.value(QStringLiteral("Target")).toString();
        // A relative target is joined to base as given, so base must end in '/' or be empty.
        QByteArray name = target.startsWith(u'/') ? target.mid(1).toUtf8() : base + target.toUtf8();
        // Targets may climb out of the part's folder.
        QList<QByteArray> kept;
        // Example: base "xl/", target "../media/a.png" → "xl/../media/a.png" → steps xl, ..,
        // media, a.png → "media/a.png". A ".." with nothing left to drop is ignored, and empty or
        // "." steps vanish.
        for (const QByteArray &step : name.split('/')) {
            if (step == "..") {
                if (!kept.isEmpty())
                    kept.removeLast();
            } else if (!step.isEmpty() && step != ".") {
                kept << step;
            }
        }
        out.insert(a.value(QStringLiteral("Id")).toString(),
                   {a.value(QStringLiteral("Type")).toString(), kept.join('/')});
    }
    return out;
}

// An unopenable package or an out-of-range index gives an empty hash, the same as a sheet with no
// formulas.
QHash<QByteArray, KeptResult> storedResults(const QString &path, int sheet) {
    QHash<QByteArray, KeptResult> results;
    ZipPackage zip;
    QString reason;
    if (!zip.open(path, false, &reason))
        return results;
    const QList<QByteArray> sheets = worksheetParts(zip);
    if (sheet < 0 || sheet >= sheets.size())
        return results;
    // Only the one sheet's part is unpacked.
    QXmlStreamReader xml(zip.part(sheets.at(sheet)));
    QByteArray cell;
    QByteArray type;
    // Reset at each cell, so a value counts only when an f element came before it inside the same
    // cell.
    bool formula = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"c") {
            cell = xml.attributes().value(QStringLiteral("r")).toUtf8();
            type = xml.attributes().value(QStringLiteral("t")).toUtf8();
            formula = false;
        } else if (xml.name() == u"f") {
            formula = true;
        } else if (xml.name() == u"v" && formula && !cell.isEmpty()) {
            // A cell without a t attribute is stored as type "n"; e.g. <c r="B2"
            // t="str"><f>…</f><v>ab</v></c> gives B2 → ("str", "ab").
            results.insert(cell, KeptResult{type.isEmpty() ? QByteArray("n") : type,
                                            xml.readElementText().toUtf8()});
        }
    }
    return results;
}

std::optional<QList<bool>> packageChartSheets(const QString &path) {
    ZipPackage zip;
    QString reason;
    if (!zip.open(path, false, &reason))
        return std::nullopt;
    // Only relationships and the workbook part are unpacked: a large sheet never is.
    QByteArray workbook;
    // If several root relationships end in "/officeDocument", the last one read wins.
    for (const auto &[type, target] : relationships(zip.part("_rels/.rels"), QByteArray()))
        if (type.endsWith(u"/officeDocument"))
            workbook = target;
    if (workbook.isEmpty())
        return std::nullopt;
    // Example: "xl/workbook.xml" gives slash 2, folder "xl/", rels "xl/_rels/workbook.xml.rels";
    // with no slash, slash is -1, folder is empty and mid(0) keeps the whole name.
    const qsizetype slash = workbook.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray() : workbook.left(slash + 1);
    const QByteArray workbookRels = zip.part(folder + "_rels/" + workbook.mid(slash + 1) + ".rels");
    const QByteArray workbookXml = zip.part(workbook);
    if (workbookXml.isEmpty())
        return std::nullopt;
    // A missing rels part reads as empty XML, so sheetRels is empty and the first sheet returns
    // nullopt.
    const auto sheetRels = relationships(workbookRels, folder);
    QList<bool> charts;
    QXmlStreamReader reader(workbookXml);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != u"sheet")
            continue;
        // r:id, in the transitional or the strict namespace.
        QString id;
        // Matching by suffix accepts any namespace URI ending in "relationships"; if several
        // match, the last wins.
        for (const QXmlStreamAttribute &a : reader.attributes())
            if (a.name() == u"id" && a.namespaceUri().endsWith(u"relationships"))
                id = a.value().toString();
        const auto rel = sheetRels.constFind(id);
        // One unresolvable sheet voids the whole answer, rather than leaving a gap in the list.
        if (rel == sheetRels.constEnd())
            return std::nullopt;
        charts << rel->first.endsWith(u"/chartsheet");
    }
    // A malformed workbook is reported as no answer, not as the sheets read before the error.
    if (reader.hasError())
        return std::nullopt;
    return charts;
}

} // namespace PartkitLo
