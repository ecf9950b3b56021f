// Runs the program's start-up in a child copy of this executable and watches it.
// The child is the real program (partkitMain) plus a test-only hook that Qt calls
// while the application object is being made: it records what exists at that
// point and queues the steps of a scenario, which drive the windows through their
// menus and record what they see.

#include "serverfiles.h"

#include "app/partkitmain.h"
#include "config/xcfg.h"
#include "frame/mainform.h"
#include "frame/xclicklabel.h"
#include "frame/xlog.h"
#include "frame/xlogdialog.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include <sys/stat.h>

namespace {

// Set by the parent for the child. When main finds it set, it runs the program instead of the
// tests.
const char *const kScenarioVar = "PARTKIT_TEST_SCENARIO";
// The path of the JSON report that the child writes and the parent reads after the child has
// exited.
const char *const kReportVar = "PARTKIT_TEST_REPORT";

// ---- the child -------------------------------------------------------------

QJsonObject g_report;

// Rewrites the whole report on every call, so whatever was recorded before a hang or a crash still
// reaches the parent. A key recorded twice keeps its later value.
void record(const QString &key, const QJsonValue &value) {
    g_report.insert(key, value);
    QFile file(qEnvironmentVariable(kReportVar));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(g_report).toJson());
}

// Only visible MainForm windows count, so a window that has been closed but not yet deleted drops
// out at once.
QList<MainForm *> toolWindows() {
    QList<MainForm *> found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *form = qobject_cast<MainForm *>(w); form && form->isVisible())
            found << form;
    }
    return found;
}

// The same filter for log dialogs. The log scenario counts them to see what keeps the program
// running.
QList<XLogDialog *> logWindows() {
    QList<XLogDialog *> found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<XLogDialog *>(w); dialog && dialog->isVisible())
            found << dialog;
    }
    return found;
}

// Sorted: Qt lists top-level windows in no particular order.
QJsonArray windowNames() {
    QStringList names;
    for (MainForm *form : toolWindows())
        names << form->objectName();
    names.sort();
    return QJsonArray::fromStringList(names);
}

QPointer<MainForm> g_first;

// Fires the first action under the window whose text matches exactly. If none matches, the text
// goes under missingAction, which the tests require to be absent.
void trigger(QWidget *window, const QString &text) {
    for (QAction *action : window->findChildren<QAction *>()) {
        if (action->text() == text) {
            action->trigger();
            return;
        }
    }
    record(QStringLiteral("missingAction"), text);
}

void closeToolWindows() {
    for (MainForm *form : toolWindows())
        form->close();
}

// Relative to the working directory, which the parent sets to the temporary folder that holds the
// config file.
bool cfgFileExists() {
    return QFile::exists(QStringLiteral("./sheetcut.cfg"));
}

// Both names of the task record, for queued delivery.
bool recordTypeRegistered() {
    // Both lookups succeed only after registerMetaTypes has run, and the reference spelling must
    // resolve to the very same type.
    const QMetaType type = QMetaType::fromName("FileTaskSign");
    return type.isValid() && QMetaType::fromName("FileTaskSign&") == type;
}

using Steps = QList<std::function<void()>>;

// One step per turn of the event loop, so closes and deletes settle in between.
void runSteps(Steps steps) {
    // An empty list ends the chain.
    if (steps.isEmpty())
        return;
    const auto step = steps.takeFirst();
    step();
    // The rest of the list is captured by value and run on the next turn of the loop.
    QTimer::singleShot(0, qApp, [steps] { runSteps(steps); });
}

