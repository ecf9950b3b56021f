/*
 * Rewrites the XML of a written package's parts with regular expressions and string splicing,
 * without an XML parser. withoutScratchSheets drops scratch sheets from a link part and renumbers
 * sheetId, and withLinkedCells rebuilds its sheetDataSet from the cells it held merged with given
 * ones. withNameLinks points defined names at link part numbers, and withPlacedLinks and
 * linkedFile resolve and rebase the relative paths in link relationships. Each function returns
 * its input bytes unchanged when it finds nothing to change or a structure it does not expect.
 */
#include "excel/libreoffice/linkparts.h"

#include "excel/libreoffice/xlsxmends.h"

#include <QDir>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QUrl>

namespace PartkitLo {

namespace {

// &amp; is replaced last, so "&amp;lt;" becomes the text "&lt;" and not "<".
QString unescaped(QString text) {
    return text.replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&apos;"), QLatin1String("'"))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
}

QByteArray attribute(const QString &text) {
    // Escapes as escapeText does and also turns double quotes into &quot;, so the text can sit
    // inside a quoted attribute.
    return escapeText(text.toUtf8()).replace('"', "&quot;");
}

// Row and column from 1 of an A1 address; 0, 0 when it is none.
std::pair<int, int> cellOf(const QByteArray &a1) {
    // Letters are read as base-26 with A = 1, so "AB12" gives column 28 and row 12. A text with no
    // letters, such as "12", or no valid row after them gives 0, 0.
    int column = 0;
    qsizetype i = 0;
    for (; i < a1.size() && a1[i] >= 'A' && a1[i] <= 'Z'; ++i)
        column = column * 26 + (a1[i] - 'A' + 1);
    bool ok = false;
    const int row = a1.mid(i).toInt(&ok);
    return ok && i > 0 && row > 0 ? std::pair{row, column} : std::pair{0, 0};
}

// One sheet's cached cells: its opening tag, and each cell's element by row
// and column.
struct CachedSheet {
    QByteArray open;
    QMap<int, QMap<int, QByteArray>> rows;
};

} // namespace

QByteArray withoutScratchSheets(const QByteArray &part) {
    // This quick test skips the regex work for parts that name no scratch sheet at all.
    if (!part.contains("\"partkit-"))
        return part;
    static const QRegularExpression names(QStringLiteral("<sheetNames>(.*?)</sheetNames>"),
                                          QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression name(QStringLiteral("<sheetName val=\"([^\"]*)\"\\s*/>"));
    static const QRegularExpression scratch(QStringLiteral("^partkit-[0-9a-f]{2,32}$"));
    QString xml = QString::fromUtf8(part);
    const QRegularExpressionMatch list = names.match(xml);
    if (!list.hasMatch())
        return part;
    // Old index -> new index; -1 for a scratch sheet.
    QHash<int, int> index;
    QString kept;
    int old = 0, now = 0;
    // old counts every listed sheet and now counts only the kept ones. For example, sheets A,
    // partkit-1f, B map 0 to 0, 1 to -1 and 2 to 1. The kept elements are collected verbatim to
    // replace the list later.
    for (auto it = name.globalMatch(list.captured(1)); it.hasNext(); ++old) {
        const QRegularExpressionMatch m = it.next();
        if (scratch.match(m.captured(1)).hasMatch()) {
            index.insert(old, -1);
            continue;
        }
        index.insert(old, now++);
        kept += m.captured(0);
    }
    // No sheet was dropped, so nothing needs renumbering.
    if (now == old)
        return part;
    // The cached cells and the names of the sheets that go, go with them.
    static const QRegularExpression owned(
        QStringLiteral(
            "<(sheetData|definedName)\\b[^>]*\\bsheetId=\"(\\d+)\"[^>]*?(?:/>|>.*?</\\1>)"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression id(QStringLiteral("\\bsheetId=\"(\\d+)\""));
    QString out;
    qsizetype at = 0;
    for (auto it = owned.globalMatch(xml); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += xml.mid(at, m.capturedStart() - at);
        at = m.capturedEnd();
        // A sheetId not in the map, beyond the listed sheets, keeps its value. A scratch sheet's
        // element is skipped, and so is dropped from out.
        const int to = index.value(m.captured(2).toInt(), m.captured(2).toInt());
        if (to < 0)
            continue;
        QString element = m.captured(0);
        const QRegularExpressionMatch attribute = id.match(element);
        // Only the sheetId value inside the matched element is replaced.
        element.replace(attribute.capturedStart(1), attribute.capturedLength(1),
                        QString::number(to));
        out += element;
    }
    out += xml.mid(at);
    xml = out;
    // The sheet list is searched again because the rewriting above has moved its position in xml.
    const QRegularExpressionMatch again = names.match(xml);
    xml.replace(again.capturedStart(1), again.capturedLength(1), kept);
    return xml.toUtf8();
}

QByteArray withLinkedCells(const QByteArray &part, const LinkedSheets &cells) {
    if (cells.isEmpty())
        return part;
    static const QRegularExpression sheetName(QStringLiteral("<sheetName val=\"([^\"]*)\"\\s*/>"));
    static const QRegularExpression sheetData(
        QStringLiteral("<sheetData\\b[^>]*?\\bsheetId=\"(\\d+)\"[^>]*?(?:/>|>(.*?)</sheetData>)"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression cell(
        QStringLiteral("<cell\\b[^>]*?\\br=\"([A-Z]+[0-9]+)\"[^>]*?(?:/>|>.*?</cell>)"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression rowTag(QStringLiteral("</?row\\b[^>]*>"));
    const QString xml = QString::fromUtf8(part);
    const qsizetype namesEnd = xml.indexOf(QLatin1String("</sheetNames>"));
    const qsizetype bookEnd = xml.indexOf(QLatin1String("</externalBook>"));
    // A part with no sheet name list, or whose list is not closed before </externalBook>, is
    // returned as it stands.
    if (namesEnd < 0 || bookEnd < namesEnd)
        return part;
    QStringList names;
    for (auto it = sheetName.globalMatch(xml); it.hasNext();)
        names << unescaped(it.next().captured(1));
    // The sheet data set as it stands, then the cells given over it.
    QMap<int, CachedSheet> sheets;
    // Each existing sheetData is split into its opening tag and its cells by row and column, under
    // its sheetId. That sheetId is also taken as the sheet's position in the name list.
    const qsizetype setStart = xml.indexOf(QLatin1String("<sheetDataSet"));
    qsizetype setEnd = -1;
    if (setStart >= 0) {
        const qsizetype close = xml.indexOf(QLatin1String("</sheetDataSet>"), setStart);
        // 15 is the length of "</sheetDataSet>". A self-closing <sheetDataSet/> ends at its first
        // '>'.
        setEnd = close >= 0 ? close + 15 : xml.indexOf(u'>', setStart) + 1;
        for (auto it = sheetData.globalMatch(xml.mid(setStart, setEnd - setStart)); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            CachedSheet &sheet = sheets[m.captured(1).toInt()];
            const QString whole = m.captured(0);
            sheet.open = whole.left(whole.indexOf(u'>') + 1).toUtf8();
            // A self-closing <sheetData .../> is turned into an opening tag, since cells may be
            // added to it.
            if (sheet.open.endsWith("/>")) {
                sheet.open.chop(2);
                sheet.open += '>';
            }
            const QString content = m.captured(2);
            QString between; // what lies between the cells
            qsizetype at = 0;
            for (auto c = cell.globalMatch(content); c.hasNext();) {
                const QRegularExpressionMatch n = c.next();
                const auto [row, column] = cellOf(n.captured(1).toLatin1());
                if (row > 0)
                    sheet.rows[row][column] = n.captured(0).toUtf8();
                between += content.mid(at, n.capturedStart() - at);
                at = n.capturedEnd();
            }
            between += content.mid(at);
            // What is not rows of cells (a text the exporter left raw) is not
            // dropped: the part stays as it is, for the check to refuse.
            if (!between.remove(rowTag).trimmed().isEmpty())
                return part;
        }
    }
    QByteArray added;
    for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
        // A sheet is matched by exact name first, then by a case-insensitive one. Any other sheet
        // is appended to the names and to added, and gets the next index as its sheetId.
        qsizetype index = names.indexOf(it.key());
        if (index < 0)
            for (qsizetype i = 0; i < names.size() && index < 0; ++i)
                if (names[i].compare(it.key(), Qt::CaseInsensitive) == 0)
                    index = i;
        if (index < 0) {
            index = names.size();
            names << it.key();
            added += "<sheetName val=\"" + attribute(it.key()) + "\"/>";
        }
        CachedSheet &sheet = sheets[int(index)];
        if (sheet.open.isEmpty())
            sheet.open = "<sheetData sheetId=\"" + QByteArray::number(index) + "\">";
        for (auto c = it.value().cbegin(); c != it.value().cend(); ++c) {
            const auto [row, column] = cellOf(c.key());
            if (row == 0)
                continue;
            // A cell of type "str" gets t="str". Every other type is written without a t
            // attribute. A given cell replaces any cell already held at the same row and column.
            const bool text = c->type == "str";
            sheet.rows[row][column] = "<cell r=\"" + c.key() + '"' +
                                      (text ? QByteArray(" t=\"str\"") : QByteArray()) + "><v>" +
                                      escapeText(c->value) + "</v></cell>";
        }
    }
    QByteArray set = "<sheetDataSet>";
    // The QMaps keep sheets in sheetId order and rows and cells in ascending order, so the rebuilt
    // set is sorted whatever order the part had.
    for (auto s = sheets.cbegin(); s != sheets.cend(); ++s) {
        set += s->open;
        for (auto r = s->rows.cbegin(); r != s->rows.cend(); ++r) {
            set += "<row r=\"" + QByteArray::number(r.key()) + "\">";
            for (const QByteArray &c : r.value())
                set += c;
            set += "</row>";
        }
        set += "</sheetData>";
    }
    set += "</sheetDataSet>";
    // Added sheet names go just before </sheetNames>. The rebuilt set replaces the old
    // sheetDataSet, or, when there was none, is placed just before </externalBook>.
    QByteArray out = xml.left(namesEnd).toUtf8() + added;
    if (setStart >= 0)
        out += xml.mid(namesEnd, setStart - namesEnd).toUtf8() + set + xml.mid(setEnd).toUtf8();
    else
        out += xml.mid(namesEnd, bookEnd - namesEnd).toUtf8() + set + xml.mid(bookEnd).toUtf8();
    return out;
}

QByteArray withNameLinks(const QByteArray &workbook, const QHash<QString, int> &links) {
    if (links.isEmpty())
        return workbook;
    static const QRegularExpression definedName(
        QStringLiteral("(<definedName\\b[^>]*?\\bname=\"([^\"]*)\"[^>]*>)([^<]*)(</definedName>)"));
    static const QRegularExpression index(QStringLiteral("\\[\\d+\\]"));
    const QString xml = QString::fromUtf8(workbook);
    QString out;
    qsizetype at = 0;
    for (auto it = definedName.globalMatch(xml); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const auto link = links.constFind(unescaped(m.captured(2)));
        // A name is changed only when it is listed in links and its element has no localSheetId.
        // Sheet-scoped names keep their link numbers.
        if (link == links.cend() || m.captured(0).contains(QLatin1String("localSheetId")))
            continue;
        QString content = m.captured(3);
        // Every [N] in the name's formula text becomes the given number, so [2]Sheet1!A1 mapped to
        // 1 reads [1]Sheet1!A1.
        content.replace(index, QStringLiteral("[%1]").arg(*link));
        out += xml.mid(at, m.capturedStart(3) - at) + content;
        at = m.capturedEnd(3);
    }
    // at stays 0 only when no name was changed, and then the original bytes are returned.
    if (at == 0)
        return workbook;
    out += xml.mid(at);
    return out.toUtf8();
}

QByteArray withPlacedLinks(const QByteArray &rels, const QString &folder, const QString &placed) {
    static const QRegularExpression relationship(QStringLiteral("<Relationship\\b[^>]*>"));
    static const QRegularExpression target(QStringLiteral("\\bTarget=\"([^\"]*)\""));
    const QString xml = QString::fromUtf8(rels);
    QString out;
    qsizetype at = 0;
    for (auto it = relationship.globalMatch(xml); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Only relationships to an external link path are rebased; others are copied through
        // untouched.
        if (!m.captured(0).contains(QLatin1String("/externalLinkPath\"")))
            continue;
        const QRegularExpressionMatch t = target.match(xml, m.capturedStart());
        const QString to = unescaped(t.captured(1));
        // Absolute paths and targets with a URL scheme, such as file:, are left as they are.
        if (!t.hasMatch() || to.isEmpty() || !QUrl(to).scheme().isEmpty() || to.startsWith(u'/'))
            continue;
        const QString file =
            linkedFile(xml.mid(m.capturedStart(), m.capturedLength()).toUtf8(), folder);
        // For example, with folder /out, a target ../data/a.xlsx and placed /out/final, file is
        // /data/a.xlsx and the new target is ../../data/a.xlsx.
        QString moved = QDir(placed).relativeFilePath(file);
        // Encoded as the engine encodes its own.
        if (to.contains(u'%'))
            moved = QString::fromUtf8(QUrl::toPercentEncoding(moved, "/"));
        // Only the Target value is spliced, escaped for a quoted attribute; the rest of the
        // element is copied from xml.
        out += xml.mid(at, t.capturedStart(1) - at) + QString::fromUtf8(attribute(moved));
        at = t.capturedEnd(1);
    }
    if (at == 0)
        return rels;
    out += xml.mid(at);
    return out.toUtf8();
}

QString linkedFile(const QByteArray &rels, const QString &folder) {
    static const QRegularExpression relationship(QStringLiteral("<Relationship\\b[^>]*>"));
    static const QRegularExpression target(QStringLiteral("\\bTarget=\"([^\"]*)\""));
    for (auto it = relationship.globalMatch(QString::fromUtf8(rels)); it.hasNext();) {
        const QString element = it.next().captured(0);
        // Only the first external link path relationship decides the result; an empty target gives
        // an empty path.
        if (!element.contains(QLatin1String("/externalLinkPath\"")))
            continue;
        const QString to = unescaped(target.match(element).captured(1));
        if (to.isEmpty())
            return QString();
        const QUrl url(to);
        if (url.isLocalFile())
            return QDir::cleanPath(url.toLocalFile());
        // A URL with any scheme other than a local file names no local file.
        if (!url.scheme().isEmpty())
            return QString();
        // A relative target is percent-decoded and taken from folder. For example, My%20Data.xlsx
        // under /out gives /out/My Data.xlsx.
        return QDir::cleanPath(
            QDir(folder).absoluteFilePath(QUrl::fromPercentEncoding(to.toUtf8())));
    }
    return QString();
}

} // namespace PartkitLo
