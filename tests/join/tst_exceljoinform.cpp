// The join window, driven as a user drives it: widgets, the list's context menu,
// dialogs answered through the dialog seam, real join jobs on real workbooks, and
// the program started with a window name.

#include "../tasks/windowtest.h"

#include "app/formfactory.h"
#include "config/xcfg.h"
#include "frame/filetreeitem.h"
#include "frame/xclicklabel.h"
#include "frame/xdialogs.h"
#include "frame/xfilelistwidget.h"
#include "frame/xlog.h"
#include "join/exceljoinform.h"
#include "split/sheetcutform.h"
#include "tasks/filetasksign.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

using namespace WindowTest;

namespace {

// Builds the paths of the four test workbooks numbered 1 to 4 through testdata(). Index 0 holds
// workbook 1. Tests pick sources by index and copies() cycles through this list, so its order
// matters.
QStringList dynare() {
    QStringList out;
    for (int i = 1; i <= 4; ++i)
        out << testdata(QStringLiteral("dynare__dynseries_test_data-%1.xlsx").arg(i));
    return out;
}

// Runs the Python source with "-c" and passes args after it, so the script sees them as
// sys.argv[1:]. *ok is true only when the process ends within 120 seconds, exits normally and
// returns code 0; a failed assert exits nonzero. Standard output and error come back joined, so a
// traceback reaches the caller's failure message.
QString python(const QString &script, const QStringList &args, bool *ok) {
    QProcess p;
    // The interpreter comes from this fixed path, not from PATH.
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    *ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

// Checks that the output's first sheet holds the sources' rows stacked in the
// given order; "prefix" accepts the first few sources only (a stopped join).
bool stackedInOrder(const QString &output, const QStringList &sources, bool prefix, QString *why) {
    // Reads the first sheet of each workbook as rows of values. Trailing None cells are trimmed
    // from each row and trailing empty rows are dropped. want stacks all sources' rows, and ends
    // keeps the running row count after each source. In prefix mode the output's row count must be
    // one of those counts except the last. Only that many expected rows are then compared. With
    // sources of 3, 4 and 5 rows, ends is [3, 7, 12], so a 7-row output passes only if it equals
    // the first two sources stacked.
    static const QString script = QStringLiteral(
        "import sys, openpyxl\n"
        "def rows(p):\n"
        "    out = []\n"
        "    for r in openpyxl.load_workbook(p).worksheets[0].iter_rows(values_only=True):\n"
        "        r = list(r)\n"
        "        while r and r[-1] is None: r.pop()\n"
        "        out.append(r)\n"
        "    while out and out[-1] == []: out.pop()\n"
        "    return out\n"
        "got = rows(sys.argv[2])\n"
        "want = []\n"
        "ends = []\n"
        "for s in sys.argv[3:]:\n"
        "    want += rows(s); ends.append(len(want))\n"
        "if sys.argv[1] == 'prefix':\n"
        "    assert len(got) in ends[:-1], (len(got), ends)\n"
        "    want = want[:len(got)]\n"
        "assert got == want, (got, want)\n");
    // The script's combined output goes into *why, so QVERIFY2 can show the assert's got/want
    // tuple when the check fails.
    bool ok = false;
    *why = python(script,
                  QStringList{prefix ? QStringLiteral("prefix") : QStringLiteral("all"), output} +
                      sources,
                  &ok);
    return ok;
}

// The texts that column 2 of each row showed, consecutive repeats folded.
class StatusHistory : public QObject {
public:
    // Must be built before the job starts, or it misses the first statuses. Column 2's text is
    // recorded for each item only when it differs from that item's last recorded text. A status
    // set twice in a row is therefore kept once. The connection uses this as context, so it ends
    // when the history is destroyed.
    explicit StatusHistory(QTreeWidget *tree) {
        connect(tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int col) {
            // Only the status column is tracked; edits to name or size columns are ignored.
            if (col != 2)
                return;
            // operator[] creates an empty history the first time an item changes.
            QStringList &h = seen[item];
            if (h.isEmpty() || h.last() != item->text(2))
                h << item->text(2);
        });
    }
    // An item that never changed gives an empty list.
    QStringList of(QTreeWidgetItem *item) const { return seen.value(item); }

private:
    QHash<QTreeWidgetItem *, QStringList> seen;
};

} // namespace

// Each test opens its windows through open() or adds them to opened, so cleanup() can close them.
// unexpectedBoxes is handed to resetForTest; addFiles shows the text of an unanswered message
// landing there. It must be empty at cleanup unless the test clears it.
class TestExcelJoinForm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void defaultState();
    void layoutOrder();
    void storedJoinWay_data();
    void storedJoinWay();
    void optionsFollowJoinWay();
    void countsClamped_data();
    void countsClamped();
    void startChecks_data();
    void startChecks();
    void addFiles();
    void chooseOutput();
    void staleRecordsDropped();
    void fullJoinInListOrder();
    void failingSourceInRed();
    void failedOutputSave();
    void rowsChangedDuringJob();
    void stopDuringJob();
    void secondWindowFromMenu();
    void programStart_data();
    void programStart();

private:
    ExcelJoinForm *open();
    void addSources(ExcelJoinForm *f, const QStringList &paths);
    QStringList copies(const QString &tag, int count);

    // QPointer turns to null when a window deletes itself on close, so closing twice cannot reach
    // a freed widget.
    QList<QPointer<QWidget>> opened;
    QStringList unexpectedBoxes;
    // One temporary directory serves the whole run, so each test uses file names or subfolders of
    // its own inside it.
    QTemporaryDir tmp;
};

