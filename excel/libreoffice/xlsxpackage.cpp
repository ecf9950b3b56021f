/*
 * Reads, rewrites and checks the zip packages that the office exporter writes, refusing zip64
 * packages and any entry method other than stored or deflated. readZipParts walks the central
 * directory, unpacks each wanted entry and checks its size and CRC, while writeZip packs a list of
 * parts back with a fresh directory. mendXlsxPackage joins them: it reads a written spreadsheet,
 * escapes external-link cached texts for exporter versions up to 7.4, puts kept formula results
 * into worksheet parts, checks every XML part with expat, and rewrites the file only when a part
 * changed and the new bytes read back whole. storedResults and packageChartSheets only read facts
 * from a package.
 */
#include "excel/libreoffice/xlsxpackage.h"

#include "excel/libreoffice/linkparts.h"

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <expat.h>
#include <zlib.h>

namespace PartkitLo {

namespace {

// Little-endian 16-bit field at offset at; each byte goes through quint8 so values of 0x80 and
// above do not sign-extend into the result.
quint16 u16(const QByteArray &b, qsizetype at) {
    return quint16(quint8(b[at])) | quint16(quint8(b[at + 1])) << 8;
}

// Two 16-bit halves, low half first: bytes 01 02 03 04 give 0x04030201.
quint32 u32(const QByteArray &b, qsizetype at) {
    return quint32(u16(b, at)) | quint32(u16(b, at + 2)) << 16;
}

// Appends v low byte first, the order in which the zip format stores its fields.
void put16(QByteArray &b, quint16 v) {
    b.append(char(v & 0xff));
    b.append(char(v >> 8));
}

void put32(QByteArray &b, quint32 v) {
    put16(b, quint16(v & 0xffff));
    put16(b, quint16(v >> 16));
}

// crc32(0, nullptr, 0) yields zlib's starting value, so the result is the CRC-32 of the whole
// buffer in the form zip headers store it.
quint32 crcOf(const QByteArray &data) {
    return quint32(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(data.constData()),
                         uInt(data.size())));
}

// Negative window bits make zlib read raw deflate data with no zlib header, as zip entries hold
// it.
bool inflateRaw(const QByteArray &in, qsizetype size, QByteArray *out) {
    z_stream s{};
    if (inflateInit2(&s, -MAX_WBITS) != Z_OK)
        return false;
    // The output is sized to the declared uncompressed size, and one Z_FINISH call must end the
    // stream in exactly that many bytes.
    out->resize(size);
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    s.avail_in = uInt(in.size());
    s.next_out = reinterpret_cast<Bytef *>(out->data());
    s.avail_out = uInt(size);
    const int rc = inflate(&s, Z_FINISH);
    // Data that needs more room than size, or a stream that ends early or is broken, gives false.
    const bool whole = rc == Z_STREAM_END && s.total_out == uLong(size);
    inflateEnd(&s);
    return whole;
}

// deflateBound gives room enough for any input of that size, so one Z_FINISH call finishes the
// stream; a null array signals failure and writeZip checks it with isNull.
QByteArray deflateRaw(const QByteArray &in) {
    z_stream s{};
    if (deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return QByteArray();
    QByteArray out(qsizetype(deflateBound(&s, uLong(in.size()))), Qt::Uninitialized);
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    s.avail_in = uInt(in.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    const int rc = deflate(&s, Z_FINISH);
    // Trimmed to the bytes actually produced before the end of the stream is checked.
    out.resize(qsizetype(s.total_out));
    deflateEnd(&s);
    return rc == Z_STREAM_END ? out : QByteArray();
}

// Suffix test without regard to case, so Drawing.VML counts; these parts go through the XML check
// in mendXlsxPackage.
bool isXmlPart(const QByteArray &name) {
    const QByteArray n = name.toLower();
    return n.endsWith(".xml") || n.endsWith(".rels") || n.endsWith(".vml");
}

// The exporter's version from docProps/app.xml, as major * 100 + minor; 0
// when another program wrote the package.
int libreOfficeVersion(const QList<ZipPart> &parts) {
    static const QRegularExpression application(
        QStringLiteral("<Application>LibreOffice/(\\d+)\\.(\\d+)"));
    for (const ZipPart &p : parts) {
        if (p.name != "docProps/app.xml")
            continue;
        const QRegularExpressionMatch m = application.match(QString::fromUtf8(p.data));
        // Worked: LibreOffice/7.4 gives 7*100+4 = 704, the highest value mendXlsxPackage still
        // escapes, while 7.5 gives 705. Only the first matching app.xml counts.
        if (m.hasMatch())
            return m.captured(1).toInt() * 100 + m.captured(2).toInt();
    }
    return 0;
}

// Text as XML character data; control characters, which XML cannot hold, in
// the _xHHHH_ form that spreadsheet files use for them.
QByteArray escapeText(const QByteArray &raw) {
    QByteArray out;
    out.reserve(raw.size() + 16);
    // Works byte by byte; UTF-8 bytes of 0x80 and above reach the default branch as large quint8
    // values and pass unchanged.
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
            // Tab, line feed and carriage return are legal in XML and stay. Any other byte below
            // 0x20 becomes a hex code, e.g. 0x01 gives _x0001_ and 0x1B gives _x001B_. Quotes are
            // not escaped, which suits element text only.
            if (quint8(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out += QByteArrayLiteral("_x00") +
                       QByteArray::number(quint8(c), 16).rightJustified(2, '0').toUpper() + '_';
            else
                out += c;
        }
    }
    return out;
}

// LibreOffice (7.4 at least) writes the cached texts of linked cells in
// xl/externalLinks/externalLink*.xml without escaping them. Each cached value
// stands alone in <v>…</v></cell>: its bytes are raw text.
QByteArray escapeCachedValues(const QByteArray &xml) {
    QByteArray out;
    out.reserve(xml.size() + 64);
    qsizetype at = 0;
    for (;;) {
        // Each <v> pairs with the first </v></cell> after it: bytes up to the value start are
        // copied, the value escaped, and the scan resumes at the closing tag, so <v>A&B</v></cell>
        // becomes <v>A&amp;B</v></cell>.
        const qsizetype open = xml.indexOf("<v>", at);
        if (open < 0)
            break;
        const qsizetype start = open + 3;
        const qsizetype end = xml.indexOf("</v></cell>", start);
        // A <v> without that closing pair ends the scan, and the final append copies the rest
        // unchanged.
        if (end < 0)
            break;
        out += xml.mid(at, start - at);
        out += escapeText(xml.mid(start, end - start));
        at = end;
    }
    out += xml.mid(at);
    return out;
}

// Anchored match, so only parts directly in xl/externalLinks named externalLink plus digits
// qualify, such as externalLink3.xml; their _rels files do not.
bool isExternalLinkPart(const QByteArray &name) {
    static const QRegularExpression part(
        QStringLiteral("^xl/externalLinks/externalLink\\d+\\.xml$"));
    return part.match(QString::fromUtf8(name)).hasMatch();
}

// The worksheet part of each sheet, in the workbook's order.
QList<QByteArray> worksheetParts(const QList<ZipPart> &parts) {
    static const QString relations =
        QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
    // First pass maps each Id in xl/_rels/workbook.xml.rels to a part name. An absolute target
    // loses its leading slash, and a relative one goes under xl/, so worksheets/sheet1.xml becomes
    // xl/worksheets/sheet1.xml.
    QHash<QString, QByteArray> targets;
    QList<QByteArray> order;
    for (const ZipPart &p : parts) {
        if (p.name != "xl/_rels/workbook.xml.rels")
            continue;
        QXmlStreamReader xml(p.data);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"Relationship")
                continue;
            const QString target = xml.attributes().value(QStringLiteral("Target")).toString();
            targets.insert(xml.attributes().value(QStringLiteral("Id")).toString(),
                           target.startsWith(u'/') ? target.mid(1).toUtf8()
                                                   : QByteArrayLiteral("xl/") + target.toUtf8());
        }
    }
    // Second pass lists sheet elements in document order by their r:id; an id with no relationship
    // yields an empty name, which matches no part.
    for (const ZipPart &p : parts) {
        if (p.name != "xl/workbook.xml")
            continue;
        QXmlStreamReader xml(p.data);
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"sheet")
                order << targets.value(
                    xml.attributes().value(relations, QStringLiteral("id")).toString());
        }
    }
    return order;
}

