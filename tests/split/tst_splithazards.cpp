// Splits of hostile but ordinary inputs against the real server: formulas that
// refer to another sheet, a server killed mid-job, a source that may be read
// but not written, an output folder that may not be written, a piece whose
// path leads to the source, and the program killed mid-save.

#include "outsidejob.h"
#include "splittesthelpers.h"
#include "tests/childprocesses.h"

#include "../excel/libreoffice/lotest.h"
#include "excel/cells.h"
#include "excel/excel.h"
#include "platform/com.h"
#include "util/paths.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <memory>

using namespace SplitTest;
using namespace ChildProcesses;

class tst_SplitHazards : public QObject {
    Q_OBJECT

    QTemporaryDir temp;
    QString fixtures;
    int folders = 0;

    QString newFolder() {
        const QString folder = temp.filePath(QStringLiteral("job%1").arg(++folders));
        QDir().mkpath(folder);
        return folder;
    }

    // Sheet 明细 holds numbers in A1:C5; sheet 汇总 has in each row r of B
    // =明细!Ar, in C the number r and in D =明细!Cr.
    QString crossSheet(const QString &suffix) {
        const QString xlsx = QDir(fixtures).filePath(QStringLiteral("cross.xlsx"));
        if (!QFile::exists(xlsx)) {
            bool ok = false;
            runPython({QStringLiteral("-c"),
                       QStringLiteral("import sys, openpyxl\n"
                                      "b = openpyxl.Workbook(); d = b.active; d.title = '明细'\n"
                                      "for r in range(1, 6):\n"
                                      "    for c in range(1, 4): d.cell(r, c, r * 10 + c)\n"
                                      "s = b.create_sheet('汇总')\n"
                                      "for r in range(1, 6):\n"
                                      "    s.cell(r, 2, '=明细!A%d' % r); s.cell(r, 3, r)\n"
                                      "    s.cell(r, 4, '=明细!C%d' % r)\n"
                                      "b.save(sys.argv[1])\n"),
                       xlsx},
                      &ok);
            if (!ok)
                return QString();
        }
        if (suffix == u"xlsx")
            return xlsx;
        // The other formats are written from it by the server itself.
        const QString other = QDir(fixtures).filePath(QStringLiteral("cross.") + suffix);
        if (!QFile::exists(other)) {
            Excel::Application app;
            std::unique_ptr<Excel::Workbooks> books(app.Workbooks());
            std::unique_ptr<Excel::Workbook> book(books ? books->Open(xlsx) : nullptr);
            if (!book || !book->SaveAs(QVariant(other)))
                return QString();
            book->Close();
            app.Quit();
        }
        return other;
    }

    // Each output opened by the real server: its first sheet's used size.
    static QList<QPair<int, int>> sizesOf(const QStringList &files) {
        QList<QPair<int, int>> sizes;
        Excel::Application app;
        std::unique_ptr<Excel::Workbooks> books(app.Workbooks());
        for (const QString &f : files) {
            std::unique_ptr<Excel::Workbook> book(books->Open(f));
            std::unique_ptr<Excel::Sheets> sheets(book ? book->Worksheets() : nullptr);
            std::unique_ptr<Excel::_Worksheet> sheet(sheets ? sheets->Item(QVariant(1)) : nullptr);
            const QRect used = sheet ? usedRect(sheet.get()) : defaultCellRect();
            sizes << qMakePair(used.width(), used.height());
            sheet.reset();
            sheets.reset();
            if (book)
                book->Close();
        }
        app.Quit();
        return sizes;
    }

private slots:
    void initTestCase() {
        installLog();
        registerMetaTypes();
        QVERIFY(temp.isValid());
        fixtures = temp.filePath(QStringLiteral("fixtures"));
        QVERIFY(QDir().mkpath(fixtures));
        QCOMPARE(Platform::CoInitializeEx(nullptr, Platform::COINIT_MULTITHREADED), Platform::S_OK);
    }