// Every scenario except the unknown case starts with first, which records the first window and
// what exists when it appears. An unknown name records unknownScenario and closes the windows.
Steps scenario(const QString &name) {
    const auto first = [] {
        // value(0) gives null when no tool window is visible.
        g_first = toolWindows().value(0);
        record(QStringLiteral("first"), windowNames());
        record(QStringLiteral("cfgFileAtFirstWindow"), cfgFileExists());
        record(QStringLiteral("recordTypeAtFirstWindow"), recordTypeRegistered());
    };
    if (name == QLatin1String("close"))
        return {first, closeToolWindows};
    if (name == QLatin1String("two")) {
        return {first,
                [] {
                    // Opens the other kind of window through the first window's menu.
                    const bool isJoin = g_first->objectName() == QLatin1String("ExcelJoinForm");
                    trigger(g_first,
                            isJoin ? QStringLiteral("文件分割") : QStringLiteral("文件合并"));
                    // The test expects both sorted names here, so the opened window must already
                    // be visible when trigger returns.
                    record(QStringLiteral("afterMenu"), windowNames());
                },
                [] {
                    // The first window closes; the one it opened keeps the program running.
                    g_first->close();
                },
                [] {
                    // The test expects the config file to be still absent here, since it is
                    // written only after the loop ends.
                    record(QStringLiteral("afterFirstClosed"), windowNames());
                    record(QStringLiteral("cfgFileWhileRunning"), cfgFileExists());
                    closeToolWindows();
                }};
    }
    if (name == QLatin1String("log")) {
        return {first,
                [] {
                    MainForm *form = toolWindows().value(0);
                    // The status message is expected to reach the log store as an info line.
                    form->showMessage(QStringLiteral("开始分割..."));
                    trigger(form, QStringLiteral("日志"));
                    // Only tool windows are closed; the log dialog opened just before stays.
                    closeToolWindows();
                },
                [] {
                    // Read one turn later, after the closes have settled. The log dialog should be
                    // the only window left and the program still running.
                    record(QStringLiteral("logWindows"), int(logWindows().size()));
                    record(QStringLiteral("toolWindows"), int(toolWindows().size()));
                    record(QStringLiteral("cfgFileWhileRunning"), cfgFileExists());
                    QJsonArray lines;
                    for (const QString &line : XLogStore::get()->snapshot())
                        lines.append(line);
                    record(QStringLiteral("log"), lines);
                    // Closing the last window, the log dialog, lets the loop end.
                    for (XLogDialog *dialog : logWindows())
                        dialog->close();
                }};
    }
    if (name == QLatin1String("texts")) {
        return {first, [] {
                    MainForm *form = toolWindows().value(0);
                    QJsonArray texts;
                    // Collects every action's text so that the test can look for the menu names
                    // with and without a locale.
                    for (QAction *action : form->findChildren<QAction *>())
                        texts.append(action->text());
                    record(QStringLiteral("actions"), texts);
                    form->showMessage(QStringLiteral("完成分割。"));
                    // A path with Chinese text, a blank and quotes, to check how a logged string
                    // is quoted.
                    xInfo() << "生成分割文件：" << QStringLiteral("/tmp/书 \"1\".xlsx");
                    QJsonArray lines;
                    for (const QString &line : XLogStore::get()->snapshot())
                        lines.append(line);
                    record(QStringLiteral("log"), lines);
                    closeToolWindows();
                }};
    }
    if (name == QLatin1String("dialogs")) {
        // Each button opens its real modal dialog; a timer reads it and closes it.
        const auto readDialog = [](const char *button, const QString &key) {
            return [button, key] {
                // Armed before the click, because a modal dialog runs its own loop and click()
                // returns only after the dialog closes. The timer fires inside that loop.
                QTimer::singleShot(100, qApp, [key] {
                    auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                    if (!dialog) {
                        record(key, QStringLiteral("no dialog"));
                        return;
                    }
                    QJsonArray texts;
                    // Each visible button adds two entries, its text and its tooltip, and either
                    // may be empty.
                    for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>()) {
                        if (!b->isVisible())
                            continue;
                        texts.append(b->text());
                        texts.append(b->toolTip());
                    }
                    for (QLabel *l : dialog->findChildren<QLabel *>())
                        if (l->isVisible())
                            texts.append(l->text());
                    record(key, texts);
                    // Closing the dialog ends its loop, so click() returns and the next step can
                    // run.
                    dialog->reject();
                });
                MainForm *form = toolWindows().value(0);
                // A missing button is recorded instead of dereferenced.
                auto *b = form->findChild<QPushButton *>(QLatin1String(button));
                if (b)
                    b->click();
                else
                    record(key, QStringLiteral("no button"));
            };
        };
        return {first, readDialog("btSelFile", QStringLiteral("fileDialog")),
                readDialog("btSelPath", QStringLiteral("folderDialog")), closeToolWindows};
    }
    if (name == QLatin1String("split")) {
        // A split by one row through the window, to its end.
        return {first, [] {
                    MainForm *form = toolWindows().value(0);
                    // Both paths come from variables that serverPrivateUnderOpenUmask sets.
                    form->findChild<QLineEdit *>("leFile")->setText(
                        qEnvironmentVariable("PARTKIT_TEST_SOURCE"));
                    form->findChild<QLineEdit *>("lePath")->setText(
                        qEnvironmentVariable("PARTKIT_TEST_OUT"));
                    form->findChild<QRadioButton *>("rbSplitByLine")->click();
                    // With split by row and 1 here, each row of the source should become its own
                    // file.
                    form->findChild<QSpinBox *>("sbLineNum")->setValue(1);
                    auto *start = form->findChild<QPushButton *>("btStartSplit");
                    start->click();
                    // The start button is disabled while the job runs, so polling every 50 ms
                    // until it is enabled again catches the end of the split.
                    auto *poll = new QTimer(qApp);
                    QObject::connect(poll, &QTimer::timeout, [form, start, poll] {
                        if (!start->isEnabled())
                            return;
                        poll->stop();
                        // The test expects the status label to show the finished-split message
                        // here.
                        record(QStringLiteral("status"), form->findChild<XClickLabel *>()->text());
                        closeToolWindows();
                    });
                    poll->start(50);
                }};
    }
    if (name == QLatin1String("exitcode")) {
        // Ends the loop with code 7 while the window is still open; the test expects the program
        // to return that code.
        return {first, [] { QCoreApplication::exit(7); }};
    }
    return {[name] { record(QStringLiteral("unknownScenario"), name); }, closeToolWindows};
}

