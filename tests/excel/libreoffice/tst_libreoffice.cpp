// The LibreOffice backend against a real soffice.bin, through the Server
// interface: real files, workbooks written and read back by openpyxl.

#include "lotest.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <thread>

using namespace Excel::Backend;

// Registers Area as a metatype so that openRealFiles_data can declare a column of it with
// addColumn<Area> and openRealFiles can read it back with QFETCH.
Q_DECLARE_METATYPE(Excel::Backend::Area)

class TstLibreOffice : public QObject {
    Q_OBJECT

private:
    // Holds every fixture that fixtures.py makes in initTestCase and every file the tests write,
    // in subfolders such as save, save2, save3 and bs; cleanupTestCase removes it recursively.
    QTemporaryDir dir;
    // The shared server that most tests use, started once in initTestCase. The kill, hang, thread
    // and quit tests start a second one beside it, so they expect two soffice processes while
    // theirs runs and one once it is gone.
    std::unique_ptr<Server> server;
    QString fixtures;

    // Turns a name into a path inside the temporary folder, e.g. fx("formats.xlsx") gives
    // <dir>/formats.xlsx; names with slashes point into subfolders, which the callers create
    // first.
    QString fx(const QString &name) const { return dir.filePath(name); }
    QString script() const {
        return QStringLiteral(PARTKIT_SOURCE_DIR "/tests/excel/libreoffice/fixtures.py");
    }
    // Runs fixtures.py describe on a file, or on one sheet of it, and parses its standard output
    // as JSON. On a non-zero exit the standard error goes to the log and the output is parsed
    // anyway, so a failed run yields an empty object and the test's own comparisons then fail.
    QJsonObject describe(const QString &file, const QString &sheet = QString()) {
        QStringList args{script(), QStringLiteral("describe"), file};
        if (!sheet.isEmpty())
            args << sheet;
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), args);
        // Waits up to a minute for the script.
        p.waitForFinished(60000);
        if (p.exitCode() != 0)
            qWarning("describe: %s", p.readAllStandardError().constData());
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    }
    // Finds a sheet by its name, walking the positions from 1 to sheetCount; gives 0 when no sheet
    // carries that name.
    SheetId sheetNamed(BookId book, const QString &name) {
        for (int i = 1; i <= server->sheetCount(book); ++i) {
            const SheetId s = server->sheetAt(book, i);
            if (server->sheetName(s) == name)
                return s;
        }
        return 0;
    }

