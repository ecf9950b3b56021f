#pragma once

// Workbooks in the 1904 date system and with a chart sheet, made and read
// back with openpyxl (bookkinds.py), for the engine tests.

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
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral(PARTKIT_SOURCE_DIR "/tests/excel/bookkinds.py")} +
                arguments);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("bookkinds.py failed: %s", p.readAllStandardError().constData());
        return QByteArray();
    }
    return p.readAllStandardOutput();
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

} // namespace BookKinds