// The stores are started once before any window opens; every test writes into tmp, so its validity
// is checked here.
void TestExcelJoinForm::initTestCase() {
    startStores();
    QVERIFY(tmp.isValid());
}

void TestExcelJoinForm::init() {
    resetForTest(unexpectedBoxes);
}

// Unanswered boxes are checked before the windows are closed, so a failure reports the boxes the
// test itself produced.
void TestExcelJoinForm::cleanup() {
    QCOMPARE(unexpectedBoxes, QStringList());
    closeWindows(opened);
}

void TestExcelJoinForm::cleanupTestCase() {
    endStores();
}

// Creates the window by name through the factory, the way the program does. qFatal stops the run
// because every later step would use the null pointer.
ExcelJoinForm *TestExcelJoinForm::open() {
    auto *join = qobject_cast<ExcelJoinForm *>(createFormByName(QStringLiteral("ExcelJoinForm")));
    if (join == nullptr)
        qFatal("the factory made no join window");
    opened << join;
    return join;
}

// Through the add-files button, as the user does it.
void TestExcelJoinForm::addSources(ExcelJoinForm *f, const QStringList &paths) {
    // The previous openFileNames hook is restored after the click, so a hook set by the test
    // itself survives. Capturing paths by reference is sound only because the hook runs during the
    // click.
    XDialogs::FileNamesHook keep = XDialogs::hooks().openFileNames;
    XDialogs::hooks().openFileNames = [&](QWidget *, const QString &, const QString &,
                                          const QString &) { return paths; };
    QTest::mouseClick(child<QPushButton>(f, "btAddFile"), Qt::LeftButton);
    XDialogs::hooks().openFileNames = keep;
}

// Copies of the four small join sources under names of their own.
QStringList TestExcelJoinForm::copies(const QString &tag, int count) {
    QStringList out;
    const QStringList src = dynare();
    // Each tag gets a folder of its own, so copies of different tests never meet.
    QDir().mkpath(tmp.filePath(tag));
    for (int i = 0; i < count; ++i) {
        const QString to =
            tmp.filePath(QStringLiteral("%1/src%2.xlsx").arg(tag).arg(i, 2, 10, QLatin1Char('0')));
        QFile::copy(src[i % src.size()], to);
        out << to;
    }
    return out;
}

// A fresh window must match the designed UI: title, size, font, icon, delete-on-close, and each
// named widget's text, enabled state and parent.
void TestExcelJoinForm::defaultState() {
    ExcelJoinForm *f = open();
    QCOMPARE(f->objectName(), QStringLiteral("ExcelJoinForm"));
    QCOMPARE(f->windowTitle(), QStringLiteral("鹿岭Excel文件合并"));
    QCOMPARE(f->size(), QSize(700, 500));
    QCOMPARE(f->font().family(), QStringLiteral("微软雅黑"));
    QCOMPARE(f->font().pointSize(), 10);
    QVERIFY(!f->windowIcon().isNull());
    QVERIFY(f->testAttribute(Qt::WA_DeleteOnClose));

    // Text is read through the "text" property, so buttons, labels, radio buttons and check boxes
    // compare alike.
    struct Expect {
        const char *name;
        QString text;
        bool enabled;
    };
    const QList<Expect> widgets = {
        {"btAddFile", QStringLiteral("添加要合并的文件"), true},
        {"lb1", QStringLiteral("请选择合并后的新文件："), true},
        {"btSelEntireFile", QStringLiteral("选择合并后的文件"), true},
        {"rbJoinWithSheet", QStringLiteral("按页合并（所有源文件中的页合并到一个文件中）"), true},
        {"rbJoinWithLine", QStringLiteral("按行合并"), true},
        {"cbAddEmptyLine", QStringLiteral("在拼接行中插入"), false},
        {"lb2", QStringLiteral("个空白行"), true},
        {"cbDeleteHead", QStringLiteral("删除源文件中第二页及以后页的第一行"), false},
        {"rbJoinWithColumn", QStringLiteral("按列合并"), true},
        {"cbAddEmptyColumn", QStringLiteral("在拼接列中插入"), false},
        {"lb3", QStringLiteral("个空白列"), true},
        {"btStopJoin", QStringLiteral("中止合并"), false},
        {"btStartJoin", QStringLiteral("开始合并"), true},
    };
    for (const Expect &e : widgets) {
        QWidget *w = child<QWidget>(f, e.name);
        QCOMPARE(w->property("text").toString(), e.text);
        QCOMPARE(w->isEnabled(), e.enabled);
        // Each widget must sit directly in the central widget, not inside a nested container.
        QCOMPARE(w->parentWidget()->objectName(), QStringLiteral("centralwidget"));
    }
    QCOMPARE(child<QPushButton>(f, "btAddFile")->minimumSize(), QSize(0, 0));
    QVERIFY(child<QRadioButton>(f, "rbJoinWithSheet")->isChecked());
    QVERIFY(!child<QRadioButton>(f, "rbJoinWithLine")->isChecked());
    QVERIFY(!child<QRadioButton>(f, "rbJoinWithColumn")->isChecked());
    for (const char *name : {"cbAddEmptyLine", "cbDeleteHead", "cbAddEmptyColumn"})
        QVERIFY(!child<QCheckBox>(f, name)->isChecked());
    // Both spin boxes span 0 to 10000 and start disabled, because the sheet join way is checked by
    // default.
    for (const char *name : {"sbEmptyLineNum", "sbEmptyColumnNum"}) {
        auto *sb = child<QSpinBox>(f, name);
        QCOMPARE(sb->minimum(), 0);
        QCOMPARE(sb->maximum(), 10000);
        QCOMPARE(sb->value(), 0);
        QVERIFY(!sb->isEnabled());
    }
    QCOMPARE(child<QLineEdit>(f, "leEntireFile")->text(), QString());
    QVERIFY(child<QLineEdit>(f, "leEntireFile")->isEnabled());

    auto *tw = child<XFileListWidget>(f, "twFiles");
    QCOMPARE(tw->columnCount(), 3);
    QCOMPARE(tw->headerItem()->text(0), QStringLiteral("文件"));
    QCOMPARE(tw->headerItem()->text(1), QStringLiteral("大小（字节）"));
    QCOMPARE(tw->headerItem()->text(2), QStringLiteral("状态"));
    QCOMPARE(tw->selectionMode(), QAbstractItemView::ExtendedSelection);
    // Long paths keep their start and the file's name.
    QCOMPARE(tw->textElideMode(), Qt::ElideMiddle);
    QCOMPARE(tw->columnWidth(0), 400);
    QVERIFY(!tw->header()->sectionsMovable());
    QCOMPARE(tw->topLevelItemCount(), 0);
    QCOMPARE(status(f), QString());
}

