/*
 * Mends an xlsx package the engine wrote and checks it before it is handed over. packageMends
 * builds a list of PartMend entries from the package's own parts, the kept results and the linked
 * cells; each entry pairs a test on a part name with a function on the part's bytes.
 * mendXlsxPackage reads every part. A part that some mends apply to is read once, run through each
 * of them in list order, checked as XML, and replaced when it changed; any other part is streamed
 * through an XmlCheck. After the tables are checked, the package is committed and opened again,
 * and each mended part must read back byte for byte; any failure sets reason and gives false.
 */
#include "excel/libreoffice/xlsxmends.h"

#include "excel/libreoffice/linkparts.h"
#include "excel/libreoffice/packagesheets.h"
#include "excel/libreoffice/tablecheck.h"
#include "excel/libreoffice/xlsxpackage.h"
#include "excel/libreoffice/xmlcheck.h"
#include "excel/libreoffice/zippackage.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <memory>

namespace PartkitLo {

namespace {

// The exporter's version from docProps/app.xml, as major * 100 + minor; 0
// when another program wrote the package.
int libreOfficeVersion(const ZipPackage &zip) {
    // "LibreOffice/7.4" gives 704; a package without that part or that line gives 0.
    static const QRegularExpression application(
        QStringLiteral("<Application>LibreOffice/(\\d+)\\.(\\d+)"));
    const QRegularExpressionMatch m =
        application.match(QString::fromUtf8(zip.part("docProps/app.xml")));
    return m.hasMatch() ? m.captured(1).toInt() * 100 + m.captured(2).toInt() : 0;
}

// LibreOffice (7.4 at least) writes the cached texts of linked cells in
// xl/externalLinks/externalLink*.xml without escaping them. Each cached value
// stands alone in <v>…</v></cell>: its bytes are raw text.
QByteArray escapeCachedValues(const QByteArray &xml) {
    // The text from each "<v>" to the next "</v></cell>" is escaped, and everything else is
    // copied. A "<v>" with no such end stops the scan, and the remainder is copied unchanged.
    QByteArray out;
    out.reserve(xml.size() + 64);
    qsizetype at = 0;
    for (;;) {
        const qsizetype open = xml.indexOf("<v>", at);
        if (open < 0)
            break;
        const qsizetype start = open + 3;
        const qsizetype end = xml.indexOf("</v></cell>", start);
        if (end < 0)
            break;
        out += xml.mid(at, start - at);
        out += escapeText(xml.mid(start, end - start));
        at = end;
    }
    out += xml.mid(at);
    return out;
}

// Only the numbered link parts directly in xl/externalLinks match, not their rels parts.
bool isExternalLinkPart(const QByteArray &name) {
    static const QRegularExpression part(
        QStringLiteral("^xl/externalLinks/externalLink\\d+\\.xml$"));
    return part.match(QString::fromUtf8(name)).hasMatch();
}

// Formula cells of a worksheet part given their results: the formula stays,
// type and value are replaced.
QByteArray withResults(QByteArray xml, const QHash<QByteArray, KeptResult> &cells) {
    // The search for "<c r=" ends in a quote, so "B2" does not find "B20". A self-closing cell, or
    // one with no "<f" before its "</c>", is skipped. The old t attribute is removed, and
    // everything from the end of the formula to "</c>" is replaced: <c r="B2" s="1"
    // t="n"><f>A1</f><v>0</v></c>, with type "str" and value "x", becomes <c r="B2" s="1"
    // t="str"><f>A1</f><v>x</v></c>.
    static const QRegularExpression type(QStringLiteral(" t=\"[^\"]*\""));
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        const qsizetype start = xml.indexOf("<c r=\"" + it.key() + '"');
        if (start < 0)
            continue;
        const qsizetype tagEnd = xml.indexOf('>', start);
        if (tagEnd < 0 || xml.at(tagEnd - 1) == '/')
            continue;
        const qsizetype end = xml.indexOf("</c>", tagEnd);
        const qsizetype formula = xml.indexOf("<f", tagEnd);
        if (end < 0 || formula < 0 || formula > end)
            continue;
        qsizetype formulaEnd = xml.indexOf('>', formula);
        // With no "</f>", formulaEnd becomes 2, and the test below skips the cell.
        if (xml.at(formulaEnd - 1) != '/')
            formulaEnd = xml.indexOf("</f>", formula) + 3;
        if (formulaEnd < formula || formulaEnd > end)
            continue;
        QString tag = QString::fromUtf8(xml.mid(start, tagEnd - start));
        tag.remove(type);
        const QByteArray cell = tag.toUtf8() + " t=\"" + it->type + "\">" +
                                xml.mid(formula, formulaEnd + 1 - formula) + "<v>" +
                                escapeText(it->value) + "</v>";
        xml.replace(start, end - start, cell);
    }
    return xml;
}

// A URL that names no local file gives an empty path.
QString localFile(const QString &url) {
    return QDir::cleanPath(QUrl(url).toLocalFile());
}

// The relationship targets of a part, by their ids.
QHash<QString, QString> relationshipTargets(const QByteArray &rels) {
    // A Relationship without Id or Target maps an empty text for it; a later one with the same id
    // replaces the earlier.
    static const QRegularExpression relationship(QStringLiteral("<Relationship\\b[^>]*>"));
    static const QRegularExpression id(QStringLiteral("\\bId=\"([^\"]*)\""));
    static const QRegularExpression target(QStringLiteral("\\bTarget=\"([^\"]*)\""));
    QHash<QString, QString> targets;
    for (auto it = relationship.globalMatch(QString::fromUtf8(rels)); it.hasNext();) {
        const QString element = it.next().captured(0);
        targets.insert(id.match(element).captured(1), target.match(element).captured(1));
    }
    return targets;
}

// The link parts of the workbook, in the order of its external references,
// each with the local path of the file it names (empty when none). Read
// before any part is mended: the mends change the paths.
QList<std::pair<QByteArray, QString>> linkPartFiles(const ZipPackage &zip, const QString &folder) {
    static const QRegularExpression reference(
        QStringLiteral("<externalReference\\b[^>]*\\br:id=\"([^\"]*)\""));
    const QHash<QString, QString> targets =
        relationshipTargets(zip.part("xl/_rels/workbook.xml.rels"));
    QList<std::pair<QByteArray, QString>> parts;
    for (auto it = reference.globalMatch(QString::fromUtf8(zip.part("xl/workbook.xml")));
         it.hasNext();) {
        const QString target = targets.value(it.next().captured(1));
        // Targets are relative to xl/ unless they start with "/":
        // "externalLinks/externalLink1.xml" gives the part "xl/externalLinks/externalLink1.xml"
        // and the rels "xl/externalLinks/_rels/externalLink1.xml.rels".
        const QByteArray part =
            (target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target).toUtf8();
        const qsizetype slash = part.lastIndexOf('/');
        const QByteArray rels = part.left(slash) + "/_rels" + part.mid(slash) + ".rels";
        parts.append({part, linkedFile(zip.part(rels), folder)});
    }
    return parts;
}

// Each name that links a file, with the number (from 1) of that file's link
// part among the workbook's external references.
QHash<QString, int> nameLinks(const QList<std::pair<QByteArray, QString>> &parts,
                              const LinkedCells &linked) {
    // The first part that names a file wins, and numbers start at 1 so that value()'s 0 means
    // none: parts naming /a, nothing, /a give /a -> 1.
    QHash<QString, int> byFile;
    for (int i = 0; i < parts.size(); ++i)
        if (!parts[i].second.isEmpty() && !byFile.contains(parts[i].second))
            byFile.insert(parts[i].second, i + 1);
    QHash<QString, int> links;
    for (auto it = linked.names.cbegin(); it != linked.names.cend(); ++it)
        if (const int at = byFile.value(localFile(it.value())); at > 0)
            links.insert(it.key(), at);
    return links;
}

} // namespace

