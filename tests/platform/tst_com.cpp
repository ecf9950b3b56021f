/*
 * Checks the platform layer's apartment calls. Entries nest on a per-thread count: the first
 * returns S_OK, each later one S_FALSE, and each needs its own CoUninitialize. A changed mode or a
 * bad argument fails without counting, and a leave with no entry is ignored. GetLastError reads
 * the calling thread's errno. Every test ends outside any apartment, so the next one starts from
 * the same state.
 */
#include "platform/com.h"

#include <QTest>
#include <QThread>

#include <cerrno>

using namespace Platform;

class TestCom : public QObject {
    Q_OBJECT
private slots:
    void entriesNestAndBalance_data();
    void entriesNestAndBalance();
    void changedModeFailsAndNeedsNoBalance();
    void invalidArgumentsFail_data();
    void invalidArgumentsFail();
    void leavingWithoutEntryDoesNothing();
    void apartmentBelongsToOneThread();
    void lastErrorIsTheThreadsErrno();
};

void TestCom::entriesNestAndBalance_data() {
    QTest::addColumn<unsigned long>("model");
    QTest::newRow("multithreaded") << COINIT_MULTITHREADED;
    QTest::newRow("apartment-threaded") << COINIT_APARTMENTTHREADED;
}

// Three entries need three leaves: after two leaves the thread is still inside, and only the third
// ends the apartment.
void TestCom::entriesNestAndBalance() {
    QFETCH(unsigned long, model);
    QVERIFY(!isInApartment());
    QCOMPARE(CoInitializeEx(nullptr, model), S_OK);
    QVERIFY(isInApartment());
    QCOMPARE(CoInitializeEx(nullptr, model), S_FALSE);
    QCOMPARE(CoInitializeEx(nullptr, model), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    QVERIFY(isInApartment());
    CoUninitialize();
    QVERIFY(!isInApartment());
    // Once left, the next entry is a first one again.
    QCOMPARE(CoInitializeEx(nullptr, model), S_OK);
    CoUninitialize();
    QVERIFY(!isInApartment());
}

void TestCom::changedModeFailsAndNeedsNoBalance() {
    QCOMPARE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    // Entering again in another mode returns RPC_E_CHANGED_MODE, a negative HRESULT and so a
    // failure.
    QCOMPARE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    QVERIFY(RPC_E_CHANGED_MODE < 0);
    QVERIFY(isInApartment());
    // The failed entry added nothing: one leave ends the apartment.
    CoUninitialize();
    QVERIFY(!isInApartment());
}

void TestCom::invalidArgumentsFail_data() {
    QTest::addColumn<bool>("reserved");
    QTest::addColumn<unsigned long>("flags");
    QTest::newRow("reserved pointer") << true << COINIT_MULTITHREADED;
    // A non-null reserved pointer or a flag bit outside the known modes is rejected before any
    // entry is made.
    QTest::newRow("unknown flag") << false << 0x100ul;
}

void TestCom::invalidArgumentsFail() {
    QFETCH(bool, reserved);
    QFETCH(unsigned long, flags);
    int dummy = 0;
    QCOMPARE(CoInitializeEx(reserved ? &dummy : nullptr, flags), E_INVALIDARG);
    QVERIFY(E_INVALIDARG < 0);
    QVERIFY(!isInApartment());
}

void TestCom::leavingWithoutEntryDoesNothing() {
    // A leave with no entry must not push the count below zero: the next entry is still a first
    // one and returns S_OK.
    CoUninitialize();
    QVERIFY(!isInApartment());
    QCOMPARE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
}

void TestCom::apartmentBelongsToOneThread() {
    QCOMPARE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    bool otherInside = true;
    HRESULT otherFirst = -1;
    HRESULT otherChanged = -1;
    bool otherAfter = true;
    // The lambda writes through references; the results are read only after wait() has joined the
    // thread.
    QThread *other = QThread::create([&] {
        otherInside = isInApartment();
        // A thread of its own enters first, in whatever mode it likes.
        otherFirst = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        otherChanged = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        CoUninitialize();
        otherAfter = isInApartment();
    });
    other->start();
    QVERIFY(other->wait());
    delete other;
    QVERIFY(!otherInside);
    QCOMPARE(otherFirst, S_OK);
    QCOMPARE(otherChanged, RPC_E_CHANGED_MODE);
    QVERIFY(!otherAfter);
    // Nothing the other thread did changed this one.
    QVERIFY(isInApartment());
    // The main thread's own entry is still counted, so entering again gives S_FALSE and two leaves
    // are needed.
    QCOMPARE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    QVERIFY(!isInApartment());
}

void TestCom::lastErrorIsTheThreadsErrno() {
    errno = ENOENT;
    unsigned long otherError = 0;
    // The other thread's EACCES must not leak into the main thread's ENOENT, nor the reverse.
    QThread *other = QThread::create([&] {
        errno = EACCES;
        otherError = GetLastError();
    });
    other->start();
    QVERIFY(other->wait());
    delete other;
    QCOMPARE(otherError, static_cast<unsigned long>(EACCES));
    errno = ENOENT;
    QCOMPARE(GetLastError(), static_cast<unsigned long>(ENOENT));
    errno = 0;
    // errno 0 maps to GetLastError 0.
    QCOMPARE(GetLastError(), 0ul);
}

QTEST_GUILESS_MAIN(TestCom)
#include "tst_com.moc"
