/*
 * Checks the log store and the two ways lines reach it: Qt's message handler and the xInfo()
 * stream. init() makes an empty store and installs logMessageHandler, and cleanup() removes the
 * handler and releases the store, so each test starts with no lines. Stored lines are checked
 * against kLineShape, which expects a local time stamp, one type letter and the message. Stream
 * cases sit in a table of name, writer and expected UTF-8 text, and streamItems runs each one as a
 * data row.
 */
#include "frame/xlog.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <atomic>
#include <vector>

namespace {

// Items the stream takes; a flag or a character is refused rather than written
// as a number.
template <typename T>
constexpr bool takes = requires(XInfoStream stream, T value) {
    // The concept holds only when this expression compiles, so the static_asserts below fail the
    // build if an overload is added or removed.
    stream << value;
};
static_assert(takes<QString> && takes<const char *> && takes<int> && takes<long> &&
              takes<unsigned long> && takes<qint64> && takes<qsizetype>);
static_assert(!takes<bool> && !takes<char>);

// The message part of a stored line, after the time stamp and the type prefix.
const QRegularExpression
    kLineShape(QStringLiteral(R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) ([dwcfiu]) (.*)$)"),
               QRegularExpression::DotMatchesEverythingOption);

// write is a captureless lambda converted to a function pointer, which lets the table be a plain
// constant array.
struct StreamCase {
    const char *name;
    void (*write)();
    const char *expected; // UTF-8
};

const StreamCase kStreamCases[] = {
    {"text value quoted", [] { xInfo() << QStringLiteral("a.xlsx"); }, "\"a.xlsx\" "},
    {"inner quotes unchanged", [] { xInfo() << QStringLiteral("say \"hi\" \\ there"); },
     "\"say \"hi\" \\ there\" "},
    {"empty text value", [] { xInfo() << QString(); }, "\"\" "},
    {"fixed text unquoted", [] { xInfo() << "停止excel进程。"; }, "停止excel进程。 "},
    {"fixed then value", [] { xInfo() << "生成分割文件：" << QStringLiteral("/tmp/书.xlsx"); },
     "生成分割文件： \"/tmp/书.xlsx\" "},
    {"guard line",
     [] {
         // Each item is followed by one space, so " ret=" leaves two spaces after "ok." and each
         // number gets its own space: "com init ok.  ret= 0  err= 0 ".
         xInfo() << "com init ok."
                 << " ret=" << 0 << " err=" << 0;
     },
     "com init ok.  ret= 0  err= 0 "},
    {"negative int", [] { xInfo() << -1; }, "-1 "},
    {"long and unsigned long", [] { xInfo() << 1234567890123L << 42UL << 7U; },
     "1234567890123 42 7 "},
    {"long long", [] { xInfo() << -9000000000LL << 9000000000ULL; }, "-9000000000 9000000000 "},
    {"no items", [] { xInfo(); }, ""},
    {"line break stays one line", [] { xInfo() << QStringLiteral("a\nb"); }, "\"a\nb\" "},
};

} // namespace

class TestXLog : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void createGetRelease();
    void createWithResetEmpties();
    void keepsLatestThousand();
    void appendFromManyThreads();

    void lineFormat_data();
    void lineFormat();
    void streamItems_data();
    void streamItems();
    void streamCopiesEmitOnce();
    void qtMessagesReachStore();
    void droppedWithoutStore();
    void releaseWhileThreadsLog();
};

void TestXLog::init() {
    XLogStore::create(1);
    qInstallMessageHandler(logMessageHandler);
}

void TestXLog::cleanup() {
    qInstallMessageHandler(nullptr);
    XLogStore::release();
}

void TestXLog::createGetRelease() {
    // init() already made a store, so this release frees it, and the next release reports 0
    // because there is nothing left to free.
    XLogStore::release();
    QVERIFY(XLogStore::get() == nullptr);
    QCOMPARE(XLogStore::release(), 0);

    XLogStore *first = XLogStore::create(0);
    QVERIFY(first);
    QCOMPARE(XLogStore::get(), first);
    first->append(QStringLiteral("kept"));
    // Zero or a negative argument hands back the existing store with its lines kept, whereas
    // create(1) in the next test empties the store.
    QCOMPARE(XLogStore::create(0), first);
    QCOMPARE(XLogStore::create(-3), first);
    QCOMPARE(first->snapshot(), QStringList{QStringLiteral("kept")});

    // release returns how many stores it freed: 1 the first time, then 0.
    QCOMPARE(XLogStore::release(), 1);
    QVERIFY(XLogStore::get() == nullptr);
    QCOMPARE(XLogStore::release(), 0);
}