    void cleanupTestCase() {
        Platform::CoUninitialize();
        QVERIFY(!childProcesses().contains(QStringLiteral("soffice.bin")));
    }

    void crossSheet_data() {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("byRows");
        for (const char *suffix : {"xlsx", "xls", "ods"}) {
            QTest::addRow("rows %s", suffix) << QString::fromLatin1(suffix) << true;
            QTest::addRow("columns %s", suffix) << QString::fromLatin1(suffix) << false;
        }
    }

    // The copy moves =明细!Ar off the sheet (column B lands in A): it was the
    // formula that ended the server while the piece was saved.
    void crossSheet() {
        QFETCH(QString, suffix);
        QFETCH(bool, byRows);
        XCfgSheetcut cfg;
        cfg.File = crossSheet(suffix);
        QVERIFY(!cfg.File.isEmpty());
        cfg.Path = newFolder();
        (byRows ? cfg.SplitByLine : cfg.SplitByColumn) = true;
        cfg.LineNum = 2;
        cfg.ColumnNum = 1;
        const QByteArray before = hashOf(cfg.File);
        const Job job = runJob(cfg);
        QCOMPARE(job.result, 0);
        QVERIFY(job.records.last().message.isEmpty());

        const QString word = byRows ? QStringLiteral(".行分割.") : QStringLiteral(".列分割.");
        QStringList names;
        for (int i = 1; i <= 6; ++i)
            names << QStringLiteral("cross.%1%2%3.%4")
                         .arg(i <= 3 ? QStringLiteral("明细") : QStringLiteral("汇总"), word,
                              numberText(i, 2), suffix);
        const QList<FileTaskSign> files = job.files();
        QCOMPARE(files.size(), names.size());
        for (int i = 0; i < names.size(); ++i) {
            QCOMPARE(files.at(i).text2, joinPath(cfg.Path, names.at(i)));
            QCOMPARE(files.at(i).result, 0);
        }
        // Nothing else in the folder: no temporary file of the server or of the save.
        QStringList sorted = names;
        sorted.sort();
        QCOMPARE(filesIn(cfg.Path), sorted);
        for (const QString &w : withPrefix(job.log, QStringLiteral("w ")))
            QVERIFY2(!w.contains(QStringLiteral("server has ended")), qPrintable(w));
        QCOMPARE(hashOf(cfg.File), before);

        QStringList paths;
        for (const QString &n : names)
            paths << joinPath(cfg.Path, n);
        if (suffix != u"xlsx") {
            // Each piece opens again, whole: rows pieces 2, 2, 1 rows of three
            // columns; columns pieces five rows of one column.
            const QList<QPair<int, int>> sizes = sizesOf(paths);
            for (int i = 0; i < sizes.size(); ++i) {
                const int rows = byRows ? (i % 3 == 2 ? 1 : 2) : 5;
                QCOMPARE(sizes.at(i), qMakePair(rows, byRows ? 3 : 1));
            }
            return;
        }
        const QJsonObject back = readBack(paths);
        for (const QString &p : paths)
            QVERIFY2(!back.value(p).toObject().contains(QLatin1String("error")), qPrintable(p));
        const auto cells = [&](int i) {
            return cellsOf(back.value(paths.at(i))
                               .toObject()
                               .value(QLatin1String("sheets"))
                               .toArray()
                               .at(0)
                               .toObject());
        };
        if (byRows) {
            // Piece 05 holds rows 3 and 4 of 汇总: the reference moved off the
            // sheet is #REF!, the one that stays on it links back to the source.
            const Cells c = cells(4);
            QCOMPARE(c.value({1, 1}), QStringLiteral("=#REF!"));
            QCOMPARE(c.value({2, 1}), QStringLiteral("=#REF!"));
            QCOMPARE(c.value({1, 2}), QStringLiteral("3"));
            QCOMPARE(c.value({2, 2}), QStringLiteral("4"));
            QVERIFY2(c.value({1, 3}).contains(QStringLiteral("明细!B1")),
                     qPrintable(c.value({1, 3})));
            QCOMPARE(cells(0).value({2, 3}), QStringLiteral("23"));
        } else {
            const Cells b = cells(3);
            for (int r = 1; r <= 5; ++r)
                QCOMPARE(b.value({r, 1}), QStringLiteral("=#REF!"));
            QCOMPARE(cells(4).value({5, 1}), QStringLiteral("5"));
            QCOMPARE(cells(2).value({4, 1}), QStringLiteral("43"));
        }
    }

