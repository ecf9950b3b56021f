// The split window, driven as a user drives it: widgets, dialogs answered through
// the dialog seam, real split jobs on real workbooks.

#include "../tasks/windowtest.h"

#include "app/formfactory.h"
#include "config/xcfg.h"
#include "frame/xclicklabel.h"
#include "frame/xdialogs.h"
#include "frame/xlog.h"
#include "split/sheetcutform.h"
#include "tasks/filetasksign.h"
#include "tests/python.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace WindowTest;

namespace {

// Drives the split window through its widgets as a user would: QtTest clicks, with file and
// message dialogs answered through XDialogs::hooks(), checked against both the widgets and the
// shared XCfg store. Each case opens windows through open(), which records them in opened. init
// hands unexpectedBoxes to resetForTest, and cleanup requires that list to still be empty before
// it closes every recorded window. Real split jobs run on sample workbooks, or on ones built by an
// openpyxl script, and write into subfolders of one QTemporaryDir kept for the whole run. The
// window takes FileTaskSign records through its slot_task slot, and the cases wait on the status
// text and the button states for a job to end.
const char *const radioNames[5] = {"rbSplitBySheet", "rbSplitByLine", "rbSplitByEmptyLine",
                                   "rbSplitByColumn", "rbSplitByEmptyColumn"};
// Index i in both arrays is the same split mode, in the same order as the XCfgSheetcut flag and
// count fields used in loadedState, and bit i of a flags value there maps to the same index.
const char *const spinNames[5] = {"sbSheetNum", "sbLineNum", "sbEmptyLineNum", "sbColumnNum",
                                  "sbEmptyColumnNum"};

// The path with its last slash turned into a backslash: here one name (such
// as "in\book.xlsx"), so that a conversion or a split at it shows.
QString backslashed(const QString &path) {
    QString s = path;
    // Only the last slash changes: "/t/in/book.xlsx" becomes "/t/in\book.xlsx", so the tail reads
    // as one file name wherever only '/' separates folders.
    const qsizetype last = s.lastIndexOf(QLatin1Char('/'));
    // A path with no slash, such as "book.xlsx", comes back unchanged.
    if (last >= 0)
        s[last] = QLatin1Char('\\');
    return s;
}

// Runs Debian's python (which has openpyxl) on a script.
bool python(const QString &script, const QStringList &args = {}) {
    // The script follows -c and args come after it, so sys.argv[1] inside the script is the first
    // of args; only a null result from TestPython::run, given 120000 as its second argument,
    // counts as failure.
    return !TestPython::run(QStringList{QStringLiteral("-c"), script} + args, 120000).isNull();
}

// One sheet "Data" of the given number of rows, two columns each.
bool makeRowsWorkbook(const QString &path, int rows) {
    // Rows are 1-based: with rows = 3 the sheet holds (1, "row 1") to (3, "row 3"), so openpyxl's
    // max_row equals rows; the workbook is saved at path.
    return python(QStringLiteral("import sys, openpyxl\n"
                                 "wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Data'\n"
                                 "for r in range(1, int(sys.argv[2]) + 1):\n"
                                 "    ws.cell(r, 1, r); ws.cell(r, 2, 'row %d' % r)\n"
                                 "wb.save(sys.argv[1])\n"),
                  {path, QString::number(rows)});
}

} // namespace

// Each private slot is a QtTest case, run in declaration order with init before and cleanup after
// it, and each _data slot feeds rows to the case of the same name.
class TestSheetcutForm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void setupState();
    void layoutOrder();
    void loadedState_data();
    void loadedState();
    void loadedPaths();
    void spinBoxFollowsRadio();
    void chooseFile();
    void chooseFolder();
    void startCheck_data();
    void startCheck();
    void staleRecordsDropped();
    void fullSplitThenSecondJob();
    void failingSource_data();
    void failingSource();
    void unsavedPiecesInRed();
    void stopDuringSplit();
    void closeDuringSplit();
    void secondWindowFromMenu();

private:
    // Builds a window through the form factory and records it so that cleanup closes it.
    SheetcutForm *open();
    // QPointer, so a window already deleted through WA_DeleteOnClose reads as null instead of
    // dangling when cleanup walks the list.
    QList<QPointer<QWidget>> opened;
    // Handed to resetForTest in init; cleanup fails the case when it is not empty.
    QStringList unexpectedBoxes;
    // One folder for the whole run; cases write into distinct subpaths such as full, junkout,
    // stopped and closed, so file counts taken in one folder are not mixed with another job's
    // output.
    QTemporaryDir tmp;
};

void TestSheetcutForm::initTestCase() {
    // Stores start before any window exists; an invalid temporary folder stops the run here, since
    // later cases write into it.
    startStores();
    QVERIFY(tmp.isValid());
}

void TestSheetcutForm::init() {
    resetForTest(unexpectedBoxes);
}

void TestSheetcutForm::cleanup() {
    QCOMPARE(unexpectedBoxes, QStringList());
    closeWindows(opened);
}

void TestSheetcutForm::cleanupTestCase() {
    endStores();
}

