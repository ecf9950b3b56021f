#include "excel/libreoffice/csvtext.h"

#include <QStringDecoder>

#include <algorithm>

namespace PartkitLo {

namespace {

bool decodeAll(QStringDecoder &decoder, const QByteArray &bytes, QString *out) {
    if (!decoder.isValid())
        return false;
    *out = decoder(bytes);
    return !decoder.hasError();
}

// Counts records and fields as RFC 4180 reads them. The server's reader may
// take a stray quote otherwise; the caller checks the width it read.
void scan(CsvText *csv) {
    const QString &t = csv->text;
    bool quoted = false;     // inside a quoted field
    bool fieldStart = true;  // nothing of the current field read yet
    bool recordOpen = false; // something of the current record read
    int fields = 1;
    const qsizetype n = t.size();
    auto endRecord = [&] {
        ++csv->records;
        csv->columns = std::max(csv->columns, fields);
        fields = 1;
        fieldStart = true;
        recordOpen = false;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = t.at(i);
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < n && t.at(i + 1) == u'"')
                    ++i;
                else
                    quoted = false;
            }
            continue;
        }
        if (c == u',') {
            ++fields;
            fieldStart = true;
            recordOpen = true;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < n && t.at(i + 1) == u'\n')
                ++i;
            endRecord();
        } else {
            quoted = c == u'"' && fieldStart;
            fieldStart = false;
            recordOpen = true;
        }
    }
    if (recordOpen || quoted)
        endRecord();
}

} // namespace

bool readCsvText(const QByteArray &bytes, CsvText *csv, QString *reason) {
    *csv = CsvText();
    const auto starts = [&](const char *mark) { return bytes.startsWith(mark); };
    bool ok = false;
    if (starts("\xEF\xBB\xBF")) {
        QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        ok = decodeAll(d, bytes, &csv->text);
        csv->encoding = QStringLiteral("UTF-8");
    } else if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
        QStringDecoder d(starts("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                         QStringDecoder::Flag::Stateless);
        ok = decodeAll(d, bytes, &csv->text);
        csv->encoding = QStringLiteral("UTF-16");
    } else {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        ok = decodeAll(utf8, bytes, &csv->text);
        csv->encoding = QStringLiteral("UTF-8");
        if (!ok) {
            // Its mark, 84 31 95 33, decodes to U+FEFF like any other.
            QStringDecoder gb("GB18030", QStringDecoder::Flag::Stateless);
            ok = decodeAll(gb, bytes, &csv->text);
            csv->encoding = QStringLiteral("GB18030");
        }
    }
    if (!ok) {
        *reason = csv->encoding == u"GB18030"
                      ? QStringLiteral("it is neither UTF-8 nor GB18030 text")
                      : QStringLiteral("it is not %1 text throughout").arg(csv->encoding);
        csv->text.clear();
        return false;
    }
    // Qt's decoders drop the marks of UTF-8 and UTF-16; GB18030's stays as U+FEFF.
    csv->marked = starts("\xEF\xBB\xBF") || starts("\xFF\xFE") || starts("\xFE\xFF") ||
                  csv->text.startsWith(QChar(0xFEFF));
    if (csv->text.startsWith(QChar(0xFEFF)))
        csv->text.remove(0, 1);
    scan(csv);
    return true;
}

std::optional<double> plainNumber(QStringView f) {
    const qsizetype n = f.size();
    qsizetype i = f.startsWith(u'-') ? 1 : 0;
    const qsizetype intStart = i;
    while (i < n && f.at(i).isDigit() && f.at(i).unicode() < 128)
        ++i;
    const qsizetype intEnd = i;
    if (intEnd == intStart || (intEnd - intStart > 1 && f.at(intStart) == u'0'))
        return std::nullopt;
    qsizetype fracStart = i;
    if (i < n) {
        if (f.at(i) != u'.')
            return std::nullopt;
        fracStart = ++i;
        while (i < n && f.at(i).isDigit() && f.at(i).unicode() < 128)
            ++i;
        if (i != n || i == fracStart || f.at(n - 1) == u'0')
            return std::nullopt;
    }
    // Digits that count: all of them after the leading zeros.
    int digits = 0;
    bool leading = true;
    for (qsizetype k = intStart; k < n; ++k) {
        if (f.at(k) == u'.')
            continue;
        if (leading && f.at(k) == u'0')
            continue;
        leading = false;
        ++digits;
    }
    if (digits == 0 && intStart == 1) // "-0" shows as 0
        return std::nullopt;
    if (digits > 15)
        return std::nullopt;
    // General writes a number below 1E-14 in scientific notation, and rounds
    // one of more than 20 places after the point.
    const qsizetype places = fracStart < n ? n - fracStart : 0;
    if (places > 20)
        return std::nullopt;
    if (digits > 0 && intEnd - intStart == 1 && f.at(intStart) == u'0') {
        qsizetype zeros = 0;
        while (fracStart + zeros < n && f.at(fracStart + zeros) == u'0')
            ++zeros;
        if (zeros > 13)
            return std::nullopt;
    }
    bool ok = false;
    const double v = f.toString().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

} // namespace PartkitLo