    // The server ends by hand after the first piece: the piece it took is
    // reported, the others are written by a new server, later modes too, and
    // the job does not end as if it had done everything.
    void serverKilled() {
        XCfgSheetcut cfg;
        cfg.File = crossSheet(QStringLiteral("xlsx"));
        cfg.Path = newFolder();
        cfg.SplitByLine = true;
        cfg.LineNum = 1;
        cfg.SplitByColumn = true;
        cfg.ColumnNum = 1;

        const int mark = logMark();
        XTaskPool pool;
        pool.setMaxThreadCount(1);
        auto *task = new SheetcutTask;
        task->cfg = cfg;
        Records records;
        records.attach(task);
        bool killed = false;
        QStringList tempDirs;
        QObject::connect(
            task, &FileTask::sign_task, task,
            [&](const FileTaskSign &sign) {
                // On the job's thread, before its next call to the server.
                if (sign.type == SIGN_ITEM_FINISH && !killed) {
                    tempDirs = serverTempDirs();
                    killed = killServers() > 0;
                }
            },
            Qt::DirectConnection);
        pool.start(task);
        pool.waitForDone();
        const int result = task->result;
        delete task;
        const QStringList log = logSince(mark);
        QVERIFY(killed);
        // The server keeps its temporary files inside the job's private workspace.
        QCOMPARE(tempDirs.size(), 1);
        QVERIFY2(
            tempDirs.first().startsWith(
                QDir(QDir::tempPath())
                    .filePath(
                        QStringLiteral("partkit-lo-%1-").arg(QCoreApplication::applicationPid()))),
            qPrintable(tempDirs.first()));
        QCOMPARE(result, -1);
        const QList<FileTaskSign> all = records.all();
        QCOMPARE(all.last().type, int(SIGN_TASK_FINISH));
        QCOMPARE(all.last().message, QStringLiteral("Excel进程意外结束"));

        // 5 + 5 row pieces, 3 + 3 column pieces: the second one went with the server.
        const QList<FileTaskSign> files = records.files();
        QCOMPARE(files.size(), 16);
        QStringList written;
        for (int i = 0; i < files.size(); ++i) {
            const FileTaskSign &f = files.at(i);
            if (i == 1) {
                QCOMPARE(f.result, -1);
                QCOMPARE(f.message, QStringLiteral("Excel进程意外结束"));
                QVERIFY(!QFile::exists(f.text2));
                QCOMPARE(fileNameOfPath(f.text2), QStringLiteral("cross.明细.行分割.02.xlsx"));
            } else {
                QCOMPARE(f.result, 0);
                written << f.text2;
            }
        }
        QCOMPARE(fileNameOfPath(files.at(15).text2), QStringLiteral("cross.汇总.列分割.06.xlsx"));
        const QJsonObject back = readBack(written, true);
        for (const QString &p : written)
            QVERIFY2(back.value(p).toObject().contains(QLatin1String("sheets")), qPrintable(p));
        QCOMPARE(filesIn(cfg.Path).size(), written.size());
        QCOMPARE(withPrefix(log, QStringLiteral("i 启动excel进程。")).size(), 2);
        QVERIFY(!childProcesses().contains(QStringLiteral("soffice.bin")));
    }

