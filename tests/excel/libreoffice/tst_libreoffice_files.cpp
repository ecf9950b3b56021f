// Every file that a split or a join writes is a sound workbook that keeps
// what its source holds: texts that need escaping, links to other files, csv
// sources, fetching functions. Jobs run on the real server; outputs are read
// back by openpyxl (every XML part parsed) and by the server itself.

#include "lotest.h"
#include "soundjobs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTemporaryDir>

using Excel::Backend::BookId;
using namespace SoundJobs;

namespace {

// Reads the sheets object of one file's report; a report without it gives an empty object, so
// loops over it simply run zero times.
QJsonObject sheetsOf(const QJsonObject &file) {
    return file.value(QLatin1String("sheets")).toObject();
}

// A cell as [value, formula]: its value as text, numbers without a needless ".0".
QString shown(const QJsonValue &v) {
    // Numbers use up to 15 significant digits with no trailing zeros, so 84.0 shows as 84 and 12.5
    // as 12.5, the same text serverView makes for doubles.
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

// What the server reads back from the file: sheet -> A1 address -> value as text.
QMap<QString, QMap<QString, QString>> serverView(Excel::Backend::Server *server,
                                                 const QString &file) {
    // Keyed by sheet name, then by A1 address; QMap keeps both levels sorted, so two views compare
    // with ==.
    QMap<QString, QMap<QString, QString>> view;
    const BookId book = server->openWorkbook(file);
    // A file the server cannot open gives an empty view, which then fails the sheet-name
    // comparison in escapedTexts.
    if (!book)
        return view;
    for (int i = 1; i <= server->sheetCount(book); ++i) {
        const auto sheet = server->sheetAt(book, i);
        const auto name = server->sheetName(sheet);
        const auto used = server->usedArea(sheet);
        // A sheet with no name or no used area adds no entry, not even an empty one.
        if (!name || !used)
            continue;
        auto &cells = view[*name];
        // lastRow and lastColumn are inclusive bounds, hence the <= in both loops.
        for (int r = used->row; r <= used->lastRow(); ++r) {
            for (int c = used->column; c <= used->lastColumn(); ++c) {
                const QVariant v = server->cellValue(sheet, r, c);
                // Blank cells read as invalid variants and are left out, so only cells holding a
                // value are listed.
                if (!v.isValid())
                    continue;
                QString column;
                // Builds column letters in bijective base 26: for c = 28, 27 % 26 gives B, then n
                // becomes 1 and gives A, so the column is AB; c = 26 gives Z alone.
                for (int n = c; n > 0; n = (n - 1) / 26)
                    column.prepend(QChar(u'A' + (n - 1) % 26));
                // Doubles go through the same formatting as shown, so these texts match the
                // openpyxl side.
                cells.insert(column + QString::number(r),
                             v.typeId() == QMetaType::Double
                                 ? QString::number(v.toDouble(), 'g', 15)
                                 : v.toString());
            }
        }
    }
    // Each opened book is closed before returning, so one server can read file after file.
    server->closeWorkbook(book);
    return view;
}

} // namespace

class TstLibreOfficeFiles : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
    // Filled once in initTestCase from column A of the Notes & <x> sheet, in row order.
    QStringList texts; // the texts of the sheet that the others refer to
    // The check report of texts.xlsx, which link caches and output cells are compared with.
    QJsonObject source;