// Formula cells of a worksheet part given their results: the formula stays,
// type and value are replaced.
QByteArray withResults(QByteArray xml, const QHash<QByteArray, KeptResult> &cells) {
    static const QRegularExpression type(QStringLiteral(" t=\"[^\"]*\""));
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        // The search text ends in the closing quote, so key B2 does not match cell B20; only the
        // first cell with that reference is handled.
        const qsizetype start = xml.indexOf("<c r=\"" + it.key() + '"');
        if (start < 0)
            continue;
        const qsizetype tagEnd = xml.indexOf('>', start);
        // A self-closing cell has no children and so no formula; it is left alone.
        if (tagEnd < 0 || xml.at(tagEnd - 1) == '/')
            continue;
        const qsizetype end = xml.indexOf("</c>", tagEnd);
        const qsizetype formula = xml.indexOf("<f", tagEnd);
        // Only a cell whose <f> starts before its </c> is rewritten, so keys for cells without a
        // formula change nothing.
        if (end < 0 || formula < 0 || formula > end)
            continue;
        // formulaEnd ends on the formula's last '>': that of a self-closing <f .../>, or the '>'
        // of </f>, three bytes after its '<'.
        qsizetype formulaEnd = xml.indexOf('>', formula);
        if (xml.at(formulaEnd - 1) != '/')
            formulaEnd = xml.indexOf("</f>", formula) + 3;
        // A failed </f> search gives -1+3 = 2, below formula, so the cell is skipped.
        if (formulaEnd < formula || formulaEnd > end)
            continue;
        QString tag = QString::fromUtf8(xml.mid(start, tagEnd - start));
        tag.remove(type);
        const QByteArray cell = tag.toUtf8() + " t=\"" + it->type + "\">" +
                                xml.mid(formula, formulaEnd + 1 - formula) + "<v>" +
                                escapeText(it->value) + "</v>";
        // Everything from the start tag to </c> is replaced, dropping any old <v>: <c r="B2" s="1"
        // t="str"><f>X</f><v>old</v></c> with type n, value 3 becomes <c r="B2" s="1"
        // t="n"><f>X</f><v>3</v></c>.
        xml.replace(start, end - start, cell);
    }
    return xml;
}

} // namespace