void TestXLog::createWithResetEmpties() {
    XLogStore::get()->append(QStringLiteral("old"));
    XLogStore *fresh = XLogStore::create(1);
    QCOMPARE(XLogStore::get(), fresh);
    QVERIFY(fresh->snapshot().isEmpty());
}

void TestXLog::keepsLatestThousand() {
    XLogStore *store = XLogStore::get();
    // The first 1000 lines fill the store. Each later append drops the oldest line, so after 1001
    // and 1002 the first line reads "2" and then "3".
    for (int i = 1; i <= 1000; ++i)
        store->append(QString::number(i));
    QStringList lines = store->snapshot();
    QCOMPARE(lines.size(), 1000);
    QCOMPARE(lines.first(), QStringLiteral("1"));

    store->append(QStringLiteral("1001"));
    lines = store->snapshot();
    QCOMPARE(lines.size(), 1000);
    QCOMPARE(lines.first(), QStringLiteral("2"));
    QCOMPARE(lines.last(), QStringLiteral("1001"));

    store->append(QStringLiteral("1002"));
    lines = store->snapshot();
    QCOMPARE(lines.size(), 1000);
    QCOMPARE(lines.first(), QStringLiteral("3"));
    QCOMPARE(lines.last(), QStringLiteral("1002"));

    // A snapshot is a copy: later appends do not change it.
    const QStringList before = store->snapshot();
    store->append(QStringLiteral("1003"));
    QCOMPARE(before.last(), QStringLiteral("1002"));
}

void TestXLog::appendFromManyThreads() {
    constexpr int kThreads = 8;
    constexpr int kEach = 400;
    std::vector<QThread *> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, so each thread logs its own number.
        threads.push_back(QThread::create([t] {
            for (int i = 0; i < kEach; ++i)
                xInfo() << "t" << t << i;
        }));
    }
    for (QThread *thread : threads)
        thread->start();
    for (QThread *thread : threads) {
        QVERIFY(thread->wait());
        delete thread;
    }
    const QStringList lines = XLogStore::get()->snapshot();
    // 8 × 400 = 3200 lines were logged and only the latest 1000 remain. Each remaining line must
    // still be whole, with no two writes mixed into one line.
    QCOMPARE(lines.size(), 1000);
    for (const QString &line : lines)
        QVERIFY2(kLineShape.match(line).hasMatch(), qPrintable(line));
}

void TestXLog::lineFormat_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("prefix");
    // The numbers follow QtMsgType: 0 is debug, 1 warning, 2 critical, 3 fatal and 4 info. Any
    // other value, such as 5, 1000 or -1, gets "u".
    QTest::newRow("debug") << 0 << "d";
    QTest::newRow("warning") << 1 << "w";
    QTest::newRow("critical") << 2 << "c";
    QTest::newRow("fatal") << 3 << "f";
    QTest::newRow("info") << 4 << "i";
    QTest::newRow("five") << 5 << "u";
    QTest::newRow("large") << 1000 << "u";
    QTest::newRow("negative") << -1 << "u";
}

void TestXLog::lineFormat() {
    QFETCH(int, type);
    QFETCH(QString, prefix);
    const QString msg = QStringLiteral("消息 \"x\" ");
    const QDateTime before = QDateTime::currentDateTime();
    // The handler is called directly with a cast type, so values outside QtMsgType can be passed
    // as well.
    logMessageHandler(QtMsgType(type), QMessageLogContext(), msg);
    const QDateTime after = QDateTime::currentDateTime();

    const QStringList lines = XLogStore::get()->snapshot();
    QCOMPARE(lines.size(), 1);
    const QRegularExpressionMatch m = kLineShape.match(lines.first());
    QVERIFY2(m.hasMatch(), qPrintable(lines.first()));
    QCOMPARE(m.captured(2), prefix);
    // The handler stores the message as given, quotes and trailing space included, and adds no
    // quoting of its own.
    QCOMPARE(m.captured(3), msg);
    const QDateTime stamp =
        QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QVERIFY(stamp.isValid());
    // Local time, to the second.
    QVERIFY(stamp >= before.addMSecs(-before.time().msec()));
    QVERIFY(stamp <= after);
}

