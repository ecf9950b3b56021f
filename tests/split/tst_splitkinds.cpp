// The split of workbooks of other kinds against the real spreadsheet server:
// a source in the 1904 date system gives pieces in that system, chart sheets
// give no piece and take no running number, and a csv gives csv pieces with
// its fields as written. Outputs are read back with openpyxl and Python's csv
// module.

#include "../excel/bookkinds.h"

#include "excel/excel.h"
#include "platform/com.h"
#include "split/xsplitengine.h"
#include "util/paths.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

class tst_SplitKinds : public QObject {
    Q_OBJECT

    QTemporaryDir temp;
    QString fixtures;
    QMap<QString, QStringList> dates;
    int folders = 0;

    QString newFolder() {
        const QString folder = temp.filePath(QStringLiteral("out%1").arg(++folders));
        QDir().mkpath(folder);
        return folder;
    }

    // Runs one mode over a fixture into a new folder; the files it wrote, by name.
    QStringList split(const QString &fixture, bool bySheets, int count, QString *folder) {
        *folder = newFolder();
        XSplitEngine engine;
        engine.cfg.File = QDir(fixtures).filePath(fixture);
        engine.cfg.Path = *folder;
        engine.cfg.LineNum = count;
        engine.cfg.SheetNum = count;
        if (engine.openSource() != 0)
            return {QStringLiteral("not opened")};
        const int status = bySheets ? engine.splitBySheet() : engine.splitByLine();
        engine.closeExcel();
        if (status != 0)
            return {QStringLiteral("status %1").arg(status)};
        return QDir(*folder).entryList(QDir::Files, QDir::Name);
    }

private slots:
    void initTestCase() {
        QVERIFY(temp.isValid());
        fixtures = temp.filePath(QStringLiteral("fixtures"));
        dates = BookKinds::make(fixtures);
        QCOMPARE(dates.size(), 6);
        QCOMPARE(Platform::CoInitializeEx(nullptr, Platform::COINIT_MULTITHREADED), Platform::S_OK);
    }

    void cleanupTestCase() {
        QCOMPARE(Excel::Object::liveCount(), 0);
        Platform::CoUninitialize();
    }