    // Every file sound: each XML part parses and openpyxl reads it.
    static void verifySound(const QJsonObject &files) {
        // Each entry of files is one written file's report, keyed by its path; a sound one has an
        // empty faults array and a null error, and a failure message names the file with its
        // faults as compact JSON.
        for (auto it = files.begin(); it != files.end(); ++it) {
            const QJsonObject f = it.value().toObject();
            QVERIFY2(f.value(QLatin1String("faults")).toArray().isEmpty(),
                     qPrintable(it.key() + QStringLiteral(": ") +
                                QJsonDocument(f.value(QLatin1String("faults")).toArray())
                                    .toJson(QJsonDocument::Compact)));
            QVERIFY2(f.value(QLatin1String("error")).isNull(),
                     qPrintable(it.key() + QStringLiteral(": ") +
                                f.value(QLatin1String("error")).toString()));
        }
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        registerMetaTypes();
        // run builds the fixture files into the temporary folder; a null result fails the whole
        // test case before any job runs.
        QVERIFY(!run({QStringLiteral("texts"), dir.path()}).isNull());
        QVERIFY(!run({QStringLiteral("links"), dir.path()}).isNull());
        QVERIFY(!run({QStringLiteral("csv"), dir.path()}).isNull());
        // check reports are keyed by file path, so the report is taken out under the same path.
        source = check({path(QStringLiteral("texts.xlsx"))})
                     .value(path(QStringLiteral("texts.xlsx")))
                     .toObject();
        const QJsonObject notes = sheetsOf(source).value(QLatin1String("Notes & <x>")).toObject();
        // Walks A1, A2 and on, stopping at the first address missing from the report; element 0 of
        // each cell array is its value.
        for (int r = 1; notes.contains(QStringLiteral("A%1").arg(r)); ++r)
            texts << notes.value(QStringLiteral("A%1").arg(r)).toArray().at(0).toString();
        QCOMPARE(texts.size(), 13);
    }

    void cleanupTestCase() { QCOMPARE(LoTest::leftovers(), QStringList()); }

    void escapedTexts_data() {
        // Joins pass kind - 1 as the way: 2 gives way 1 by sheets, 3 gives way 2 by rows, 4 gives
        // way 3 by columns.
        QTest::addColumn<int>("kind"); // 0 split by rows, 1 split by sheets, 2.. join way + 1
        QTest::addColumn<int>("number");
        // Whether the referring cells keep their places, so that every text is shown again.
        QTest::addColumn<bool>("inPlace");
        // Five rows a piece moves cells to new rows; twenty rows keep each sheet whole, so its
        // cells keep their addresses.
        QTest::newRow("split by rows") << 0 << 5 << false;
        QTest::newRow("split by rows, whole sheets") << 0 << 20 << true;
        QTest::newRow("split by sheets, one each") << 1 << 1 << true;
        QTest::newRow("split by sheets, two a file") << 1 << 2 << true;
        QTest::newRow("join by sheets") << 2 << 0 << true;
        QTest::newRow("join by rows") << 3 << 0 << false;
        QTest::newRow("join by columns") << 4 << 0 << false;
    }
    // Texts with & < > " ' and escape-like runs, in cells that other sheets
    // refer to, in sheet names and in comments: every output is well-formed,
    // openpyxl and the server read the same values, linked cells keep their
    // texts exactly.
    void escapedTexts() {
        QFETCH(int, kind);
        QFETCH(int, number);
        QFETCH(bool, inPlace);
        QString tag = QString::fromLatin1(QTest::currentDataTag());
        // Turns the data tag into a folder name: "split by rows, whole sheets" becomes
        // split_by_rows__whole_sheets.
        tag.replace(u' ', u'_').replace(u',', u'_');
        const QString folder = path(tag);
        const QString texts0 = path(QStringLiteral("texts.xlsx"));
        Outcome out;
        // Splits write into the folder, joins into one file named after it with .xlsx added; joins
        // take other.xlsx as a second source.
        if (kind < 2)
            out = split(texts0, folder, kind == 1 ? Cut::Sheets : Cut::Rows, number);
        else
            out = join({texts0, path(QStringLiteral("other.xlsx"))},
                       folder + QStringLiteral(".xlsx"), kind - 1);
        QCOMPARE(out.failed, QStringList());
        QCOMPARE(out.result, 0);
        QVERIFY(!out.written.isEmpty());
        const QJsonObject files = check(out.written);
        // Every written file must have a report of its own.
        QCOMPARE(files.size(), out.written.size());
        verifySound(files);

        const QJsonObject sourceSheets = sheetsOf(source);
        QSet<QString> formulaTexts;
        // One server reads all outputs back, one book at a time, and is quit once the loop ends.
        auto server = LoTest::start();
        QVERIFY(server);
        for (auto it = files.begin(); it != files.end(); ++it) {
            const QJsonObject f = it.value().toObject();
            // Cached cells of links back to the source are the source's cells.
            for (const QJsonValue &l : f.value(QLatin1String("links")).toArray()) {
                const QJsonObject link = l.toObject();
                QVERIFY(link.value(QLatin1String("target")).toString().endsWith(u"texts.xlsx"));
                const QJsonObject cells = link.value(QLatin1String("cells")).toObject();
                for (auto s = cells.begin(); s != cells.end(); ++s) {
                    const QJsonObject sheet = s.value().toObject();
                    for (auto c = sheet.begin(); c != sheet.end(); ++c) {
                        const QJsonValue want =
                            sourceSheets.value(s.key()).toObject().value(c.key()).toArray().at(0);
                        QCOMPARE(shown(c.value()), shown(want));
                    }
                }
            }
            const auto view = serverView(server.get(), it.key());
            const QJsonObject sheets = sheetsOf(f);
            // openpyxl and the server must see the same sheet names, and below the same cells with
            // the same texts.
            QCOMPARE(QStringList(view.keys()), QStringList(sheets.keys()));
            for (auto s = sheets.begin(); s != sheets.end(); ++s) {
                const QJsonObject cells = s.value().toObject();
                QMap<QString, QString> read;
                for (auto c = cells.begin(); c != cells.end(); ++c) {
                    const QJsonArray cell = c.value().toArray();
                    read.insert(c.key(), shown(cell.at(0)));
                    // A formula cell whose value is text adds that text to the set checked at the
                    // end.
                    if (!cell.at(1).isNull() && cell.at(0).isString())
                        formulaTexts << cell.at(0).toString();
                    // When a cell array has a third element, it must contain an ampersand; the
                    // cell address is the failure message.
                    if (cell.size() > 2)
                        QVERIFY2(cell.at(2).toString().contains(u'&'), qPrintable(c.key()));
                }
                QCOMPARE(view.value(s.key()), read);
            }
        }
        server->quit();
        // Every text that another sheet shows arrives as it was; a text that
        // looks like an escape is stored escaped, as Excel reads it.
        for (QString t : std::as_const(texts)) {
            // When the referring cells do not keep their places, not every text is shown again, so
            // the whole text check is skipped.
            if (!inPlace)
                break;
            // A text starting with _x is looked for with _x005F in front: _x0041_ is expected as
            // _x005F_x0041_.
            if (t.startsWith(u"_x"))
                t.prepend(u"_x005F");
            QVERIFY2(formulaTexts.contains(t), qPrintable(t));
        }
    }