void TestXLog::streamItems_data() {
    QTest::addColumn<int>("index");
    // One data row per table entry, named after that entry.
    for (int i = 0; i < int(std::size(kStreamCases)); ++i)
        QTest::newRow(kStreamCases[i].name) << i;
}

void TestXLog::streamItems() {
    QFETCH(int, index);
    const StreamCase &c = kStreamCases[index];
    // The store stays empty while a stream is alive and gets one line when the stream is
    // destroyed. Here that happens at the end of the writer's statement.
    c.write();
    const QStringList lines = XLogStore::get()->snapshot();
    QCOMPARE(lines.size(), 1);
    const QRegularExpressionMatch m = kLineShape.match(lines.first());
    QVERIFY2(m.hasMatch(), qPrintable(lines.first()));
    QCOMPARE(m.captured(2), QStringLiteral("i"));
    QCOMPARE(m.captured(3), QString::fromUtf8(c.expected));
}

void TestXLog::streamCopiesEmitOnce() {
    {
        XInfoStream first = xInfo();
        first << "a";
        {
            // The copy adds to the same pending line. Its destruction writes nothing, and "b"
            // lands between "a" and 3 once first is destroyed.
            XInfoStream second(first);
            second << QStringLiteral("b");
        }
        QVERIFY(XLogStore::get()->snapshot().isEmpty());
        first << 3;
    }
    const QStringList lines = XLogStore::get()->snapshot();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().endsWith(QStringLiteral(" i a \"b\" 3 ")), qPrintable(lines.first()));
}

void TestXLog::qtMessagesReachStore() {
    // These messages are stored in call order without the quoting that xInfo adds, and the
    // printf-style arguments are already filled in.
    qWarning("warn %d", 1);
    qDebug() << "dbg";
    qCritical("crit");
    qInfo("info");
    const QStringList lines = XLogStore::get()->snapshot();
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines[0].endsWith(QStringLiteral(" w warn 1")), qPrintable(lines[0]));
    QVERIFY2(lines[1].endsWith(QStringLiteral(" d dbg")), qPrintable(lines[1]));
    QVERIFY2(lines[2].endsWith(QStringLiteral(" c crit")), qPrintable(lines[2]));
    QVERIFY2(lines[3].endsWith(QStringLiteral(" i info")), qPrintable(lines[3]));
}

void TestXLog::droppedWithoutStore() {
    XLogStore::release();
    // With no store, both the stream and the handler drop the message. The store made next starts
    // empty, which shows that nothing was held back.
    xInfo() << "lost";
    logMessageHandler(QtWarningMsg, QMessageLogContext(), QStringLiteral("lost too"));
    XLogStore *store = XLogStore::create(0);
    QVERIFY(store->snapshot().isEmpty());
}

void TestXLog::releaseWhileThreadsLog() {
    // Framework threads may log at any moment, shutdown's release included: a
    // message then goes to the store or is dropped, and never reaches a
    // deleted store.
    std::atomic<bool> stop{false};
    std::vector<QThread *> threads;
    for (int t = 0; t < 4; ++t) {
        threads.push_back(QThread::create([&stop] {
            while (!stop.load())
                xInfo() << "工作线程" << QStringLiteral("消息");
        }));
        threads.back()->start();
    }
    // 400000 create and release cycles give the logging threads many chances to log while a store
    // is being freed.
    for (int round = 0; round < 400000; ++round) {
        XLogStore::create(0);
        XLogStore::release();
    }
    // The atomic flag lets each thread leave its loop, so the waits below can return.
    stop.store(true);
    for (QThread *thread : threads) {
        QVERIFY(thread->wait());
        delete thread;
    }
    // Any line in the new store must still have the full shape.
    XLogStore *store = XLogStore::create(0);
    for (const QString &line : store->snapshot())
        QVERIFY2(kLineShape.match(line).hasMatch(), qPrintable(line));
}

QTEST_GUILESS_MAIN(TestXLog)
#include "tst_xlog.moc"
