/*
 * Tests the task record, the FileTask base and the XJobControl job protocol. The protocol is
 * driven through Desk, a widgetless receiver that holds jobId, task and pool fields. Desk starts
 * GateTask jobs on a one-thread pool, logs every FileTaskSign reaching its slot in a Journal, and
 * keeps only the records isCurrent accepts. Each job test releases or stops the probe's work,
 * waits for the pool, then pumps posted events with deliverRecords, since records arrive queued.
 * It then compares record types with expectedTypes. The last test reads XLogStore lines to check
 * the apartment entry and exit messages around a job.
 */
#include "gatetask.h"

#include "frame/xlog.h"
#include "tasks/filetasksign.h"
#include "tasks/xjobcontrol.h"
#include "tasks/xtaskpool.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>

// A tool window without widgets: the protocol's fields and its slot.
class Desk : public QObject {
    Q_OBJECT
public:
    explicit Desk(Journal *journal)
        : journal(journal) {
        pool = new XTaskPool;
        // A single worker lets Blocker occupy the only thread in queuedTaskIsTakenOutUnrun.
        pool->setMaxThreadCount(1);
    }
    ~Desk() override {
        // A test that failed early must not leave its work waiting on a gate.
        for (TaskProbe *probe : std::as_const(probes))
            probe->gate.release();
        // Runs after the gates are released, since any wait inside destroy would otherwise hang on
        // a gated task.
        XJobControl::destroy(task, pool);
    }

    FileTask *start(TaskProbe *probe, int rows, int status) {
        probe->pool = pool;
        probes.append(probe);
        // As the tests below check, start first stops and deletes any previous task, then gives
        // the new task the next job number and stores it in task.
        return XJobControl::start(jobId, task, pool, this, &Desk::slot_task,
                                  [&] { return new GateTask(probe, rows, status); });
    }
    // As stopDropsEveryRecordAndWaits checks, cancel waits for the work, deletes the task, clears
    // task and advances jobId.
    void cancel() { XJobControl::cancel(jobId, task, pool); }

    int jobId = 0;
    FileTask *task = nullptr;
    XTaskPool *pool = nullptr;

public slots:
    void slot_task(FileTaskSign info) {
        journal->received.append(info);
        // Recorded so jobRunsToItsEnd can check that every slot call ran on the test thread.
        journal->threads.append(QThread::currentThread());
        // Records from a stopped or replaced job fail here but are still counted in received.
        if (!XJobControl::isCurrent(info, jobId, task))
            return;
        journal->applied.append(info);
    }

private:
    Journal *journal;
    QList<TaskProbe *> probes;
};

static QList<int> typesOf(const QList<FileTaskSign> &records) {
    QList<int> types;
    for (const FileTaskSign &r : records)
        types.append(r.type);
    return types;
}

// For example, rows = 2 gives six entries: task start, item start, item finish, item start, item
// finish, task finish.
static QList<int> expectedTypes(int rows) {
    QList<int> types{SIGN_TASK_START};
    for (int i = 0; i < rows; ++i)
        types << SIGN_ITEM_START << SIGN_ITEM_FINISH;
    types << SIGN_TASK_FINISH;
    return types;
}

static void deliverRecords() {
    // Records cross from the worker through queued connections, so they reach the slot only when
    // this thread's posted events are sent.
    QCoreApplication::sendPostedEvents();
}

class TestTasks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void recordsAndMetaTypes();
    void fillFromTask_data();
    void fillFromTask();
    void emitFunctionsFillTheirFields();
    void emitOutcomes();
    void isCurrent_data();
    void isCurrent();

    void jobRunsToItsEnd_data();
    void jobRunsToItsEnd();
    void newStartDropsTheCancelledJob();
    void stopDropsEveryRecordAndWaits();
    void newJobAfterFinishedOne();
    void queuedTaskIsTakenOutUnrun();
    void destroyWaitsThenDeletes();

    void apartmentLines_data();
    void apartmentLines();
};