SheetcutForm *TestSheetcutForm::open() {
    // The factory returns a MainForm; if the cast fails, qFatal aborts the whole test program, not
    // only the current case.
    MainForm *form = createFormByName(QStringLiteral("SheetcutForm"));
    auto *split = qobject_cast<SheetcutForm *>(form);
    if (split == nullptr)
        qFatal("the factory made no split window");
    // Recorded before returning, so cleanup closes the window even when a later check in the case
    // fails.
    opened << split;
    return split;
}

void TestSheetcutForm::setupState() {
    SheetcutForm *f = open();
    QCOMPARE(f->objectName(), QStringLiteral("SheetcutForm"));
    QCOMPARE(f->windowTitle(), QStringLiteral("鹿岭Excel文件分割"));
    QCOMPARE(f->size(), QSize(700, 500));
    QCOMPARE(f->font().family(), QStringLiteral("微软雅黑"));
    QCOMPARE(f->font().pointSize(), 10);
    QVERIFY(f->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(f->isVisible());
    QVERIFY(!f->windowIcon().isNull());

    const QList<QPair<const char *, QString>> texts = {
        {"lb1", QStringLiteral("选择分割的文件：")},
        {"btSelFile", QStringLiteral("选择文件")},
        {"lb2", QStringLiteral("选择保存的目录：")},
        {"btSelPath", QStringLiteral("选择目录")},
        {"rbSplitBySheet", QStringLiteral("按页数量分割，每")},
        {"lb3", QStringLiteral("页分割为一个文件。")},
        {"rbSplitByLine", QStringLiteral("按行数量分割，每")},
        {"lb4", QStringLiteral("行分割为一个文件。")},
        {"rbSplitByEmptyLine", QStringLiteral("按空白行分割，连续有")},
        {"lb5", QStringLiteral("个空白行时分割为一个文件。")},
        {"rbSplitByColumn", QStringLiteral("按列数量分割，每")},
        {"lb6", QStringLiteral("列分割为一个文件。")},
        {"rbSplitByEmptyColumn", QStringLiteral("按空白列分割，连续有")},
        {"lb7", QStringLiteral("个空白列时分割为一个文件。")},
        {"btStopSplit", QStringLiteral("中止分割")},
        {"btStartSplit", QStringLiteral("开始分割")},
    };
    // Each labelled widget must have centralwidget as its direct parent, even though layoutOrder
    // finds them inside nested layouts, because a layout does not become the parent of the widgets
    // it holds.
    for (const auto &[name, text] : texts) {
        QWidget *w = child<QWidget>(f, name);
        QCOMPARE(w->property("text").toString(), text);
        QCOMPARE(w->parentWidget()->objectName(), QStringLiteral("centralwidget"));
    }
    QCOMPARE(child<QLineEdit>(f, "leFile")->text(), QString());
    QCOMPARE(child<QLineEdit>(f, "lePath")->text(), QString());

    // Only index 0 starts checked and only its spin box is enabled; all five spin boxes share the
    // range 1 to 10000 and start at 1.
    for (int i = 0; i < 5; ++i) {
        auto *rb = child<QRadioButton>(f, radioNames[i]);
        auto *sb = child<QSpinBox>(f, spinNames[i]);
        QCOMPARE(rb->isChecked(), i == 0);
        QVERIFY(rb->isEnabled());
        QCOMPARE(sb->minimum(), 1);
        QCOMPARE(sb->maximum(), 10000);
        QCOMPARE(sb->value(), 1);
        QCOMPARE(sb->isEnabled(), i == 0);
    }
    QVERIFY(!child<QPushButton>(f, "btStopSplit")->isEnabled());
    QVERIFY(child<QPushButton>(f, "btStartSplit")->isEnabled());

    auto *tw = child<QTreeWidget>(f, "twFiles");
    QCOMPARE(tw->columnCount(), 3);
    QCOMPARE(tw->headerItem()->text(0), QStringLiteral("文件"));
    QCOMPARE(tw->headerItem()->text(1), QStringLiteral("大小（字节）"));
    QCOMPARE(tw->headerItem()->text(2), QStringLiteral("状态"));
    QCOMPARE(tw->selectionMode(), QAbstractItemView::ExtendedSelection);
    // Long paths keep their start and the file's name.
    QCOMPARE(tw->textElideMode(), Qt::ElideMiddle);
    // The default section size of 100 sets the width of columns 1 and 2, while column 0 is widened
    // to 400 for paths.
    QCOMPARE(tw->header()->defaultSectionSize(), 100);
    QCOMPARE(tw->columnWidth(0), 400);
    QVERIFY(!tw->header()->sectionsMovable());
    QCOMPARE(tw->contextMenuPolicy(), Qt::DefaultContextMenu);
    QVERIFY(!tw->isSortingEnabled());
    QCOMPARE(tw->topLevelItemCount(), 0);
    QCOMPARE(status(f), QString());
}

// Every grid row holds its layout, and every layout its widgets, in order.
void TestSheetcutForm::layoutOrder() {
    SheetcutForm *f = open();
    auto *grid = child<QGridLayout>(f, "gridLayout");
    QCOMPARE(f->centralWidget()->objectName(), QStringLiteral("centralwidget"));
    // Nine rows in one column: two path rows, five mode rows, the file list and the button row.
    QCOMPARE(grid->rowCount(), 9);
    QCOMPARE(grid->columnCount(), 1);
    const QStringList rows = {
        QStringLiteral("lay1:lb1,leFile,btSelFile"),
        QStringLiteral("lay2:lb2,lePath,btSelPath"),
        QStringLiteral("lay3:rbSplitBySheet,sbSheetNum,lb3,-"),
        QStringLiteral("lay4:rbSplitByLine,sbLineNum,lb4,-"),
        QStringLiteral("lay5:rbSplitByEmptyLine,sbEmptyLineNum,lb5,-"),
        QStringLiteral("lay6:rbSplitByColumn,sbColumnNum,lb6,-"),
        QStringLiteral("lay7:rbSplitByEmptyColumn,sbEmptyColumnNum,lb7,-"),
        QStringLiteral("twFiles"),
        QStringLiteral("lay8:-,btStopSplit,btStartSplit"),
    };
    // Each row becomes one string: a lone widget gives its object name, and a layout gives its own
    // name, a colon and its items joined by commas, with '-' for a spacer, so row 2 must read
    // "lay3:rbSplitBySheet,sbSheetNum,lb3,-".
    for (int r = 0; r < rows.size(); ++r) {
        QLayoutItem *item = grid->itemAtPosition(r, 0);
        QVERIFY(item != nullptr);
        QString got;
        if (item->widget()) {
            got = item->widget()->objectName();
        } else {
            QLayout *lay = item->layout();
            QStringList parts;
            for (int i = 0; i < lay->count(); ++i) {
                QLayoutItem *it = lay->itemAt(i);
                // Every spacer must be an expanding 40 by 20 one, so a trailing '-' takes the
                // spare width to the right of a mode row, and the leading one in lay8 pushes both
                // buttons to the right.
                if (it->spacerItem()) {
                    QCOMPARE(it->spacerItem()->sizeHint(), QSize(40, 20));
                    QCOMPARE(it->spacerItem()->sizePolicy().horizontalPolicy(),
                             QSizePolicy::Expanding);
                    parts << QStringLiteral("-");
                } else {
                    parts << it->widget()->objectName();
                }
            }
            got = lay->objectName() + QLatin1Char(':') + parts.join(QLatin1Char(','));
        }
        QCOMPARE(got, rows[r]);
    }
}

void TestSheetcutForm::loadedState_data() {
    // flags is a bit mask with bit i for mode i in radioNames order; checked is the radio expected
    // on, and shown holds the spin values expected after the configured counts are clamped.
    QTest::addColumn<int>("flags"); // bit i: flag of mode i
    QTest::addColumn<QList<int>>("counts");
    QTest::addColumn<int>("checked");
    QTest::addColumn<QList<int>>("shown");

    // With no flag set, mode 0 is checked anyway, and counts inside 1 to 10000 pass through
    // unchanged.
    QTest::newRow("no flag") << 0 << QList<int>{2, 3, 4, 5, 6} << 0 << QList<int>{2, 3, 4, 5, 6};
    QTest::newRow("rows only") << 0b00010 << QList<int>{1, 7, 1, 1, 1} << 1
                               << QList<int>{1, 7, 1, 1, 1};
    QTest::newRow("blank columns only")
        << 0b10000 << QList<int>{1, 1, 1, 1, 9} << 4 << QList<int>{1, 1, 1, 1, 9};
    // 0b01011 sets bits 0, 1 and 3; the expected index 3 is the highest set bit, so a later mode
    // overrides the earlier ones.
    QTest::newRow("several: last set wins")
        << 0b01011 << QList<int>{1, 1, 1, 1, 1} << 3 << QList<int>{1, 1, 1, 1, 1};
    QTest::newRow("all flags") << 0b11111 << QList<int>{1, 1, 1, 1, 1} << 4
                               << QList<int>{1, 1, 1, 1, 1};
    // Counts below 1 show as 1 and counts above 10000 show as 10000: 0 and -5 become 1, 10001 and
    // 2000000 become 10000, and 10000 itself stays.
    QTest::newRow("counts clamped") << 0b00100 << QList<int>{0, -5, 10000, 10001, 2000000} << 2
                                    << QList<int>{1, 1, 10000, 10000, 10000};
}

// Configuration to widgets, then, at close, widgets back to the configuration.
void TestSheetcutForm::loadedState() {
    QFETCH(int, flags);
    QFETCH(QList<int>, counts);
    QFETCH(int, checked);
    QFETCH(QList<int>, shown);

    XCfgSheetcut &cfg = XCfg::get()->split;
    // Member pointers let one loop reach the five flag and five count fields in radioNames order.
    bool XCfgSheetcut::*flagFields[5] = {
        &XCfgSheetcut::SplitBySheet, &XCfgSheetcut::SplitByLine, &XCfgSheetcut::SplitByEmptyLine,
        &XCfgSheetcut::SplitByColumn, &XCfgSheetcut::SplitByEmptyColumn};
    int XCfgSheetcut::*countFields[5] = {&XCfgSheetcut::SheetNum, &XCfgSheetcut::LineNum,
                                         &XCfgSheetcut::EmptyLineNum, &XCfgSheetcut::ColumnNum,
                                         &XCfgSheetcut::EmptyColumnNum};
    for (int i = 0; i < 5; ++i) {
        // (flags >> i) & 1 picks bit i: for 0b00010 only i = 1 gets true.
        cfg.*flagFields[i] = (flags >> i) & 1;
        cfg.*countFields[i] = counts[i];
    }

    // QPointer, because close with WA_DeleteOnClose deletes the window and the pointer must then
    // read null.
    QPointer<SheetcutForm> f = open();
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(child<QRadioButton>(f, radioNames[i])->isChecked(), i == checked);
        QCOMPARE(child<QSpinBox>(f, spinNames[i])->isEnabled(), i == checked);
        QCOMPARE(child<QSpinBox>(f, spinNames[i])->value(), shown[i]);
    }

    f->close();
    dropPostedDeletes();
    QVERIFY(f.isNull());
    QCOMPARE(XCfg::get()->form, QStringLiteral("SheetcutForm"));
    // After close the store holds exactly what the widgets showed: a single flag, the checked one,
    // and the clamped counts, so out-of-range values first put in the store come back clamped.
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(cfg.*flagFields[i], i == checked);
        QCOMPARE(cfg.*countFields[i], shown[i]);
    }
    // Window geometry and state must have been written as non-empty values under the SheetcutForm
    // group of the application's QSettings.
    QSettings settings(QStringLiteral("Larkvane"), QStringLiteral("partkit"));
    QVERIFY(!settings.value(QStringLiteral("SheetcutForm/Geometry")).toByteArray().isEmpty());
    QVERIFY(!settings.value(QStringLiteral("SheetcutForm/State")).toByteArray().isEmpty());
}