// Called by Qt while QApplication is being constructed, after the log and the
// configuration are set up and before any window exists.
void atApplicationStart() {
    // Records whether the log store and the configuration already exist inside the QApplication
    // constructor.
    record(QStringLiteral("storeAtAppStart"), XLogStore::get() != nullptr);
    XCfg *cfg = XCfg::get();
    record(QStringLiteral("cfgAtAppStart"), cfg != nullptr);
    // Empty when there is no configuration object.
    record(QStringLiteral("cfgFormAtAppStart"), cfg ? cfg->form : QString());
    // Expected false here, since the record type is registered only after the application object
    // exists.
    record(QStringLiteral("recordTypeAtAppStart"), recordTypeRegistered());
    // Sent before any window exists, so the log test can check that messages from this early point
    // reach the store.
    qWarning("while the application object is made");
    const QString name = qEnvironmentVariable(kScenarioVar);
    // Queued on the application object, so the steps start only once the event loop runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [name] { runSteps(scenario(name)); }, Qt::QueuedConnection);
}

int runChild(int argc, char **argv) {
    // Qt calls routines added here from the QCoreApplication constructor, so the hook runs inside
    // partkitMain.
    qAddPreRoutine(atApplicationStart);
    const int code = partkitMain(argc, argv);
    // The store is gone: this must not be printed anywhere.
    qWarning("after shutdown");
    // Both are expected false once partkitMain has returned.
    record(QStringLiteral("storeAfterShutdown"), XLogStore::get() != nullptr);
    record(QStringLiteral("cfgAfterShutdown"), XCfg::get() != nullptr);
    return code;
}

// ---- the test --------------------------------------------------------------