// Escapes &, < and > for element text, and writes each control byte other than tab, newline and
// carriage return as _x00HH_: 0x1B gives "_x001B_". Bytes from 0x80 up pass unchanged, so UTF-8
// stays whole.
QByteArray escapeText(const QByteArray &raw) {
    QByteArray out;
    out.reserve(raw.size() + 16);
    for (char c : raw) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            if (quint8(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out += QByteArrayLiteral("_x00") +
                       QByteArray::number(quint8(c), 16).rightJustified(2, '0').toUpper() + '_';
            else
                out += c;
        }
    }
    return out;
}

QList<PartMend> packageMends(const ZipPackage &zip, const KeptResults &kept,
                             const LinkedCells &linked, const QString &folder) {
    QList<PartMend> mends;
    const int version = libreOfficeVersion(zip);
    // Only for packages written by 7.4 or earlier; escaping text that is already escaped would
    // turn "&amp;" into "&amp;amp;".
    if (version > 0 && version <= 704)
        mends << PartMend{isExternalLinkPart, [](const QByteArray &, const QByteArray &data) {
                              return escapeCachedValues(data);
                          }};
    // Applies to every link part; it runs after the escaping when that mend is in the list.
    mends << PartMend{isExternalLinkPart, [](const QByteArray &, const QByteArray &data) {
                          return withoutScratchSheets(data);
                      }};
    // Link targets are rewritten only when the links were placed from a folder other than the
    // package's.
    if (!linked.folder.isEmpty() && QDir(linked.folder) != QDir(folder)) {
        static const QRegularExpression linkRels(
            QStringLiteral("^xl/externalLinks/_rels/externalLink\\d+\\.xml\\.rels$"));
        mends << PartMend{
            [](const QByteArray &name) {
                return linkRels.match(QString::fromUtf8(name)).hasMatch();
            },
            [folder, placed = linked.folder](const QByteArray &, const QByteArray &data) {
                return withPlacedLinks(data, folder, placed);
            }};
    }
    // The link parts are read from the package before any mend runs, and only when names or files
    // need them.
    const QList<std::pair<QByteArray, QString>> parts =
        linked.names.isEmpty() && linked.files.isEmpty() ? QList<std::pair<QByteArray, QString>>()
                                                         : linkPartFiles(zip, folder);
    if (!linked.names.isEmpty()) {
        // The copies of the lambda share one table.
        auto links = std::make_shared<QHash<QString, int>>(nameLinks(parts, linked));
        mends << PartMend{[](const QByteArray &name) { return name == "xl/workbook.xml"; },
                          [links](const QByteArray &, const QByteArray &data) {
                              return withNameLinks(data, *links);
                          }};
    }
    if (!linked.files.isEmpty()) {
        // Each link part gets the cells of the file it names.
        QHash<QString, LinkedSheets> byFile;
        for (auto it = linked.files.cbegin(); it != linked.files.cend(); ++it)
            byFile.insert(localFile(it.key()), it.value());
        // A link part whose file has no entry is left to the other mends.
        auto cells = std::make_shared<QHash<QByteArray, LinkedSheets>>();
        for (const auto &[part, file] : parts)
            if (const auto found = byFile.constFind(file); found != byFile.cend())
                cells->insert(part, *found);
        mends << PartMend{[cells](const QByteArray &name) { return cells->contains(name); },
                          [cells](const QByteArray &name, const QByteArray &data) {
                              return withLinkedCells(data, cells->value(name));
                          }};
    }
    if (!kept.isEmpty()) {
        // Sheet part -> the results its cells keep.
        auto results = std::make_shared<QHash<QByteArray, QHash<QByteArray, KeptResult>>>();
        const QList<QByteArray> sheets = worksheetParts(zip);
        // Keys are sheet indices in the order worksheetParts gives; a key out of range is dropped.
        for (auto it = kept.begin(); it != kept.end(); ++it)
            if (it.key() >= 0 && it.key() < sheets.size())
                results->insert(sheets.at(it.key()), it.value());
        mends << PartMend{[results](const QByteArray &name) { return results->contains(name); },
                          [results](const QByteArray &name, const QByteArray &data) {
                              return withResults(data, results->value(name));
                          }};
    }
    return mends;
}