void TestTasks::initTestCase() {
    XLogStore::create(1);
    qInstallMessageHandler(logMessageHandler);
    // The metatypes let FileTaskSign travel through queued connections.
    registerMetaTypes();
}

void TestTasks::recordsAndMetaTypes() {
    const FileTaskSign blank;
    QCOMPARE(blank.type, 0);
    QCOMPARE(blank.taskId, 0);
    QCOMPARE(blank.task, nullptr);
    QCOMPARE(blank.result, 0);
    QVERIFY(blank.message.isEmpty());
    QVERIFY(blank.text1.isEmpty());
    QVERIFY(blank.text2.isEmpty());
    QCOMPARE(blank.itemRef, nullptr);

    const QMetaType byName = QMetaType::fromName("FileTaskSign");
    // The reference spelling must resolve to the same id as the plain one.
    const QMetaType byRef = QMetaType::fromName("FileTaskSign&");
    QVERIFY(byName.isValid());
    QVERIFY(byRef.isValid());
    QCOMPARE(byName.id(), qMetaTypeId<FileTaskSign>());
    QCOMPARE(byRef.id(), qMetaTypeId<FileTaskSign>());

    FileTask task;
    QVERIFY(task.inherits("XTaskObject"));
    QCOMPARE(qobject_cast<XTask *>(&task), static_cast<XTask *>(&task));
    QVERIFY(!task.stop);
    QCOMPARE(task.id, 0);
    QCOMPARE(task.result, 0);
    QVERIFY(task.message.isEmpty());
    // The pool must not delete the task after running it; the job tests see it deleted only by
    // start, cancel or destroy.
    QVERIFY(!task.autoDelete());
    QVERIFY(task.items.isEmpty());
    QCOMPARE(task.doTask(), 0);
}

void TestTasks::fillFromTask_data() {
    QTest::addColumn<bool>("withTask");
    QTest::newRow("task") << true;
    QTest::newRow("null") << false;
}

void TestTasks::fillFromTask() {
    QFETCH(bool, withTask);
    FileTask task;
    task.id = 7;
    task.result = -2;
    task.message = QStringLiteral("bad");

    FileTaskSign info;
    info.type = 42;
    info.taskId = 3;
    info.result = 4;
    info.message = QStringLiteral("old");
    info.text1 = QStringLiteral("t1");
    // On the null row every field keeps its old value (3, 4, "old"). With a task, id, pointer,
    // result and message are copied. type and text1 are kept in both rows.
    info.fillFromTask(withTask ? &task : nullptr);

    QCOMPARE(info.type, 42);
    QCOMPARE(info.text1, QStringLiteral("t1"));
    QCOMPARE(info.task, withTask ? &task : nullptr);
    QCOMPARE(info.taskId, withTask ? 7 : 3);
    QCOMPARE(info.result, withTask ? -2 : 4);
    QCOMPARE(info.message, withTask ? QStringLiteral("bad") : QStringLiteral("old"));
}

void TestTasks::emitFunctionsFillTheirFields() {
    FileTask task;
    task.id = 5;
    task.result = 9;
    QList<FileTaskSign> sent;
    connect(&task, &FileTask::sign_task, this, [&](FileTaskSign info) { sent.append(info); });

    task.emitTaskStart();
    task.emitTaskFinish();
    task.emitItemStart(rowKey(1));
    task.emitItemFinish(rowKey(2));
    // emitFileDone produces an item-finish record with no row, carrying the source path in text1
    // and the written path in text2.
    task.emitFileDone(QStringLiteral("/a/src.xlsx"), QStringLiteral("/out/src_1.xlsx"));

    QCOMPARE(typesOf(sent), (QList<int>{SIGN_TASK_START, SIGN_TASK_FINISH, SIGN_ITEM_START,
                                        SIGN_ITEM_FINISH, SIGN_ITEM_FINISH}));
    for (const FileTaskSign &r : sent) {
        QCOMPARE(r.taskId, 5);
        QCOMPARE(r.task, &task);
        QCOMPARE(r.result, 9);
    }
    // Index 4 is the file-done record, the only one without a row and with both texts set.
    const QList<FileTreeItem *> rows{nullptr, nullptr, rowKey(1), rowKey(2), nullptr};
    for (int i = 0; i < sent.size(); ++i) {
        QCOMPARE(sent[i].itemRef, rows[i]);
        QCOMPARE(sent[i].text1.isEmpty(), i != 4);
        QCOMPARE(sent[i].text2.isEmpty(), i != 4);
    }
    QCOMPARE(sent[4].text1, QStringLiteral("/a/src.xlsx"));
    QCOMPARE(sent[4].text2, QStringLiteral("/out/src_1.xlsx"));
}

