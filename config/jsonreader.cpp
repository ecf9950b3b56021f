// A strict JSON reader for the configuration file. Qt's own parser takes a raw
// line feed inside a text, a lone high surrogate and "1." and refuses vertical
// tabs, form feeds and trailing NUL bytes; the file's rules say otherwise, so
// this reader applies them and builds Qt's JSON values.

#include "config/jsonreader.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QStringDecoder>

#include <cmath>

namespace {

class JsonReader {
public:
    explicit JsonReader(const QByteArray &data)
        : p(data.constData())
        , end(data.constData() + data.size()) {}

    // The root object (an array gives an empty one), or nothing when the text
    // does not parse.
    std::optional<QJsonObject> parseRoot() {
        // A byte-order mark at the start is skipped.
        if (end - p >= 3 && uchar(p[0]) == 0xEF && uchar(p[1]) == 0xBB && uchar(p[2]) == 0xBF)
            p += 3;
        skipSpace(false);
        if (p == end || (*p != '{' && *p != '['))
            return std::nullopt;
        QJsonValue root;
        if (!parseValue(root, 0))
            return std::nullopt;
        skipSpace(true);
        if (p != end)
            return std::nullopt;
        return root.isObject() ? root.toObject() : QJsonObject();
    }

private:
    static constexpr int kMaxDepth = 512;

    void skipSpace(bool nulToo) {
        while (p != end) {
            const char c = *p;
            if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' ||
                (nulToo && c == '\0'))
                ++p;
            else
                break;
        }
    }

    bool literal(const char *word) {
        for (; *word; ++word, ++p) {
            if (p == end || *p != *word)
                return false;
        }
        return true;
    }

    bool parseValue(QJsonValue &out, int depth) {
        skipSpace(false);
        if (p == end)
            return false;
        switch (*p) {
        case '{':
            return parseObject(out, depth + 1);
        case '[':
            return parseArray(out, depth + 1);
        case '"': {
            QString text;
            if (!parseString(text))
                return false;
            out = text;
            return true;
        }
        case 't':
            out = true;
            return literal("true");
        case 'f':
            out = false;
            return literal("false");
        case 'n':
            out = QJsonValue(QJsonValue::Null);
            return literal("null");
        default:
            return parseNumber(out);
        }
    }

    // The members of an object or the elements of an array, p standing on the
    // opening brace or bracket; p stands after the closing one on success.
    template <typename Item>
    bool parseItems(char close, int depth, Item parseItem) {
        if (depth > kMaxDepth)
            return false;
        ++p;
        skipSpace(false);
        if (p != end && *p == close) {
            ++p;
            return true;
        }
        for (;;) {
            if (!parseItem())
                return false;
            skipSpace(false);
            if (p == end)
                return false;
            if (*p == close) {
                ++p;
                return true;
            }
            if (*p != ',')
                return false;
            ++p;
        }
    }

    bool parseObject(QJsonValue &out, int depth) {
        QJsonObject obj;
        const bool ok = parseItems('}', depth, [&] {
            skipSpace(false);
            if (p == end || *p != '"')
                return false;
            QString key;
            if (!parseString(key))
                return false;
            skipSpace(false);
            if (p == end || *p != ':')
                return false;
            ++p;
            QJsonValue value;
            if (!parseValue(value, depth))
                return false;
            obj.insert(key, value); // a later duplicate replaces the earlier one
            return true;
        });
        if (ok)
            out = obj;
        return ok;
    }

    bool parseArray(QJsonValue &out, int depth) {
        QJsonArray array;
        const bool ok = parseItems(']', depth, [&] {
            QJsonValue value;
            if (!parseValue(value, depth))
                return false;
            array.append(value);
            return true;
        });
        if (ok)
            out = array;
        return ok;
    }

    static int hexValue(char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // The four hex digits of a \u escape, p standing after the u.
    bool hex4(char16_t &unit) {
        if (end - p < 4)
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hexValue(p[i]);
            if (h < 0)
                return false;
            unit = char16_t(unit * 16 + h);
        }
        p += 4;
        return true;
    }

    bool flushRun(QString &out, const char *runStart) {
        if (runStart == p)
            return true;
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QString part = decoder(QByteArrayView(runStart, p - runStart));
        if (decoder.hasError())
            return false;
        out += part;
        return true;
    }

    bool parseString(QString &out) {
        ++p; // opening quote
        const char *run = p;
        while (p != end) {
            const uchar c = uchar(*p);
            if (c == '"') {
                if (!flushRun(out, run))
                    return false;
                ++p;
                return true;
            }
            if (c < 0x20)
                return false; // a raw control character, a line feed among them
            if (c != '\\') {
                ++p;
                continue;
            }
            if (!flushRun(out, run))
                return false;
            ++p;
            if (p == end)
                return false;
            const char e = *p++;
            switch (e) {
            case '"':
                out += u'"';
                break;
            case '\\':
                out += u'\\';
                break;
            case '/':
                out += u'/';
                break;
            case 'b':
                out += u'\b';
                break;
            case 'f':
                out += u'\f';
                break;
            case 'n':
                out += u'\n';
                break;
            case 'r':
                out += u'\r';
                break;
            case 't':
                out += u'\t';
                break;
            case 'u': {
                char16_t unit;
                if (!hex4(unit))
                    return false;
                out += QChar(unit);
                if (QChar::isHighSurrogate(unit)) {
                    // A high surrogate must be followed at once by a second escape.
                    if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
                        return false;
                    p += 2;
                    if (!hex4(unit))
                        return false;
                    out += QChar(unit);
                }
                break;
            }
            default:
                return false; // no other escape is known
            }
            run = p;
        }
        return false; // no closing quote
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool parseNumber(QJsonValue &out) {
        const char *start = p;
        if (p != end && *p == '-')
            ++p;
        if (p == end || !isDigit(*p))
            return false;
        if (*p == '0') {
            ++p;
        } else {
            while (p != end && isDigit(*p))
                ++p;
        }
        if (p != end && *p == '.') {
            ++p;
            if (p == end || !isDigit(*p))
                return false;
            while (p != end && isDigit(*p))
                ++p;
        }
        if (p != end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p != end && (*p == '+' || *p == '-'))
                ++p;
            if (p == end || !isDigit(*p))
                return false;
            while (p != end && isDigit(*p))
                ++p;
        }
        // A number beyond a double's range, either way, is refused as Qt's own
        // reader refuses it.
        bool ok = false;
        const double d = QByteArray(start, p - start).toDouble(&ok);
        if (!ok || !std::isfinite(d))
            return false;
        out = d;
        return true;
    }

    const char *p;
    const char *end;
};

} // namespace

std::optional<QJsonObject> parseJsonRoot(const QByteArray &data) {
    return JsonReader(data).parseRoot();
}