// The grid has seven rows in one column. Each row is either a widget or a nested layout. A layout
// is written as "name:items", with "-" for each spacer.
void TestExcelJoinForm::layoutOrder() {
    ExcelJoinForm *f = open();
    auto *grid = child<QGridLayout>(f, "gridLayout");
    QCOMPARE(f->centralWidget()->objectName(), QStringLiteral("centralwidget"));
    QCOMPARE(grid->rowCount(), 7);
    QCOMPARE(grid->columnCount(), 1);
    const QStringList rows = {
        QStringLiteral("twFiles"),
        QStringLiteral("lay1:-,btAddFile"),
        QStringLiteral("lay2:lb1,leEntireFile,btSelEntireFile"),
        QStringLiteral("lay3:rbJoinWithSheet,-"),
        QStringLiteral("lay4:rbJoinWithLine,cbAddEmptyLine,sbEmptyLineNum,lb2,cbDeleteHead,-"),
        QStringLiteral("lay5:rbJoinWithColumn,cbAddEmptyColumn,sbEmptyColumnNum,lb3,-"),
        QStringLiteral("lay6:-,btStopJoin,btStartJoin"),
    };
    for (int r = 0; r < rows.size(); ++r) {
        QLayoutItem *item = grid->itemAtPosition(r, 0);
        QVERIFY(item != nullptr);
        QString got;
        if (item->widget()) {
            got = item->widget()->objectName();
        } else {
            QStringList parts;
            for (int i = 0; i < item->layout()->count(); ++i) {
                QLayoutItem *it = item->layout()->itemAt(i);
                // Every spacer must keep the 40x20 hint, since a different hint would shift the
                // widgets beside it.
                if (it->spacerItem()) {
                    QCOMPARE(it->spacerItem()->sizeHint(), QSize(40, 20));
                    parts << QStringLiteral("-");
                } else {
                    parts << it->widget()->objectName();
                }
            }
            got = item->layout()->objectName() + QLatin1Char(':') + parts.join(QLatin1Char(','));
        }
        QCOMPARE(got, rows[r]);
    }
}

// JoinWay values 1, 2 and 3 are shown as they are. 0, 5 and -1 fall back to the sheet join.
void TestExcelJoinForm::storedJoinWay_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("shown"); // 1 sheet, 2 rows, 3 columns
    QTest::newRow("0") << 0 << 1;
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("2") << 2 << 2;
    QTest::newRow("3") << 3 << 3;
    QTest::newRow("5") << 5 << 1;
    QTest::newRow("-1") << -1 << 1;
}

// Only the radio buttons of the chosen way are checked, and only its options are enabled. Closing
// writes the shown value back, so a stored 5 or -1 becomes 1.
void TestExcelJoinForm::storedJoinWay() {
    QFETCH(int, stored);
    QFETCH(int, shown);
    XCfg::get()->join.JoinWay = stored;
    QPointer<ExcelJoinForm> f = open();
    QCOMPARE(child<QRadioButton>(f, "rbJoinWithSheet")->isChecked(), shown == 1);
    QCOMPARE(child<QRadioButton>(f, "rbJoinWithLine")->isChecked(), shown == 2);
    QCOMPARE(child<QRadioButton>(f, "rbJoinWithColumn")->isChecked(), shown == 3);
    for (const char *name : {"cbAddEmptyLine", "sbEmptyLineNum", "cbDeleteHead"})
        QCOMPARE(child<QWidget>(f, name)->isEnabled(), shown == 2);
    for (const char *name : {"cbAddEmptyColumn", "sbEmptyColumnNum"})
        QCOMPARE(child<QWidget>(f, name)->isEnabled(), shown == 3);

    f->close();
    // Runs the deferred deletion that WA_DeleteOnClose posts. The null QPointer then proves the
    // window was destroyed and its close-time saving has run.
    dropPostedDeletes();
    QVERIFY(f.isNull());
    QCOMPARE(XCfg::get()->join.JoinWay, shown);
    QCOMPARE(XCfg::get()->form, QStringLiteral("ExcelJoinForm"));
    // Geometry and state are saved under the window's name as the settings group.
    QSettings settings(QStringLiteral("Larkvane"), QStringLiteral("partkit"));
    QVERIFY(!settings.value(QStringLiteral("ExcelJoinForm/Geometry")).toByteArray().isEmpty());
    QVERIFY(!settings.value(QStringLiteral("ExcelJoinForm/State")).toByteArray().isEmpty());
}