struct Run {
    // These defaults make a run that never started fail the status and exit-code checks.
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray output;
    QJsonObject report;
    // True when the file left after the run differs from the bytes put there before it.
    bool cfgWritten = false;
    QJsonObject cfg;
    // The keys in the settings store where the README says it is.
    QStringList storedKeys;
};

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private:
    // Starts a child with the scenario, the arguments and config contents (null means no file),
    // waits for it and gathers what it left behind.
    Run run(const QString &scenario, const QStringList &args, const QByteArray &cfg,
            bool unsetLocale = false, const QString &lang = QString());

private slots:
    void firstWindow_data();
    void firstWindow();
    void twoWindowsLastClosedWins_data();
    void twoWindowsLastClosedWins();
    void logWindowKeepsRunning();
    void textsSurviveWithoutLocale_data();
    void textsSurviveWithoutLocale();
    void exitCodeIsTheLoops();
    void dialogsInChineseUnderCLocale();
    void unwritableCfgIsIgnored();
    void serverPrivateUnderOpenUmask();
};

Run TestStartup::run(const QString &scenario, const QStringList &args, const QByteArray &cfg,
                     bool unsetLocale, const QString &lang) {
    Run result;
    QTemporaryDir dir;
    // An invalid folder returns the defaults, which fail the checks that follow.
    if (!dir.isValid())
        return result;
    // A null array writes no file; an empty but non-null one would write an empty file.
    if (!cfg.isNull()) {
        QFile file(dir.filePath(QStringLiteral("sheetcut.cfg")));
        file.open(QIODevice::WriteOnly);
        file.write(cfg);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kScenarioVar), scenario);
    env.insert(QString::fromLatin1(kReportVar), dir.filePath(QStringLiteral("report.json")));
    // Lets the child make windows without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Keeps the settings store inside the temporary folder, where it is read back below.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR")); // makes Qt warn while the app is made
    // Removes LANG, LANGUAGE and every LC_ variable, so the child starts with no locale at all.
    if (unsetLocale) {
        const QStringList keys = env.keys();
        for (const QString &key : keys) {
            if (key == QLatin1String("LANG") || key == QLatin1String("LANGUAGE") ||
                key.startsWith(QLatin1String("LC_")))
                env.remove(key);
        }
    }
    // LANG is set to lang, and LANGUAGE and the LC_ variables, which would override it, are
    // removed.
    if (!lang.isEmpty()) {
        const QStringList keys = env.keys();
        for (const QString &key : keys) {
            if (key == QLatin1String("LANGUAGE") || key.startsWith(QLatin1String("LC_")))
                env.remove(key);
        }
        env.insert(QStringLiteral("LANG"), lang);
    }
    QProcess child;
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(dir.path());
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The child is this same executable; main finds the scenario variable and runs the program.
    child.start(QCoreApplication::applicationFilePath(), args);
    // Waits up to 60 seconds. A child that is still running is killed, which leaves a crash exit
    // status.
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
    }
    result.exitCode = child.exitCode();
    result.status = child.exitStatus();
    // With merged channels this holds both stdout and stderr, which most tests require to be
    // empty.
    result.output = child.readAll();

    QFile report(dir.filePath(QStringLiteral("report.json")));
    if (report.open(QIODevice::ReadOnly))
        result.report = QJsonDocument::fromJson(report.readAll()).object();
    QFile saved(dir.filePath(QStringLiteral("sheetcut.cfg")));
    if (saved.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = saved.readAll();
        // With no file before the run, any saved file with content counts as written.
        result.cfgWritten = bytes != cfg;
        result.cfg = QJsonDocument::fromJson(bytes).object();
    }
    const QString store = dir.filePath(QStringLiteral("config/Larkvane/partkit.conf"));
    // The key list stays empty when the store was never written.
    if (QFile::exists(store))
        result.storedKeys = QSettings(store, QSettings::IniFormat).allKeys();
    return result;
}

// A config holding only "form", set to the given name, in the layout of a saved file.
static QByteArray cfgWithForm(const char *form) {
    return QByteArray("{\n    \"form\": \"") + form + "\"\n}\n";
}