// The task's message travels in every record; the two outcome forms carry their
// own result and message and leave the task's as they are.
void TestTasks::emitOutcomes() {
    FileTask task;
    task.id = 2;
    task.message = QStringLiteral("task text");
    QList<FileTaskSign> sent;
    connect(&task, &FileTask::sign_task, this, [&](FileTaskSign info) { sent.append(info); });

    task.emitItemFinish(rowKey(1));
    task.emitItemFinish(rowKey(2), -1, QStringLiteral("打开失败"));
    task.emitFileDone(QStringLiteral("/a/s.xlsx"), QStringLiteral("/o/p.xlsx"));
    task.emitFileDone(QStringLiteral("/a/s.xlsx"), QStringLiteral("/o/q.xlsx"), -1,
                      QStringLiteral("保存失败"));

    QCOMPARE(sent.size(), 4);
    // The two forms given an explicit -1 carry it; the plain forms carry the task's result, 0.
    const QList<int> results{0, -1, 0, -1};
    const QStringList messages{QStringLiteral("task text"), QStringLiteral("打开失败"),
                               QStringLiteral("task text"), QStringLiteral("保存失败")};
    const QList<FileTreeItem *> rows{rowKey(1), rowKey(2), nullptr, nullptr};
    const QStringList written{QString(), QString(), QStringLiteral("/o/p.xlsx"),
                              QStringLiteral("/o/q.xlsx")};
    for (int i = 0; i < sent.size(); ++i) {
        QCOMPARE(sent[i].type, int(SIGN_ITEM_FINISH));
        QCOMPARE(sent[i].taskId, 2);
        QCOMPARE(sent[i].result, results[i]);
        QCOMPARE(sent[i].message, messages[i]);
        QCOMPARE(sent[i].itemRef, rows[i]);
        QCOMPARE(sent[i].text2, written[i]);
    }
    QCOMPARE(task.result, 0);
    QCOMPARE(task.message, QStringLiteral("task text"));
}

void TestTasks::isCurrent_data() {
    QTest::addColumn<int>("taskId");
    QTest::addColumn<bool>("sameTask");
    QTest::addColumn<bool>("current");
    // A record is current only when its job number equals the desk's and its task is the desk's
    // task.
    QTest::newRow("current job") << 4 << true << true;
    QTest::newRow("older job number") << 3 << true << false;
    QTest::newRow("other task") << 4 << false << false;
    QTest::newRow("neither") << 2 << false << false;
}

void TestTasks::isCurrent() {
    QFETCH(int, taskId);
    QFETCH(bool, sameTask);
    QFETCH(bool, current);
    FileTask mine;
    FileTask other;
    FileTaskSign info;
    info.taskId = taskId;
    info.task = sameTask ? &mine : &other;
    QCOMPARE(XJobControl::isCurrent(info, 4, &mine), current);
    // Without a current task nothing is current.
    QVERIFY(!XJobControl::isCurrent(info, 4, nullptr));
}