// Starting from JoinWay 2, each radio button enables only its own option group. The lambdas test
// every widget of a group together.
void TestExcelJoinForm::optionsFollowJoinWay() {
    XCfg::get()->join.JoinWay = 2;
    ExcelJoinForm *f = open();
    const auto rowsOn = [&] {
        return child<QWidget>(f, "cbAddEmptyLine")->isEnabled() &&
               child<QWidget>(f, "sbEmptyLineNum")->isEnabled() &&
               child<QWidget>(f, "cbDeleteHead")->isEnabled();
    };
    const auto rowsOff = [&] {
        return !child<QWidget>(f, "cbAddEmptyLine")->isEnabled() &&
               !child<QWidget>(f, "sbEmptyLineNum")->isEnabled() &&
               !child<QWidget>(f, "cbDeleteHead")->isEnabled();
    };
    const auto columnsOn = [&] {
        return child<QWidget>(f, "cbAddEmptyColumn")->isEnabled() &&
               child<QWidget>(f, "sbEmptyColumnNum")->isEnabled();
    };
    const auto columnsOff = [&] {
        return !child<QWidget>(f, "cbAddEmptyColumn")->isEnabled() &&
               !child<QWidget>(f, "sbEmptyColumnNum")->isEnabled();
    };
    QVERIFY(rowsOn() && columnsOff());
    QTest::mouseClick(child<QRadioButton>(f, "rbJoinWithColumn"), Qt::LeftButton);
    QVERIFY(rowsOff() && columnsOn());
    QTest::mouseClick(child<QRadioButton>(f, "rbJoinWithSheet"), Qt::LeftButton);
    QVERIFY(rowsOff() && columnsOff());
    // A check box does not switch the spin box beside it.
    QTest::mouseClick(child<QRadioButton>(f, "rbJoinWithLine"), Qt::LeftButton);
    QTest::mouseClick(child<QCheckBox>(f, "cbAddEmptyLine"), Qt::LeftButton);
    QTest::mouseClick(child<QCheckBox>(f, "cbAddEmptyLine"), Qt::LeftButton);
    // After two clicks the check box is unchecked again, yet the row options stay enabled, so only
    // the radio button drives them.
    QVERIFY(rowsOn());
}

// Stored counts outside 0 to 10000 are clamped by the spin box range: 20000 shows 10000, -20000
// shows 0.
void TestExcelJoinForm::countsClamped_data() {
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("shownLines");
    QTest::addColumn<int>("shownColumns");
    QTest::newRow("in range") << 3 << 10000 << 3 << 10000;
    QTest::newRow("above") << 20000 << 10001 << 10000 << 10000;
    QTest::newRow("negative") << -1 << -20000 << 0 << 0;
}

// Disabled widgets take the stored values too, and hand them back at close.
void TestExcelJoinForm::countsClamped() {
    QFETCH(int, lines);
    QFETCH(int, columns);
    QFETCH(int, shownLines);
    QFETCH(int, shownColumns);
    XCfgExcelJoin &cfg = XCfg::get()->join;
    cfg.EmptyLineNum = lines;
    cfg.EmptyColumnNum = columns;
    cfg.AddEmptyLine = true;
    cfg.DeleteHead = true;
    cfg.AddEmptyColumn = true;
    // The padded path shows that the output path is neither trimmed on load nor on save.
    cfg.EntireFile = QStringLiteral(" out/x.xlsx ");

    QPointer<ExcelJoinForm> f = open();
    QCOMPARE(child<QSpinBox>(f, "sbEmptyLineNum")->value(), shownLines);
    QCOMPARE(child<QSpinBox>(f, "sbEmptyColumnNum")->value(), shownColumns);
    for (const char *name : {"cbAddEmptyLine", "cbDeleteHead", "cbAddEmptyColumn"})
        QVERIFY(child<QCheckBox>(f, name)->isChecked());
    QCOMPARE(child<QLineEdit>(f, "leEntireFile")->text(), QStringLiteral(" out/x.xlsx "));

    // Closing writes the clamped values back, so a stored 20000 is left as 10000.
    f->close();
    dropPostedDeletes();
    QCOMPARE(cfg.EmptyLineNum, shownLines);
    QCOMPARE(cfg.EmptyColumnNum, shownColumns);
    QVERIFY(cfg.AddEmptyLine && cfg.DeleteHead && cfg.AddEmptyColumn);
    QCOMPARE(cfg.EntireFile, QStringLiteral(" out/x.xlsx ")); // exactly as shown
}

// The output is checked before the rows. With both missing, only the output message appears.
// Whitespace alone counts as no output, while a padded real name passes that check.
void TestExcelJoinForm::startChecks_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("message");
    const QString noOutput = QStringLiteral("请选择合并后的新文件！");
    const QString noRows = QStringLiteral("请添加要合并的！");
    QTest::newRow("nothing: output first") << QString() << 0 << noOutput;
    QTest::newRow("no output") << QString() << 2 << noOutput;
    QTest::newRow("blanks only") << QStringLiteral(" \t  ") << 2 << noOutput;
    QTest::newRow("no rows") << QStringLiteral("out.xlsx") << 0 << noRows;
    QTest::newRow("no rows, padded output") << QStringLiteral("  out.xlsx ") << 0 << noRows;
}