// Each row gives the arguments, the config file and the window expected first. A known frm value
// wins over the file. An empty or skipped frm lets the file decide. An unreadable file, or a name
// that is not known, gives SheetcutForm.
void TestStartup::firstWindow_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("cfg"); // null: no file
    QTest::addColumn<QString>("window");

    const QByteArray none;
    const QByteArray join = cfgWithForm("ExcelJoinForm");
    const QByteArray split = cfgWithForm("SheetcutForm");
    QTest::newRow("nothing, no file") << QStringList{} << none << "SheetcutForm";
    QTest::newRow("frm join") << QStringList{"frm=ExcelJoinForm"} << none << "ExcelJoinForm";
    QTest::newRow("frm join over file")
        << QStringList{"frm=ExcelJoinForm"} << split << "ExcelJoinForm";
    QTest::newRow("frm split over file")
        << QStringList{"frm=SheetcutForm"} << join << "SheetcutForm";
    // Names must match case exactly. A non-empty frm that names no window gives SheetcutForm
    // instead of the file's choice, unlike an empty value.
    QTest::newRow("other case") << QStringList{"frm=exceljoinform"} << join << "SheetcutForm";
    QTest::newRow("unknown name") << QStringList{"frm=Anything"} << join << "SheetcutForm";
    QTest::newRow("empty value falls back") << QStringList{"frm="} << join << "ExcelJoinForm";
    QTest::newRow("later wins") << QStringList{"frm=ExcelJoinForm", "frm=SheetcutForm"} << none
                                << "SheetcutForm";
    QTest::newRow("three parts skipped")
        << QStringList{"frm=ExcelJoinForm=1"} << join << "ExcelJoinForm";
    QTest::newRow("three parts skipped, no file")
        << QStringList{"frm=ExcelJoinForm=1"} << none << "SheetcutForm";
    QTest::newRow("file decides") << QStringList{} << join << "ExcelJoinForm";
    QTest::newRow("unknown in file") << QStringList{} << cfgWithForm("Other") << "SheetcutForm";
    // The closing brace is missing, so the file cannot be read and the default window is used.
    QTest::newRow("broken file") << QStringList{} << QByteArray("{\"form\": \"ExcelJoinForm\"")
                                 << "SheetcutForm";
    // Qt's own options before frm do not stop it from being read.
    QTest::newRow("Qt option consumed")
        << QStringList{"-style", "Fusion", "frm=ExcelJoinForm"} << none << "ExcelJoinForm";
    // Only the exact name "frm" is read.
    QTest::newRow("other keys ignored")
        << QStringList{"form=ExcelJoinForm", "FRM=ExcelJoinForm"} << none << "SheetcutForm";
}

void TestStartup::firstWindow() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, cfg);
    QFETCH(QString, window);
    // The close scenario shuts the first window at once, so the run covers only start-up and
    // shutdown.
    const Run r = run(QStringLiteral("close"), args, cfg);
    QCOMPARE(r.status, QProcess::NormalExit);
    QCOMPARE(r.exitCode, 0);
    // Every message, Qt's own included, went to the store and nowhere else.
    QCOMPARE(r.output, QByteArray());
    QCOMPARE(r.report.value("first").toArray(), QJsonArray{window});

    // The log and the configuration exist, loaded, before the application object.
    QVERIFY(r.report.value("storeAtAppStart").toBool());
    QVERIFY(r.report.value("cfgAtAppStart").toBool());
    // The task record is registered after the application object, before the first window.
    QVERIFY(!r.report.value("recordTypeAtAppStart").toBool());
    QVERIFY(r.report.value("recordTypeAtFirstWindow").toBool());
    const QJsonObject fileCfg = QJsonDocument::fromJson(cfg).object();
    // With no file, fromJson gives an empty object, so the expected form is empty too.
    QCOMPARE(r.report.value("cfgFormAtAppStart").toString(), fileCfg.value("form").toString());

    // Saved only after the loop, with the name the closing window stored.
    QCOMPARE(r.report.value("cfgFileAtFirstWindow").toBool(), !cfg.isNull());
    QVERIFY(r.cfgWritten);
    QCOMPARE(r.cfg.value("form").toString(), window);
    // A Geometry key under the window's name shows that the closing window saved its geometry.
    QVERIFY2(r.storedKeys.contains(window + QStringLiteral("/Geometry")),
             qPrintable(r.storedKeys.join(' ')));
    // Both should be gone after partkitMain returns.
    QVERIFY(!r.report.value("storeAfterShutdown").toBool());
    QVERIFY(!r.report.value("cfgAfterShutdown").toBool());
}