// A null filter means readZipParts skips no entry.
bool readZip(const QByteArray &zip, QList<ZipPart> *parts, QString *reason) {
    return readZipParts(zip, nullptr, parts, reason);
}

bool readZipParts(const QByteArray &zip, const std::function<bool(const QByteArray &)> &wanted,
                  QList<ZipPart> *parts, QString *reason) {
    // parts is cleared first, so a second call replaces what an earlier call gave rather than
    // adding to it.
    parts->clear();
    // The end record stands in the last 64 KiB and 22 bytes.
    qsizetype end = -1;
    // The end record is 22 bytes plus a comment of at most 65535, so the scan runs back from
    // size-22 and accepts a signature only where its comment length, at +20, ends the record
    // exactly at the end of the data.
    for (qsizetype i = zip.size() - 22; i >= 0 && i >= zip.size() - 22 - 65535; --i) {
        if (u32(zip, i) == 0x06054b50 && i + 22 + u16(zip, i + 20) == zip.size()) {
            end = i;
            break;
        }
    }
    if (end < 0) {
        *reason = QStringLiteral("not a zip package");
        return false;
    }
    // Entry count, directory size and directory offset sit at +10, +12 and +16; all-ones values
    // mark a zip64 package, which is refused.
    const int count = u16(zip, end + 10);
    const quint32 directorySize = u32(zip, end + 12);
    const quint32 directory = u32(zip, end + 16);
    if (count == 0xffff || directory == 0xffffffff) {
        *reason = QStringLiteral("a zip64 package");
        return false;
    }
    // The directory must end before the end record; each entry's data is later bounded by the
    // directory start.
    if (qsizetype(directory) + qsizetype(directorySize) > end) {
        *reason = QStringLiteral("the zip directory lies outside the file");
        return false;
    }
    qsizetype at = directory;
    for (int i = 0; i < count; ++i) {
        // Each central header is 46 fixed bytes followed by name, extra field and comment.
        if (at + 46 > end || u32(zip, at) != 0x02014b50) {
            *reason = QStringLiteral("a broken zip directory");
            return false;
        }
        ZipPart part;
        part.method = u16(zip, at + 10);
        part.time = u16(zip, at + 12);
        part.date = u16(zip, at + 14);
        const quint32 crc = u32(zip, at + 16);
        const quint32 packed = u32(zip, at + 20);
        const quint32 size = u32(zip, at + 24);
        const int nameLength = u16(zip, at + 28);
        const int extra = u16(zip, at + 30);
        const int comment = u16(zip, at + 32);
        const quint32 local = u32(zip, at + 42);
        part.name = zip.mid(at + 46, nameLength);
        // The cursor moves past this header before the filter is asked, so a skipped entry still
        // leaves the walk aligned.
        at += 46 + nameLength + extra + comment;
        if (wanted && !wanted(part.name))
            continue;
        if (qsizetype(local) + 30 > directory || u32(zip, local) != 0x04034b50) {
            *reason = QStringLiteral("a broken zip entry \"%1\"").arg(QString::fromUtf8(part.name));
            return false;
        }
        // The local header's 30 fixed bytes hold their own name and extra lengths at +26 and +28,
        // which may differ from the central ones, so the data start is computed from them.
        const qsizetype data = qsizetype(local) + 30 + u16(zip, local + 26) + u16(zip, local + 28);
        if (data + qsizetype(packed) > directory) {
            *reason = QStringLiteral("a cut zip entry \"%1\"").arg(QString::fromUtf8(part.name));
            return false;
        }
        const QByteArray stored = zip.mid(data, packed);
        // Method 0 is taken as stored; deflate with a declared size of 0 is taken as empty without
        // inflating; any other method or a failed inflate is refused.
        if (part.method == 0 || (part.method == 8 && size == 0)) {
            part.data = part.method == 0 ? stored : QByteArray();
        } else if (part.method != 8 || !inflateRaw(stored, size, &part.data)) {
            *reason = QStringLiteral("zip entry \"%1\" does not unpack")
                          .arg(QString::fromUtf8(part.name));
            return false;
        }
        // Size and CRC are checked for every kept entry, stored ones included, against the central
        // directory's values.
        if (quint32(part.data.size()) != size || crcOf(part.data) != crc) {
            *reason = QStringLiteral("zip entry \"%1\" fails its checksum")
                          .arg(QString::fromUtf8(part.name));
            return false;
        }
        parts->append(part);
    }
    return true;
}