void TestTasks::jobRunsToItsEnd_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("status");
    // With no rows only task start and task finish are expected.
    QTest::newRow("no rows") << 0 << 0;
    QTest::newRow("three rows") << 3 << 0;
    QTest::newRow("positive status") << 1 << 7;
    QTest::newRow("failure") << 2 << -3;
}

void TestTasks::jobRunsToItsEnd() {
    QFETCH(int, rows);
    QFETCH(int, status);
    Journal journal;
    Desk desk(&journal);
    TaskProbe probe;
    FileTask *task = desk.start(&probe, rows, status);
    QCOMPARE(desk.task, task);
    // A fresh desk starts at jobId 0, so the first job is number 1.
    QCOMPARE(task->id, 1);

    probe.started.acquire();
    QVERIFY(probe.workThread.load() != QThread::currentThread());
    // The common run has already entered an apartment when doTask begins.
    QVERIFY(probe.workInApartment);
    probe.gate.release();
    // After this every record of the job has been posted, though none has been delivered yet.
    desk.pool->waitForDone();

    // Records travel queued: nothing has reached the desk before its events run.
    QVERIFY(journal.received.isEmpty());
    deliverRecords();

    QCOMPARE(typesOf(journal.applied), expectedTypes(rows));
    QCOMPARE(journal.received.size(), journal.applied.size());
    for (QThread *t : std::as_const(journal.threads))
        QCOMPARE(t, QThread::currentThread());
    for (int i = 0; i < journal.applied.size(); ++i) {
        const FileTaskSign &r = journal.applied[i];
        QCOMPARE(r.taskId, 1);
        QCOMPARE(r.task, task);
        QVERIFY(r.message.isEmpty());
        // Only the task-finish record carries doTask's status; with the failure row that is -3.
        QCOMPARE(r.result, r.type == SIGN_TASK_FINISH ? status : 0);
        if (r.type == SIGN_ITEM_START || r.type == SIGN_ITEM_FINISH)
            QCOMPARE(r.itemRef, rowKey((i - 1) / 2));
    }
    QCOMPARE(task->result, status);
    // A finished task stays until the next cancel.
    QVERIFY(!probe.deleted);
    // The apartment the common run entered has been left by the time run reads it.
    QVERIFY(!probe.inApartmentAfter);
}

void TestTasks::newStartDropsTheCancelledJob() {
    Journal journal;
    Desk desk(&journal);
    TaskProbe first;
    first.waitForStop = true;
    // The first work waits for stop, so it is still running when the second start arrives.
    desk.start(&first, 2, 0);
    first.started.acquire();

    TaskProbe second;
    // Released beforehand so the second job runs straight through.
    second.gate.release();
    FileTask *task = desk.start(&second, 1, 0);
    // The new start waited for the old work, which saw the flag, then deleted it.
    QVERIFY(first.sawStop);
    QVERIFY(first.workDone);
    QVERIFY(first.deleted);
    QVERIFY(!first.deletedWhileRunning);
    QCOMPARE(first.activeAtDelete, 0);
    // The first job was number 1; the new start advances to 2.
    QCOMPARE(task->id, 2);

    desk.pool->waitForDone();
    deliverRecords();
    // All six records of the stopped job arrive and are dropped, plus the three of the new one.
    QCOMPARE(journal.received.size(), expectedTypes(2).size() + expectedTypes(1).size());
    QCOMPARE(typesOf(journal.applied), expectedTypes(1));
    for (const FileTaskSign &r : std::as_const(journal.applied)) {
        QCOMPARE(r.taskId, 2);
        QCOMPARE(r.task, task);
    }
}