    void dateSystems_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<bool>("bySheets");
        QTest::addColumn<QString>("epoch");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("1904 by rows")
            << "mac.xlsx" << false << "1904-01-01"
            << QStringList{"mac.Mac.行分割.01.xlsx", "mac.Mac.行分割.02.xlsx"};
        QTest::newRow("1904 by sheets")
            << "mac.xlsx" << true << "1904-01-01" << QStringList{"mac.Mac.xlsx"};
        QTest::newRow("1900 by rows")
            << "pc.xlsx" << false << "1899-12-30"
            << QStringList{"pc.Pc.行分割.01.xlsx", "pc.Pc.行分割.02.xlsx"};
    }
    // Every piece shows the calendar values its source shows, formulas' results too.
    void dateSystems() {
        QFETCH(QString, fixture);
        QFETCH(bool, bySheets);
        QFETCH(QString, epoch);
        QFETCH(QStringList, files);
        QString folder;
        QCOMPARE(split(fixture, bySheets, 2, &folder), files);
        QMap<QString, QStringList> seen;
        for (const QString &file : files) {
            const QJsonObject book = BookKinds::dump(QDir(folder).filePath(file));
            QVERIFY2(!book.contains(QLatin1String("error")),
                     qPrintable(book.value(QLatin1String("error")).toString()));
            QCOMPARE(book.value(QLatin1String("epoch")).toString(), epoch);
            const QMap<QString, QStringList> records = BookKinds::records(book);
            for (auto it = records.begin(); it != records.end(); ++it)
                seen.insert(it.key(), it.value());
        }
        const QString prefix = fixture.section(u'.', 0, 0) + u' ';
        QStringList labels;
        for (const QString &label : dates.keys())
            if (label.startsWith(prefix))
                labels << label;
        QCOMPARE(seen.keys(), labels);
        for (const QString &label : labels)
            QCOMPARE(seen.value(label), dates.value(label));
    }

    void chartSheets_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<bool>("bySheets");
        QTest::addColumn<QStringList>("files");
        // The chart sheet stands between the two worksheets.
        QTest::newRow("by rows") << "chart" << false
                                 << QStringList{"chart.After.行分割.02.xlsx",
                                                "chart.Data.行分割.01.xlsx"};
        QTest::newRow("by sheets")
            << "chart" << true << QStringList{"chart.After.xlsx", "chart.Data.xlsx"};
        // Text boxes on the chart make drawing objects of their own in the
        // server's document: still a chart sheet.
        QTest::newRow("text boxes, by rows")
            << "boxes" << false
            << QStringList{"boxes.After.行分割.02.xlsx", "boxes.Data.行分割.01.xlsx"};
        QTest::newRow("text boxes, by sheets")
            << "boxes" << true << QStringList{"boxes.After.xlsx", "boxes.Data.xlsx"};
    }
    // A chart sheet is not among the Worksheets that the split walks.
    void chartSheets() {
        QFETCH(QString, fixture);
        QFETCH(bool, bySheets);
        QFETCH(QStringList, files);
        QString folder;
        QCOMPARE(split(fixture + QStringLiteral(".xlsx"), bySheets, bySheets ? 1 : 10, &folder),
                 files);
        const QJsonObject after = BookKinds::dump(QDir(folder).filePath(files.at(0)));
        QCOMPARE(BookKinds::sheetNames(after).size(), 1);
        const QJsonObject sheet = after.value(QLatin1String("sheets")).toArray().at(0).toObject();
        const auto cells = BookKinds::cells(sheet);
        QCOMPARE(cells.value({1, 1}), QStringLiteral("after"));
        QCOMPARE(cells.value({2, 2}), QStringLiteral("2"));
        // A whole sheet comes with its own chart.
        if (bySheets)
            QCOMPARE(sheet.value(QLatin1String("charts")).toInt(), 1);
    }

    // A worksheet that holds a chart and no cells is still a worksheet.
    void chartOnlyWorksheet() {
        QString folder;
        const QStringList files{"picture.Data.xlsx", "picture.Picture.xlsx"};
        QCOMPARE(split(QStringLiteral("picture.xlsx"), true, 1, &folder), files);
        const QJsonObject picture = BookKinds::dump(QDir(folder).filePath(files.at(1)));
        const QJsonArray sheets = picture.value(QLatin1String("sheets")).toArray();
        QCOMPARE(sheets.size(), 1);
        QCOMPARE(sheets.at(0).toObject().value(QLatin1String("charts")).toInt(), 1);
        // By rows too it is walked: its (empty) used range gives a piece.
        QCOMPARE(split(QStringLiteral("picture.xlsx"), false, 10, &folder),
                 (QStringList{"picture.Data.行分割.01.xlsx", "picture.Picture.行分割.02.xlsx"}));
    }
    // Every csv file the split writes is UTF-8, with a byte-order mark exactly
    // when its source began with one.
    static void verifyUtf8(const QString &file, bool marked) {
        QFile f(file);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(file));
        const QByteArray bytes = f.readAll();
        QCOMPARE(bytes.startsWith("\xEF\xBB\xBF"), marked);
        QStringDecoder utf8(QStringDecoder::Utf8);
        QVERIFY2(!QString(utf8(bytes)).isEmpty() && !utf8.hasError(), qPrintable(file));
    }

    // A csv split by rows gives csv pieces that hold the source's fields
    // character for character: nothing is taken for a date, a fraction, a
    // formula or a number that would show otherwise.
    void csvFieldsKept() {
        const QList<QStringList> records =
            BookKinds::writeCsvFields(QDir(fixtures).filePath(QStringLiteral("fields.csv")));
        QCOMPARE(records.size(), 34);
        QString folder;
        const QStringList files = split(QStringLiteral("fields.csv"), false, 10, &folder);
        QCOMPARE(files,
                 (QStringList{"fields.fields.行分割.01.csv", "fields.fields.行分割.02.csv",
                              "fields.fields.行分割.03.csv", "fields.fields.行分割.04.csv"}));
        QStringList paths;
        for (const QString &f : files)
            paths << QDir(folder).filePath(f);
        const auto read = BookKinds::csvRecords(paths);
        QList<QStringList> pieces;
        for (const QString &p : std::as_const(paths)) {
            verifyUtf8(p, false);
            pieces << read.value(p);
        }
        QCOMPARE(pieces.size(), records.size());
        for (int i = 0; i < records.size(); ++i)
            QCOMPARE(pieces.at(i), records.at(i));
    }

    void csvEncodings_data() {
        QTest::addColumn<QByteArray>("mark");
        QTest::addColumn<QByteArray>("encoding");
        QTest::newRow("GB18030") << QByteArray() << QByteArray("GB18030");
        QTest::newRow("GB18030 with its mark")
            << QByteArray("\x84\x31\x95\x33") << QByteArray("GB18030");
        QTest::newRow("UTF-8 with its mark") << QByteArray("\xEF\xBB\xBF") << QByteArray("UTF-8");
        QTest::newRow("UTF-16 with its mark") << QByteArray("\xFF\xFE") << QByteArray("UTF-16LE");
    }
    // A csv that is not UTF-8 is read as GB18030, its mark or UTF-8's never
    // taken for text; the pieces are UTF-8.
    void csvEncodings() {
        QFETCH(QByteArray, mark);
        QFETCH(QByteArray, encoding);
        const QList<QStringList> records{
            {QStringLiteral("姓名"), QStringLiteral("编号"), QStringLiteral("金额")},
            {QStringLiteral("张三"), QStringLiteral("0012"), QStringLiteral("1,234.50")},
            {QStringLiteral("李四"), QStringLiteral("007"), QStringLiteral("12")}};
        QString text;
        for (const QStringList &r : records)
            text += BookKinds::csvLine(r);
        QStringEncoder encoder(encoding.constData());
        QVERIFY(encoder.isValid());
        const QByteArray bytes = mark + QByteArray(encoder(text));
        QVERIFY(!encoder.hasError());
        const QString name = QStringLiteral("text%1.csv").arg(++folders);
        QFile f(QDir(fixtures).filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
        f.close();
        QString folder;
        const QStringList files = split(name, false, 0, &folder);
        QCOMPARE(files.size(), 1);
        const QString piece = QDir(folder).filePath(files.first());
        verifyUtf8(piece, !mark.isEmpty());
        QCOMPARE(BookKinds::csvRecords({piece}).value(piece), records);
    }

    void csvReading_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<QStringList>>("records"); // none: not opened
        using Records = QList<QStringList>;
        QTest::newRow("stray quotes are characters")
            << QByteArray("a, \"b,c\",d\r\nx\"y,\"q\"\r\n")
            << Records{{"a", " \"b", "c\"", "d"}, {"x\"y", "q", "", ""}};
        QTest::newRow("a NUL") << QByteArray("id,v\n1,x\0y\n", 12) << Records{};
        QTest::newRow("a quote never closing") << QByteArray("id,v\n1,\"open\n2,b\n") << Records{};
        QTest::newRow("a field longer than a cell takes")
            << (QByteArray("id,v\n1,") + QByteArray(70000, 'x') + "\n2,end\n") << Records{};
    }
    // What the csv holds is what its piece holds; what cannot be read whole
    // gives no piece.
    void csvReading() {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<QStringList>, records);
        const QString name = QStringLiteral("read%1.csv").arg(folders + 1);
        QFile f(QDir(fixtures).filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
        f.close();
        QString folder;
        const QStringList files = split(name, false, 0, &folder);
        if (records.isEmpty()) {
            QCOMPARE(files, QStringList{QStringLiteral("not opened")});
            QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
            return;
        }
        QCOMPARE(files.size(), 1);
        const QString piece = QDir(folder).filePath(files.first());
        QCOMPARE(BookKinds::csvRecords({piece}).value(piece), records);
    }
};

QTEST_GUILESS_MAIN(tst_SplitKinds)
#include "tst_splitkinds.moc"