void TestStartup::twoWindowsLastClosedWins_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("split opens join") << "SheetcutForm"
                                      << "ExcelJoinForm";
    QTest::newRow("join opens split") << "ExcelJoinForm"
                                      << "SheetcutForm";
}

void TestStartup::twoWindowsLastClosedWins() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    // No config file, so the frm argument alone picks the first window.
    const Run r = run(QStringLiteral("two"), {QStringLiteral("frm=") + first}, QByteArray());
    QCOMPARE(r.status, QProcess::NormalExit);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.output, QByteArray());
    QCOMPARE(r.report.value("first").toArray(), QJsonArray{first});
    QVERIFY(!r.report.contains("missingAction"));
    QStringList both{first, second};
    both.sort();
    QCOMPARE(r.report.value("afterMenu").toArray(), QJsonArray::fromStringList(both));
    // Only the opened window is left, and the program is still running.
    QCOMPARE(r.report.value("afterFirstClosed").toArray(), QJsonArray{second});
    QVERIFY(!r.report.value("cfgFileWhileRunning").toBool());
    // The last window to close decides the saved form.
    QCOMPARE(r.cfg.value("form").toString(), second);
}

void TestStartup::logWindowKeepsRunning() {
    // No arguments and no file, so the first window is SheetcutForm.
    const Run r = run(QStringLiteral("log"), {}, QByteArray());
    QCOMPARE(r.status, QProcess::NormalExit);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.output, QByteArray());
    QVERIFY(!r.report.contains("missingAction"));
    // Every tool window is gone, the log window keeps the loop running, nothing saved yet.
    QCOMPARE(r.report.value("toolWindows").toInt(), 0);
    QCOMPARE(r.report.value("logWindows").toInt(), 1);
    QVERIFY(!r.report.value("cfgFileWhileRunning").toBool());
    // The tool window closed before the log dialog, and its name is what gets saved.
    QCOMPARE(r.cfg.value("form").toString(), QStringLiteral("SheetcutForm"));
    QVERIFY2(r.storedKeys.contains(QStringLiteral("LogDialog/Geometry")),
             qPrintable(r.storedKeys.join(' ')));

    // Messages sent while the application object was made reached the store.
    const QJsonArray lines = r.report.value("log").toArray();
    QStringList texts;
    for (const QJsonValue &line : lines)
        texts << line.toString().mid(20);
    // The warning sent from atApplicationStart, stored with the letter w.
    QVERIFY2(texts.contains(QStringLiteral("w while the application object is made")),
             qPrintable(texts.join('\n')));
    // The status message is stored as an info line, with the text in quotes and a trailing blank.
    QVERIFY2(texts.contains(QStringLiteral("i \"开始分割...\" ")), qPrintable(texts.join('\n')));
}

void TestStartup::textsSurviveWithoutLocale_data() {
    QTest::addColumn<bool>("unsetLocale");
    QTest::newRow("locale unset") << true;
    QTest::newRow("locale as given") << false;
}