void TestTasks::stopDropsEveryRecordAndWaits() {
    Journal journal;
    Desk desk(&journal);
    TaskProbe probe;
    probe.waitForStop = true;
    desk.start(&probe, 3, 0);
    probe.started.acquire();

    desk.cancel();
    QVERIFY(probe.sawStop);
    QVERIFY(probe.workDone);
    QVERIFY(probe.runReturned);
    QVERIFY(probe.deleted);
    QVERIFY(!probe.deletedWhileRunning);
    QCOMPARE(probe.activeAtDelete, 0);
    QCOMPARE(desk.task, nullptr);
    // The stopped job was number 1; the cancel advanced to 2, so its records fail isCurrent.
    QCOMPARE(desk.jobId, 2);

    deliverRecords();
    // Every record of the stopped job arrives, the finished one included, and is dropped.
    QCOMPARE(typesOf(journal.received), expectedTypes(3));
    QVERIFY(journal.applied.isEmpty());

    // A job after a stop is two numbers on.
    TaskProbe next;
    next.gate.release();
    // Number 1 was started, the cancel made 2, and this start makes 3.
    QCOMPARE(desk.start(&next, 0, 0)->id, 3);
    desk.pool->waitForDone();
    deliverRecords();
    QCOMPARE(typesOf(journal.applied), expectedTypes(0));
}

void TestTasks::newJobAfterFinishedOne() {
    Journal journal;
    Desk desk(&journal);
    TaskProbe first;
    first.gate.release();
    desk.start(&first, 1, 0);
    desk.pool->waitForDone();
    deliverRecords();
    QCOMPARE(typesOf(journal.applied), expectedTypes(1));

    TaskProbe second;
    second.gate.release();
    FileTask *task = desk.start(&second, 0, 0);
    // The finished first task was kept until this start deleted it.
    QVERIFY(first.deleted);
    QVERIFY(!first.deletedWhileRunning);
    QCOMPARE(task->id, 2);
    desk.pool->waitForDone();
    deliverRecords();
    QCOMPARE(typesOf(journal.applied), expectedTypes(1) + expectedTypes(0));
}

// Holds the pool's one thread until the given task is asked to stop.
class Blocker : public QRunnable {
public:
    Blocker(FileTask *task, QSemaphore *running)
        : task(task)
        , running(running) {}
    // Signals that the only worker is taken, then waits until the job control sets the given
    // task's stop flag.
    void run() override {
        running->release();
        task->stop.wait(false);
    }

private:
    FileTask *task;
    QSemaphore *running;
};

void TestTasks::queuedTaskIsTakenOutUnrun() {
    Journal journal;
    Desk desk(&journal);
    TaskProbe probe;
    // Were it run, it would return once asked to stop.
    probe.waitForStop = true;
    // Built directly rather than through start, so it can be queued behind Blocker.
    auto *waiting = new GateTask(&probe, 1, 0);
    probe.pool = desk.pool;
    QSemaphore running;
    desk.pool->start(new Blocker(waiting, &running));
    running.acquire();

    // As if the pool had not yet picked up a task just started.
    desk.task = waiting;
    connect(waiting, &FileTask::sign_task, &desk, &Desk::slot_task);
    // Queued behind Blocker, so it has not run when cancel is called.
    desk.pool->start(waiting);
    // The stop flag releases Blocker; the assertions expect the queued task to be removed unrun
    // and deleted with no active thread.
    desk.cancel();
    QVERIFY(!probe.ran);
    QVERIFY(probe.deleted);
    QCOMPARE(probe.activeAtDelete, 0);
    deliverRecords();
    // A task that never ran emitted nothing.
    QVERIFY(journal.received.isEmpty());
}

