// Workbooks with tables (list objects), split and joined on the real server:
// a file whose table does not sit whole on its cells is never handed over,
// and is told; a table copied whole comes out whole, its structured
// references showing the source's values. Outputs are read back by openpyxl.

#include "join/exceljointask.h"
#include "lotest.h"
#include "split/sheetcuttask.h"
#include "tasks/filetasksign.h"
#include "tasks/xtaskpool.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTemporaryDir>

namespace {

QByteArray run(const QStringList &args) {
    QProcess p;
    p.start(
        QStringLiteral("/usr/bin/python3"),
        QStringList{QStringLiteral(PARTKIT_SOURCE_DIR "/tests/excel/libreoffice/soundfiles.py")} +
            args);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("soundfiles.py failed: %s", p.readAllStandardError().constData());
        return QByteArray();
    }
    const QByteArray out = p.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

struct Outcome {
    QStringList written;
    QStringList failed;
    int result = 0;
};

Outcome runTask(FileTask *task) {
    Outcome out;
    QMutex mutex;
    QObject::connect(
        task, &FileTask::sign_task, task,
        [&](const FileTaskSign &s) {
            QMutexLocker lock(&mutex);
            if (s.type == SIGN_ITEM_FINISH && s.result < 0)
                out.failed << s.message;
            else if (s.type == SIGN_ITEM_FINISH && !s.text2.isEmpty())
                out.written << s.text2;
        },
        Qt::DirectConnection);
    XTaskPool pool;
    pool.setMaxThreadCount(1);
    pool.start(task);
    pool.waitForDone();
    out.result = task->result;
    return out;
}

} // namespace

class TstLibreOfficeTables : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        registerMetaTypes();
        QVERIFY(!run({QStringLiteral("tables"), dir.path()}).isNull());
    }

    void cleanupTestCase() { QCOMPARE(LoTest::leftovers(), QStringList()); }

    void tables_data() {
        QTest::addColumn<int>("kind"); // 0 split by rows, 1 by sheets, 2 join by sheets
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("pieces"); // files written; 0: every one told unwritten
        QTest::newRow("split by rows, the table cut") << 0 << 5 << 0;
        QTest::newRow("split by rows, the table whole") << 0 << 20 << 1;
        QTest::newRow("split by sheets") << 1 << 1 << 1;
        QTest::newRow("join by sheets") << 2 << 0 << 1;
    }

    void tables() {
        QFETCH(int, kind);
        QFETCH(int, number);
        QFETCH(int, pieces);
        const QString source = dir.filePath(QStringLiteral("table.xlsx"));
        const QString folder = dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
        QDir().mkpath(folder);
        Outcome out;
        if (kind < 2) {
            SheetcutTask task;
            task.setAutoDelete(false);
            task.cfg.File = source;
            task.cfg.Path = folder;
            task.cfg.SplitBySheet = kind == 1;
            task.cfg.SheetNum = number;
            task.cfg.SplitByLine = kind == 0;
            task.cfg.LineNum = number;
            out = runTask(&task);
        } else {
            ExcelJoinTask task;
            task.setAutoDelete(false);
            task.cfg.EntireFile = folder + QStringLiteral("/joined.xlsx");
            task.cfg.JoinWay = 1;
            task.items << qMakePair(source, reinterpret_cast<FileTreeItem *>(quintptr(16)));
            out = runTask(&task);
            if (out.failed.isEmpty() && task.result == 0)
                out.written << task.cfg.EntireFile;
        }
        const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        if (pieces == 0) {
            // Three pieces, each with the table reaching past its cells.
            QCOMPARE(out.failed, QStringList(3, QStringLiteral("保存失败")));
            QVERIFY(out.result != 0);
            QCOMPARE(out.written, QStringList());
            QCOMPARE(files, QStringList());
            return;
        }
        QCOMPARE(out.failed, QStringList());
        QCOMPARE(out.result, 0);
        QCOMPARE(out.written.size(), pieces);
        const QJsonObject read =
            QJsonDocument::fromJson(run(QStringList{QStringLiteral("check")} + out.written))
                .object();
        const QJsonObject file = read.value(out.written.first()).toObject();
        QCOMPARE(file.value(QLatin1String("faults")).toArray(), QJsonArray());
        QVERIFY(file.value(QLatin1String("error")).isNull());
        // One sheet, whatever the job names it.
        const QJsonObject sheets = file.value(QLatin1String("tables")).toObject();
        QCOMPARE(sheets.size(), 1);
        const QJsonArray tables = sheets.begin().value().toArray();
        QCOMPARE(tables, (QJsonArray{QJsonArray{"Table1", "A1:C12",
                                                QJsonArray{"Item", "Amount", "Double"}}}));
        const QJsonObject cells =
            file.value(QLatin1String("sheets")).toObject().begin().value().toObject();
        for (int r = 2; r <= 12; ++r) {
            const QJsonArray c = cells.value(QStringLiteral("C%1").arg(r)).toArray();
            QCOMPARE(c.at(0).toInt(), 20 * (r - 1));
            QVERIFY2(c.at(1).toString().contains(QLatin1String("Table1[")),
                     qPrintable(c.at(1).toString()));
        }
        QCOMPARE(cells.value(QLatin1String("E1")).toArray().at(0).toInt(), 660);
    }
};

QTEST_GUILESS_MAIN(TstLibreOfficeTables)
#include "tst_libreoffice_tables.moc"
