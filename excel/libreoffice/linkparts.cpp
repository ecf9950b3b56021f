#include "excel/libreoffice/linkparts.h"

#include <QHash>
#include <QRegularExpression>

namespace PartkitLo {

QByteArray withoutScratchSheets(const QByteArray &part) {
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
    for (auto it = name.globalMatch(list.captured(1)); it.hasNext(); ++old) {
        const QRegularExpressionMatch m = it.next();
        if (scratch.match(m.captured(1)).hasMatch()) {
            index.insert(old, -1);
            continue;
        }
        index.insert(old, now++);
        kept += m.captured(0);
    }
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
        const int to = index.value(m.captured(2).toInt(), m.captured(2).toInt());
        if (to < 0)
            continue;
        QString element = m.captured(0);
        const QRegularExpressionMatch attribute = id.match(element);
        element.replace(attribute.capturedStart(1), attribute.capturedLength(1),
                        QString::number(to));
        out += element;
    }
    out += xml.mid(at);
    xml = out;
    const QRegularExpressionMatch again = names.match(xml);
    xml.replace(again.capturedStart(1), again.capturedLength(1), kept);
    return xml.toUtf8();
}

} // namespace PartkitLo
