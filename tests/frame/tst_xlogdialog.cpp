/*
 * Checks the log viewer dialog: its widget tree, how it loads the log store's lines into a
 * read-only text view on show and on refresh, and when it writes its window geometry to the
 * settings file. init() clears that file and makes an empty log store. cleanup() closes visible
 * windows, flushes deferred deletes and releases the store. Helpers read the view back as one line
 * per text block and find buttons by object name.
 */
#include "config/settingsnames.h"
#include "frame/xlog.h"
#include "frame/xlogdialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSpacerItem>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

namespace {

// The dialog stores its geometry under this key when it closes.
const QString kKey = QStringLiteral("LogDialog/Geometry");

QSettings store() {
    // Returned by value, so each caller gets its own QSettings on the same file.
    return QSettings(QStringLiteral("Larkvane"), QStringLiteral("partkit"));
}

QStringList shownLines(XLogDialog *dialog) {
    auto *te = dialog->findChild<QTextEdit *>(QStringLiteral("teLog"));
    QStringList lines;
    // Each text block of the view is one shown line.
    for (QTextBlock b = te->document()->begin(); b.isValid(); b = b.next())
        lines << b.text();
    // An empty document still holds one empty block. It is read as no lines, so an empty view
    // equals an empty list.
    if (lines == QStringList{QString()})
        lines.clear();
    return lines;
}

QPushButton *button(XLogDialog *dialog, const char *name) {
    // Returns nullptr if no button has that name.
    return dialog->findChild<QPushButton *>(QLatin1String(name));
}

void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestXLogDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void widgetTree();
    void settingsStoreIsNativeIni();
    void showLoadsSnapshot();
    void linesShownAsTheyStand();
    void refreshShowsEachLineOnce();
    void laterLinesWaitForRefreshOrShow();
    void noStoreKeepsView();
    void closeWritesGeometry_data();
    void closeWritesGeometry();
    void escapeWritesNothing();
    void defaultSizeWithoutStoredGeometry();
};

// As start-up does; store() names the store itself, so the tests see where it is.
void TestXLogDialog::initTestCase() {
    setSettingsNames();
}

void TestXLogDialog::init() {
    // Cleared and synced so that no geometry written by an earlier test or run is restored.
    QSettings s = store();
    s.clear();
    s.sync();
    XLogStore::create(1);
}

void TestXLogDialog::cleanup() {
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            w->close();
    }
    flushDeletes();
    XLogStore::release();
}

void TestXLogDialog::widgetTree() {
    XLogDialog dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("XLogDialog"));
    QCOMPARE(dialog.size(), QSize(700, 500));
    QCOMPARE(dialog.font().family(), QStringLiteral("微软雅黑"));
    QCOMPARE(dialog.font().pointSize(), 10);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("查看日志"));
    QVERIFY(!dialog.windowIcon().isNull());
    const Qt::WindowFlags flags = Qt::Dialog | Qt::WindowMinimizeButtonHint |
                                  Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;
    // Qt adds the title and system menu hints itself.
    const Qt::WindowFlags added = Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    // The window type bits and the hints Qt adds are masked out on both sides, so only the flags
    // the dialog sets are compared.
    QCOMPARE(dialog.windowFlags() & ~(Qt::WindowType_Mask | added), flags & ~Qt::WindowType_Mask);
    QCOMPARE(dialog.windowType(), Qt::Dialog);
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));

    auto *grid = dialog.findChild<QGridLayout *>(QStringLiteral("gridLayout"));
    QVERIFY(grid);
    QCOMPARE(dialog.layout(), grid);
    QCOMPARE(grid->spacing(), 6);
    QCOMPARE(grid->contentsMargins(), QMargins(6, 6, 6, 6));

    auto *te = dialog.findChild<QTextEdit *>(QStringLiteral("teLog"));
    QVERIFY(te);
    // The text view fills row 0, and the row of buttons sits in row 1.
    QCOMPARE(grid->itemAtPosition(0, 0)->widget(), te);
    QCOMPARE(te->font().family(), QStringLiteral("宋体"));
    QCOMPARE(te->font().pointSize(), 12);
    QCOMPARE(te->lineWrapMode(), QTextEdit::NoWrap);
    QVERIFY(te->isReadOnly());

    auto *row = dialog.findChild<QHBoxLayout *>(QStringLiteral("horizontalLayout"));
    QVERIFY(row);
    QCOMPARE(grid->itemAtPosition(1, 0)->layout(), row);
    QCOMPARE(row->count(), 3);
    QSpacerItem *spacer = row->itemAt(0)->spacerItem();
    QVERIFY(spacer);
    QCOMPARE(spacer->sizeHint(), QSize(40, 20));
    QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(row->itemAt(1)->widget(), button(&dialog, "btLoadLog"));
    QCOMPARE(row->itemAt(2)->widget(), button(&dialog, "btClose"));
    QCOMPARE(button(&dialog, "btLoadLog")->text(), QStringLiteral("刷新日志"));
    QCOMPARE(button(&dialog, "btClose")->text(), QStringLiteral("关闭"));
}