// The information hook records the parent and the title, text and button, and returns 0. A refused
// start must store nothing: form and EntireFile stay as they were, the buttons do not swap, and
// the status stays empty.
void TestExcelJoinForm::startChecks() {
    QFETCH(QString, output);
    QFETCH(int, rows);
    QFETCH(QString, message);
    XCfg::get()->form = QStringLiteral("untouched");
    ExcelJoinForm *f = open();
    child<QLineEdit>(f, "leEntireFile")->setText(output);
    // mid(0, 0) gives an empty list, and adding no files leaves the list empty.
    addSources(f, dynare().mid(0, rows));

    QStringList shown;
    QWidget *shownParent = nullptr;
    XDialogs::hooks().information = [&](QWidget *parent, const QString &title, const QString &text,
                                        const QString &button) {
        shownParent = parent;
        shown << title << text << button;
        return 0;
    };
    QTest::mouseClick(child<QPushButton>(f, "btStartJoin"), Qt::LeftButton);
    QCOMPARE(shown, (QStringList{QStringLiteral("提示"), message, QStringLiteral("确定")}));
    QCOMPARE(shownParent, f);
    QCOMPARE(XCfg::get()->form, QStringLiteral("untouched"));
    QCOMPARE(XCfg::get()->join.EntireFile, QString());
    QVERIFY(child<QPushButton>(f, "btStartJoin")->isEnabled());
    QVERIFY(!child<QPushButton>(f, "btStopJoin")->isEnabled());
    QCOMPARE(status(f), QString());
}

// The file dialog opens in the folder of the stored output, not the line edit's. Each answer
// replaces the list, and an empty answer clears it.
void TestExcelJoinForm::addFiles() {
    XCfg::get()->join.EntireFile = tmp.filePath(QStringLiteral("stored/out.xlsx"));
    ExcelJoinForm *f = open();
    child<QLineEdit>(f, "leEntireFile")->setText(QStringLiteral("/elsewhere/shown.xlsx"));
    auto *tw = child<XFileListWidget>(f, "twFiles");

    QStringList answer;
    QStringList asked;
    XDialogs::hooks().openFileNames = [&](QWidget *, const QString &caption, const QString &dir,
                                          const QString &filter) {
        asked = {caption, dir, filter};
        return answer;
    };

    const QStringList src = dynare();
    // A backslash is a character of a name: the row shows it as it is.
    const QString other = tmp.filePath(QStringLiteral("in\\dynare.xlsx"));
    // QFile::copy does not overwrite an existing file, so a leftover is removed first.
    QFile::remove(other);
    QVERIFY(QFile::copy(src[1], other));
    answer = {src[2], other};
    QTest::mouseClick(child<QPushButton>(f, "btAddFile"), Qt::LeftButton);
    // Opens in the folder of the stored output, not the line edit's.
    QCOMPARE(asked, (QStringList{QStringLiteral("请选择一个或多个要合并的文件"),
                                 tmp.filePath(QStringLiteral("stored")),
                                 QStringLiteral("所有文件 (*.*)")}));
    // The first path goes through native() for comparison. The second is compared raw, so its
    // backslash must show unchanged.
    QCOMPARE(column(tw, 0), (QStringList{native(src[2]), other}));
    // Column 1 shows byte sizes. other is a copy of src[1], so its size is src[1]'s.
    QCOMPARE(column(tw, 1), (QStringList{QString::number(QFileInfo(src[2]).size()),
                                         QString::number(QFileInfo(src[1]).size())}));
    QCOMPARE(column(tw, 2), (QStringList{QString(), QString()}));

    // A new choice replaces the list; a cancelled one empties it.
    answer = {src[0]};
    QTest::mouseClick(child<QPushButton>(f, "btAddFile"), Qt::LeftButton);
    QCOMPARE(column(tw, 0), QStringList{native(src[0])});
    answer.clear();
    QTest::mouseClick(child<QPushButton>(f, "btAddFile"), Qt::LeftButton);
    QCOMPARE(tw->topLevelItemCount(), 0);

    // Then start finds no rows.
    child<QLineEdit>(f, "leEntireFile")->setText(QStringLiteral("out.xlsx"));
    QTest::mouseClick(child<QPushButton>(f, "btStartJoin"), Qt::LeftButton);
    // With no information hook set, the message lands in unexpectedBoxes. Clearing it keeps
    // cleanup from failing.
    QCOMPARE(unexpectedBoxes, QStringList{QStringLiteral("请添加要合并的！")});
    unexpectedBoxes.clear();
}

// The save dialog opens in the stored output's folder with an empty filter. An empty answer, as
// from a cancel, leaves the line edit alone.
void TestExcelJoinForm::chooseOutput() {
    XCfg::get()->join.EntireFile = QStringLiteral("/stored/dir/out.xlsx");
    ExcelJoinForm *f = open();
    QString answer;
    QStringList asked;
    XDialogs::hooks().saveFileName = [&](QWidget *, const QString &caption, const QString &dir,
                                         const QString &filter) {
        asked = {caption, dir, filter};
        return answer;
    };
    child<QLineEdit>(f, "leEntireFile")->setText(QStringLiteral("keep"));
    QTest::mouseClick(child<QPushButton>(f, "btSelEntireFile"), Qt::LeftButton);
    QCOMPARE(asked, (QStringList{QStringLiteral("请选择合并后的新文件"),
                                 QStringLiteral("/stored/dir"), QString()}));
    QCOMPARE(child<QLineEdit>(f, "leEntireFile")->text(), QStringLiteral("keep"));

    // Taken exactly as returned; the store is not touched.
    answer = QStringLiteral("/a/b\\c/joined");
    QTest::mouseClick(child<QPushButton>(f, "btSelEntireFile"), Qt::LeftButton);
    QCOMPARE(child<QLineEdit>(f, "leEntireFile")->text(), answer);
    QCOMPARE(XCfg::get()->join.EntireFile, QStringLiteral("/stored/dir/out.xlsx"));
}

