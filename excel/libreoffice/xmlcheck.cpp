/*
 * Checks that XML is well-formed using Expat. The constructor makes a namespace-aware parser,
 * feed() hands it pieces, and finish() ends the document. The first error is kept as a line, a
 * column and a message, and fault() returns it. Once a fault is kept, every later feed or finish
 * returns false without parsing. xmlFault runs a whole part through one check.
 */
#include "excel/libreoffice/xmlcheck.h"

#include "excel/libreoffice/xlsxpackage.h"

#include <expat.h>

#include <climits>

namespace PartkitLo {

// Expat, namespace-aware as the readers of the package are; several times
// faster than QXmlStreamReader on large sheets.
XmlCheck::XmlCheck()
    : parser(XML_ParserCreateNS(nullptr, '\x01')) {
    if (!parser)
        problem = QStringLiteral("no XML parser");
}

XmlCheck::~XmlCheck() {
    if (parser)
        XML_ParserFree(parser);
}

bool XmlCheck::parse(const char *data, qsizetype size, bool last) {
    if (!problem.isEmpty())
        return false;
    do {
        // XML_Parse takes an int length, so larger pieces go in slices of at most INT_MAX / 2
        // bytes. Only the final slice of a call made with last is marked as the document's end.
        const int n = int(qMin<qsizetype>(size, INT_MAX / 2));
        if (XML_Parse(parser, data, n, last && n == size ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
            problem = QStringLiteral("line %1, column %2: %3")
                          .arg(XML_GetCurrentLineNumber(parser))
                          .arg(XML_GetCurrentColumnNumber(parser))
                          .arg(QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(parser))));
            return false;
        }
        data += n;
        size -= n;
    } while (size > 0);
    return true;
}

bool XmlCheck::feed(const char *data, qsizetype size) {
    return parse(data, size, false);
}

bool XmlCheck::finish() {
    return parse("", 0, true);
}

bool isXmlPart(const QByteArray &name) {
    const QByteArray n = name.toLower();
    return n.endsWith(".xml") || n.endsWith(".rels") || n.endsWith(".vml");
}

QString xmlFault(const QByteArray &xml) {
    XmlCheck check;
    check.feed(xml.constData(), xml.size());
    check.finish();
    return check.fault();
}

} // namespace PartkitLo