// Lays out each entry as local header, name and data, building its central header alongside, then
// appends the directory and end record; a failed deflate makes the whole result empty.
QByteArray writeZip(const QList<ZipPart> &parts) {
    QByteArray out;
    QByteArray directory;
    for (const ZipPart &p : parts) {
        const quint32 crc = crcOf(p.data);
        // Method 8 is deflated here; any other value keeps the bytes as they are, and readZipParts
        // accepts only 0 and 8.
        QByteArray packed = p.method == 8 ? deflateRaw(p.data) : p.data;
        if (p.method == 8 && packed.isNull())
            return QByteArray();
        // Offset of this local header, recorded at the end of its central header.
        const quint32 offset = quint32(out.size());
        const quint16 flags = 0x0800; // UTF-8 names
        put32(out, 0x04034b50);
        // Version needed, 2.0, the level that covers deflate.
        put16(out, 20);
        put16(out, flags);
        put16(out, p.method);
        put16(out, p.time);
        put16(out, p.date);
        put32(out, crc);
        put32(out, quint32(packed.size()));
        put32(out, quint32(p.data.size()));
        put16(out, quint16(p.name.size()));
        put16(out, 0);
        out += p.name;
        out += packed;

        put32(directory, 0x02014b50);
        // Version made by and version needed, both 2.0.
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, flags);
        put16(directory, p.method);
        put16(directory, p.time);
        put16(directory, p.date);
        put32(directory, crc);
        put32(directory, quint32(packed.size()));
        put32(directory, quint32(p.data.size()));
        put16(directory, quint16(p.name.size()));
        put16(directory, 0); // extra
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, 0); // external attributes
        put32(directory, offset);
        directory += p.name;
    }
    const quint32 at = quint32(out.size());
    out += directory;
    // End record: disk numbers 0, entry counts for this disk and in all, directory size and
    // offset, empty comment.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint16(parts.size()));
    put16(out, quint16(parts.size()));
    put32(out, quint32(directory.size()));
    put32(out, at);
    put16(out, 0);
    return out;
}

QHash<QByteArray, KeptResult> storedResults(const QString &path, int sheet) {
    QHash<QByteArray, KeptResult> results;
    QFile file(path);
    QList<ZipPart> parts;
    QString reason;
    if (!file.open(QIODevice::ReadOnly) || !readZip(file.readAll(), &parts, &reason))
        return results;
    const QList<QByteArray> sheets = worksheetParts(parts);
    // The result is empty on an unreadable file, a bad package or a sheet index outside the
    // workbook's sheets.
    if (sheet < 0 || sheet >= sheets.size())
        return results;
    for (const ZipPart &p : std::as_const(parts)) {
        if (p.name != sheets.at(sheet))
            continue;
        QXmlStreamReader xml(p.data);
        QByteArray cell;
        QByteArray type;
        // Reset at each <c>, so a <v> counts only when an <f> came before it in the same cell; a
        // cell without t gets type n.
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
                // readElementText resolves entities, and withResults escapes the value again when
                // it writes it back.
                results.insert(cell, KeptResult{type.isEmpty() ? QByteArray("n") : type,
                                                xml.readElementText().toUtf8()});
            }
        }
    }
    return results;
}