// Records carrying task id 3 arrive although no job runs. The window must drop them, leaving the
// row's status and the status bar empty.
void TestExcelJoinForm::staleRecordsDropped() {
    ExcelJoinForm *f = open();
    addSources(f, dynare().mid(0, 1));
    auto *tw = child<XFileListWidget>(f, "twFiles");
    for (int type : {SIGN_TASK_START, SIGN_ITEM_START, SIGN_ITEM_FINISH, SIGN_TASK_FINISH}) {
        FileTaskSign sign;
        sign.type = type;
        sign.taskId = 3;
        // The record names the real row, so only the task id marks it as stale.
        sign.itemRef = static_cast<FileTreeItem *>(tw->topLevelItem(0));
        // invokeMethod returns false if no invokable slot_task taking a FileTaskSign exists, and
        // QVERIFY then fails.
        QVERIFY(QMetaObject::invokeMethod(f, "slot_task", Q_ARG(FileTaskSign, sign)));
    }
    QCOMPARE(tw->topLevelItem(0)->text(2), QString());
    QCOMPARE(status(f), QString());
}

// Reordered with the context menu, joined by rows: each row goes "开始..." to
// "完成", and the output stacks the sources in list order.
void TestExcelJoinForm::fullJoinInListOrder() {
    // Joins by rows after reordering with the context menu slots. Each row's status must go from
    // start to done, and the output must follow the list's order.
    const QString out = tmp.filePath(QStringLiteral("joined.xlsx"));
    ExcelJoinForm *f = open();
    auto *tw = child<XFileListWidget>(f, "twFiles");
    StatusHistory history(tw);
    const QStringList src = dynare();
    addSources(f, src);

    // 1 2 3 4 -> 2 3 4 1 -> 4 2 3 1
    tw->setCurrentItem(tw->topLevelItem(0));
    // slot_atBottom moves the current first row to the end (2 3 4 1). slot_atTop then lifts index
    // 2, workbook 4, to the top (4 2 3 1).
    tw->slot_atBottom();
    tw->setCurrentItem(tw->topLevelItem(2));
    tw->slot_atTop();
    const QStringList order = {src[3], src[1], src[2], src[0]};
    QStringList nativeOrder;
    for (const QString &p : order)
        nativeOrder << native(p);
    QCOMPARE(column(tw, 0), nativeOrder);

    child<QLineEdit>(f, "leEntireFile")->setText(out);
    QTest::mouseClick(child<QRadioButton>(f, "rbJoinWithLine"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(f, "btStartJoin"), Qt::LeftButton);
    // The buttons swap as soon as the job starts. The join way, output and window name are stored
    // at start, not only at close.
    QVERIFY(!child<QPushButton>(f, "btStartJoin")->isEnabled());
    QVERIFY(child<QPushButton>(f, "btStopJoin")->isEnabled());
    QCOMPARE(XCfg::get()->join.JoinWay, 2);
    QCOMPARE(XCfg::get()->join.EntireFile, out);
    QCOMPARE(XCfg::get()->form, QStringLiteral("ExcelJoinForm"));

    // Polls, processing events, until the status bar shows the finished text or jobTimeout passes.
    QTRY_COMPARE_WITH_TIMEOUT(status(f), QStringLiteral("完成合并。"), jobTimeout);
    QVERIFY(child<QPushButton>(f, "btStartJoin")->isEnabled());
    QVERIFY(!child<QPushButton>(f, "btStopJoin")->isEnabled());
    for (int i = 0; i < tw->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = tw->topLevelItem(i);
        QStringList seen = history.of(row);
        // Empty entries are dropped, so only the texts the job set are compared.
        seen.removeAll(QString());
        QCOMPARE(seen, (QStringList{QStringLiteral("开始..."), QStringLiteral("完成")}));
        QCOMPARE(row->foreground(2).color(), QColor(Qt::black));
    }
    QString why;
    QVERIFY2(stackedInOrder(out, order, false, &why), qPrintable(why));
}

// The junk file holds 4096 copies of one byte, so it cannot be read as a workbook. The missing
// path does not exist at all. Both sit between two good sources.
void TestExcelJoinForm::failingSourceInRed() {
    const QString junk = tmp.filePath(QStringLiteral("junk.xlsx"));
    QFile file(junk);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, '\x01'));
    file.close();
    const QString out = tmp.filePath(QStringLiteral("with-junk.xlsx"));

    ExcelJoinForm *f = open();
    auto *tw = child<XFileListWidget>(f, "twFiles");
    const QStringList src = dynare();
    addSources(f, {src[0], junk, tmp.filePath(QStringLiteral("missing.xlsx")), src[1]});
    child<QLineEdit>(f, "leEntireFile")->setText(out);
    QTest::mouseClick(child<QRadioButton>(f, "rbJoinWithLine"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(f, "btStartJoin"), Qt::LeftButton);
    // What was joined is saved, and the job says how much was left out.
    QTRY_COMPARE_WITH_TIMEOUT(status(f), QStringLiteral("错误：2个源文件未合并"), jobTimeout);

    // Good rows finish in black. Failed rows show the error prefix plus a message in red. The
    // output stacks only the good sources, in list order.
    for (int i : {0, 3}) {
        QCOMPARE(tw->topLevelItem(i)->text(2), QStringLiteral("完成"));
        QCOMPARE(tw->topLevelItem(i)->foreground(2).color(), QColor(Qt::black));
    }
    for (int i : {1, 2}) {
        QVERIFY2(tw->topLevelItem(i)->text(2).startsWith(QStringLiteral("错误：")),
                 qPrintable(tw->topLevelItem(i)->text(2)));
        QVERIFY(tw->topLevelItem(i)->text(2).size() > 3); // carries its message
        QCOMPARE(tw->topLevelItem(i)->foreground(2).color(), QColor(Qt::red));
    }
    QString why;
    QVERIFY2(stackedInOrder(out, {src[0], src[1]}, false, &why), qPrintable(why));
}

