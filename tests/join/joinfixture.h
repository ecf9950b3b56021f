#pragma once

// Shared by the join tests: fixtures written and outputs read back with
// openpyxl, a guard that sources stay byte for byte as they were, and a log
// catcher.

#include "tests/python.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

namespace JoinFixture {

inline QString tool() {
    return QStringLiteral(PARTKIT_SOURCE_DIR "/tests/join/xlsxtool.py");
}

inline QByteArray python(const QStringList &args) {
    return TestPython::run(QStringList{tool()} + args, 300000);
}

// Writes the workbooks of layout (path -> book, see xlsxtool.py).
inline bool makeBooks(const QJsonObject &layout, const QString &dir) {
    QFile f(dir + QStringLiteral("/layout.json"));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QJsonDocument(layout).toJson());
    f.close();
    return !python({QStringLiteral("make"), f.fileName()}).isNull();
}

// The workbook as openpyxl reads it: {"sheets": [{name, cells, styles, merges, widths,
// maxRow, maxColumn}]}; empty when it does not read.
inline QJsonObject dumpBook(const QString &path) {
    const QByteArray out = python({QStringLiteral("dump"), path});
    return QJsonDocument::fromJson(out).object();
}

inline QJsonArray sheetsOf(const QJsonObject &book) {
    return book.value(QStringLiteral("sheets")).toArray();
}

inline QStringList sheetNames(const QJsonObject &book) {
    QStringList names;
    for (const QJsonValue &s : sheetsOf(book))
        names << s.toObject().value(QStringLiteral("name")).toString();
    return names;
}

inline QJsonObject sheetNamed(const QJsonObject &book, const QString &name) {
    for (const QJsonValue &s : sheetsOf(book))
        if (s.toObject().value(QStringLiteral("name")).toString() == name)
            return s.toObject();
    return QJsonObject();
}

inline QJsonObject cellsOf(const QJsonObject &sheet) {
    return sheet.value(QStringLiteral("cells")).toObject();
}

// A sheet of rows of texts and numbers.
inline QJsonObject sheet(const QString &name, const QList<QJsonArray> &rows,
                         const QString &origin = QStringLiteral("A1")) {
    QJsonArray r;
    for (const QJsonArray &row : rows)
        r.append(row);
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("rows"), r},
                       {QStringLiteral("origin"), origin}};
}

inline QJsonObject book(const QList<QJsonObject> &sheets) {
    QJsonArray a;
    for (const QJsonObject &s : sheets)
        a.append(s);
    return QJsonObject{{QStringLiteral("sheets"), a}};
}

// Remembers the bytes of the sources; verify() fails the test when one changed.
class SourceGuard {
public:
    void add(const QString &path) {
        QFile f(path);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
        hashes.insert(path, QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256));
    }
    void addAll(const QStringList &paths) {
        for (const QString &p : paths)
            add(p);
    }
    void verify() const {
        for (auto it = hashes.cbegin(); it != hashes.cend(); ++it) {
            QFile f(it.key());
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(it.key()));
            QVERIFY2(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) ==
                         it.value(),
                     qPrintable(it.key() + QStringLiteral(" changed")));
        }
    }

private:
    QMap<QString, QByteArray> hashes;
};

// Catches every message of the process (the program's info lines go through
// Qt's message output) while it lives.
class LogCatcher {
public:
    LogCatcher() {
        current = this;
        previous = qInstallMessageHandler(&LogCatcher::handler);
    }
    ~LogCatcher() {
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    QStringList infos() const {
        QMutexLocker lock(&mutex);
        return infoLines;
    }
    QStringList warnings() const {
        QMutexLocker lock(&mutex);
        return warningLines;
    }
    int countInfo(const QString &start) const {
        int n = 0;
        for (const QString &l : infos())
            n += l.startsWith(start) ? 1 : 0;
        return n;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &msg) {
        if (LogCatcher *c = current) {
            QMutexLocker lock(&c->mutex);
            (type == QtInfoMsg ? c->infoLines : c->warningLines) << msg;
        }
        if (previous)
            previous(type, context, msg);
    }
    static inline LogCatcher *current = nullptr;
    static inline QtMessageHandler previous = nullptr;
    mutable QMutex mutex;
    QStringList infoLines;
    QStringList warningLines;
};

} // namespace JoinFixture