bool mendXlsxPackage(const QString &path, const KeptResults &kept, QString *reason,
                     const LinkedCells &linked) {
    ZipPackage zip;
    if (!zip.open(path, true, reason))
        return false;
    const QList<PartMend> mends = packageMends(zip, kept, linked, QFileInfo(path).absolutePath());
    // The mended parts and their new bytes, to be read back.
    QList<std::pair<int, QByteArray>> mended;
    // For each part, stored holds the bytes as read and data the output of the mends so far. whole
    // turns true at the first mend that applies, so the part is read once and each later mend gets
    // the previous one's output.
    for (int i = 0; i < zip.count(); ++i) {
        const QByteArray name = zip.name(i);
        const bool xml = isXmlPart(name);
        QByteArray stored;
        QByteArray data;
        bool whole = false;
        for (const PartMend &m : mends) {
            if (!m.applies(name))
                continue;
            if (!whole && !zip.read(i, &stored, reason))
                return false;
            data = m.mend(name, whole ? data : stored);
            whole = true;
        }
        QString fault;
        if (whole) {
            // Only XML parts are parsed, and an unchanged part is not replaced.
            fault = xml ? xmlFault(data) : QString();
            if (fault.isEmpty() && data != stored) {
                if (!zip.replace(i, data, reason))
                    return false;
                mended.append({i, data});
            }
        } else {
            // Every part is unpacked once, which checks it; only XML is parsed.
            XmlCheck check;
            // A stream failure stops the mending only when the check has no fault; a fault found
            // in the XML is reported below with the part's name instead.
            if (!zip.stream(
                    i, [&](const char *bytes, qsizetype n) { return !xml || check.feed(bytes, n); },
                    reason) &&
                check.fault().isEmpty())
                return false;
            if (xml)
                check.finish();
            fault = check.fault();
        }
        if (!fault.isEmpty()) {
            *reason = QStringLiteral("part \"%1\" is not well-formed XML (%2)")
                          .arg(QString::fromUtf8(name), fault);
            return false;
        }
    }
    // tableFault gets each mended part's new bytes, and every other part as the package holds it.
    const QString tables = tableFault(zip, [&](const QByteArray &name) {
        for (const auto &[index, bytes] : std::as_const(mended))
            if (zip.name(index) == name)
                return bytes;
        return zip.part(name);
    });
    if (!tables.isEmpty()) {
        *reason = tables;
        return false;
    }
    // When nothing was replaced, the file stays as it was written.
    if (!zip.changed())
        return true;
    // Counted before the commit, to compare with the reopened package.
    const int count = zip.count();
    if (!zip.commit(reason))
        return false;
    // Read back what will be handed over.
    ZipPackage again;
    if (!again.open(path, true, reason))
        return false;
    if (again.count() != count) {
        *reason = QStringLiteral("the mended package does not read back whole");
        return false;
    }
    // Parts are looked up by the indices they had before the commit.
    for (const auto &[index, bytes] : std::as_const(mended)) {
        QByteArray back;
        if (!again.read(index, &back, reason))
            return false;
        if (back != bytes) {
            *reason = QStringLiteral("the mended package does not read back whole");
            return false;
        }
    }
    return true;
}

} // namespace PartkitLo