// The output cannot be written (its folder is a file): the job ends in error.
void TestExcelJoinForm::failedOutputSave() {
    // A plain file used as the output's folder makes the save fail.
    const QString notDir = tmp.filePath(QStringLiteral("plain file"));
    QFile file(notDir);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();

    ExcelJoinForm *f = open();
    addSources(f, dynare().mid(0, 2));
    child<QLineEdit>(f, "leEntireFile")->setText(notDir + QStringLiteral("/out.xlsx"));
    QTest::mouseClick(child<QPushButton>(f, "btStartJoin"), Qt::LeftButton);
    // Waits for the start button to come back, not for a status text, so the error status can be
    // compared exactly afterwards.
    QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(f, "btStartJoin")->isEnabled(), jobTimeout);
    QCOMPARE(status(f), QStringLiteral("错误：保存失败"));
}

// Rows deleted, moved or replaced while the job runs: no failure, moved rows keep
// their own records, replaced rows get none, the join order stays the start's.
void TestExcelJoinForm::rowsChangedDuringJob() {
    const QStringList src = copies(QStringLiteral("changed"), 8);
    const QString out = tmp.filePath(QStringLiteral("changed.xlsx"));
    ExcelJoinForm *f = open();
    auto *tw = child<XFileListWidget>(f, "twFiles");
    addSources(f, src);
    child<QLineEdit>(f, "leEntireFile")->setText(out);
    QTest::mouseClick(child<QRadioButton>(f, "rbJoinWithLine"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(f, "btStartJoin"), Qt::LeftButton);
    // The first source has started (or already finished).
    QTRY_VERIFY_WITH_TIMEOUT(!tw->topLevelItem(0)->text(2).isEmpty(), jobTimeout);

    // Delete rows 5 and 6, move the last row to the top.
    tw->clearSelection();
    // Rows 5 and 6 (src05, src06) are deleted, leaving six. Index 5 is then src07, which
    // slot_atTop moves to the top.
    tw->topLevelItem(5)->setSelected(true);
    tw->topLevelItem(6)->setSelected(true);
    tw->slot_atDelSel();
    QCOMPARE(tw->topLevelItemCount(), 6);
    tw->setCurrentItem(tw->topLevelItem(5));
    tw->slot_atTop();
    QTreeWidgetItem *moved = tw->topLevelItem(0);
    QCOMPARE(moved->text(0), native(src[7]));

    QTRY_COMPARE_WITH_TIMEOUT(status(f), QStringLiteral("完成合并。"), jobTimeout);
    // All six rows left show done, the moved one included. Deleted rows are no longer in the list
    // to show anything.
    QCOMPARE(column(tw, 2), QStringList(6, QStringLiteral("完成")));
    QString why;
    // The output still holds all eight sources in the original order, since the job took its list
    // at start.
    QVERIFY2(stackedInOrder(out, src, false, &why), qPrintable(why));

    // A second job over the list; the list is replaced right after the start.
    QTest::mouseClick(child<QPushButton>(f, "btStartJoin"), Qt::LeftButton);
    addSources(f, dynare());
    QTRY_COMPARE_WITH_TIMEOUT(status(f), QStringLiteral("完成合并。"), jobTimeout);
    QCOMPARE(column(tw, 2), QStringList(4, QString()));
}

// Stop waits for the current source and the save; later records are dropped.
void TestExcelJoinForm::stopDuringJob() {
    const QStringList src = copies(QStringLiteral("stop"), 16);
    const QString out = tmp.filePath(QStringLiteral("stopped.xlsx"));
    ExcelJoinForm *f = open();
    auto *tw = child<XFileListWidget>(f, "twFiles");
    addSources(f, src);
    child<QLineEdit>(f, "leEntireFile")->setText(out);
    QTest::mouseClick(child<QRadioButton>(f, "rbJoinWithLine"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(f, "btStartJoin"), Qt::LeftButton);
    // The first source has started (or already finished).
    QTRY_VERIFY_WITH_TIMEOUT(!tw->topLevelItem(0)->text(2).isEmpty(), jobTimeout);

    // The stop click returns only after the current source and the save are done. That is why the
    // buttons are back and the output exists right after it.
    QTest::mouseClick(child<QPushButton>(f, "btStopJoin"), Qt::LeftButton);
    QVERIFY(child<QPushButton>(f, "btStartJoin")->isEnabled());
    QVERIFY(!child<QPushButton>(f, "btStopJoin")->isEnabled());
    // What was joined so far is saved before the wait ends.
    QVERIFY(QFileInfo::exists(out));
    // Events still pending from the stopped job are flushed; the status column must not change, so
    // their records were dropped. The status bar keeps the start text and the last row never
    // started.
    const QStringList before = column(tw, 2);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(column(tw, 2), before);
    QCOMPARE(status(f), QStringLiteral("开始合并..."));
    QCOMPARE(before.last(), QString());
    QString why;
    // Prefix mode: the output must equal the first k sources stacked, for some k below 16.
    QVERIFY2(stackedInOrder(out, src, true, &why), qPrintable(why));

    // A new start works at once and runs to its end.
    QTest::mouseClick(child<QPushButton>(f, "btStartJoin"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(status(f), QStringLiteral("完成合并。"), jobTimeout);
    QCOMPARE(column(tw, 2), QStringList(16, QStringLiteral("完成")));
    QVERIFY2(stackedInOrder(out, src, false, &why), qPrintable(why));
}

// The join menu action opens a new join window built from the stored settings, not from the first
// window's unsaved edits. The split action opens a SheetcutForm.
void TestExcelJoinForm::secondWindowFromMenu() {
    XCfgExcelJoin &cfg = XCfg::get()->join;
    cfg.EntireFile = QStringLiteral("stored.xlsx");
    cfg.JoinWay = 3;
    cfg.EmptyColumnNum = 7;
    ExcelJoinForm *first = open();
    child<QLineEdit>(first, "leEntireFile")->setText(QStringLiteral("unsaved.xlsx"));
    QTest::mouseClick(child<QRadioButton>(first, "rbJoinWithLine"), Qt::LeftButton);

    const auto actionOf = [](QWidget *w, const QString &text) -> QAction * {
        for (QAction *a : w->findChildren<QAction *>())
            if (a->text() == text)
                return a;
        return nullptr;
    };
    // New windows are found as visible MainForm top levels not yet known, since they are not made
    // through open().
    const auto others = [&](const QList<QWidget *> &known) {
        QList<MainForm *> out;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *m = qobject_cast<MainForm *>(w); m && m->isVisible() && !known.contains(m))
                out << m;
        return out;
    };
    QVERIFY(actionOf(first, QStringLiteral("文件合并")));
    actionOf(first, QStringLiteral("文件合并"))->trigger();
    QList<MainForm *> made = others({first});
    QCOMPARE(made.size(), 1);
    auto *second = qobject_cast<ExcelJoinForm *>(made.first());
    QVERIFY(second);
    // Added to opened so cleanup closes it with the others.
    opened << second;
    QCOMPARE(child<QLineEdit>(second, "leEntireFile")->text(), QStringLiteral("stored.xlsx"));
    QVERIFY(child<QRadioButton>(second, "rbJoinWithColumn")->isChecked());
    QCOMPARE(child<QSpinBox>(second, "sbEmptyColumnNum")->value(), 7);
    QCOMPARE(child<QLineEdit>(first, "leEntireFile")->text(), QStringLiteral("unsaved.xlsx"));

    actionOf(first, QStringLiteral("文件分割"))->trigger();
    made = others({first, second});
    QCOMPARE(made.size(), 1);
    QVERIFY(qobject_cast<SheetcutForm *>(made.first()));
    opened << made.first();
}

// storedForm is written to the config file in the working folder; window is the class the probe
// prints. An exact frm= name beats the stored form. The lower-case name opens the split window
// even when join is stored. An empty frm= uses the stored form, and the last of several frm= wins.
// With neither, the split window opens.
void TestExcelJoinForm::programStart_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("storedForm"); // empty: no configuration file
    QTest::addColumn<QString>("window");
    const QString join = QStringLiteral("ExcelJoinForm");
    const QString split = QStringLiteral("SheetcutForm");
    QTest::newRow("frm=ExcelJoinForm")
        << QStringList{QStringLiteral("frm=ExcelJoinForm")} << split << join;
    QTest::newRow("frm=exceljoinform")
        << QStringList{QStringLiteral("frm=exceljoinform")} << join << split;
    QTest::newRow("configuration names join") << QStringList{} << join << join;
    QTest::newRow("empty frm falls back") << QStringList{QStringLiteral("frm=")} << join << join;
    QTest::newRow("later frm wins")
        << QStringList{QStringLiteral("frm=ExcelJoinForm"), QStringLiteral("frm=SheetcutForm")}
        << QString() << split;
    QTest::newRow("nothing") << QStringList{} << QString() << split;
}

// The real start-up and shutdown, in a program of its own that reports and then
// closes its first window.
void TestExcelJoinForm::programStart() {
    QFETCH(QStringList, args);
    QFETCH(QString, storedForm);
    QFETCH(QString, window);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    // The program starts in work, where this file is read at start and written at exit.
    const QString cfgPath = QDir(work.path()).filePath(QStringLiteral("sheetcut.cfg"));
    if (!storedForm.isEmpty()) {
        QFile cfg(cfgPath);
        QVERIFY(cfg.open(QIODevice::WriteOnly));
        cfg.write(QJsonDocument(QJsonObject{{QStringLiteral("form"), storedForm}}).toJson());
    }

    QProcess p;
    p.setWorkingDirectory(work.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(work.path()).filePath(QStringLiteral("c")));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PARTKIT_STARTPROBE), args);
    // The probe closes its window itself, so the program must end within 60 seconds with code 0.
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    // The probe prints only the window's class name; trimming removes the newline.
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), window);

    // The window stored its name at close; the program wrote it at exit.
    QFile cfg(cfgPath);
    // The file must exist even in rows that wrote none, so the program creates it at exit.
    QVERIFY(cfg.open(QIODevice::ReadOnly));
    QCOMPARE(
        QJsonDocument::fromJson(cfg.readAll()).object().value(QStringLiteral("form")).toString(),
        window);
}

// QTEST_MAIN builds the QApplication the widgets need and runs every private slot as a test.
QTEST_MAIN(TestExcelJoinForm)
#include "tst_exceljoinform.moc"