namespace {

// A part's relationships: Id -> (Type, the target's part name).
QHash<QString, std::pair<QString, QByteArray>> relationships(const QByteArray &xml,
                                                             const QByteArray &base) {
    QHash<QString, std::pair<QString, QByteArray>> out;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != u"Relationship")
            continue;
        const QXmlStreamAttributes a = reader.attributes();
        // External targets are not parts of the package and are left out.
        if (a.value(QStringLiteral("TargetMode")) == u"External")
            continue;
        const QString target = a.value(QStringLiteral("Target")).toString();
        // Relative targets are taken against base, the folder of the part whose relationships
        // these are.
        QByteArray name = target.startsWith(u'/') ? target.mid(1).toUtf8() : base + target.toUtf8();
        // Targets may climb out of the part's folder.
        QList<QByteArray> kept;
        // Worked: base xl/ and target ../customXml/item1.xml give xl/../customXml/item1.xml, whose
        // steps reduce to customXml/item1.xml; a .. at the top is dropped.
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

// First part of that name, or an empty array when none matches, which callers treat as absent.
QByteArray partNamed(const QList<ZipPart> &parts, const QByteArray &name) {
    for (const ZipPart &p : parts)
        if (p.name == name)
            return p.data;
    return QByteArray();
}

} // namespace

std::optional<QList<bool>> packageChartSheets(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray zip = file.readAll();
    QList<ZipPart> parts;
    QString reason;
    // Only relationships and the workbook part are unpacked: a large sheet never is.
    if (!readZipParts(
            zip, [](const QByteArray &name) { return name.endsWith(".rels"); }, &parts, &reason))
        return std::nullopt;
    // The root relationships name the main document by a type ending in /officeDocument; without
    // one the result is nullopt.
    QByteArray workbook;
    for (const auto &[type, target] : relationships(partNamed(parts, "_rels/.rels"), QByteArray()))
        if (type.endsWith(u"/officeDocument"))
            workbook = target;
    if (workbook.isEmpty())
        return std::nullopt;
    // Worked: xl/workbook.xml gives folder xl/ and relationships at xl/_rels/workbook.xml.rels.
    const qsizetype slash = workbook.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray() : workbook.left(slash + 1);
    // Copied out now because the next readZipParts call clears parts.
    const QByteArray workbookRels =
        partNamed(parts, folder + "_rels/" + workbook.mid(slash + 1) + ".rels");
    if (!readZipParts(
            zip, [&](const QByteArray &name) { return name == workbook; }, &parts, &reason))
        return std::nullopt;
    const QByteArray workbookXml = partNamed(parts, workbook);
    if (workbookXml.isEmpty())
        return std::nullopt;
    const auto sheetRels = relationships(workbookRels, folder);
    QList<bool> charts;
    QXmlStreamReader reader(workbookXml);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != u"sheet")
            continue;
        // r:id, in the transitional or the strict namespace.
        QString id;
        for (const QXmlStreamAttribute &a : reader.attributes())
            if (a.name() == u"id" && a.namespaceUri().endsWith(u"relationships"))
                id = a.value().toString();
        // A sheet whose id has no relationship makes the whole answer nullopt.
        const auto rel = sheetRels.constFind(id);
        if (rel == sheetRels.constEnd())
            return std::nullopt;
        // One flag per sheet in workbook order, true when the relationship type ends in
        // /chartsheet.
        charts << rel->first.endsWith(u"/chartsheet");
    }
    // A malformed workbook part gives nullopt even if some sheets were already listed.
    if (reader.hasError())
        return std::nullopt;
    return charts;
}

QString xmlFault(const QByteArray &xml) {
    // Expat, namespace-aware as the readers of the package are; several times
    // faster than QXmlStreamReader on large sheets.
    XML_Parser parser = XML_ParserCreateNS(nullptr, '\x01');
    if (!parser)
        return QStringLiteral("no XML parser");
    QString fault;
    // The whole buffer goes in one final call; an empty string means well-formed, otherwise it
    // holds the position and expat's message.
    if (XML_Parse(parser, xml.constData(), int(xml.size()), XML_TRUE) != XML_STATUS_OK) {
        fault = QStringLiteral("line %1, column %2: %3")
                    .arg(XML_GetCurrentLineNumber(parser))
                    .arg(XML_GetCurrentColumnNumber(parser))
                    .arg(QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(parser))));
    }
    XML_ParserFree(parser);
    return fault;
}