void TestSheetcutForm::loadedPaths() {
    XCfgSheetcut &cfg = XCfg::get()->split;
    // The stored paths carry a backslash inside their last name; both the widgets and the store
    // must end up holding native() of those paths.
    const QString file = backslashed(tmp.filePath(QStringLiteral("in/book.xlsx")));
    const QString path = backslashed(tmp.filePath(QStringLiteral("out")));
    cfg.File = file;
    cfg.Path = path;

    QPointer<SheetcutForm> f = open();
    QCOMPARE(child<QLineEdit>(f, "leFile")->text(), native(file));
    QCOMPARE(child<QLineEdit>(f, "lePath")->text(), native(path));
    // The same in the store itself: a backslash is no separator to convert.
    QCOMPARE(cfg.File, native(file));
    QCOMPARE(cfg.Path, native(path));

    // Typed text stays as typed; it reaches the store as typed and untrimmed.
    const QString typed = backslashed(QStringLiteral(" a/b/c.xlsx "));
    // The leading and trailing spaces and the backslash must all survive close: the store gets
    // native(typed), not a trimmed form.
    child<QLineEdit>(f, "leFile")->setText(typed);
    f->close();
    dropPostedDeletes();
    QCOMPARE(cfg.File, native(typed));
    // lePath was not edited, so the store keeps the loaded value.
    QCOMPARE(cfg.Path, native(path));
}

