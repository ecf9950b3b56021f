/*
 * Checks that ending a widget window while its job is still working stops the work, waits for it
 * to return, deletes the task only after the pool has drained, and lets no record reach the window
 * once it is gone. The window can end in two ways: closed with delete-on-close, or deleted
 * directly. JobWindow holds the jobId, task and pool fields that XJobControl reads and updates. It
 * cancels from closeEvent and destroys from its destructor. Its slot logs every record and keeps
 * only the ones isCurrent accepts. Each row starts a two-row job whose work waits for the stop
 * flag, so the work is still inside doTask when the window ends.
 */
#include "gatetask.h"

#include "tasks/filetasksign.h"
#include "tasks/xjobcontrol.h"
#include "tasks/xtaskpool.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QTest>
#include <QWidget>

// The smallest tool window: the protocol's fields, its steps at the places
// where the tool windows run them.
class JobWindow : public QWidget {
    Q_OBJECT
public:
    explicit JobWindow(Journal *journal)
        : journal(journal) {
        pool = new XTaskPool;
        // One worker thread, so the job's work runs off the test thread.
        pool->setMaxThreadCount(1);
    }
    ~JobWindow() override { XJobControl::destroy(task, pool); }

    void startJob(TaskProbe *probe, int rows) {
        probe->pool = pool;
        // The factory captures probe and rows by reference, so it is only valid while startJob
        // runs.
        XJobControl::start(jobId, task, pool, this, &JobWindow::slot_task,
                           [&] { return new GateTask(probe, rows, 0); });
    }

    int jobId = 0;
    FileTask *task = nullptr;
    XTaskPool *pool = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override {
        // Cancelling here makes close() itself wait for the work, so the test can check the probe
        // right after close returns.
        XJobControl::cancel(jobId, task, pool);
        event->accept();
    }

private slots:
    void slot_task(FileTaskSign info) {
        journal->received.append(info);
        if (XJobControl::isCurrent(info, jobId, task))
            journal->applied.append(info);
    }

private:
    Journal *journal;
};

class TestJobWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registerMetaTypes(); }
    void endingWindowDuringJob_data();
    void endingWindowDuringJob();
};

void TestJobWindow::endingWindowDuringJob_data() {
    QTest::addColumn<bool>("byClose");
    QTest::newRow("closed") << true;
    QTest::newRow("deleted") << false;
}

void TestJobWindow::endingWindowDuringJob() {
    QFETCH(bool, byClose);
    Journal journal;
    TaskProbe probe;
    // The work returns only once the stop flag is set, so the window always ends a running job.
    probe.waitForStop = true;
    auto *window = new JobWindow(&journal);
    // close() then schedules deletion instead of deleting at once, which is why alive still holds
    // after the close.
    window->setAttribute(Qt::WA_DeleteOnClose, true);
    window->show();
    QPointer<JobWindow> alive(window);

    window->startJob(&probe, 2);
    probe.started.acquire();
    // Delivers the queued task-start record, the only one posted before the work blocks.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(journal.applied.size(), 1);
    QCOMPARE(journal.applied.first().type, int(SIGN_TASK_START));

    if (byClose) {
        QVERIFY(window->close());
        // The close waited for the work and deleted the task after the pool drained.
        QVERIFY(probe.sawStop);
        QVERIFY(probe.runReturned);
        QVERIFY(probe.deleted);
        QVERIFY(!probe.deletedWhileRunning);
        QCOMPARE(probe.activeAtDelete, 0);
        QVERIFY(alive);
        // The records still on their way reach the closed window and are dropped.
        QCoreApplication::sendPostedEvents();
        // One task start, a start and a finish for each of the two rows, and one task finish: 1 +
        // 4 + 1 = 6.
        QCOMPARE(journal.received.size(), 1 + 2 * 2 + 1);
        QCOMPARE(journal.applied.size(), 1);
        // Runs the deferred deletion that close scheduled.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } else {
        delete window;
        QVERIFY(probe.sawStop);
        QVERIFY(probe.runReturned);
        QVERIFY(probe.deleted);
        QVERIFY(!probe.deletedWhileRunning);
        QCOMPARE(probe.activeAtDelete, 0);
    }
    QVERIFY(alive.isNull());
    // Anything still queued for the deleted window would grow this count once events are pumped.
    const qsizetype received = journal.received.size();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // Nothing reaches the deleted window.
    QCOMPARE(journal.received.size(), received);
    QCOMPARE(journal.applied.size(), 1);
}

QTEST_MAIN(TestJobWindow)
#include "tst_jobwindow.moc"
