#pragma once

// Whether the XML parts of a package are well-formed.

#include <QByteArray>
#include <QString>

struct XML_ParserStruct;

namespace PartkitLo {

// A part fed in pieces; fault() tells what is wrong once finish() is called
// (or as soon as a piece shows it).
class XmlCheck {
public:
    XmlCheck();
    XmlCheck(const XmlCheck &) = delete;
    XmlCheck &operator=(const XmlCheck &) = delete;
    ~XmlCheck();

    // False once the part is known not to be well-formed.
    bool feed(const char *data, qsizetype size);
    bool finish();
    QString fault() const { return problem; }

private:
    bool parse(const char *data, qsizetype size, bool last);

    XML_ParserStruct *parser = nullptr;
    QString problem;
};

// Whether the part's name marks it as XML.
bool isXmlPart(const QByteArray &name);

} // namespace PartkitLo