void TestTasks::destroyWaitsThenDeletes() {
    Journal journal;
    TaskProbe probe;
    probe.waitForStop = true;
    auto *desk = new Desk(&journal);
    desk->start(&probe, 2, 0);
    probe.started.acquire();
    const int jobId = desk->jobId;

    XTaskPool *pool = desk->pool;
    // The pool is a QObject, so the QPointer shows whether destroy deleted it.
    QPointer<XTaskPool> watch(pool);
    // destroy takes the fields by reference: it sets both to null, as the assertions below check.
    XJobControl::destroy(desk->task, desk->pool);
    QVERIFY(probe.sawStop);
    QVERIFY(probe.runReturned);
    QVERIFY(probe.deleted);
    QVERIFY(!probe.deletedWhileRunning);
    QCOMPARE(probe.activeAtDelete, 0);
    QVERIFY(watch.isNull());
    QCOMPARE(desk->task, nullptr);
    QCOMPARE(desk->pool, nullptr);
    // Unlike cancel, destroy leaves the job number as it was.
    QCOMPARE(desk->jobId, jobId);
    // The destructor calls destroy again, now with both fields null.
    delete desk;
    deliverRecords();
    // The desk is gone with its queued records.
    QVERIFY(journal.received.isEmpty());
}

void TestTasks::apartmentLines_data() {
    // When preEnter is not -1, the work thread enters an apartment of that kind before the common
    // run.
    QTest::addColumn<int>("preEnter"); // -1: none
    QTest::addColumn<QString>("initLine");
    QTest::addColumn<bool>("insideAfter");
    const QString ok = QStringLiteral("com init ok.  ret= %1  err= ");
    const QString failed = QStringLiteral("CoInitializeEx Could not initialize.  ret= %1  err= ");
    QTest::newRow("first entry") << -1 << ok.arg(0) << false;
    // A second entry of the same kind logs ok with ret 1. After the common run the thread is still
    // inside, because the pre-entry has not been left yet.
    QTest::newRow("already inside") << int(Platform::COINIT_MULTITHREADED) << ok.arg(1) << true;
    QTest::newRow("other apartment kind")
        << int(Platform::COINIT_APARTMENTTHREADED) << failed.arg(long(Platform::RPC_E_CHANGED_MODE))
        << false;
}

static QStringList matching(const QStringList &lines, const QString &message) {
    // A line of the store: date, time, the type letter, then the message.
    const QRegularExpression re(QStringLiteral("^\\S+ \\S+ i ") +
                                QRegularExpression::escape(message) + QStringLiteral("\\d+ $"));
    QStringList found;
    for (const QString &line : lines)
        if (re.match(line).hasMatch())
            found.append(line);
    return found;
}

void TestTasks::apartmentLines() {
    QFETCH(int, preEnter);
    QFETCH(QString, initLine);
    QFETCH(bool, insideAfter);

    // Only lines logged after this point count, since earlier rows wrote to the same store.
    const qsizetype before = XLogStore::get()->snapshot().size();
    Journal journal;
    Desk desk(&journal);
    TaskProbe probe;
    if (preEnter >= 0)
        probe.preEnter = static_cast<unsigned long>(preEnter);
    probe.gate.release();
    desk.start(&probe, 1, 0);
    // Both lines are written before the work returns, so waiting for the pool is enough.
    desk.pool->waitForDone();
    const QStringList lines = XLogStore::get()->snapshot().mid(before);

    const QStringList init = matching(lines, initLine);
    const QStringList fini = matching(lines, QStringLiteral("com fini ok.  err= "));
    QCOMPARE(init.size(), 1);
    QCOMPARE(fini.size(), 1);
    // The entry line must come before the exit line.
    QVERIFY(lines.indexOf(init.first()) < lines.indexOf(fini.first()));
    // No entry line of the other kind.
    QCOMPARE(lines.filter(QStringLiteral("com init ok.")).size() +
                 lines.filter(QStringLiteral("CoInitializeEx")).size(),
             1);

    // The work goes on whatever entering found, inside an apartment.
    QVERIFY(probe.workInApartment);
    QVERIFY(probe.workDone);
    // Whether the thread is still in an apartment after the common run depends on the row.
    QCOMPARE(probe.inApartmentAfter.load(), insideAfter);
    deliverRecords();
    // The work ran the same whatever the entry line was.
    QCOMPARE(typesOf(journal.applied), expectedTypes(1));
}

QTEST_GUILESS_MAIN(TestTasks)
#include "tst_tasks.moc"