void TestStartup::textsSurviveWithoutLocale() {
    QFETCH(bool, unsetLocale);
    // Both rows use the same scenario; only the locale variables differ.
    const Run r = run(QStringLiteral("texts"), {}, QByteArray(), unsetLocale);
    QCOMPARE(r.status, QProcess::NormalExit);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.output, QByteArray());
    QJsonArray actions = r.report.value("actions").toArray();
    QStringList texts;
    for (const QJsonValue &v : actions)
        texts << v.toString();
    // The menu texts must be present in Chinese whether or not a locale is set.
    for (const char *expected : {"文件分割", "文件合并", "退出", "日志", "关于"})
        QVERIFY2(texts.contains(QString::fromUtf8(expected)), qPrintable(texts.join(',')));

    QStringList lines;
    for (const QJsonValue &v : r.report.value("log").toArray())
        lines << v.toString().mid(20);
    QVERIFY2(lines.contains(QStringLiteral("i \"完成分割。\" ")), qPrintable(lines.join('\n')));
    // The embedded quotes stay unescaped inside the outer quotes of the logged path.
    QVERIFY2(lines.contains(QStringLiteral("i 生成分割文件： \"/tmp/书 \"1\".xlsx\" ")),
             qPrintable(lines.join('\n')));
}

void TestStartup::exitCodeIsTheLoops() {
    // The window is never closed, so the program's exit code can come only from the loop.
    const Run r = run(QStringLiteral("exitcode"), {}, QByteArray());
    QCOMPARE(r.status, QProcess::NormalExit);
    QCOMPARE(r.exitCode, 7);
    QCOMPARE(r.output, QByteArray());
    // Shutdown still saves the store; no window closed, so "form" stays empty.
    QVERIFY(r.cfgWritten);
    QCOMPARE(r.cfg.value("form").toString(), QString());
}

// Qt's own dialog texts come in Chinese, also where the locale is not.
void TestStartup::dialogsInChineseUnderCLocale() {
    // C.UTF-8 becomes LANG, and LANGUAGE and the LC_ variables are removed, so nothing asks for
    // Chinese.
    const Run r =
        run(QStringLiteral("dialogs"), {}, QByteArray(), false, QStringLiteral("C.UTF-8"));
    QCOMPARE(r.status, QProcess::NormalExit);
    QCOMPARE(r.exitCode, 0);
    // Two or more Latin letters in a row count as English; a single letter passes.
    const QRegularExpression english(QStringLiteral("[A-Za-z]{2,}"));
    for (const char *key : {"fileDialog", "folderDialog"}) {
        const QJsonValue value = r.report.value(QLatin1String(key));
        // A string here means "no dialog" or "no button", and it is shown as the failure message.
        QVERIFY2(value.isArray(), qPrintable(value.toString()));
        QStringList texts;
        for (const QJsonValue &t : value.toArray())
            texts << t.toString();
        const QString all = texts.join(u'|');
        QVERIFY2(all.contains(QStringLiteral("取消")), qPrintable(all));
        for (const QString &t : std::as_const(texts))
            QVERIFY2(!english.match(t).hasMatch(), qPrintable(key + QStringLiteral(": ") + t));
    }
    // The file dialog must also show Chinese texts for open, look-in and the file-name label.
    const QString files = r.report.value("fileDialog").toVariant().toStringList().join(u'|');
    QVERIFY2(files.contains(QStringLiteral("打开")), qPrintable(files));
    QVERIFY2(files.contains(QStringLiteral("查找范围")), qPrintable(files));
    QVERIFY2(files.contains(QStringLiteral("文件名称")), qPrintable(files));
}

// run() makes its own temporary folder, so the folder that blocks the file could not be placed
// there first; the child is started here instead.
void TestStartup::unwritableCfgIsIgnored() {
    // A folder where the file should be: it cannot be written, and nothing is reported.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Run r;
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kScenarioVar), QStringLiteral("close"));
        env.insert(QString::fromLatin1(kReportVar), dir.filePath(QStringLiteral("report.json")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        // A folder named like the config file, so the save at shutdown cannot open it.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sheetcut.cfg")));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(dir.path());
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("frm=ExcelJoinForm")});
        QVERIFY(child.waitForFinished(60000));
        r.exitCode = child.exitCode();
        r.status = child.exitStatus();
        r.output = child.readAll();
    }
    QCOMPARE(r.status, QProcess::NormalExit);
    QCOMPARE(r.exitCode, 0);
    // Nothing is printed, so the failed save goes unreported.
    QCOMPARE(r.output, QByteArray());
    // The folder is still there; the save did not replace it.
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("sheetcut.cfg"))).isDir());
}

