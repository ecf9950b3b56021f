#pragma once

// Workbooks in the 1904 date system and with a chart sheet, made and read
// back with openpyxl (bookkinds.py), for the engine tests.

#include "tests/python.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QtDebug>

namespace BookKinds {

inline QByteArray run(const QStringList &arguments) {
    return TestPython::run(
        QStringList{QStringLiteral(PARTKIT_SOURCE_DIR "/tests/excel/bookkinds.py")} + arguments,
        300000);
}

// mac.xlsx, pc.xlsx and chart.xlsx in folder; the calendar values of every
// labelled row: label -> the six values after it.
inline QMap<QString, QStringList> make(const QString &folder) {
    QMap<QString, QStringList> expected;
    run({QStringLiteral("make"), folder});
    QFile f(QDir(folder).filePath(QStringLiteral("dates.json")));
    if (!f.open(QIODevice::ReadOnly))
        return expected;
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    for (auto it = o.begin(); it != o.end(); ++it)
        for (const QJsonValue &v : it.value().toArray())
            expected[it.key()] << v.toString();
    return expected;
}

// The workbook as openpyxl reads it: {"epoch", "sheets": [{name, kind, charts,
// cells}]} or {"error"}.
inline QJsonObject dump(const QString &file) {
    return QJsonDocument::fromJson(run({QStringLiteral("dump"), file}))
        .object()
        .value(file)
        .toObject();
}

inline QStringList sheetNames(const QJsonObject &book) {
    QStringList names;
    for (const QJsonValue &s : book.value(QLatin1String("sheets")).toArray())
        names << s.toObject().value(QLatin1String("name")).toString();
    return names;
}

inline QJsonObject sheet(const QJsonObject &book, const QString &name) {
    for (const QJsonValue &s : book.value(QLatin1String("sheets")).toArray())
        if (s.toObject().value(QLatin1String("name")).toString() == name)
            return s.toObject();
    return QJsonObject();
}

// (row, column) -> value text of a sheet.
inline QMap<QPair<int, int>, QString> cells(const QJsonObject &sheet) {
    QMap<QPair<int, int>, QString> out;
    for (const QJsonValue &v : sheet.value(QLatin1String("cells")).toArray()) {
        const QJsonArray c = v.toArray();
        out.insert({c.at(0).toInt(), c.at(1).toInt()}, c.at(2).toString());
    }
    return out;
}

// Every labelled row of every worksheet of a read-back: label -> the six
// values to the right of it, wherever the block landed.
inline QMap<QString, QStringList> records(const QJsonObject &book) {
    QMap<QString, QStringList> out;
    for (const QJsonValue &s : book.value(QLatin1String("sheets")).toArray()) {
        const auto all = cells(s.toObject());
        for (auto it = all.begin(); it != all.end(); ++it) {
            const QString label = it.value();
            if (!label.startsWith(QLatin1String("mac ")) && !label.startsWith(QLatin1String("pc ")))
                continue;
            QStringList values;
            for (int c = 1; c <= 6; ++c)
                values << all.value({it.key().first, it.key().second + c});
            out.insert(label, values);
        }
    }
    return out;
}

// Fields a csv may hold, and whether one read in may become a number: only a
// plain decimal that shows back as written does; every other field stays the
// text it is, whatever it looks like.
struct CsvField {
    QString text;
    bool number;
};

inline QList<CsvField> csvFields() {
    return {
        {QStringLiteral("110101199003077777"), false}, // an ID-card number
        {QStringLiteral("0012"), false},
        {QStringLiteral("1,234.50"), false},
        {QStringLiteral("1/2"), false},
        {QStringLiteral("=1+2"), false},
        {QStringLiteral("TRUE"), false},
        {QStringLiteral("1e5"), false},
        {QStringLiteral(" 12"), false},
        {QStringLiteral("12 "), false},
        {QStringLiteral("2024-01-15"), false},
        {QStringLiteral("12:30"), false},
        {QStringLiteral("1.50"), false},
        {QStringLiteral("+5"), false},
        {QStringLiteral(".5"), false},
        {QStringLiteral("-0"), false},
        {QStringLiteral("1234567890123456"), false}, // 16 digits
        {QStringLiteral("12%"), false},
        {QStringLiteral("'07"), false},
        {QStringLiteral("say \"x\""), false},
        {QStringLiteral("a, b"), false},
        {QStringLiteral("two\nlines"), false},
        {QStringLiteral("\uFF11\uFF12"), false}, // full-width digits
        {QStringLiteral("\u5F20\u4E09"), false},
        {QStringLiteral("0.000000000000001"), false},       // General shows 1E-015
        {QStringLiteral("-0.0000000000000099"), false},     // and -9.9E-015
        {QStringLiteral("0.000000123456789012345"), false}, // General rounds past 20 places
        {QStringLiteral("12"), true},
        {QStringLiteral("-3.25"), true},
        {QStringLiteral("0.000001"), true},
        {QStringLiteral("0.00000000000001"), true},
        {QStringLiteral("0.00000012345678901234"), true},
        {QStringLiteral("123456789012345"), true},
        {QStringLiteral("0"), true},
    };
}

// One csv record as a file writes it, CRLF at its end; a field is quoted when
// it holds a comma, a quote or a line break.
inline QString csvLine(const QStringList &fields) {
    QStringList out;
    for (QString f : fields) {
        if (f.contains(u',') || f.contains(u'"') || f.contains(u'\n') || f.contains(u'\r'))
            f = u'"' + f.replace(u'"', QStringLiteral("\"\"")) + u'"';
        out << f;
    }
    return out.join(u',') + QStringLiteral("\r\n");
}

// The records of UTF-8 csv files as Python's csv module reads them, by file.
inline QMap<QString, QList<QStringList>> csvRecords(const QStringList &files) {
    QMap<QString, QList<QStringList>> out;
    const QJsonObject o =
        QJsonDocument::fromJson(run(QStringList{QStringLiteral("csv")} + files)).object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        QList<QStringList> &records = out[it.key()];
        for (const QJsonValue &r : it.value().toArray()) {
            QStringList fields;
            for (const QJsonValue &f : r.toArray())
                fields << f.toString();
            records << fields;
        }
    }
    return out;
}

// A csv of UTF-8 text without a byte-order mark at path: a header, then one
// record (case number, field) for each of csvFields(). The records written.
inline QList<QStringList> writeCsvFields(const QString &path) {
    QList<QStringList> records{{QStringLiteral("case"), QStringLiteral("field")}};
    const QList<CsvField> fields = csvFields();
    for (int i = 0; i < fields.size(); ++i)
        records << QStringList{QString::number(i + 1), fields.at(i).text};
    QString text;
    for (const QStringList &r : std::as_const(records))
        text += csvLine(r);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0)
        return {};
    return records;
}

} // namespace BookKinds
