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

// Appends one field to out as the filter reads it one way only: quoted, its
// quotes doubled, when it was quoted in the file or holds a stray quote.
void putField(QString *out, const QString &field, bool quote) {
    if (!quote) {
        out->append(field);
        return;
    }
    out->append(u'"');
    if (field.contains(u'"')) {
        for (const QChar c : field) {
            if (c == u'"')
                out->append(u'"');
            out->append(c);
        }
    } else {
        out->append(field);
    }
    out->append(u'"');
}

// Reads records and fields as RFC 4180 does: a quote opens a field only at its
// start, and anywhere else is an ordinary character. The text is written again
// in a form that the filter, whose reading of stray quotes differs, reads the
// same way, so that what is counted is what is read. A NUL, which no text
// holds, and a quote that never closes are refused, with the line.
bool scan(CsvText *csv, QString *reason) {
    const QString t = csv->text;
    const QStringView view(t);
    QString out;
    out.reserve(t.size() + t.size() / 16);
    QString field;
    qsizetype run = 0;       // where the characters not yet in field begin
    bool quoted = false;     // inside a quoted field
    bool wasQuoted = false;  // the field began with a quote
    bool stray = false;      // the field holds a quote that opened nothing
    qsizetype line = 1;      // of the file, for the messages
    qsizetype quoteLine = 0; // where the open quote is
    int fields = 1;
    const qsizetype n = t.size();
    const auto take = [&](qsizetype end) { field.append(view.mid(run, end - run)); };
    const auto endField = [&](qsizetype at) {
        take(at);
        putField(&out, field, wasQuoted || stray);
        field.clear();
        wasQuoted = stray = false;
    };
    const auto endRecord = [&](qsizetype at) {
        endField(at);
        out.append(u'\n');
        ++csv->records;
        csv->columns = std::max(csv->columns, fields);
        fields = 1;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = view[i].unicode();
        if (c > u'"' && c != u',')
            continue; // the common case: an ordinary character
        if (c == 0) {
            *reason = QStringLiteral("it holds a NUL character at line %1").arg(line);
            return false;
        }
        const bool lineBreak = c == u'\n' || (c == u'\r' && (i + 1 == n || view[i + 1] != u'\n'));
        if (quoted) {
            if (c == u'"') {
                // A doubled quote stands for one; a single one closes.
                take(i + 1);
                if (i + 1 < n && view[i + 1] == u'"') {
                    ++i;
                } else {
                    field.chop(1);
                    quoted = false;
                }
                run = i + 1;
            } else if (lineBreak) {
                ++line;
            }
            continue;
        }
        if (c == u',') {
            endField(i);
            out.append(u',');
            run = i + 1;
            ++fields;
        } else if (c == u'\r' || c == u'\n') {
            endRecord(i);
            if (c == u'\r' && i + 1 < n && view[i + 1] == u'\n')
                ++i;
            run = i + 1;
            ++line;
        } else if (c == u'"' && !wasQuoted && i == run) {
            // At the field's start: nothing of it read yet.
            quoted = wasQuoted = true;
            quoteLine = line;
            run = i + 1;
        } else {
            stray = stray || c == u'"';
        }
    }
    if (quoted) {
        *reason =
            QStringLiteral("the quote that opens a field at line %1 never closes").arg(quoteLine);
        return false;
    }
    // The last record, where the file does not end with a line break.
    if (run < n || fields > 1 || wasQuoted)
        endRecord(n);
    csv->text = out;
    return true;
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
    if (!scan(csv, reason)) {
        csv->text.clear();
        return false;
    }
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
