#pragma once

// A .csv source as text: its bytes decoded, its records and fields counted,
// and the one rule by which a field is taken for a number. No server here.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace PartkitLo {

struct CsvText {
    QString text;        // the records, written again in the one form the filter reads
    QString encoding;    // what the bytes were read as
    int records = 0;     // lines, a quoted line break not counted
    int columns = 1;     // fields of the widest record
    bool marked = false; // the bytes began with a byte-order mark
};

// UTF-8 (with or without its byte-order mark), UTF-16 with its mark, or else
// GB18030 (with or without its mark), as Chinese-language spreadsheet programs
// write it. False, with the reason, when the bytes are none of these (a
// decoding that would replace characters is never used), hold a NUL, or have
// a quoted field that never closes.
bool readCsvText(const QByteArray &bytes, CsvText *csv, QString *reason);

// The field's number when it is a plain decimal that reads back as written:
// an optional minus, no leading zero, no trailing zero after a point, no
// separators or exponent, at most 15 digits after leading zeros, at most 20
// places after the point, not below 1E-14. Every other field stays text.
std::optional<double> plainNumber(QStringView field);

} // namespace PartkitLo