void TestSheetcutForm::spinBoxFollowsRadio() {
    SheetcutForm *f = open();
    // The picks jump back and forth, back to 0 once and to 4 twice, so each radio is checked from
    // several earlier states; after every click exactly one radio is checked and only its spin box
    // is enabled.
    for (int pick : {3, 1, 4, 2, 0, 4}) {
        QTest::mouseClick(child<QRadioButton>(f, radioNames[pick]), Qt::LeftButton);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(child<QRadioButton>(f, radioNames[i])->isChecked(), i == pick);
            QCOMPARE(child<QSpinBox>(f, spinNames[i])->isEnabled(), i == pick);
        }
    }
}

void TestSheetcutForm::chooseFile() {
    XCfgSheetcut &cfg = XCfg::get()->split;
    cfg.Path = native(tmp.path());
    SheetcutForm *f = open();

    QString answer;
    QStringList asked;
    QWidget *askedParent = nullptr;
    // The hook stands in for the file dialog: it keeps the caption, start folder, filter and
    // parent of each call and returns answer, where an empty answer acts as a cancelled dialog.
    XDialogs::hooks().openFileName = [&](QWidget *parent, const QString &caption,
                                         const QString &dir, const QString &filter) {
        asked = {caption, dir, filter};
        askedParent = parent;
        return answer;
    };

    // Cancelled: nothing changes.
    child<QLineEdit>(f, "leFile")->setText(QStringLiteral("keep"));
    child<QLineEdit>(f, "lePath")->setText(QStringLiteral("keep too"));
    QTest::mouseClick(child<QPushButton>(f, "btSelFile"), Qt::LeftButton);
    // The dialog starts in the stored Path, here the temporary folder, not in any line edit's
    // text.
    QCOMPARE(asked, (QStringList{QStringLiteral("请选择一个要分割的文件"), native(tmp.path()),
                                 QStringLiteral("所有文件 (*.*)")}));
    QCOMPARE(askedParent, f);
    QCOMPARE(child<QLineEdit>(f, "leFile")->text(), QStringLiteral("keep"));
    QCOMPARE(child<QLineEdit>(f, "lePath")->text(), QStringLiteral("keep too"));
    QCOMPARE(cfg.Path, native(tmp.path()));

    // Chosen: the file, and its folder as the output folder, in the store too.
    // The backslash is part of the file's name, not a folder's end.
    answer = tmp.filePath(QStringLiteral("src/re\\port.xlsx"));
    QTest::mouseClick(child<QPushButton>(f, "btSelFile"), Qt::LeftButton);
    QCOMPARE(child<QLineEdit>(f, "leFile")->text(), answer);
    // The output folder is taken from the chosen file and written to lePath and cfg.Path at once.
    QCOMPARE(child<QLineEdit>(f, "lePath")->text(), native(tmp.filePath(QStringLiteral("src"))));
    QCOMPARE(cfg.Path, native(tmp.filePath(QStringLiteral("src"))));
    QCOMPARE(cfg.File, QString()); // set by the next save only

    // The next dialog opens in the stored folder.
    answer.clear();
    // answer is empty again, so this click cancels, yet the dialog now starts in src, the folder
    // stored by the previous choice.
    QTest::mouseClick(child<QPushButton>(f, "btSelFile"), Qt::LeftButton);
    QCOMPARE(asked.value(1), native(tmp.filePath(QStringLiteral("src"))));
}

