// The pass that every written xlsx gets, on packages made by Python's zipfile
// and read back by it and by openpyxl: a part that is not mended keeps the
// bytes it was stored with, the mended one carries its kept result, and a
// package that is not sound is refused and left as it was.

#include "excel/libreoffice/xlsxpackage.h"
#include "tests/python.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs the packages.py helper with the given arguments and a limit of 120000 through
// TestPython::run, and returns what it printed. A null result means the run failed, and that is
// reported through ok when ok is given. initTestCase looks only at ok, while pass() parses the
// returned bytes as JSON.
QByteArray python(const QStringList &args, bool *ok = nullptr) {
    const QByteArray out = TestPython::run(
        QStringList{QStringLiteral(PARTKIT_SOURCE_DIR "/tests/excel/libreoffice/packages.py")} +
            args,
        120000);
    if (ok)
        *ok = !out.isNull();
    return out;
}

// Reads the whole file, or returns an empty QByteArray when it cannot be opened. A missing file
// therefore compares equal to an empty one in the byte-for-byte checks.
QByteArray bytesOf(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Every row works on a "work-" copy of one of the packages made in temp. The made package stays as
// it was, so the "read" step can compare the output against it.
class tst_XlsxPackage : public QObject {
    Q_OBJECT

    QTemporaryDir temp;

private slots:
    // Every row copies a package that the "make" step writes here, so that step must succeed
    // before any row runs.
    void initTestCase() {
        QVERIFY(temp.isValid());
        bool made = false;
        python({QStringLiteral("make"), temp.path()}, &made);
        QVERIFY(made);
    }

    // mend says whether a kept result is handed in for key 1, cell B1. sound is the value
    // mendXlsxPackage must return. fault is text the reason must contain, and it is checked only
    // when sound is false.
    void pass_data() {
        QTest::addColumn<QString>("package");
        QTest::addColumn<bool>("mend");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<QString>("fault");

        QTest::newRow("one cell mended") << "plain.xlsx" << true << true << "";
        QTest::newRow("nothing to mend") << "plain.xlsx" << false << true << "";
        QTest::newRow("zip64 entries") << "zip64.xlsx" << true << true << "";
        // For a broken package the reason must name the part at fault.
        QTest::newRow("malformed XML") << "badxml.xlsx" << true << false << "docProps/app.xml";
        QTest::newRow("wrong checksum") << "badcrc.xlsx" << true << false << "docProps/core.xml";
        // Tables sit on their sheet's cells, under their header texts, apart
        // from one another, each under a name of its own.
        QTest::newRow("two sound tables") << "tables.xlsx" << true << true << "";
        QTest::newRow("two sound tables, nothing to mend") << "tables.xlsx" << false << true << "";
        // These table rows are refused with nothing to mend, so the table checks run whether or
        // not any kept result is given.
        QTest::newRow("table past the cells")
            << "tablepast.xlsx" << false << false << "reaches past the sheet's cells";
        QTest::newRow("header not the column name")
            << "tableheader.xlsx" << false << false << "header cell A1 holds \"Item\"";
        QTest::newRow("tables overlap") << "tableoverlap.xlsx" << false << false << "overlaps";
        QTest::newRow("one name twice") << "tablename.xlsx" << true << false << "name is taken";
        QTest::newRow("column names missing")
            << "tablecolumns.xlsx" << false << false << "2 column names for 3 columns";
    }

    void pass() {
        QFETCH(QString, package);
        QFETCH(bool, mend);
        QFETCH(bool, sound);
        QFETCH(QString, fault);
        const QString original = temp.filePath(package);
        const QString path = temp.filePath(QStringLiteral("work-") + package);
        // QFile::copy does not overwrite an existing file, so a copy left by an earlier run is
        // removed first.
        QFile::remove(path);
        QVERIFY(QFile::copy(original, path));
        // The bytes are taken before the call so that a refused or unmended package can be shown
        // to be left byte for byte.
        const QByteArray before = bytesOf(path);

        PartkitLo::KeptResults kept;
        // The kept result for key 1 is expected to land in xl/worksheets/sheet2.xml and to read
        // back as 7 in B1 of the sheet named Small, as the checks below require.
        if (mend)
            kept[1].insert("B1", PartkitLo::KeptResult{"n", "7"});
        QString reason;
        QCOMPARE(PartkitLo::mendXlsxPackage(path, kept, &reason), sound);
        if (!sound) {
            QVERIFY2(reason.contains(fault), qPrintable(reason));
            // A refused package must not be touched at all, not even partly rewritten.
            QCOMPARE(bytesOf(path), before);
            return;
        }
        // A sound package gives no reason text, whether or not anything was mended.
        QVERIFY2(reason.isEmpty(), qPrintable(reason));
        if (!mend) {
            // With no kept results the pass leaves even a sound package unchanged.
            QCOMPARE(bytesOf(path), before);
            return;
        }
        // The helper reads both the made package and the mended one, and its JSON holds one object
        // per path.
        const QJsonObject read =
            QJsonDocument::fromJson(python({QStringLiteral("read"), original, path})).object();
        const QJsonObject was = read.value(original).toObject();
        const QJsonObject is = read.value(path).toObject();
        // The helper must report no "bad" entry for the mended package.
        QVERIFY(!is.contains(QLatin1String("bad")));
        const QJsonObject wasEntries = was.value(QLatin1String("entries")).toObject();
        const QJsonObject isEntries = is.value(QLatin1String("entries")).toObject();
        // QJsonObject::keys() comes sorted, so this compares the set of entry names rather than
        // their order in the archive.
        QCOMPARE(isEntries.keys(), wasEntries.keys());
        for (const QString &name : wasEntries.keys()) {
            const QJsonObject a = wasEntries.value(name).toObject();
            const QJsonObject b = isEntries.value(name).toObject();
            // Every entry keeps its compression method and time stamp, the mended sheet included.
            QCOMPARE(b.value(QLatin1String("method")), a.value(QLatin1String("method")));
            QCOMPARE(b.value(QLatin1String("time")), a.value(QLatin1String("time")));
            // Only the mended sheet's part may change, and its CRC shows it did.
            if (name == QLatin1String("xl/worksheets/sheet2.xml")) {
                QVERIFY(b.value(QLatin1String("crc")) != a.value(QLatin1String("crc")));
                continue;
            }
            // Copied as stored, not unpacked and packed again.
            QVERIFY2(b.value(QLatin1String("packed")) == a.value(QLatin1String("packed")),
                     qPrintable(name));
        }
        // The mended cell must read back as the number 7, not the text "7".
        const QJsonObject values = is.value(QLatin1String("values")).toObject();
        QCOMPARE(values.value(QLatin1String("Small")).toObject().value(QLatin1String("B1")),
                 QJsonValue(7));
        // The sheet that was not mended reads as it did.
        QCOMPARE(values.value(QLatin1String("Big")),
                 was.value(QLatin1String("values")).toObject().value(QLatin1String("Big")));
    }
};

QTEST_GUILESS_MAIN(tst_XlsxPackage)
#include "tst_xlsxpackage.moc"