void TestXLogDialog::settingsStoreIsNativeIni() {
    QSettings s = store();
    QCOMPARE(s.format(), QSettings::NativeFormat);
    QVERIFY2(s.fileName().endsWith(QStringLiteral("/Larkvane/partkit.conf")),
             qPrintable(s.fileName()));
    // The settings file lies under the directory given by XDG_CONFIG_HOME for this run.
    QVERIFY(s.fileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
}

void TestXLogDialog::showLoadsSnapshot() {
    XLogStore::get()->append(QStringLiteral("第一行"));
    XLogStore::get()->append(QStringLiteral("line \"2\""));
    XLogDialog dialog;
    // Constructing the dialog loads nothing; the lines appear on show.
    QVERIFY(shownLines(&dialog).isEmpty());
    dialog.show();
    QCOMPARE(shownLines(&dialog),
             (QStringList{QStringLiteral("第一行"), QStringLiteral("line \"2\"")}));
}

void TestXLogDialog::linesShownAsTheyStand() {
    // Lines that look like markup or hold entities, blanks and a line break.
    const QStringList lines{QStringLiteral("2026-01-02 03:04:05 i \"<b>粗体</b>\" "),
                            QStringLiteral("w QWidget \"<table>\" &amp; &lt;x&gt;"),
                            QStringLiteral("<!DOCTYPE html><p>段</p>"),
                            QStringLiteral("i   two  blanks  "), QStringLiteral("&lt;tag&gt;")};
    for (const QString &line : lines)
        XLogStore::get()->append(line);
    XLogDialog dialog;
    dialog.show();
    QCOMPARE(shownLines(&dialog), lines);
    // A refresh shows the same lines again, with markup, entities and runs of blanks untouched.
    QTest::mouseClick(button(&dialog, "btLoadLog"), Qt::LeftButton);
    QCOMPARE(shownLines(&dialog), lines);
}

void TestXLogDialog::refreshShowsEachLineOnce() {
    for (int i = 0; i < 5; ++i)
        XLogStore::get()->append(QString::number(i));
    XLogDialog dialog;
    dialog.show();
    QTest::mouseClick(button(&dialog, "btLoadLog"), Qt::LeftButton);
    // Two refreshes still show each line once, because a refresh replaces the view rather than
    // adding to it.
    QTest::mouseClick(button(&dialog, "btLoadLog"), Qt::LeftButton);
    QCOMPARE(shownLines(&dialog), (QStringList{"0", "1", "2", "3", "4"}));
}

void TestXLogDialog::laterLinesWaitForRefreshOrShow() {
    XLogStore::get()->append(QStringLiteral("a"));
    XLogDialog dialog;
    dialog.show();
    XLogStore::get()->append(QStringLiteral("b"));
    // "b" was appended after show, so it waits for a refresh.
    QCOMPARE(shownLines(&dialog), QStringList{"a"});
    QTest::mouseClick(button(&dialog, "btLoadLog"), Qt::LeftButton);
    QCOMPARE(shownLines(&dialog), (QStringList{"a", "b"}));

    XLogStore::get()->append(QStringLiteral("c"));
    dialog.hide();
    // Showing the dialog again reloads it as well.
    dialog.show();
    QCOMPARE(shownLines(&dialog), (QStringList{"a", "b", "c"}));
}

void TestXLogDialog::noStoreKeepsView() {
    XLogStore::get()->append(QStringLiteral("kept"));
    XLogDialog dialog;
    dialog.show();
    // With no store, a refresh leaves the shown lines in place instead of emptying the view.
    XLogStore::release();
    QTest::mouseClick(button(&dialog, "btLoadLog"), Qt::LeftButton);
    QCOMPARE(shownLines(&dialog), QStringList{"kept"});
}

void TestXLogDialog::closeWritesGeometry_data() {
    QTest::addColumn<bool>("byButton");
    QTest::newRow("close button") << true;
    QTest::newRow("title bar") << false;
}

void TestXLogDialog::closeWritesGeometry() {
    QFETCH(bool, byButton);
    auto *dialog = new XLogDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    // Set after show, so the geometry at close is exactly this rectangle.
    dialog->setGeometry(120, 80, 810, 420);
    QPointer<XLogDialog> guard(dialog);
    if (byButton)
        QTest::mouseClick(button(dialog, "btClose"), Qt::LeftButton);
    else
        dialog->close(); // what the title-bar button does: a close event
    flushDeletes();
    // A null guard shows that the close ran and the dialog was deleted.
    QVERIFY(!guard);
    QVERIFY(store().contains(kKey));

    XLogDialog next;
    // The size is restored in the constructor, and the position once the dialog is shown.
    QCOMPARE(next.size(), QSize(810, 420));
    next.show();
    QCOMPARE(next.geometry().size(), QSize(810, 420));
    QCOMPARE(next.geometry().topLeft(), QPoint(120, 80));
}

void TestXLogDialog::escapeWritesNothing() {
    auto *dialog = new XLogDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    QPointer<XLogDialog> guard(dialog);
    // Escape closes and deletes the dialog, as the guard shows, yet no geometry is written, unlike
    // the two paths in closeWritesGeometry.
    QTest::keyClick(dialog, Qt::Key_Escape);
    flushDeletes();
    QVERIFY(!guard);
    QVERIFY(!store().contains(kKey));
}

void TestXLogDialog::defaultSizeWithoutStoredGeometry() {
    QSettings s = store();
    // Stored bytes that are not a valid geometry leave the default 700 × 500 size.
    s.setValue(kKey, QByteArray("not a geometry"));
    s.sync();
    XLogDialog dialog;
    QCOMPARE(dialog.size(), QSize(700, 500));
}

QTEST_MAIN(TestXLogDialog)
#include "tst_xlogdialog.moc"