void TestSheetcutForm::chooseFolder() {
    XCfgSheetcut &cfg = XCfg::get()->split;
    cfg.Path = QStringLiteral("stored");
    SheetcutForm *f = open();
    child<QLineEdit>(f, "lePath")->setText(QStringLiteral("shown"));

    QString answer;
    QString askedDir, askedCaption;
    QFileDialog::Options askedOptions;
    XDialogs::hooks().existingDirectory = [&](QWidget *, const QString &caption, const QString &dir,
                                              QFileDialog::Options options) {
        askedCaption = caption;
        askedDir = dir;
        askedOptions = options;
        return answer;
    };

    // The first click cancels: the dialog starts at the stored folder with ShowDirsOnly and
    // DontResolveSymlinks, and neither the line edit nor the store changes.
    QTest::mouseClick(child<QPushButton>(f, "btSelPath"), Qt::LeftButton);
    QCOMPARE(askedCaption, QStringLiteral("请选择文件保存的目录"));
    QCOMPARE(askedDir, QStringLiteral("stored")); // the store's folder, not the line edit's
    QCOMPARE(askedOptions, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    QCOMPARE(child<QLineEdit>(f, "lePath")->text(), QStringLiteral("shown"));
    QCOMPARE(cfg.Path, QStringLiteral("stored"));

    answer = backslashed(tmp.filePath(QStringLiteral("outdir")));
    // The second click answers a path with a backslash in its last name; both lePath and cfg.Path
    // must receive native(answer).
    QTest::mouseClick(child<QPushButton>(f, "btSelPath"), Qt::LeftButton);
    QCOMPARE(child<QLineEdit>(f, "lePath")->text(), native(answer));
    QCOMPARE(cfg.Path, native(answer));
}

void TestSheetcutForm::startCheck_data() {
    QTest::addColumn<QString>("file");
    // Three sources that do not exist: an empty name, an absolute missing path and a relative
    // name.
    QTest::newRow("empty") << QString();
    QTest::newRow("missing") << tmp.filePath(QStringLiteral("no such.xlsx"));
    QTest::newRow("relative missing") << QStringLiteral("nowhere.xlsx");
}

// A missing source: the message box, and nothing else happens.
void TestSheetcutForm::startCheck() {
    QFETCH(QString, file);
    // This marker shows whether a rejected start ever reaches the point where a job's settings are
    // stored.
    XCfg::get()->form = QStringLiteral("untouched");
    SheetcutForm *f = open();
    child<QLineEdit>(f, "leFile")->setText(file);

    QStringList shown;
    QWidget *shownParent = nullptr;
    // The hook replaces the message box; the 0 it returns is the index of the single button.
    XDialogs::hooks().information = [&](QWidget *parent, const QString &title, const QString &text,
                                        const QString &button) {
        shownParent = parent;
        shown << title << text << button;
        return 0;
    };
    QTest::mouseClick(child<QPushButton>(f, "btStartSplit"), Qt::LeftButton);
    QCOMPARE(shown, (QStringList{QStringLiteral("提示"), QStringLiteral("要分割的文件不存在！"),
                                 QStringLiteral("确定")}));
    QCOMPARE(shownParent, f);
    // Nothing was stored, the buttons keep their idle states and the status stays empty.
    QCOMPARE(XCfg::get()->form, QStringLiteral("untouched"));
    QCOMPARE(XCfg::get()->split.File, QString());
    QVERIFY(child<QPushButton>(f, "btStartSplit")->isEnabled());
    QVERIFY(!child<QPushButton>(f, "btStopSplit")->isEnabled());
    QCOMPARE(status(f), QString());
}

// Records of a job that is not the window's current one change nothing.
void TestSheetcutForm::staleRecordsDropped() {
    SheetcutForm *f = open();
    auto *tw = child<QTreeWidget>(f, "twFiles");
    // Start, item and finish records are sent with task id 7 to a window that has started no job;
    // invokeMethod returns false when no slot_task taking a FileTaskSign can be called, so each
    // QVERIFY checks that too.
    for (int type : {SIGN_TASK_START, SIGN_ITEM_FINISH, SIGN_TASK_FINISH}) {
        FileTaskSign sign;
        sign.type = type;
        sign.taskId = 7;
        sign.text2 = testdata(QStringLiteral("pcp-testsuite__simple.xlsx"));
        QVERIFY(QMetaObject::invokeMethod(f, "slot_task", Q_ARG(FileTaskSign, sign)));
    }
    QCOMPARE(tw->topLevelItemCount(), 0);
    QCOMPARE(status(f), QString());
}

// A real split by rows, every written file listed with its size in order, then a
// by-sheets job whose rows follow the first job's.
void TestSheetcutForm::fullSplitThenSecondJob() {
    const QString out = tmp.filePath(QStringLiteral("full"));
    QVERIFY(QDir().mkpath(out));
    SheetcutForm *f = open();
    auto *tw = child<QTreeWidget>(f, "twFiles");
    auto *start = child<QPushButton>(f, "btStartSplit");
    auto *stop = child<QPushButton>(f, "btStopSplit");

    child<QLineEdit>(f, "leFile")->setText(testdata(QStringLiteral("pcp-testsuite__simple.xlsx")));
    child<QLineEdit>(f, "lePath")->setText(native(out));
    QTest::mouseClick(child<QRadioButton>(f, "rbSplitByLine"), Qt::LeftButton);
    child<QSpinBox>(f, "sbLineNum")->setValue(2);
    // The click stores mode and count in the configuration and swaps the button states at once,
    // before any record of the job arrives.
    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(!start->isEnabled());
    QVERIFY(stop->isEnabled());
    QCOMPARE(XCfg::get()->form, QStringLiteral("SheetcutForm"));
    QVERIFY(XCfg::get()->split.SplitByLine);
    QCOMPARE(XCfg::get()->split.LineNum, 2);

    // The QTRY macro keeps processing events until the status matches or jobTimeout runs out.
    QTRY_COMPARE_WITH_TIMEOUT(status(f), QStringLiteral("完成分割。"), jobTimeout);
    QVERIFY(start->isEnabled());
    QVERIFY(!stop->isEnabled());

    // 5 used rows in pieces of 2: three files.
    QStringList expected;
    // Piece names are the source's base name, the sheet name, a split-kind word and a two-digit
    // counter: 01, 02 and 03 for five rows in pieces of two.
    for (const char *n : {"01", "02", "03"})
        expected << native(QDir(out).absoluteFilePath(
            QStringLiteral("pcp-testsuite__simple.Sheet1.行分割.%1.xlsx").arg(QLatin1String(n))));
    QCOMPARE(column(tw, 0), expected);
    for (int i = 0; i < expected.size(); ++i) {
        const QFileInfo written(expected[i]);
        QVERIFY2(written.exists(), qPrintable(expected[i]));
        QVERIFY(written.size() > 0);
        // The size column must equal each file's size on disk in bytes, and every written piece
        // gets a black status cell.
        QCOMPARE(tw->topLevelItem(i)->text(1), QString::number(written.size()));
        QCOMPARE(tw->topLevelItem(i)->text(2), QStringLiteral("完成"));
        QCOMPARE(tw->topLevelItem(i)->foreground(2).color(), QColor(Qt::black));
    }
    QCOMPARE(QDir(out).entryList(QDir::Files).size(), 3);
    // openpyxl reads each piece back: max_row values [2, 2, 1] confirm that five rows were split
    // as 2 + 2 + 1.
    QVERIFY(python(QStringLiteral("import sys, openpyxl\n"
                                  "rows = [openpyxl.load_workbook(p).active.max_row"
                                  " for p in sys.argv[1:]]\n"
                                  "assert rows == [2, 2, 1], rows\n"),
                   expected));

    // The second job: by sheets, one per file; the first job's rows stay on top.
    child<QLineEdit>(f, "leFile")->setText(testdata(QStringLiteral("r-cran-readxl__deaths.xlsx")));
    QTest::mouseClick(child<QRadioButton>(f, "rbSplitBySheet"), Qt::LeftButton);
    QTest::mouseClick(start, Qt::LeftButton);
    // This check does not wait, so it still sees the first job's final text.
    QCOMPARE(status(f), QStringLiteral("完成分割。")); // until the new job's first record
    // Start becomes enabled again when the second job ends, and the status then shows the same
    // final text, so the two equal checks around this wait come from different jobs.
    QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), jobTimeout);
    QCOMPARE(status(f), QStringLiteral("完成分割。"));
    // The by-sheets job writes one file per sheet, named base.sheet.xlsx, below the first job's
    // three rows, giving five rows, all with the same status text.
    expected
        << native(QDir(out).absoluteFilePath(QStringLiteral("r-cran-readxl__deaths.arts.xlsx")))
        << native(QDir(out).absoluteFilePath(QStringLiteral("r-cran-readxl__deaths.other.xlsx")));
    QCOMPARE(column(tw, 0), expected);
    QCOMPARE(column(tw, 2), QStringList(5, QStringLiteral("完成")));
}