bool mendXlsxPackage(const QString &path, const KeptResults &kept, QString *reason) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return false;
    }
    // Read whole and closed, so the file is reopened for truncating only after every check has
    // passed.
    const QByteArray zip = file.readAll();
    file.close();
    QList<ZipPart> parts;
    if (!readZip(zip, &parts, reason))
        return false;
    bool mended = false;
    const int version = libreOfficeVersion(parts);
    // Only packages whose app.xml names the exporter at 7.4 or below get their external-link
    // values escaped; a package from another program has version 0 and is skipped.
    if (version > 0 && version <= 704) {
        for (ZipPart &p : parts) {
            if (!isExternalLinkPart(p.name))
                continue;
            // Escaping runs first and withoutScratchSheets gets the escaped bytes; the part is
            // replaced only when the bytes differ.
            const QByteArray escaped = withoutScratchSheets(escapeCachedValues(p.data));
            if (escaped != p.data) {
                p.data = escaped;
                mended = true;
            }
        }
    }
    if (!kept.isEmpty()) {
        const QList<QByteArray> sheets = worksheetParts(parts);
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            for (ZipPart &p : parts) {
                // kept is keyed by sheet index into worksheetParts; an index past the last sheet
                // matches no part.
                if (it.key() >= sheets.size() || p.name != sheets.at(it.key()))
                    continue;
                const QByteArray changed = withResults(p.data, it.value());
                if (changed != p.data) {
                    p.data = changed;
                    mended = true;
                }
            }
        }
    }
    // Every XML part is checked even when nothing was mended, so such a package is reported though
    // its file is not rewritten.
    for (const ZipPart &p : std::as_const(parts)) {
        if (!isXmlPart(p.name))
            continue;
        const QString fault = xmlFault(p.data);
        if (!fault.isEmpty()) {
            *reason = QStringLiteral("part \"%1\" is not well-formed XML (%2)")
                          .arg(QString::fromUtf8(p.name), fault);
            return false;
        }
    }
    // An unchanged package stays exactly as the exporter wrote it.
    if (!mended)
        return true;
    const QByteArray written = writeZip(parts);
    if (written.isEmpty()) {
        *reason = QStringLiteral("the mended package could not be packed");
        return false;
    }
    // Read back what will be handed over.
    QList<ZipPart> again;
    // The packed bytes are read back with the same reader and must give as many parts before the
    // file is overwritten.
    if (!readZip(written, &again, reason))
        return false;
    if (again.size() != parts.size()) {
        *reason = QStringLiteral("the mended package does not read back whole");
        return false;
    }
    // A failed open, short write or failed flush reports the file's error string.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(written) != written.size() || !file.flush()) {
        *reason = file.errorString();
        return false;
    }
    file.close();
    return true;
}

// The text export writes UTF-8 without a byte-order mark. A text source that
// had one (by which Excel tells UTF-8 from the local code page) gets it back
// in front of its pieces; one without it keeps its first field as it was.
static bool markUtf8Text(const QString &path, QString *reason) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return false;
    }
    QByteArray text = file.readAll();
    // A read error is told apart from an empty file.
    if (file.error() != QFileDevice::NoError) {
        *reason = file.errorString();
        return false;
    }
    file.close();
    // A file that already starts with the mark is left untouched, so repeated calls add it at most
    // once.
    if (text.startsWith("\xEF\xBB\xBF"))
        return true;
    text.prepend("\xEF\xBB\xBF");
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size() ||
        !file.flush()) {
        *reason = file.errorString();
        return false;
    }
    file.close();
    return true;
}

bool mendWrittenFile(const char *filter, const QString &path, const KeptResults &kept,
                     bool textMark, QString *reason) {
    // Dispatch on the filter name's prefix: text exports get the mark only when textMark asks for
    // it, Excel 2007 packages go through mendXlsxPackage, and any other filter's file is left as
    // written with success.
    if (QByteArray(filter).startsWith("Text - txt - csv"))
        return !textMark || markUtf8Text(path, reason);
    if (!QByteArray(filter).startsWith("Calc MS Excel 2007"))
        return true;
    return mendXlsxPackage(path, kept, reason);
}

} // namespace PartkitLo