private slots:
    // The order matters: the folder must exist, the plugin must load, and fixtures.py make must
    // fill the folder (allowing up to two minutes) before the server starts, because every test
    // opens files from it.
    void initTestCase() {
        QVERIFY(dir.isValid());
        QVERIFY(LoTest::factory());
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), {script(), QStringLiteral("make"), dir.path()});
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitCode(), 0);
        server = LoTest::start();
        QVERIFY(server);
    }

    // Quits the shared server before dropping it. Afterwards no soffice process, pipe file or
    // profile folder named after this process may remain.
    void cleanupTestCase() {
        if (server)
            server->quit();
        server.reset();
        QCOMPARE(LoTest::leftovers(), QStringList());
        QDir(dir.path()).removeRecursively();
    }

    // 1048576 is the row count of an xlsx sheet; for columns only a floor of 1024 is required.
    void limits() {
        QCOMPARE(server->maxRows(), 1048576);
        QVERIFY(server->maxColumns() >= 1024);
    }

    // Each row gives a file from the test workbooks, its sheet names in order, and the used area
    // of its first sheet. Area reads {first row, first column, rows, columns}, so {1, 1, 5, 6}
    // covers A1:F5.
    void openRealFiles_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<Area>("used");
        QTest::newRow("xlsx") << "pcp-testsuite__simple.xlsx" << QStringList{"Sheet1"}
                              << Area{1, 1, 5, 6};
        QTest::newRow("xls") << "pcp-testsuite__simple.xls" << QStringList{"Sheet1"}
                             << Area{1, 1, 5, 6};
        QTest::newRow("ods") << "pcp-testsuite__simple.ods" << QStringList{"Sheet1"}
                             << Area{1, 1, 5, 6};
        // A workbook with nothing in it still reports a one-cell used area at A1, not an empty
        // optional.
        QTest::newRow("empty") << "octave-io__template.xlsx" << QStringList{"Sheet1"}
                               << Area{1, 1, 1, 1};
        QTest::newRow("two sheets")
            << "r-cran-readxl__deaths.xlsx" << QStringList{"arts", "other"} << Area{1, 1, 19, 6};
        // A hidden sheet is counted and named like any other sheet, in its place among them.
        QTest::newRow("hidden sheet") << "r-cran-openxlsx__ColorTabs3.xlsx"
                                      << QStringList{"Nums", "Chars", "hidden"} << Area{1, 1, 2, 2};
    }

    // Opens each file, checks the sheet count and the name at each 1-based position, checks the
    // first sheet's used area, then closes the file.
    void openRealFiles() {
        QFETCH(QString, file);
        QFETCH(QStringList, names);
        QFETCH(Area, used);
        const BookId book = server->openWorkbook(LoTest::testdata(file));
        QVERIFY(book);
        QCOMPARE(server->sheetCount(book), names.size());
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(server->sheetName(server->sheetAt(book, i + 1)), names.at(i));
        // usedArea returns an optional; an empty one fails here before it is dereferenced.
        const std::optional<Area> area = server->usedArea(server->sheetAt(book, 1));
        QVERIFY(area);
        QCOMPARE(*area, used);
        QVERIFY(server->closeWorkbook(book));
    }

    // Reads single cells of formats.xlsx. A number, a date and a formula result all come back as
    // numbers, an error result as a non-null variant, and an empty cell as an invalid QVariant.
    void values() {
        const BookId book = server->openWorkbook(fx("formats.xlsx"));
        QVERIFY(book);
        const SheetId data = server->sheetAt(book, 1);
        QCOMPARE(server->cellValue(data, 1, 1), QVariant(QStringLiteral("Name")));
        QCOMPARE(server->cellValue(data, 2, 2).toDouble(), 10.0);
        // Dates come back as day numbers, compared as doubles, not as date values.
        QCOMPARE(server->cellValue(data, 2, 3).toDouble(), 45292.0); // 2024-01-01
        QCOMPARE(server->cellValue(data, 3, 5).toDouble(), 40.0);    // =B3*2
        QVERIFY(server->cellValue(data, 12, 1).isValid());           // =1/0
        QVERIFY(!server->cellValue(data, 12, 1).isNull());
        // A formula that yields the empty string is a valid variant holding an empty text, unlike
        // the truly empty cell in row 14.
        const QVariant blankFormula = server->cellValue(data, 13, 1); // =""
        QVERIFY(blankFormula.isValid());
        QCOMPARE(blankFormula.toString(), QString());
        QCOMPARE(server->cellValue(data, 13, 2).toDouble(), 0.0);
        QVERIFY(!server->cellValue(data, 14, 1).isValid());   // nothing there
        // Only the top-left cell of a merge holds the value: (10, 1) is valid, while (10, 2)
        // inside the merge is not.
        QVERIFY(!server->cellValue(data, 10, 2).isValid());   // inside a merge
        QVERIFY(!server->cellValue(data, 500, 50).isValid()); // beyond the used area
        QVERIFY(server->cellValue(data, 10, 1).isValid());
        // Comment-only and format-only cells are empty.
        const SheetId formatted = server->sheetAt(book, 2);
        QVERIFY(!server->cellValue(formatted, 5, 3).isValid());
        // The used area still covers C5, the comment-only or format-only cell, even though its
        // value reads as empty.
        QCOMPARE(*server->usedArea(formatted), (Area{5, 3, 1, 1}));
        const SheetId empty = server->sheetAt(book, 3);
        QCOMPARE(*server->usedArea(empty), (Area{1, 1, 1, 1}));
        QVERIFY(!server->cellValue(empty, 1, 1).isValid());
        QVERIFY(server->closeWorkbook(book));
        // A handle to a sheet of a closed workbook gives an invalid value rather than an error.
        QVERIFY(!server->cellValue(data, 1, 1).isValid()); // its sheets are gone
    }

    // The reason is a substring looked for among the warnings logged during the refused open; an
    // empty reason checks only that the open is refused.
    void badInputs_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason"); // in the log, where given
        QTest::newRow("missing") << "missing.xlsx"
                                 << "";
        QTest::newRow("junk") << "junk.xlsx"
                              << "";
        QTest::newRow("empty file") << "empty.xlsx"
                                    << "";
        QTest::newRow("text document") << "text.txt"
                                       << "";
        QTest::newRow("csv that is not text") << "binary.csv"
                                              << "";
        QTest::newRow("password") << "encrypted.ods"
                                  << "";
        QTest::newRow("folder") << "."
                                << "";
        // What the import would cut it warns of: the document is not taken.
        QTest::newRow("csv field longer than a cell") << "long70k.csv"
                                                      << "maximum number of characters per cell";
        QTest::newRow("ods taller than a sheet") << "rows-over.ods"
                                                 << "was not read whole";
        QTest::newRow("ods wider than a sheet") << "columns-over.ods"
                                                << "was not read whole";
        QTest::newRow("xlsx taller than a sheet") << "rows-over.xlsx"
                                                  << "was not read whole";
        // No text holds a NUL, whatever the encoding.
        QTest::newRow("csv with a NUL") << "nul.csv"
                                        << "NUL character at line 2";
        QTest::newRow("GB18030 csv with a NUL") << "nul-gb.csv"
                                                << "NUL character at line 2";
        // A quote that never closes would take the rest of the file.
        QTest::newRow("csv quote never closing") << "unclosed.csv"
                                                 << "opens a field at line 2 never closes";
        // 1048560 falls just inside the 1048576-row limit, so the quote is reported before the
        // height becomes the problem.
        QTest::newRow("csv taller than a sheet, a quote never closing")
            << "unclosed-tall.csv"
            << "opens a field at line 1048560 never closes";
        QTest::newRow("csv taller than a sheet, a stray quote") << "stray-tall.csv"
                                                                << "more than a sheet holds";
    }

    // Each file must be refused with BookId 0, and the time it took is logged. The Warnings object
    // clears earlier lines and collects only from its construction on, so it is made right before
    // the open. Afterwards the same server must still add and close a workbook.
    void badInputs() {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        QElapsedTimer timer;
        timer.start();
        const LoTest::Warnings warnings;
        QCOMPARE(server->openWorkbook(fx(file)), BookId(0));
        qInfo("%s refused in %lld ms", qUtf8Printable(file), timer.elapsed());
        if (!reason.isEmpty())
            QVERIFY2(warnings.contains(reason), qPrintable(warnings.all().join(u'\n')));
        // The server still serves.
        const BookId book = server->addWorkbook();
        QVERIFY(book);
        QVERIFY(server->closeWorkbook(book));
    }

    // A text table opens as Excel opens a .csv, without asking for options.
    void csvTable() {
        // table.csv opens directly into one sheet of two rows and two columns.
        const BookId book = server->openWorkbook(fx(QStringLiteral("table.csv")));
        QVERIFY(book);
        const SheetId sheet = server->sheetAt(book, 1);
        QCOMPARE(*server->usedArea(sheet), (Area{1, 1, 2, 2}));
        QCOMPARE(server->cellValue(sheet, 1, 2), QVariant(QStringLiteral("b")));
        // A plain number in the text becomes a double, while text stays a string.
        QCOMPARE(server->cellValue(sheet, 2, 1), QVariant(1.0));
        QVERIFY(server->closeWorkbook(book));
    }

    // A quote opens a field only at the field's start; anywhere else it is an
    // ordinary character, and spaces are kept.
    void csvQuotes_data() {
        // Each row gives the raw bytes of a csv file and the grid of cells expected from it, row
        // by row.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<QStringList>>("cells");
        using Rows = QList<QStringList>;
        // The quote after the space is an ordinary character, so the comma inside splits the
        // field: four cells, " \"b" and "c\"" among them.
        QTest::newRow("quote after a space")
            << QByteArray("a, \"b,c\",d\n") << Rows{{"a", " \"b", "c\"", "d"}};
        QTest::newRow("quote inside a field")
            << QByteArray("x\"y,z\n1,2\n") << Rows{{"x\"y", "z"}, {"1", "2"}};
        // Text after a closing quote is added to the same field: "ab" followed by c becomes abc.
        QTest::newRow("quoted, then more") << QByteArray("\"ab\"c,d\n") << Rows{{"abc", "d"}};
        // Within quotes, a doubled quote stands for one quote: "a""b" gives a"b, and """" gives a
        // single quote.
        QTest::newRow("doubled quotes")
            << QByteArray("\"a\"\"b\",\"\"\"\"\n") << Rows{{"a\"b", "\""}};
        QTest::newRow("line break in quotes, CRLF records")
            << QByteArray("\"two\nlines\",e\r\nf,g\r\n") << Rows{{"two\nlines", "e"}, {"f", "g"}};
        // The last record is read even without a final line break, and its quoted "s" loses its
        // quotes.
        QTest::newRow("last record without a line break")
            << QByteArray("p,q\nr,\"s\"") << Rows{{"p", "q"}, {"r", "s"}};
    }

    // Writes the bytes to a file named after the data tag and opens it. The used area must match
    // the expected grid exactly, and each cell must match when compared as text; a number such as
    // 1.0 turns into the text "1".
    void csvQuotes() {
        QFETCH(QByteArray, text);
        QFETCH(QList<QStringList>, cells);
        const QString file = fx(QStringLiteral("quotes-%1.csv").arg(QTest::currentDataTag()));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        const BookId book = server->openWorkbook(file);
        QVERIFY(book);
        const SheetId sheet = server->sheetAt(book, 1);
        // The width comes from the first expected row, since every grid in the data is
        // rectangular.
        const int width = int(cells.first().size());
        const Area used = *server->usedArea(sheet);
        // On a mismatch the message shows the actual row and column counts.
        QVERIFY2(
            used == (Area{1, 1, int(cells.size()), width}),
            qPrintable(QStringLiteral("%1 rows, %2 columns").arg(used.rows).arg(used.columns)));
        for (int r = 0; r < cells.size(); ++r)
            for (int c = 0; c < cells.at(r).size(); ++c)
                QCOMPARE(server->cellValue(sheet, r + 1, c + 1).toString(), cells.at(r).at(c));
        QVERIFY(server->closeWorkbook(book));
    }

    // formats.xlsx is copied, and a LibreOffice-style lock file ".~lock.<name>#" naming another
    // user and host is put beside it. The workbook must still open and read "Name" at A1.
    void lockedFileOpens() {
        // A lock left by a crashed program does not keep a source from being read.
        const QString file = fx("locked.xlsx");
        QVERIFY(QFile::copy(fx("formats.xlsx"), file));
        QFile lock(fx(".~lock.locked.xlsx#"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write("someone,somewhere,otherhost,15.12.2026 "
                   "10:00,file:///home/someone/.config/libreoffice/4;");
        lock.close();
        const BookId book = server->openWorkbook(file);
        QVERIFY(book);
        QCOMPARE(server->cellValue(server->sheetAt(book, 1), 1, 1).toString(),
                 QStringLiteral("Name"));
        QVERIFY(server->closeWorkbook(book));
    }

    // Folder and file names with spaces, CJK text, '#', '%' sequences and backslashes, characters
    // that are special in a file URL or a path.
    void paths_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("spaces") << "a b/c d.xlsx";
        QTest::newRow("chinese") << "数据/工作簿 一.xlsx";
        QTest::newRow("hash") << "x#1/y#2.xlsx";
        QTest::newRow("percent") << "p%20q/r%41.xlsx";
        QTest::newRow("mixed") << "混合 #%/a%b#c 中.ods";
        QTest::newRow("backslash") << "back\\slash/a\\b.xlsx";
    }

    // Saves formats.xlsx under the name, reopens it, and checks that A2 reads "alpha". It then
    // checks that the same path with backslashes for slashes opens nothing, and that the folder
    // holds only the saved file.
    void paths() {
        QFETCH(QString, name);
        const QString file = fx(name);
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        // Removes any file of that name so the size check below sees only this save's output.
        QFile::remove(file);
        const BookId source = server->openWorkbook(fx("formats.xlsx"));
        QVERIFY(source);
        QVERIFY(server->saveWorkbookAs(source, file));
        QVERIFY(QFileInfo(file).size() > 0);
        QVERIFY(server->closeWorkbook(source));
        // Back in. A backslash is part of a name here, not a separator: with
        // backslashes for slashes the path names no file.
        const BookId book = server->openWorkbook(file);
        QVERIFY2(book, qUtf8Printable(file));
        QCOMPARE(server->cellValue(server->sheetAt(book, 1), 2, 1).toString(),
                 QStringLiteral("alpha"));
        QVERIFY(server->closeWorkbook(book));
        // Replaces on a copy, because QString::replace changes its string in place and file is
        // still needed for the listing below.
        QCOMPARE(server->openWorkbook(QString(file).replace(u'/', u'\\')), BookId(0));
        // Nothing else was written beside it.
        QCOMPARE(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(),
                 1);
    }

    // "a\b.xlsx" is a file of its own, not b.xlsx in the folder a beside it;
    // "out\victim.xlsx" is not out/victim.xlsx.
    void backslashNames() {
        // bs/a/b.xlsx (a copy of formats.xlsx) and bs/a\b.xlsx (a copy of own.xlsx) are two
        // different files, and bs/out/victim.xlsx is filled with known bytes so that a wrong
        // reading of the output name would show up as a change to it.
        QVERIFY(QDir().mkpath(fx(QStringLiteral("bs/a"))));
        QVERIFY(QDir().mkpath(fx(QStringLiteral("bs/out"))));
        const QString inFolder = fx(QStringLiteral("bs/a/b.xlsx"));
        const QString named = fx(QStringLiteral("bs/a\\b.xlsx"));
        QVERIFY(QFile::copy(fx(QStringLiteral("formats.xlsx")), inFolder));
        QVERIFY(QFile::copy(fx(QStringLiteral("own.xlsx")), named));
        const QString victim = fx(QStringLiteral("bs/out/victim.xlsx"));
        QFile old(victim);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents");
        old.close();

        const BookId own = server->openWorkbook(named);
        QVERIFY(own);
        QCOMPARE(server->sheetCount(own), 1);
        QCOMPARE(server->cellValue(server->sheetAt(own, 1), 1, 1).toString(),
                 QStringLiteral("own"));
        const QString output = fx(QStringLiteral("bs/out\\victim.xlsx"));
        QVERIFY(server->saveWorkbookAs(own, output));
        // Each source is still never written over.
        const BookId other = server->openWorkbook(inFolder);
        QVERIFY(other);
        // Saving a workbook over the very file it was opened from is refused, both for the plain
        // name and for the backslash name.
        QVERIFY(!server->saveWorkbookAs(other, inFolder));
        QVERIFY(!server->saveWorkbookAs(own, named));
        QVERIFY(server->closeWorkbook(other));
        QVERIFY(server->closeWorkbook(own));

        QFile f(victim);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file in bs/out keeps its bytes: the save went to the backslash-named file in bs
        // instead.
        QCOMPARE(f.readAll(), QByteArray("old contents"));
        const QJsonObject d = describe(output);
        // The output holds the one sheet "Own", with "own" at A1, as own.xlsx does.
        QCOMPARE(d["sheets"].toArray(), QJsonArray{QStringLiteral("Own")});
        QCOMPARE(d["cells"]["A1"]["value"].toString(), QStringLiteral("own"));
        // bs holds exactly the two backslash-named files, which proves the save made no new folder
        // path either.
        QCOMPARE(QDir(fx(QStringLiteral("bs"))).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("a\\b.xlsx"), QStringLiteral("out\\victim.xlsx")}));
        QCOMPARE(QDir(fx(QStringLiteral("bs/out"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("victim.xlsx")});
    }

    // Each row gives a target name and the bytes the saved file must begin with. "PK" starts a zip
    // (xlsx, xlsm, ods), D0 CF 11 E0 starts the compound file of xls, and the text formats start
    // with their first row.
    void saveFormats_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("magic");
        QTest::newRow("xlsx") << "out.xlsx" << QByteArray("PK");
        QTest::newRow("xlsm") << "out.xlsm" << QByteArray("PK");
        QTest::newRow("xls") << "out.xls" << QByteArray("\xD0\xCF\x11\xE0");
        QTest::newRow("ods") << "out.ods" << QByteArray("PK");
        // A format of one sheet takes a workbook of one sheet.
        QTest::newRow("csv") << "out.csv" << QByteArray("Name,Amount");
        QTest::newRow("txt") << "out.txt" << QByteArray("Name\tAmount");
        QTest::newRow("slk") << "out.slk" << QByteArray("ID;P");
        QTest::newRow("dif") << "out.dif" << QByteArray("TABLE");
        // With no suffix, or one the server does not know, the file is saved as xlsx.
        QTest::newRow("no suffix: xlsx") << "out" << QByteArray("PK");
        QTest::newRow("unknown suffix: xlsx") << "out.data" << QByteArray("PK");
        // Names as long as the file system takes (255 bytes): the temporary
        // beside the target, and the export in the server's folder, fit too.
        QTest::newRow("longest name")
            << QString(83, QChar(u'表')) + QStringLiteral("x.xlsx") << QByteArray("PK");
        // Each '表' takes 3 bytes in UTF-8: 83 × 3 = 249, and "cs.csv" adds 6, for exactly 255
        // bytes.
        QTest::newRow("longest name, csv")
            << QString(83, QChar(u'表')) + QStringLiteral("cs.csv") << QByteArray("Name,Amount");
        // "o." plus 253 'x' makes 255 bytes, the whole name limit spent on an unknown suffix.
        QTest::newRow("longest unknown suffix: xlsx")
            << QStringLiteral("o.") + QString(253, QLatin1Char('x')) << QByteArray("PK");
    }

    // Replaces a file that already exists, checks the leading bytes and that no ".partkit"
    // temporary is left, then reads the multi-sheet formats back.
    void saveFormats() {
        QFETCH(QString, name);
        QFETCH(QByteArray, magic);
        // Fails the row at once if its name is over the 255-byte limit when encoded.
        QVERIFY(QFile::encodeName(name).size() <= 255);
        // Only the text formats count as one-sheet formats: "Name,Amount" is neither "PK" nor
        // starts with D0, so it gives true, while "PK" gives false.
        const bool oneSheet = magic != "PK" && !magic.startsWith("\xD0");
        const QString file = fx(QStringLiteral("save/") + name);
        QVERIFY(QDir().mkpath(fx(QStringLiteral("save"))));
        // An existing file is replaced.
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents");
        old.close();
        const BookId source = server->openWorkbook(fx("formats.xlsx"));
        QVERIFY(source);
        // Deletes the sheet at position 2 until one is left, since a one-sheet format is refused
        // for a workbook of four sheets (see saveRefused).
        while (oneSheet && server->sheetCount(source) > 1)
            QVERIFY(server->deleteSheet(server->sheetAt(source, 2)));
        QVERIFY(server->saveWorkbookAs(source, file));
        QVERIFY(server->closeWorkbook(source));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.read(magic.size()), magic);
        f.close();
        // Nothing else was left beside it.
        QCOMPARE(QDir(fx(QStringLiteral("save")))
                     .entryList(QDir::Files | QDir::Hidden)
                     .filter(QStringLiteral(".partkit")),
                 QStringList());
        // The one-sheet formats end here, because the checks below need the four sheets.
        if (oneSheet)
            return;
        // Read back: by openpyxl where it can, else by the engine.
        if (magic == "PK" && !name.endsWith(u".ods")) {
            // openpyxl goes by the suffix.
            const QString copy = fx(QStringLiteral("save/copy.xlsx"));
            // QFile::copy does not overwrite, so a copy left by an earlier row is removed first.
            QFile::remove(copy);
            QVERIFY(QFile::copy(file, copy));
            const QJsonObject d = describe(copy);
            // The fixture's four sheets survive. C2 is reported as the date 2024-01-01, B3 holds
            // 20, and the merge A10:C10 is kept.
            QCOMPARE(d["sheets"].toArray().size(), 4);
            QCOMPARE(d["cells"]["C2"]["value"].toString(), QStringLiteral("date:2024-01-01"));
            QCOMPARE(d["cells"]["B3"]["value"].toInt(), 20);
            QCOMPARE(d["merged"].toArray().first().toString(), QStringLiteral("A10:C10"));
        }
        // Every multi-sheet format, ods and xls included, is also reopened by the engine, and B3
        // must still read 20.
        const BookId back = server->openWorkbook(file);
        QVERIFY(back);
        QCOMPARE(server->sheetCount(back), 4);
        QCOMPARE(server->cellValue(server->sheetAt(back, 1), 3, 2).toDouble(), 20.0);
        QVERIFY(server->closeWorkbook(back));
    }

    // Each row names a source fixture, a target in save2 or elsewhere, and a warning substring
    // where one is expected; the save must fail.
    void saveRefused_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("reason"); // in the log, where given
        QTest::newRow("xls too tall") << "tall.xlsx"
                                      << "save2/tall.xls"
                                      << "";
        QTest::newRow("xls too wide") << "wide.xlsx"
                                      << "save2/wide.xls"
                                      << "";
        QTest::newRow("missing folder") << "formats.xlsx"
                                        << "nowhere/out.xlsx"
                                        << "";
        QTest::newRow("a folder") << "formats.xlsx"
                                  << "save2"
                                  << "";
        // Saving onto the file the workbook was opened from is refused.
        QTest::newRow("the source itself") << "formats.xlsx"
                                           << "formats.xlsx"
                                           << "";
        // Formats of one sheet would keep the active sheet alone.
        for (const char *suffix : {"csv", "txt", "tsv", "tab", "dif", "slk", "dbf", "CSV"})
            QTest::newRow(qPrintable(QStringLiteral("four sheets as %1").arg(suffix)))
                << "formats.xlsx" << QStringLiteral("save2/four.%1").arg(suffix) << "";
        // An Excel cell holds 32,767 characters: the export would cut the rest.
        const QString longText = QStringLiteral("cell B2 of sheet \"%1\" holds a text of 40000");
        // The Excel targets, with upper-case and unknown suffixes included, all refuse a
        // 40000-character field. The warning names the cell and the sheet, which for a csv is
        // named after the file, here long40k.
        for (const char *suffix : {"xlsx", "xlsm", "xls", "xltx", "xlt", "XLSX", "data"})
            QTest::newRow(qPrintable(QStringLiteral("long csv text as %1").arg(suffix)))
                << "long40k.csv" << QStringLiteral("save2/long.%1").arg(suffix)
                << longText.arg(QStringLiteral("long40k"));
        // A long text counts even where the row is hidden or filtered out of view.
        QTest::newRow("long text in a hidden row")
            << "long-hidden.ods"
            << "save2/hidden.xlsx" << longText.arg(QStringLiteral("Sheet1"));
        QTest::newRow("long text in a filtered row")
            << "long-filtered.ods"
            << "save2/filtered.xlsx" << longText.arg(QStringLiteral("Sheet1"));
        // On the second sheet the refused cell is C2, with 39999 characters.
        QTest::newRow("long text of lines, second sheet")
            << "long-second.ods"
            << "save2/second.xls"
            << QStringLiteral("cell C2 of sheet \"Second\" holds a text of 39999");
        // A formula whose result is 40000 characters long is refused as well.
        QTest::newRow("long formula result")
            << "long-formula.ods"
            << "save2/formula.xlsx"
            << QStringLiteral("cell A2 of sheet \"Sheet1\" holds a text of 40000");
    }

    // Records the target's bytes and the folder listing, makes the save fail, then checks the
    // warning. Afterwards the folder must list the same files and the target, where it can be
    // read, must hold the same bytes.
    void saveRefused() {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QString, reason);
        QVERIFY(QDir().mkpath(fx(QStringLiteral("save2"))));
        const QString file = fx(target);
        // Gives empty bytes when the target does not exist yet.
        const QByteArray before = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        const QStringList filesBefore =
            QDir(fx(QStringLiteral("save2"))).entryList(QDir::Files | QDir::Hidden);
        const BookId book = server->openWorkbook(fx(source));
        QVERIFY(book);
        // Made after the open, so only warnings from the save are collected.
        const LoTest::Warnings warnings;
        QVERIFY(!server->saveWorkbookAs(book, file));
        if (!reason.isEmpty())
            QVERIFY2(warnings.contains(reason), qPrintable(warnings.all().join(u'\n')));
        QVERIFY(server->closeWorkbook(book));
        QCOMPARE(QDir(fx(QStringLiteral("save2"))).entryList(QDir::Files | QDir::Hidden),
                 filesBefore);
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            QCOMPARE(f.readAll(), before);
    }

    // Formats without the Excel limit hold a long text whole; the Excel ones
    // take a text as long as their cells hold.
    void longTextKept_data() {
        // length is the expected character count of the long field once saved.
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("length");
        QTest::newRow("csv") << "long40k.csv"
                             << "save3/long.csv" << 40000;
        QTest::newRow("ods") << "long40k.csv"
                             << "save3/long.ods" << 40000;
        QTest::newRow("xlsx at the limit") << "long32767.csv"
                                           << "save3/limit.xlsx" << 32767;
        QTest::newRow("xls at the limit") << "long32767.csv"
                                          << "save3/limit.xls" << 32767;
    }

    void longTextKept() {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(int, length);
        QVERIFY(QDir().mkpath(fx(QStringLiteral("save3"))));
        const BookId book = server->openWorkbook(fx(source));
        QVERIFY(book);
        QVERIFY(server->saveWorkbookAs(book, fx(target)));
        QVERIFY(server->closeWorkbook(book));
        // xls is reopened by the engine and B2's length is checked, and the function returns
        // early.
        if (target.endsWith(u".xls")) {
            // Read back by the engine: openpyxl does not read xls.
            const BookId back = server->openWorkbook(fx(target));
            QVERIFY(back);
            QCOMPARE(server->cellValue(server->sheetAt(back, 1), 2, 2).toString().size(), length);
            QVERIFY(server->closeWorkbook(back));
            return;
        }
        // The script prints field lengths in reading order: the csv module for csv, the non-empty
        // cells of openpyxl for xlsx, and for ods the text of every text:p element in content.xml.
        const QByteArray lengths = LoTest::python(QStringLiteral(R"(
import csv, sys, zipfile, xml.etree.ElementTree as ET
path = sys.argv[1]
if path.endswith(".csv"):
    rows = list(csv.reader(open(path, encoding="utf-8-sig", newline="")))
    print([len(f) for r in rows for f in r])
elif path.endswith(".xlsx"):
    import openpyxl
    ws = openpyxl.load_workbook(path).worksheets[0]
    print([len(str(c.value)) for r in ws.iter_rows() for c in r if c.value is not None])
else:
    ns = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}p"
    root = ET.fromstring(zipfile.ZipFile(path).read("content.xml"))
    print([len("".join(p.itertext())) for p in root.iter(ns)])
)"),
                                                  {fx(target)});
        // The fixture's six fields have lengths 2, 4, 1, long, 1 and 3, e.g. "[2, 4, 1, 32767, 1,
        // 3]" for limit.xlsx.
        QCOMPARE(lengths.trimmed(), QStringLiteral("[2, 4, 1, %1, 1, 3]").arg(length).toLatin1());
    }

    // A new workbook has one sheet. Each addSheet goes in before the active sheet and becomes
    // active itself, so the order goes [second, first], then [third, second, first], and, after
    // activating first, [third, second, fourth, first].
    void sheets() {
        const BookId book = server->addWorkbook();
        QVERIFY(book);
        QCOMPARE(server->sheetCount(book), 1);
        const SheetId first = server->sheetAt(book, 1);
        QVERIFY(first);
        QVERIFY(server->setSheetName(first, QStringLiteral("First")));
        // Added before the active sheet, and made active.
        const SheetId second = server->addSheet(book);
        QVERIFY(second);
        QCOMPARE(server->sheetAt(book, 1), second);
        QCOMPARE(server->sheetAt(book, 2), first);
        const SheetId third = server->addSheet(book);
        QCOMPARE(server->sheetAt(book, 1), third);
        QVERIFY(server->activateSheet(first));
        const SheetId fourth = server->addSheet(book);
        QCOMPARE(server->sheetAt(book, 3), fourth);
        QCOMPARE(server->sheetAt(book, 4), first);
        QCOMPARE(server->sheetCount(book), 4);
        // The default names of the four sheets are all different.
        QSet<QString> names;
        for (int i = 1; i <= 4; ++i)
            names << *server->sheetName(server->sheetAt(book, i));
        QCOMPARE(names.size(), 4);
        // Names that clash or are not valid leave the name as it was.
        for (const QString &bad :
             {QStringLiteral("first"), QString(), QStringLiteral("a/b"), QStringLiteral("x[1]"),
              QStringLiteral("'q"), QString(32, u'n')}) {
            // Every candidate is refused: "first" clashes with "First" despite the case, and the
            // others are empty, hold '/', '[' or ']', start with an apostrophe, or run to 32
            // characters.
            QVERIFY2(!server->setSheetName(second, bad), qUtf8Printable(bad));
            QVERIFY(server->sheetName(second) != bad);
        }
        QVERIFY(server->setSheetName(second, QStringLiteral("工作表 #1")));
        QCOMPARE(server->sheetName(second), QStringLiteral("工作表 #1"));
        QVERIFY(server->deleteSheet(third));
        QVERIFY(server->deleteSheet(fourth));
        QVERIFY(server->deleteSheet(first));
        QCOMPARE(server->sheetCount(book), 1);
        // The last sheet of a workbook cannot be deleted.
        QVERIFY(!server->deleteSheet(second)); // the last one stays
        QCOMPARE(server->sheetCount(book), 1);
        QCOMPARE(server->sheetAt(book, 1), second);
        // Positions start at 1, so both 0 and one past the end give SheetId 0.
        QCOMPARE(server->sheetAt(book, 2), SheetId(0));
        QCOMPARE(server->sheetAt(book, 0), SheetId(0));
        // A deleted sheet's name is an empty optional.
        QVERIFY(!server->sheetName(third));
        QVERIFY(server->closeWorkbook(book));
        // A second close of the same book fails.
        QVERIFY(!server->closeWorkbook(book));
    }

    // Copies A1:E13 of sheet 1 to B3 of a new workbook, an offset of +2 rows and +1 column, so
    // B2's 10 lands at C4. The result is saved and described through openpyxl.
    void blockCopy() {
        const BookId source = server->openWorkbook(fx("formats.xlsx"));
        QVERIFY(source);
        const BookId target = server->addWorkbook();
        QVERIFY(target);
        const SheetId from = server->sheetAt(source, 1);
        const SheetId to = server->sheetAt(target, 1);
        const QString targetName = *server->sheetName(to);
        // Rows 1 to 13 land at row 3, column 2.
        QVERIFY(server->copyRange(from, Area{1, 1, 13, 5}, to, 3, 2));
        // The copy adds no sheet to the target, and the source keeps its four sheets.
        QCOMPARE(server->sheetCount(source), 4);
        QCOMPARE(server->sheetCount(target), 1);
        QCOMPARE(server->cellValue(to, 4, 3).toDouble(), 10.0);
        // The target's used area is exactly the pasted block.
        QCOMPARE(*server->usedArea(to), (Area{3, 2, 13, 5}));
        const QString file = fx("block.xlsx");
        QVERIFY(server->saveWorkbookAs(target, file));
        QVERIFY(server->closeWorkbook(target));
        QVERIFY(server->closeWorkbook(source));

        // Formats, notes, links, merges, conditional formats and validation move with the block.
        // The merge A10:C10 moved by (+2, +1) becomes B12:D12, and the formula in F4 reads =C4*2,
        // pointing where B2's value landed.
        const QJsonObject d = describe(file);
        QCOMPARE(d["sheets"].toArray(), QJsonArray{targetName});
        const QJsonObject cells = d["cells"].toObject();
        QCOMPARE(cells["B3"]["value"].toString(), QStringLiteral("Name"));
        QVERIFY(cells["B3"]["bold"].toBool());
        QCOMPARE(cells["B3"]["fill"].toString(), QStringLiteral("FFFF00"));
        QCOMPARE(cells["C4"]["value"].toInt(), 10);
        QVERIFY(cells["C4"]["border"].toBool());
        QCOMPARE(cells["D4"]["value"].toString(), QStringLiteral("date:2024-01-01"));
        // Backslashes are dropped before comparing, so both yyyy\-mm\-dd and yyyy-mm-dd pass.
        QCOMPARE(cells["D4"]["format"].toString().remove(u'\\'), QStringLiteral("yyyy-mm-dd"));
        QCOMPARE(cells["E5"]["format"].toString(), QStringLiteral("0.00%"));
        QCOMPARE(cells["F4"]["value"].toString(), QStringLiteral("=C4*2"));
        QCOMPARE(cells["B4"]["comment"].toString(), QStringLiteral("a note"));
        QCOMPARE(cells["B5"]["link"].toString(), QStringLiteral("https://example.com/"));
        QCOMPARE(d["merged"].toArray(), QJsonArray{QStringLiteral("B12:D12")});
        QCOMPARE(d["conditional"].toArray(), QJsonArray{QStringLiteral("C4:C10")});
        QCOMPARE(d["validation"].toArray(), QJsonArray{QStringLiteral("B4:B10")});
    }

    // Blocks copied from one source in turn carry nothing of the blocks before
    // them, and the source keeps its own sheets, also when it is saved.
    void blockCopiesInTurn() {
        // A block goes into one new workbook, B2 alone into a second, and B2 again into the first
        // after the source has been saved under another name. The source must stay at four sheets
        // throughout.
        const BookId source = server->openWorkbook(fx("formats.xlsx"));
        QVERIFY(source);
        const SheetId from = server->sheetAt(source, 1);
        const BookId first = server->addWorkbook();
        QVERIFY(server->copyRange(from, Area{1, 1, 13, 5}, server->sheetAt(first, 1), 3, 2));
        const BookId second = server->addWorkbook();
        // B2 alone (10), to A1 of a new workbook.
        QVERIFY(server->copyRange(from, Area{2, 2, 1, 1}, server->sheetAt(second, 1), 1, 1));
        QCOMPARE(server->sheetCount(source), 4);
        // The new sheet is named Sheet5, then deleted again, showing the source holds exactly its
        // four sheets.
        const SheetId added = server->addSheet(source);
        QCOMPARE(server->sheetCount(source), 5);
        QCOMPARE(*server->sheetName(added), QStringLiteral("Sheet5"));
        QVERIFY(server->deleteSheet(added));
        const QString piece = fx("inturn.xlsx");
        QVERIFY(server->saveWorkbookAs(second, piece));
        const QString resaved = fx("inturn-source.xlsx");
        QVERIFY(server->saveWorkbookAs(source, resaved));
        // Still a source of copies after its save.
        QVERIFY(server->copyRange(from, Area{2, 2, 1, 1}, server->sheetAt(first, 1), 20, 1));
        QCOMPARE(server->sheetCount(source), 4);
        for (BookId b : {first, second, source})
            QVERIFY(server->closeWorkbook(b));

        // The second piece holds only A1 = 10, with nothing from the first block. The conditional
        // format that covers C4:C10 after blockCopy's (+2, +1) shift starts at B2 in the source,
        // so it comes along at A1. The validation starts at A2 and does not cover B2, so none
        // comes along.
        const QJsonObject d = describe(piece);
        QCOMPARE(d["sheets"].toArray().size(), 1);
        const QJsonObject cells = d["cells"].toObject();
        QCOMPARE(cells.keys(), QStringList{QStringLiteral("A1")});
        QCOMPARE(cells["A1"]["value"].toInt(), 10);
        QCOMPARE(d["merged"].toArray(), QJsonArray());
        QCOMPARE(d["conditional"].toArray(), QJsonArray{QStringLiteral("A1")});
        QCOMPARE(d["validation"].toArray(), QJsonArray());
        // A block over the whole of the one before: nothing of that one stays.
        const BookId source2 = server->openWorkbook(fx("formats.xlsx"));
        const BookId third = server->addWorkbook();
        const SheetId to3 = server->sheetAt(third, 1);
        // A2:B3 holds a note, a link, a border, validation and a conditional format.
        QVERIFY(server->copyRange(server->sheetAt(source2, 1), Area{2, 1, 2, 2},
                                  server->sheetAt(server->addWorkbook(), 1), 1, 1));
        // A2:B3 of sheet 1 first goes to another new workbook, then A1:B2 of the sheet "Other"
        // goes to third. The checks below show that no note, link, border, validation or
        // conditional format from the earlier block rides along.
        QVERIFY(server->copyRange(sheetNamed(source2, QStringLiteral("Other")), Area{1, 1, 2, 2},
                                  to3, 1, 1));
        const QString plain = fx("inturn-plain.xlsx");
        QVERIFY(server->saveWorkbookAs(third, plain));
        QVERIFY(server->closeWorkbook(source2));
        const QJsonObject p = describe(plain);
        const QJsonObject pc = p["cells"].toObject();
        // Only A1 and B2 hold anything in the plain result.
        QCOMPARE(pc.keys(), (QStringList{QStringLiteral("A1"), QStringLiteral("B2")}));
        QCOMPARE(pc["A1"]["value"].toString(), QStringLiteral("other"));
        QVERIFY(pc["A1"]["comment"].toString().isEmpty());
        QVERIFY(pc["A1"]["link"].toString().isEmpty());
        QVERIFY(!pc["B1"]["border"].toBool());
        QCOMPARE(p["conditional"].toArray(), QJsonArray());
        QCOMPARE(p["validation"].toArray(), QJsonArray());

        // The resaved source keeps its four sheets, and none of them has a name starting with
        // "partkit".
        const QJsonObject again = describe(resaved);
        QCOMPARE(again["sheets"].toArray().size(), 4);
        for (const QJsonValue &name : again["sheets"].toArray())
            QVERIFY2(!name.toString().startsWith(u"partkit"), qPrintable(name.toString()));
    }

    // Copies the engine refuses without a word (merged cells in the way, a
    // protected sheet) are reported, and leave nothing of the block behind.
    void blockCopyRefused() {
        // protected.xlsx has a sheet Open and a protected sheet Locked. Refused copies return
        // false and leave the target as it was.
        const BookId source = server->openWorkbook(fx("protected.xlsx"));
        QVERIFY(source);
        const SheetId open = sheetNamed(source, QStringLiteral("Open"));
        const SheetId locked = sheetNamed(source, QStringLiteral("Locked"));
        QVERIFY(open && locked);
        const Area block{1, 1, 4, 3}; // with the merge A2:B2
        // Onto a protected sheet of the same book.
        QVERIFY(!server->copyRange(open, block, locked, 1, 1));
        // The protected sheet keeps its own A1.
        QCOMPARE(server->cellValue(locked, 1, 1).toString(), QStringLiteral("locked"));
        // Onto merged cells: within the book, and into another one.
        const SheetId added = server->addSheet(source);
        // The first copy onto an empty sheet succeeds and lays the merge at A2:B2. Rows 2 to 4
        // then copied to A1 would have to write over that merge, so that copy is refused.
        QVERIFY(server->copyRange(open, block, added, 1, 1));
        QVERIFY(!server->copyRange(open, Area{2, 1, 3, 3}, added, 1, 1));
        const BookId target = server->addWorkbook();
        const SheetId to = server->sheetAt(target, 1);
        QVERIFY(server->copyRange(open, block, to, 1, 1));
        // A1 of the block shows its source as "Open!A1".
        QCOMPARE(server->cellValue(to, 1, 1).toString(), QStringLiteral("Open!A1"));
        QVERIFY(!server->copyRange(open, Area{2, 1, 3, 3}, to, 1, 1));
        // What did arrive of the refused block is gone, not left half copied.
        QVERIFY(!server->cellValue(to, 1, 1).isValid());
        // The next block over the same place arrives whole.
        QVERIFY(server->copyRange(open, Area{3, 1, 2, 3}, to, 7, 1));
        // Rows 3 and 4 pasted at row 7 put Open's A3 at A7.
        QCOMPARE(server->cellValue(to, 7, 1).toString(), QStringLiteral("Open!A3"));
        QVERIFY(server->closeWorkbook(target));
        QVERIFY(server->closeWorkbook(source));
    }

    // B2:E3 of sheet 1 goes to A5 of sheet 4, an offset of +3 rows and −1 column: B2 (10) lands at
    // A5, E3 (40) at D6, and sheet 4's own A1 is untouched.
    void blockCopyWithinBook() {
        const BookId book = server->openWorkbook(fx("formats.xlsx"));
        QVERIFY(book);
        const SheetId from = server->sheetAt(book, 1);
        const SheetId to = server->sheetAt(book, 4);
        QVERIFY(server->copyRange(from, Area{2, 2, 2, 4}, to, 5, 1));
        QCOMPARE(server->cellValue(to, 5, 1).toDouble(), 10.0);
        QCOMPARE(server->cellValue(to, 6, 4).toDouble(), 40.0);
        QCOMPARE(server->cellValue(to, 1, 1).toString(), QStringLiteral("other"));
        QVERIFY(server->closeWorkbook(book));
    }

    void sheetCopy() {
        const BookId source = server->openWorkbook(fx("formats.xlsx"));
        QVERIFY(source);
        const BookId target = server->addWorkbook();
        const SheetId first = server->sheetAt(target, 1);
        const SheetId to = server->addSheet(target); // before the first
        QVERIFY(server->setSheetName(to, QStringLiteral("Target")));
        // Puts a value at T20 so the test can show later that copySheet replaced the whole sheet,
        // not only the cells it brought.
        QVERIFY(server->copyRange(server->sheetAt(source, 4), Area{1, 1, 1, 1}, to, 20, 20));
        QCOMPARE(server->cellValue(to, 20, 20).toString(), QStringLiteral("other"));
        // After copySheet the handle names the filled sheet, which keeps the old sheet's name and
        // position.
        QVERIFY(server->copySheet(server->sheetAt(source, 1), to));
        // The handle now names the filled sheet, in the old one's name and place.
        QCOMPARE(server->sheetName(to), QStringLiteral("Target"));
        QCOMPARE(server->sheetAt(target, 1), to);
        QCOMPARE(server->sheetAt(target, 2), first);
        QCOMPARE(server->sheetCount(target), 2);
        QVERIFY(!server->cellValue(to, 20, 20).isValid());
        QCOMPARE(server->cellValue(to, 1, 1).toString(), QStringLiteral("Name"));
        // Within one workbook too.
        QVERIFY(server->copySheet(to, first));
        QCOMPARE(server->cellValue(first, 2, 1).toString(), QStringLiteral("alpha"));
        QCOMPARE(server->sheetCount(target), 2);
        const QString firstName = *server->sheetName(first);
        const QString file = fx("sheet.xlsx");
        QVERIFY(server->saveWorkbookAs(target, file));
        QVERIFY(server->closeWorkbook(target));
        QVERIFY(server->closeWorkbook(source));

        // Both saved sheets must match formats.xlsx in six values, the date format, bold A1, the
        // merge, validation and conditional format.
        const QJsonObject expected = describe(fx("formats.xlsx"));
        for (const QString &name : {QStringLiteral("Target"), firstName}) {
            const QJsonObject d = describe(file, name);
            QCOMPARE(d["sheets"].toArray(), (QJsonArray{QStringLiteral("Target"), firstName}));
            const QJsonObject cells = d["cells"].toObject();
            for (const QString &cell :
                 {QStringLiteral("A1"), QStringLiteral("B2"), QStringLiteral("C2"),
                  QStringLiteral("D3"), QStringLiteral("E4"), QStringLiteral("A10")})
                QCOMPARE(cells[cell]["value"], expected["cells"][cell]["value"]);
            QCOMPARE(cells["C2"]["format"].toString().remove(u'\\'), QStringLiteral("yyyy-mm-dd"));
            QVERIFY(cells["A1"]["bold"].toBool());
            QCOMPARE(d["merged"].toArray(), QJsonArray{QStringLiteral("A10:C10")});
            // Widths are kept in length; in characters they follow the new
            // workbook's default font, so only within a tenth or so.
            const double a = d["widths"]["A"].toDouble();
            const double b = d["widths"]["B"].toDouble();
            // A must fall between 22 and 29 characters and B between 10 and 14; row 1 must stay at
            // exactly 30 points.
            QVERIFY2(a > 22 && a < 29, qUtf8Printable(QString::number(a)));
            QVERIFY2(b > 10 && b < 14, qUtf8Printable(QString::number(b)));
            QCOMPARE(d["heights"]["1"].toDouble(), 30.0);
            QCOMPARE(d["validation"].toArray().size(), 1);
            QCOMPARE(d["conditional"].toArray().size(), 1);
        }
    }

    // A value and a used area read before a copy must not stick: after the copy, B2 holds 10 and
    // the used area shrinks to that one cell.
    void cacheFollowsChanges() {
        const BookId source = server->openWorkbook(fx("formats.xlsx"));
        const BookId target = server->addWorkbook();
        const SheetId to = server->sheetAt(target, 1);
        QVERIFY(!server->cellValue(to, 2, 2).isValid());
        QCOMPARE(*server->usedArea(to), (Area{1, 1, 1, 1}));
        QVERIFY(server->copyRange(server->sheetAt(source, 1), Area{2, 2, 1, 1}, to, 2, 2));
        QCOMPARE(server->cellValue(to, 2, 2).toDouble(), 10.0);
        QCOMPARE(*server->usedArea(to), (Area{2, 2, 1, 1}));
        QVERIFY(server->closeWorkbook(target));
        QVERIFY(server->closeWorkbook(source));
    }

    // Calls from a thread other than the one that started the server are refused: sheetCount gives
    // −1 and addWorkbook gives 0. other starts at 1, so a 0 proves the call ran, and the owning
    // thread still gets an answer afterwards.
    void wrongThread() {
        const BookId book = server->addWorkbook();
        QVERIFY(book);
        int count = 0;
        BookId other = 1;
        std::thread t([&] {
            count = server->sheetCount(book);
            other = server->addWorkbook();
        });
        t.join();
        QCOMPARE(count, -1);
        QCOMPARE(other, BookId(0));
        QCOMPARE(server->sheetCount(book), 1);
        QVERIFY(server->closeWorkbook(book));
    }

    // Starts a second server, finds its soffice pid and socket files, and kills it with SIGKILL.
    // Every call after that must fail quickly and write nothing. Dropping the server must then
    // remove its pipe, profile and sockets while leaving the shared server running.
    void killedServer() {
        const QList<pid_t> running = LoTest::serverPids();
        std::unique_ptr<Server> s = LoTest::start();
        QVERIFY(s);
        const QList<pid_t> before = LoTest::serverPids();
        // Two processes: the shared server and the one just started.
        QCOMPARE(before.size(), 2);
        const BookId book = s->openWorkbook(fx("formats.xlsx"));
        QVERIFY(book);
        const SheetId sheet = s->sheetAt(book, 1);
        // s's server is the one that was not running before it started (pids may wrap).
        const pid_t victim = LoTest::newPid(running, before);
        QVERIFY(victim > 0);
        // Ours and the one the server names after its profile.
        const QStringList sockets = LoTest::socketFiles(victim);
        QVERIFY2(sockets.size() >= 2, qPrintable(sockets.join(u' ')));
        ::kill(victim, SIGKILL);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!s->usedArea(sheet));
        QVERIFY(!s->cellValue(sheet, 1, 1).isValid());
        QCOMPARE(s->addWorkbook(), BookId(0));
        QCOMPARE(s->openWorkbook(fx("formats.xlsx")), BookId(0));
        QVERIFY(!s->saveWorkbookAs(book, fx("never.xlsx")));
        // Five failing calls must take less than ten seconds together.
        QVERIFY(timer.elapsed() < 10000);
        QVERIFY(!QFile::exists(fx("never.xlsx")));
        s.reset();
        // Back to one process, one pipe file and one profile, all of them the shared server's.
        QCOMPARE(LoTest::serverPids().size(), 1);
        QCOMPARE(LoTest::pipeFiles().size(), 1);
        QCOMPARE(LoTest::profiles().size(), 1);
        QCOMPARE(LoTest::existing(sockets), QStringList());
        // The other server is untouched.
        const BookId still = server->addWorkbook();
        QVERIFY(still);
        QVERIFY(server->closeWorkbook(still));
    }

    // The timeout variable is set only around this start, so only this server waits 3 s per call.
    // SIGSTOP freezes the process without ending it.
    void hungServer() {
        const QList<pid_t> running = LoTest::serverPids();
        qputenv("PARTKIT_LO_CALL_TIMEOUT_MS", "3000");
        std::unique_ptr<Server> s = LoTest::start();
        qunsetenv("PARTKIT_LO_CALL_TIMEOUT_MS");
        QVERIFY(s);
        const BookId book = s->addWorkbook();
        QVERIFY(book);
        const pid_t victim = LoTest::newPid(running, LoTest::serverPids());
        QVERIFY(victim > 0);
        const QStringList sockets = LoTest::socketFiles(victim);
        QVERIFY(sockets.size() >= 2);
        ::kill(victim, SIGSTOP);
        QElapsedTimer timer;
        timer.start();
        // Answered without the stopped process, so it still succeeds.
        QCOMPARE(s->sheetCount(book), 1); // answered locally
        QCOMPARE(s->addSheet(book), SheetId(0));
        // addSheet waits out the 3000 ms timeout, so at least 2500 ms pass.
        QVERIFY(timer.elapsed() >= 2500);
        timer.restart();
        QCOMPARE(s->addWorkbook(), BookId(0));
        QCOMPARE(s->sheetCount(book), -1);
        // Once a call has timed out, later calls fail at once, and sheetCount now gives −1.
        QVERIFY(timer.elapsed() < 1000);
        s.reset();
        // Dropping the server ends even the stopped process and removes its profile and sockets.
        QCOMPARE(LoTest::serverPids().size(), 1);
        QCOMPARE(LoTest::profiles().size(), 1);
        QCOMPARE(LoTest::existing(sockets), QStringList());
    }

    // Each thread starts its own server and copies rows 1 to 8 into a new workbook, then saves it.
    // It records A8 only when the save succeeds, so an empty entry marks a failure, and it quits
    // on its own thread.
    void twoServersOnTwoThreads() {
        QStringList results(2);
        auto job = [&](int n) {
            std::unique_ptr<Server> s = LoTest::start();
            if (!s)
                return;
            const BookId source = s->openWorkbook(fx("formats.xlsx"));
            const BookId target = s->addWorkbook();
            s->copyRange(s->sheetAt(source, 1), Area{1, 1, 8, 5}, s->sheetAt(target, 1), 1, 1);
            const QString file = fx(QStringLiteral("thread%1.xlsx").arg(n));
            if (s->saveWorkbookAs(target, file))
                results[n] = s->cellValue(s->sheetAt(target, 1), 8, 1).toString();
            s->quit();
        };
        std::thread a(job, 0);
        std::thread b(job, 1);
        a.join();
        b.join();
        QCOMPARE(results, (QStringList{QStringLiteral("eta"), QStringLiteral("eta")}));
        QCOMPARE(LoTest::serverPids().size(), 1);
        QCOMPARE(LoTest::profiles().size(), 1);
    }

    // lo_holder opens formats.xlsx on its own server and prints "ready". It is then killed
    // outright, and within 20 s the server process, pipe, profile root and folders, and socket
    // files named after its pid must all be gone.
    void programKilled() {
        QProcess holder;
        holder.start(QCoreApplication::applicationDirPath() + QStringLiteral("/lo_holder"),
                     {fx(QStringLiteral("formats.xlsx"))});
        QVERIFY(holder.waitForStarted());
        QVERIFY(holder.waitForReadyRead(60000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("ready"));
        const qint64 pid = holder.processId();
        QCOMPARE(LoTest::serverProcesses(pid).size(), 1);
        QCOMPARE(LoTest::pipeFiles(pid).size(), 1);
        QCOMPARE(LoTest::profiles(pid).size(), 1);
        QStringList sockets;
        for (const QString &server : LoTest::serverProcesses(pid))
            sockets << LoTest::socketFiles(server.toLongLong());
        QVERIFY2(sockets.size() >= 2, qPrintable(sockets.join(u' ')));
        holder.kill();
        QVERIFY(holder.waitForFinished());
        // The server dies with it; a watcher removes its pipes and profiles.
        QTRY_VERIFY_WITH_TIMEOUT(LoTest::leftovers(pid, true).isEmpty(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(LoTest::existing(sockets), QStringList(), 20000);
    }

    // quit alone, without dropping the object, ends the process and removes its pipe and profile.
    // After that the object refuses further calls.
    void quitEndsEverything() {
        std::unique_ptr<Server> s = LoTest::start();
        QVERIFY(s);
        QCOMPARE(LoTest::serverPids().size(), 2);
        QCOMPARE(LoTest::pipeFiles().size(), 2);
        const BookId book = s->openWorkbook(fx("formats.xlsx"));
        QVERIFY(book);
        s->quit();
        QCOMPARE(LoTest::serverPids().size(), 1);
        QCOMPARE(LoTest::pipeFiles().size(), 1);
        QCOMPARE(LoTest::profiles().size(), 1);
        QCOMPARE(s->addWorkbook(), BookId(0));
        QCOMPARE(s->sheetCount(book), -1);
    }
};

// Runs the tests under a QCoreApplication, which LoTest::factory needs for the application folder
// where it finds the plugin.
QTEST_GUILESS_MAIN(TstLibreOffice)
#include "tst_libreoffice.moc"