// A source that the spreadsheet engine cannot open: "错误：打开失败" and no rows.
void TestSheetcutForm::failingSource_data() {
    QTest::addColumn<QString>("source");
    // 4096 bytes of 0x01 give a file with an .xlsx name but no workbook inside.
    const QString junk = tmp.filePath(QStringLiteral("junk.xlsx"));
    QFile file(junk);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(4096, '\x01'));
    file.close();
    QTest::newRow("junk bytes") << junk;
    // A folder passes the window's check and fails at the engine.
    QTest::newRow("folder") << tmp.path();
}

void TestSheetcutForm::failingSource() {
    QFETCH(QString, source);
    const QString out = tmp.filePath(QStringLiteral("junkout"));
    QVERIFY(QDir().mkpath(out));

    SheetcutForm *f = open();
    child<QLineEdit>(f, "leFile")->setText(source);
    child<QLineEdit>(f, "lePath")->setText(out);
    QTest::mouseClick(child<QPushButton>(f, "btStartSplit"), Qt::LeftButton);
    // The job is over once start is enabled again; only then are the error status, the empty list
    // and the empty output folder checked.
    QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(f, "btStartSplit")->isEnabled(), jobTimeout);
    QCOMPARE(status(f), QStringLiteral("错误：打开失败"));
    QCOMPARE(child<QTreeWidget>(f, "twFiles")->topLevelItemCount(), 0);
    QVERIFY(child<QPushButton>(f, "btStartSplit")->isEnabled());
    QVERIFY(!child<QPushButton>(f, "btStopSplit")->isEnabled());
    QVERIFY(QDir(out).isEmpty());
}