    // Pieces whose path leads to the source are refused; the others are written.
    void pieceOverSource_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("symlink") << "symlink";
        QTest::newRow("hard link") << "hard";
    }

    void pieceOverSource() {
        QFETCH(QString, how);
        const QString folder = newFolder();
        const QString source = QDir(folder).filePath(QStringLiteral("cross.xlsx"));
        QVERIFY(QFile::copy(crossSheet(QStringLiteral("xlsx")), source));
        XCfgSheetcut cfg;
        cfg.File = source;
        cfg.Path = QDir(folder).filePath(QStringLiteral("out"));
        QDir().mkpath(cfg.Path);
        cfg.SplitByLine = true;
        cfg.LineNum = 5;
        const QString trap = QDir(cfg.Path).filePath(QStringLiteral("cross.汇总.行分割.02.xlsx"));
        if (how == u"symlink")
            QVERIFY(QFile::link(source, trap));
        else
            QCOMPARE(
                ::link(QFile::encodeName(source).constData(), QFile::encodeName(trap).constData()),
                0);
        const QByteArray before = hashOf(source);
        const Job job = runJob(cfg);
        QCOMPARE(job.result, -1);
        const QList<FileTaskSign> files = job.files();
        QCOMPARE(files.size(), 2);
        QCOMPARE(files.at(0).result, 0);
        QCOMPARE(files.at(1).result, -1);
        QCOMPARE(files.at(1).message, QStringLiteral("保存失败"));
        QCOMPARE(hashOf(source), before);
        QCOMPARE(hashOf(trap), before);
        bool named = false;
        for (const QString &w : withPrefix(job.log, QStringLiteral("w ")))
            named = named || (w.contains(trap) && w.contains(source));
        QVERIFY(named);
    }

    // A source that may be read but not written splits like any other.
    void readOnlySource() {
        if (!OutsideJob::canRunAsOther())
            QSKIP("no other user to run the job as");
        const QString folder = newFolder();
        OutsideJob::openUp(temp.path(), false);
        OutsideJob::openUp(folder, true);
        const QString source = QDir(folder).filePath(QStringLiteral("shared.xlsx"));
        QVERIFY(QFile::copy(crossSheet(QStringLiteral("xlsx")), source));
        QVERIFY(
            QFile::setPermissions(source, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        const QString out = QDir(folder).filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        OutsideJob::openUp(out, true);
        const QByteArray before = hashOf(source);
        const QFileInfo info(source);
        const QJsonObject settings{{"File", source}, {"Path", out},          {"SplitByLine", true},
                                   {"LineNum", 3},   {"SplitBySheet", true}, {"SheetNum", 1}};
        const OutsideJob::Result r =
            OutsideJob::run(QStringLiteral("split"), settings, folder, true);
        QVERIFY2(r.exitCode == 0, qPrintable(r.log.join(u'\n')));
        const QList<QJsonObject> files = r.ofType(SIGN_ITEM_FINISH);
        // Two sheets by sheet, two pieces of each by rows.
        QCOMPARE(files.size(), 6);
        QStringList written;
        for (const QJsonObject &f : files) {
            QCOMPARE(f.value("result").toInt(), 0);
            written << f.value("written").toString();
        }
        const QJsonObject back = readBack(written, true);
        for (const QString &p : written)
            QVERIFY2(back.value(p).toObject().contains(QLatin1String("sheets")), qPrintable(p));
        QCOMPARE(hashOf(source), before);
        QCOMPARE(QFileInfo(source).lastModified(), info.lastModified());
    }

    // An output folder that may not be written: every piece is reported, the job fails.
    void readOnlyFolder() {
        if (!OutsideJob::canRunAsOther())
            QSKIP("no other user to run the job as");
        const QString folder = newFolder();
        OutsideJob::openUp(temp.path(), false);
        OutsideJob::openUp(folder, true);
        const QString source = QDir(folder).filePath(QStringLiteral("cross.xlsx"));
        QVERIFY(QFile::copy(crossSheet(QStringLiteral("xlsx")), source));
        const QString out = QDir(folder).filePath(QStringLiteral("locked"));
        QDir().mkpath(out);
        // Not writable for the job's user (root writes anywhere: the job runs as another).
        OutsideJob::openUp(out, false);
        if (::geteuid() != 0)
            QFile::setPermissions(out, QFile::ReadOwner | QFile::ExeOwner);
        const QJsonObject settings{{"File", source}, {"Path", out},          {"SplitByLine", true},
                                   {"LineNum", 2},   {"SplitBySheet", true}, {"SheetNum", 2}};
        const OutsideJob::Result r =
            OutsideJob::run(QStringLiteral("split"), settings, folder, true);
        QCOMPARE(r.exitCode, 1);
        const QList<QJsonObject> files = r.ofType(SIGN_ITEM_FINISH);
        // One file by sheets, three pieces of each sheet by rows.
        QCOMPARE(files.size(), 7);
        for (const QJsonObject &f : files) {
            QCOMPARE(f.value("result").toInt(), -1);
            QCOMPARE(f.value("message").toString(), QStringLiteral("保存失败"));
        }
        const QJsonObject end = r.ofType(SIGN_TASK_FINISH).value(0);
        QCOMPARE(end.value("result").toInt(), -1);
        QCOMPARE(end.value("message").toString(), QStringLiteral("7个文件未写入"));
        QVERIFY(
            QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }

    // The program killed at any moment of a job leaves in the output folder
    // only finished pieces, and nothing in its temporary folder.
    void programKilled() {
        const QString folder = newFolder();
        const QString source = QDir(folder).filePath(QStringLiteral("many.xlsx"));
        bool ok = false;
        runPython({QStringLiteral("-c"),
                   QStringLiteral("import sys, openpyxl\n"
                                  "b = openpyxl.Workbook(); s = b.active; s.title = 'Data'\n"
                                  "for r in range(1, 41):\n"
                                  "    for c in range(1, 4): s.cell(r, c, 'R%dC%d' % (r, c))\n"
                                  "b.save(sys.argv[1])\n"),
                   source},
                  &ok);
        QVERIFY(ok);
        for (int round = 0; round < 4; ++round) {
            const QString out = QDir(folder).filePath(QStringLiteral("out%1").arg(round));
            const QString tmp = QDir(folder).filePath(QStringLiteral("tmp%1").arg(round));
            QDir().mkpath(out);
            QDir().mkpath(tmp);
            const QJsonObject settings{
                {"File", source}, {"Path", out}, {"SplitByLine", true}, {"LineNum", 1}};
            QProcess p;
            OutsideJob::prepare(p, QStringLiteral("split"), settings, folder, false, tmp);
            p.start();
            QVERIFY(p.waitForStarted());
            // Killed a while after its first piece, at a different moment each round.
            QVERIFY(p.waitForReadyRead(120000));
            while (!p.canReadLine() || p.peek(4096).count('\n') < 2)
                QVERIFY(p.waitForReadyRead(60000));
            const qint64 pid = p.processId();
            QThread::msleep(QRandomGenerator::global()->bounded(50 + round * 150));
            p.kill();
            QVERIFY(p.waitForFinished(30000));
            // The watcher of the killed program cleans up within about a second.
            QTRY_VERIFY_WITH_TIMEOUT(LoTest::serverProcesses(pid).isEmpty(), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(
                QDir(tmp)
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty(),
                20000);
            QTRY_VERIFY_WITH_TIMEOUT(LoTest::pipeFiles(pid).isEmpty(), 20000);
            const QStringList left = filesIn(out);
            QVERIFY(!left.isEmpty());
            QStringList paths;
            for (const QString &name : left) {
                QVERIFY2(name.startsWith(QStringLiteral("many.Data.行分割.")) &&
                             name.endsWith(QStringLiteral(".xlsx")),
                         qPrintable(name));
                paths << QDir(out).filePath(name);
            }
            const QJsonObject back = readBack(paths, true);
            for (const QString &path : paths)
                QVERIFY2(back.value(path).toObject().contains(QLatin1String("sheets")),
                         qPrintable(path));
        }
    }
};

QTEST_GUILESS_MAIN(tst_SplitHazards)
#include "tst_splithazards.moc"