// Under umask 000 the program's own files are open to all, as the user asked;
// the server's sockets and profiles, which act with all of the user's rights,
// are the user's alone.
void TestStartup::serverPrivateUnderOpenUmask() {
    // The split scenario needs a source workbook and an output folder, both handed over through
    // the environment.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kScenarioVar), QStringLiteral("split"));
    env.insert(QString::fromLatin1(kReportVar), dir.filePath(QStringLiteral("report.json")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    // The source workbook from the shared test data.
    env.insert(QStringLiteral("PARTKIT_TEST_SOURCE"),
               LoTest::testdata(QStringLiteral("pcp-testsuite__simple.xlsx")));
    env.insert(QStringLiteral("PARTKIT_TEST_OUT"), out);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(dir.path());
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child between fork and exec, so only the child gets umask 0.
    child.setChildProcessModifier([] { ::umask(0); });
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("frm=SheetcutForm")});
    QVERIFY(child.waitForStarted());
    // The child's pid, which the LoTest helpers use to find its servers and their files.
    const qint64 pid = child.processId();
    ServerFiles::Seen seen;
    QElapsedTimer timer;
    timer.start();
    // Polls every 5 ms for up to two minutes while the child runs, catching sockets and profile
    // folders that may exist only briefly.
    while (!child.waitForFinished(5) && timer.elapsed() < 120000)
        ServerFiles::look(pid, &seen);
    // A child still running after the time limit is killed and then fails the exit-status check.
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished();
    }
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);

    QFile report(dir.filePath(QStringLiteral("report.json")));
    QVERIFY(report.open(QIODevice::ReadOnly));
    // The split must have finished with its success message.
    QCOMPARE(QJsonDocument::fromJson(report.readAll()).object().value("status").toString(),
             QStringLiteral("完成分割。"));
    // Both sockets of a server (its own and ours) and the profiles were seen.
    const QStringList sockets = seen.sockets.keys();
    // At least one socket path must contain "SingleOfficeIPC".
    QVERIFY2(sockets.filter(QStringLiteral("SingleOfficeIPC")).size() >= 1,
             qPrintable(sockets.join(u' ')));
    // And at least one must start with the pipe prefix for this child.
    QVERIFY2(sockets.filter(LoTest::pipePrefix(pid)).size() >= 1, qPrintable(sockets.join(u' ')));
    QVERIFY2(seen.profiles.size() >= 2, qPrintable(seen.profiles.keys().join(u' ')));
    // open() lists any entry that grants group or others a bit. Both lists must be empty, even
    // under umask 0.
    QCOMPARE(ServerFiles::open(seen.sockets), QStringList());
    QCOMPARE(ServerFiles::open(seen.profiles), QStringList());
    // No socket or profile may belong to another user.
    QCOMPARE(seen.foreign.keys(), QStringList());
    // The pieces have the modes that the umask gives.
    const QFileInfoList pieces = QDir(out).entryInfoList(QDir::Files | QDir::Hidden);
    // The split by one row of this workbook is expected to give five files, hidden ones included.
    QCOMPARE(pieces.size(), 5);
    for (const QFileInfo &piece : pieces) {
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(piece.filePath()).constData(), &st), 0);
        // Under umask 0 nothing is masked, so each piece is expected to be readable and writable
        // by all, 0666.
        QCOMPARE(st.st_mode & 07777, mode_t(0666));
    }
}

// One executable plays both parts. With the scenario variable set it is the program under test;
// otherwise it runs the tests, which start copies of itself.
int main(int argc, char **argv) {
    if (qEnvironmentVariableIsSet(kScenarioVar))
        return runChild(argc, argv);
    // A QCoreApplication is enough, since the test side shows no windows.
    QCoreApplication app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