// Pieces that cannot be saved (the output "folder" is a file) get red error rows.
void TestSheetcutForm::unsavedPiecesInRed() {
    // A plain file named "a file" takes the place of the output folder, so saving any piece there
    // fails.
    const QString notDir = tmp.filePath(QStringLiteral("a file"));
    QFile file(notDir);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();

    SheetcutForm *f = open();
    auto *tw = child<QTreeWidget>(f, "twFiles");
    child<QLineEdit>(f, "leFile")->setText(testdata(QStringLiteral("r-cran-readxl__deaths.xlsx")));
    child<QLineEdit>(f, "lePath")->setText(native(notDir));
    QTest::mouseClick(child<QPushButton>(f, "btStartSplit"), Qt::LeftButton);
    // The source has two sheets and the mode is by sheets with count 1, as in the second job of
    // fullSplitThenSecondJob, so the status counts 2 unwritten files and two rows appear.
    QTRY_COMPARE_WITH_TIMEOUT(status(f), QStringLiteral("错误：2个文件未写入"), jobTimeout);
    QCOMPARE(tw->topLevelItemCount(), 2);
    for (int i = 0; i < 2; ++i) {
        QVERIFY2(tw->topLevelItem(i)->text(2).startsWith(QStringLiteral("错误：")),
                 qPrintable(tw->topLevelItem(i)->text(2)));
        QCOMPARE(tw->topLevelItem(i)->foreground(2).color(), QColor(Qt::red));
        // An unsaved piece reports size 0 next to its red error status.
        QCOMPARE(tw->topLevelItem(i)->text(1), QStringLiteral("0"));
    }
}