    // A text that cannot be mended into a sound package fails the save:
    // reported, nothing handed over, no temporary file left.
    void unsoundFileIsNotWritten() {
        const QString broken = path(QStringLiteral("broken.xlsx"));
        const QString folder = path(QStringLiteral("broken-split"));
        // Splitting broken.xlsx ten rows a piece fails one save, reported as 保存失败, while the sheet
        // without links is still written.
        const Outcome pieces = split(broken, folder, Cut::Rows, 10);
        QCOMPARE(pieces.failed, QStringList{QStringLiteral("保存失败")});
        QCOMPARE(pieces.written.size(), 1); // the sheet without links
        // The folder holds exactly that one file, hidden ones counted, so the failed save left no
        // temporary file behind.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
        verifySound(check(pieces.written));

        const QString joined = path(QStringLiteral("broken-join.xlsx"));
        // A join of the same file, way 2, fails the same way and must leave neither the target nor
        // any file, hidden ones included, whose name contains broken-join.
        const Outcome whole = join({broken}, joined, 2);
        QCOMPARE(whole.failed, QStringList{QStringLiteral("保存失败")});
        QVERIFY(!QFileInfo::exists(joined));
        QCOMPARE(QDir(dir.path())
                     .entryList({QStringLiteral("*broken-join*")}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

    void fileLinks_data() {
        QTest::addColumn<int>("kind"); // as above
        QTest::addColumn<QString>("sheet");
        QTest::newRow("split by rows") << 0 << QStringLiteral("Sheet1");
        QTest::newRow("split by sheets") << 1 << QStringLiteral("Sheet1");
        QTest::newRow("join by sheets") << 2 << QStringLiteral("Main");
        QTest::newRow("join by rows") << 3 << QStringLiteral("Sheet1");
    }
    // Formulas that refer to another file keep the reference and the cached
    // value; the file itself, which holds other values by now, is not read.
    void fileLinks() {
        QFETCH(int, kind);
        QFETCH(QString, sheet);
        const QString linker = path(QStringLiteral("linker.xlsx"));
        // Names one output per data row, such as links-split-by-rows, so the rows do not overwrite
        // each other's files.
        const QString name =
            QStringLiteral("links-%1")
                .arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        // Twenty rows a piece and a join both give one file; its sheet is named Main when joined
        // by sheets and Sheet1 otherwise.
        const Outcome out = kind < 2
                                ? split(linker, path(name), kind == 1 ? Cut::Sheets : Cut::Rows, 20)
                                : join({linker}, path(name + QStringLiteral(".xlsx")), kind - 1);
        QCOMPARE(out.failed, QStringList());
        QCOMPARE(out.written.size(), 1);
        const QJsonObject files = check(out.written);
        verifySound(files);
        const QJsonObject file = files.value(out.written.first()).toObject();
        QVERIFY2(sheetsOf(file).contains(sheet), qPrintable(sheetsOf(file).keys().join(u',')));
        const QJsonObject cells = sheetsOf(file).value(sheet).toObject();
        // The formula keeps the external book index [1] beside the cached text; B2 keeps the
        // cached 84, so the linked file was not read again.
        QCOMPARE(cells.value(QLatin1String("A2")).toArray(),
                 (QJsonArray{QStringLiteral("far & away"), QStringLiteral("=[1]S1!A1")}));
        QCOMPARE(cells.value(QLatin1String("B2")).toArray(),
                 (QJsonArray{84, QStringLiteral("=[1]S1!B1*2")}));
        QCOMPARE(cells.value(QLatin1String("A3")).toArray().at(0).toString(),
                 QStringLiteral("after"));
        const QJsonArray links = file.value(QLatin1String("links")).toArray();
        // Exactly one external link remains, still pointing at basic.xlsx.
        QCOMPARE(links.size(), 1);
        QVERIFY2(links.at(0)
                     .toObject()
                     .value(QLatin1String("target"))
                     .toString()
                     .endsWith(u"basic.xlsx"),
                 qPrintable(links.at(0).toObject().value(QLatin1String("target")).toString()));
    }

    // No job fetches anything: a WEBSERVICE cell is not evaluated, its cached
    // result is kept. A local server counts the requests.
    void noNetwork() {
        QProcess http;
        // The helper script serves HTTP, printing its port on the first line and the requests it
        // gets after it, which the checks below read.
        http.start(QStringLiteral("/usr/bin/python3"),
                   {script(), QStringLiteral("serve"), QStringLiteral("300")});
        // Waits up to 30 seconds at a time until a whole line is there; an empty port fails the
        // test.
        while (!http.canReadLine() && http.waitForReadyRead(30000)) {
        }
        const QByteArray port = http.readLine().trimmed();
        QVERIFY(!port.isEmpty());
        const QString folder = path(QStringLiteral("web"));
        QVERIFY(QDir().mkpath(folder));
        // The web fixture is built with this port, so its WEBSERVICE formulas point at the local
        // server.
        QVERIFY(!run({QStringLiteral("web"), folder, QString::fromLatin1(port)}).isNull());
        const QString web = folder + QStringLiteral("/web.xlsx");
        QStringList written;
        // Splits by rows and by sheets, ten rows a piece, then joins by ways 1 and 2; the four
        // jobs must write four files in all.
        for (bool bySheets : {false, true}) {
            const Outcome pieces = split(web, folder + (bySheets ? "/sheets" : "/rows"),
                                         bySheets ? Cut::Sheets : Cut::Rows, 10);
            QCOMPARE(pieces.failed, QStringList());
            written << pieces.written;
        }
        for (int way : {1, 2}) {
            const Outcome whole =
                join({web}, folder + QStringLiteral("/join%1.xlsx").arg(way), way);
            QCOMPARE(whole.failed, QStringList());
            written << whole.written;
        }
        QCOMPARE(written.size(), 4);
        // The counter counts: one request of the test's own.
        const QString url =
            QStringLiteral("http://127.0.0.1:%1/probe").arg(QString::fromLatin1(port));
        // The probe goes through an opener with no proxies, so it reaches the local server
        // directly and shows that its requests are seen and logged.
        QVERIFY(!LoTest::python(
                     QStringLiteral("import sys, urllib.request as u; "
                                    "u.build_opener(u.ProxyHandler({})).open(sys.argv[1]).read()"),
                     {url})
                     .isNull());
        QByteArray requests = http.readAllStandardOutput();
        // Reads output until the probe line arrives, then the server is killed and waited for.
        while (!requests.contains("GET /probe\n") && http.waitForReadyRead(30000))
            requests += http.readAllStandardOutput();
        http.kill();
        http.waitForFinished();
        // The probe is the only line, so no job made a request of its own.
        QCOMPARE(requests.trimmed(), QByteArray("GET /probe"));

        const QJsonObject files = check(written);
        verifySound(files);
        for (auto it = files.begin(); it != files.end(); ++it) {
            const QJsonObject sheets = sheetsOf(it.value().toObject());
            QCOMPARE(sheets.size(), 1);
            const QJsonObject cells = sheets.begin().value().toObject();
            // The formula keeps its _xlfn. prefix and its URL, and A2 keeps the cached text in
            // place of a fetched one.
            const QString one = QStringLiteral("=_xlfn.WEBSERVICE(\"http://127.0.0.1:%1/one\")")
                                    .arg(QString::fromLatin1(port));
            QCOMPARE(cells.value(QLatin1String("A2")).toArray(),
                     (QJsonArray{QStringLiteral("cached one"), one}));
            QCOMPARE(cells.value(QLatin1String("A3")).toArray().at(0).toString(),
                     QStringLiteral("cached two"));
            QCOMPARE(cells.value(QLatin1String("B2")).toArray().at(0).toString(),
                     QStringLiteral("plain"));
        }
    }

    void csvSource() {
        const QString csv = path(QStringLiteral("data.csv"));
        const QString joined = path(QStringLiteral("csv-join.xlsx"));
        // A csv joined by way 2 becomes one sheet of an xlsx file.
        const Outcome whole = join({csv}, joined, 2);
        QCOMPARE(whole.failed, QStringList());
        const QJsonObject files = check({joined});
        verifySound(files);
        const QJsonObject sheets = sheetsOf(files.value(joined).toObject());
        QCOMPARE(sheets.size(), 1);
        const QJsonObject cells = sheets.begin().value().toObject();
        // Gives a cell's value as text through shown, so numbers compare without a trailing .0.
        auto value = [&](const char *a) {
            return shown(cells.value(QLatin1String(a)).toArray().at(0));
        };
        QCOMPARE(value("A1"), QStringLiteral("name"));
        QCOMPARE(value("A2"), QStringLiteral("张三"));
        QCOMPARE(value("B2"), QStringLiteral("12.5"));
        // A date stays the text the csv holds.
        QCOMPARE(value("C2"), QStringLiteral("2024-01-15"));
        QCOMPARE(value("D2"), QStringLiteral("a, b"));
        QCOMPARE(value("D3"), QStringLiteral("say \"x\""));
        QCOMPARE(value("B4"), QStringLiteral("-3"));
        QCOMPARE(value("C4"), QStringLiteral("2023-12-31"));

        const QString folder = path(QStringLiteral("csv-split"));
        // Splitting the csv two rows a piece must give two files, which stay csv text as the bytes
        // read below show.
        const Outcome pieces = split(csv, folder, Cut::Rows, 2);
        QCOMPARE(pieces.failed, QStringList());
        QCOMPARE(pieces.result, 0);
        QCOMPARE(pieces.written.size(), 2);
        QFile first(pieces.written.at(0));
        QVERIFY(first.open(QIODevice::ReadOnly));
        const QByteArray bytes = first.readAll();
        // The source begins with a byte-order mark, so its pieces do too.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        // The three byte-order-mark bytes are cut off before the rest is decoded as UTF-8.
        const QString text = QString::fromUtf8(bytes.mid(3));
        QVERIFY2(text.startsWith(QStringLiteral("name,amount,")), qPrintable(text));
        // The first piece begins with the name,amount line and holds the 张三 row.
        QVERIFY2(text.contains(QStringLiteral("张三,12.5,")), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TstLibreOfficeFiles)
#include "tst_libreoffice_files.moc"