// Stop blocks until the split has ended; its later records are dropped.
void TestSheetcutForm::stopDuringSplit() {
    // Forty rows split by rows with the spin value left at 1 give forty pieces, so the stop click
    // can land while the job still runs.
    const int rows = 40;
    const QString src = tmp.filePath(QStringLiteral("long.xlsx"));
    QVERIFY(makeRowsWorkbook(src, rows));
    const QString out = tmp.filePath(QStringLiteral("stopped"));
    QVERIFY(QDir().mkpath(out));

    SheetcutForm *f = open();
    auto *tw = child<QTreeWidget>(f, "twFiles");
    child<QLineEdit>(f, "leFile")->setText(src);
    child<QLineEdit>(f, "lePath")->setText(out);
    QTest::mouseClick(child<QRadioButton>(f, "rbSplitByLine"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(f, "btStartSplit"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(status(f), QStringLiteral("开始分割..."), jobTimeout);

    // listed is the number of rows shown when stop is clicked; it must be under 40, so the job had
    // not reported every piece yet.
    const int listed = tw->topLevelItemCount();
    QVERIFY(listed < rows);
    QTest::mouseClick(child<QPushButton>(f, "btStopSplit"), Qt::LeftButton);
    // Returned only after the whole split: every piece is on disk.
    QCOMPARE(QDir(out).entryList(QDir::Files).size(), rows);
    QVERIFY(child<QPushButton>(f, "btStartSplit")->isEnabled());
    QVERIFY(!child<QPushButton>(f, "btStopSplit")->isEnabled());

    // Every record of the stopped job is already queued: deliver them all.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // After that delivery the row count and the status are still what they were at the stop, so no
    // record of the stopped job changed the window.
    QCOMPARE(tw->topLevelItemCount(), listed);
    QCOMPARE(status(f), QStringLiteral("开始分割..."));
}

// Close during a split: settings and values stored first, then the wait, then gone.
void TestSheetcutForm::closeDuringSplit() {
    const int rows = 12;
    const QString src = tmp.filePath(QStringLiteral("closing.xlsx"));
    QVERIFY(makeRowsWorkbook(src, rows));
    const QString out = tmp.filePath(QStringLiteral("closed"));
    QVERIFY(QDir().mkpath(out));

    QPointer<SheetcutForm> f = open();
    child<QLineEdit>(f, "leFile")->setText(src);
    child<QLineEdit>(f, "lePath")->setText(out);
    QTest::mouseClick(child<QRadioButton>(f, "rbSplitByLine"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(f, "btStartSplit"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(status(f), QStringLiteral("开始分割..."), jobTimeout);

    // Changed after the start: reaches the store at close, not the running job.
    QTest::mouseClick(child<QRadioButton>(f, "rbSplitByColumn"), Qt::LeftButton);
    child<QSpinBox>(f, "sbColumnNum")->setValue(3);
    // The marker is overwritten so that the later check shows close storing SheetcutForm again.
    XCfg::get()->form = QStringLiteral("other");
    // close must accept even with a job running; the file count right after it shows that it
    // waited for all 12 pieces.
    QVERIFY(f->close());
    QCOMPARE(QDir(out).entryList(QDir::Files).size(), rows);
    QCoreApplication::sendPostedEvents();
    dropPostedDeletes();
    QVERIFY(f.isNull());

    const XCfgSheetcut &cfg = XCfg::get()->split;
    QCOMPARE(XCfg::get()->form, QStringLiteral("SheetcutForm"));
    QVERIFY(cfg.SplitByColumn);
    QVERIFY(!cfg.SplitByLine);
    QCOMPARE(cfg.ColumnNum, 3);
    QCOMPARE(cfg.File, native(src));
    QSettings settings(QStringLiteral("Larkvane"), QStringLiteral("partkit"));
    // contains is enough here; loadedState already checks that these values are non-empty.
    QVERIFY(settings.contains(QStringLiteral("SheetcutForm/Geometry")));
    QVERIFY(settings.contains(QStringLiteral("SheetcutForm/State")));
}

// A split window opened from the menu shows the stored values, not the first
// window's unsaved ones; "文件合并" opens a join window.
void TestSheetcutForm::secondWindowFromMenu() {
    // The stored values differ from the defaults so that loading is visible in the second window:
    // a file name, the empty-line mode and a count of 4.
    XCfg::get()->split.File = QStringLiteral("stored.xlsx");
    XCfg::get()->split.SplitByEmptyLine = true;
    XCfg::get()->split.EmptyLineNum = 4;
    SheetcutForm *first = open();
    child<QLineEdit>(first, "leFile")->setText(QStringLiteral("unsaved.xlsx"));
    QTest::mouseClick(child<QRadioButton>(first, "rbSplitByColumn"), Qt::LeftButton);

    // Returns the first QAction among w's descendants whose text matches, or null when none does.
    const auto actionOf = [](QWidget *w, const QString &text) -> QAction * {
        for (QAction *a : w->findChildren<QAction *>())
            if (a->text() == text)
                return a;
        return nullptr;
    };
    // Only visible top-level MainForm windows count, so hidden windows are left out.
    const auto windows = [] {
        QList<MainForm *> out;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *m = qobject_cast<MainForm *>(w); m && m->isVisible())
                out << m;
        return out;
    };
    QCOMPARE(windows().size(), 1);
    QAction *split = actionOf(first, QStringLiteral("文件分割"));
    QVERIFY(split);
    split->trigger();
    QList<MainForm *> now = windows();
    QCOMPARE(now.size(), 2);
    // Removing first leaves the new window, whatever order topLevelWidgets gives.
    now.removeOne(first);
    auto *second = qobject_cast<SheetcutForm *>(now.first());
    QVERIFY(second);
    // Added to opened so that cleanup closes it as well.
    opened << second;
    QVERIFY(second->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(child<QLineEdit>(second, "leFile")->text(), QStringLiteral("stored.xlsx"));
    QVERIFY(child<QRadioButton>(second, "rbSplitByEmptyLine")->isChecked());
    QCOMPARE(child<QSpinBox>(second, "sbEmptyLineNum")->value(), 4);
    // The first window is unchanged.
    QCOMPARE(child<QLineEdit>(first, "leFile")->text(), QStringLiteral("unsaved.xlsx"));
    QVERIFY(first->isVisible());

    // The join action is also taken from the first window; the new window is found by removing
    // both known ones and is checked by class name only.
    QAction *join = actionOf(first, QStringLiteral("文件合并"));
    QVERIFY(join);
    join->trigger();
    now = windows();
    QCOMPARE(now.size(), 3);
    now.removeOne(first);
    now.removeOne(second);
    QCOMPARE(QString::fromLatin1(now.first()->metaObject()->className()),
             QStringLiteral("ExcelJoinForm"));
    opened << now.first();
}

// QTEST_MAIN creates the QApplication the widgets need and runs every slot; the moc include is
// needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestSheetcutForm)
#include "tst_sheetcutform.moc"
