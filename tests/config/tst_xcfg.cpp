/*
 * Tests the XCfg settings store, which holds a form name plus a split section (XCfgSheetcut) and a
 * join section (XCfgExcelJoin), and which reads and writes them as JSON text. Before each test or
 * data row, init makes a new temporary folder and a fresh store with create(1); cleanup releases
 * the singleton and deletes the folder. The tests call load and save and check their results, 0
 * for success and -1 for failure. They compare the whole store through dump, or the saved file
 * against the exact bytes in kDefaultText and kNonDefaultText. Many tests first call
 * fillNonDefault, so that a failed load or save that changed even one field would show up as a
 * different dump.
 */
#include "config/xcfg.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <limits>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// An unopenable file reads as the marker "<unreadable>", not as empty bytes, so a comparison fails
// and shows the marker instead of matching an empty file by chance.
QByteArray readBytes(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

// Truncates the file first and reports success only if every byte was written; a short write
// counts as failure.
bool writeBytes(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

// Every field of the store as one text, to see that nothing changed.
QString dump(const XCfg &c) {
    // Booleans print as 0 or 1, so the 20 values join into one string; for example, a default
    // store gives "|||0|0|0|0|0|0|0|0|0|0||1|0|0|0|0|0", where JoinWay is the lone 1.
    const XCfgSheetcut &s = c.split;
    const XCfgExcelJoin &j = c.join;
    return QStringList{c.form,
                       s.File,
                       s.Path,
                       QString::number(s.SplitBySheet),
                       QString::number(s.SheetNum),
                       QString::number(s.SplitByLine),
                       QString::number(s.LineNum),
                       QString::number(s.SplitByEmptyLine),
                       QString::number(s.EmptyLineNum),
                       QString::number(s.SplitByColumn),
                       QString::number(s.ColumnNum),
                       QString::number(s.SplitByEmptyColumn),
                       QString::number(s.EmptyColumnNum),
                       j.EntireFile,
                       QString::number(j.JoinWay),
                       QString::number(j.AddEmptyLine),
                       QString::number(j.EmptyLineNum),
                       QString::number(j.DeleteHead),
                       QString::number(j.AddEmptyColumn),
                       QString::number(j.EmptyColumnNum)}
        .join(u'|');
}

// A store with a value other than the default in every field.
void fillNonDefault(XCfg *c) {
    // Every value differs from its default, so any field that a failed load or save resets shows
    // up in dump. ColumnNum and EmptyColumnNum are int's maximum and minimum; the minimum is
    // written as -2147483647 - 1 because the literal 2147483648 does not fit in int.
    c->form = u"ExcelJoinForm"_s;
    c->split.File = u"/data/in.xlsx"_s;
    c->split.Path = u"/data/out"_s;
    c->split.SplitBySheet = true;
    c->split.SheetNum = 3;
    c->split.SplitByLine = true;
    c->split.LineNum = 10;
    c->split.SplitByEmptyLine = true;
    c->split.EmptyLineNum = 2;
    c->split.SplitByColumn = true;
    c->split.ColumnNum = 2147483647;
    c->split.SplitByEmptyColumn = true;
    c->split.EmptyColumnNum = -2147483647 - 1;
    c->join.EntireFile = u"/data/joined.xlsx"_s;
    c->join.JoinWay = 3;
    c->join.AddEmptyLine = true;
    c->join.EmptyLineNum = 5;
    c->join.DeleteHead = true;
    c->join.AddEmptyColumn = true;
    c->join.EmptyColumnNum = -1;
}

// The exact bytes save must produce for a default store whose form is "SheetcutForm". The keys are
// sorted within each object, nesting uses four-space indents, members are separated by ": ", and
// the file has 26 lines with no final line feed.
const char kDefaultText[] = R"({
    "exceljoin": {
        "AddEmptyColumn": false,
        "AddEmptyLine": false,
        "DeleteHead": false,
        "EmptyColumnNum": 0,
        "EmptyLineNum": 0,
        "EntireFile": "",
        "JoinWay": 1
    },
    "form": "SheetcutForm",
    "sheetcut": {
        "ColumnNum": 0,
        "EmptyColumnNum": 0,
        "EmptyLineNum": 0,
        "File": "",
        "LineNum": 0,
        "Path": "",
        "SheetNum": 0,
        "SplitByColumn": false,
        "SplitByEmptyColumn": false,
        "SplitByEmptyLine": false,
        "SplitByLine": false,
        "SplitBySheet": false
    }
})";

// The same layout filled with fillNonDefault's values; the int extremes must appear as plain
// integers, with no exponent or fraction.
const char kNonDefaultText[] = R"({
    "exceljoin": {
        "AddEmptyColumn": true,
        "AddEmptyLine": true,
        "DeleteHead": true,
        "EmptyColumnNum": -1,
        "EmptyLineNum": 5,
        "EntireFile": "/data/joined.xlsx",
        "JoinWay": 3
    },
    "form": "ExcelJoinForm",
    "sheetcut": {
        "ColumnNum": 2147483647,
        "EmptyColumnNum": -2147483648,
        "EmptyLineNum": 2,
        "File": "/data/in.xlsx",
        "LineNum": 10,
        "Path": "/data/out",
        "SheetNum": 3,
        "SplitByColumn": true,
        "SplitByEmptyColumn": true,
        "SplitByEmptyLine": true,
        "SplitByLine": true,
        "SplitBySheet": true
    }
})";

// Members of the sheetcut and exceljoin objects with every value other than
// the default, for files that only vary the root.
const char kSheetcutBody[] =
    R"("File": "/a/b.xls", "Path": "/a", "SplitBySheet": true, "SheetNum": 4, "SplitByLine": true, )"
    R"("LineNum": 5, "SplitByEmptyLine": true, "EmptyLineNum": 6, "SplitByColumn": true, )"
    R"("ColumnNum": 7, "SplitByEmptyColumn": true, "EmptyColumnNum": 8)";
// Used with kSheetcutBody to build compact hand-written files. Its values differ from the defaults
// and from fillNonDefault, so every loaded value can be traced back to the file.
const char kExcelJoinBody[] =
    R"("EntireFile": "/a/c.xls", "JoinWay": 2, "AddEmptyLine": true, "EmptyLineNum": 9, )"
    R"("DeleteHead": true, "AddEmptyColumn": true, "EmptyColumnNum": 11)";

} // namespace

// Qt Test runs each slot once per row of its _data partner, with init before and cleanup after
// each run.
class TestXCfg : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void singleton();
    void defaults();
    void saveBytes_data();
    void saveBytes();
    void saveEscapes();
    void saveReplacesWholeFile();
    void roundTrip_data();
    void roundTrip();
    void loadMissingFileKeepsStore();
    void parseFailureKeepsStore_data();
    void parseFailureKeepsStore();
    void parseAccepted_data();
    void parseAccepted();
    void emptyRootClearsEverything_data();
    void emptyRootClearsEverything();
    void countRule_data();
    void countRule();
    void flagRule_data();
    void flagRule();
    void textRule_data();
    void textRule();
    void sectionNotObject_data();
    void sectionNotObject();
    void unknownMemberDropped();
    void separatorsConverted();
    void chinesePaths();
    void copyAssignment();
    void saveRefused_data();
    void saveRefused();
    void saveFailingMidwayKeepsFile();

private:
    // Each test's file sits in that test's own temporary folder, so no file left by one row is
    // seen by the next.
    QString cfgPath() const { return dir->filePath(u"sheetcut.cfg"_s); }
    // Writes text to cfgPath and loads it, returning load's result, or -100 if the write failed;
    // -100 cannot be confused with load's own 0 or -1.
    int loadText(const QByteArray &text);

    // Replaced in init and reset in cleanup; resetting it deletes the folder and everything a test
    // wrote into it.
    std::unique_ptr<QTemporaryDir> dir;
    // Tests that call create(1) store the result here, so cfg always names the instance that
    // XCfg::get returns.
    XCfg *cfg = nullptr;
};

// create(1) gives a store with defaults even if an earlier instance exists, as the singleton test
// shows.
void TestXCfg::init() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    cfg = XCfg::create(1);
    QVERIFY(cfg);
}

// The singleton is released first; saveRefused gives write permission back to the folders it
// locked, so deleting the folder here can remove their files.
void TestXCfg::cleanup() {
    XCfg::release();
    cfg = nullptr;
    dir.reset();
}

int TestXCfg::loadText(const QByteArray &text) {
    if (!writeBytes(cfgPath(), text))
        return -100;
    return cfg->load(cfgPath());
}

// Checks the singleton rules that every other test depends on.
void TestXCfg::singleton() {
    QCOMPARE(XCfg::get(), cfg);
    // create(0) returns the live instance unchanged, and a second call returns the same pointer.
    QCOMPARE(XCfg::create(0), cfg);
    QCOMPARE(XCfg::create(0), cfg);
    cfg->form = u"x"_s;
    // create(1) replaces the instance even though form was set, and the new one starts with an
    // empty form.
    XCfg *fresh = XCfg::create(1);
    QVERIFY(fresh);
    QCOMPARE(XCfg::get(), fresh);
    QCOMPARE(fresh->form, QString());
    // release reports 1 when an instance existed and 0 when none was left; after it, get returns
    // null.
    QCOMPARE(XCfg::release(), 1);
    QCOMPARE(XCfg::get(), nullptr);
    QCOMPARE(XCfg::release(), 0);
    // create(0) with no live instance makes a new one, which cleanup then releases.
    cfg = XCfg::create(0);
    QVERIFY(cfg);
    QCOMPARE(XCfg::get(), cfg);
}

void TestXCfg::defaults() {
    QCOMPARE(cfg->form, QString());
    // Shows the default store: empty texts, zeros and false everywhere, except JoinWay, which is
    // 1.
    QCOMPARE(dump(*cfg), u"|||0|0|0|0|0|0|0|0|0|0||1|0|0|0|0|0"_s);
}

void TestXCfg::saveBytes_data() {
    QTest::addColumn<bool>("nonDefault");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("defaults") << false << QByteArray(kDefaultText);
    QTest::newRow("every field set") << true << QByteArray(kNonDefaultText);
}

// The defaults row sets form by hand because the store's default form is empty, while kDefaultText
// holds "SheetcutForm".
void TestXCfg::saveBytes() {
    QFETCH(bool, nonDefault);
    QFETCH(QByteArray, expected);
    if (nonDefault)
        fillNonDefault(cfg);
    else
        cfg->form = u"SheetcutForm"_s;
    QCOMPARE(cfg->save(cfgPath()), 0);
    const QByteArray bytes = readBytes(cfgPath());
    QCOMPARE(bytes, expected);
    QCOMPARE(bytes.count('\n'), 25); // 26 lines, the last without a line feed
    QVERIFY(!bytes.endsWith('\n'));
    QVERIFY(!bytes.contains('\r'));
}

void TestXCfg::saveEscapes() {
    // The form is not a path, so its backslashes stay and show doubled.
    cfg->form = QString::fromUtf8("q\"b\\s/\b\t\n\f\r\x01\x1f\x7f中");
    QCOMPARE(cfg->save(cfgPath()), 0);
    const QByteArray bytes = readBytes(cfgPath());
    QVERIFY2(bytes.contains(
                 "    \"form\": \"q\\\"b\\\\s/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\xe4\xb8\xad\",\n"),
             bytes.constData());
    cfg->form.clear();
    QCOMPARE(cfg->load(cfgPath()), 0);
    QCOMPARE(cfg->form, QString::fromUtf8("q\"b\\s/\b\t\n\f\r\x01\x1f\x7f中"));
}

void TestXCfg::saveReplacesWholeFile() {
    // The old file holds 4000 bytes, more than the new text. The result must equal kDefaultText
    // exactly, so none of the old tail may remain after save.
    QVERIFY(writeBytes(cfgPath(), QByteArray(4000, 'x')));
    cfg->form = u"SheetcutForm"_s;
    QCOMPARE(cfg->save(cfgPath()), 0);
    QCOMPARE(readBytes(cfgPath()), QByteArray(kDefaultText));
}

void TestXCfg::roundTrip_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("defaults") << QByteArray(kDefaultText);
    QTest::newRow("every field set") << QByteArray(kNonDefaultText);
    QTest::newRow("hand-written, compact, shuffled") << QByteArray("{\"sheetcut\":{") +
                                                            kSheetcutBody +
                                                            "},\"form\":\"中 \\\\ \\u00e9\","
                                                            "\"exceljoin\":{" +
                                                            kExcelJoinBody + "}}";
}

// A load followed by a save must give stable results: a second instance loading the saved file
// must reach the same dump, and its own save must give the same bytes as the first save.
void TestXCfg::roundTrip() {
    QFETCH(QByteArray, file);
    QCOMPARE(loadText(file), 0);
    const QString loaded = dump(*cfg);
    QCOMPARE(cfg->save(cfgPath()), 0);
    const QByteArray first = readBytes(cfgPath());

    XCfg *fresh = XCfg::create(1);
    QCOMPARE(fresh->load(cfgPath()), 0);
    QCOMPARE(dump(*fresh), loaded);
    const QString second = dir->filePath(u"second.cfg"_s);
    QCOMPARE(fresh->save(second), 0);
    QCOMPARE(readBytes(second), first);
    // cfg follows the newest instance, so cleanup releases the one that is live.
    cfg = fresh;
}

void TestXCfg::loadMissingFileKeepsStore() {
    // A missing file returns -1 and leaves the defaults in place; JoinWay stays 1 here, unlike a
    // loaded file that lacks it.
    QCOMPARE(cfg->load(cfgPath()), -1);
    QCOMPARE(cfg->form, QString());
    QCOMPARE(cfg->join.JoinWay, 1);
    fillNonDefault(cfg);
    const QString before = dump(*cfg);
    QCOMPARE(cfg->load(cfgPath()), -1);
    // Passing a folder path also returns -1, and neither failure touches the filled store.
    QCOMPARE(cfg->load(dir->path()), -1); // a folder
    QCOMPARE(dump(*cfg), before);
    // At exit the file is created.
    QCOMPARE(cfg->save(cfgPath()), 0);
    QCOMPARE(readBytes(cfgPath()), QByteArray(kNonDefaultText));
}

void TestXCfg::parseFailureKeepsStore_data() {
    QTest::addColumn<QByteArray>("file");
    const QByteArray full = QByteArray(kNonDefaultText);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("white space only") << QByteArray(" \t\n\v\f\r");
    QTest::newRow("NUL only") << QByteArray(2, '\0');
    // The explicit length keeps the leading NUL, which the char-pointer constructor would
    // otherwise treat as the end of the text.
    QTest::newRow("NUL before the root") << QByteArray("\0{}", 3);
    QTest::newRow("a number") << QByteArray("5");
    QTest::newRow("a text") << QByteArray("\"x\"");
    QTest::newRow("a literal") << QByteArray("true");
    // Half of kNonDefaultText stops inside an open object; each cut row checks that a partly read
    // file loads nothing.
    QTest::newRow("cut inside the root") << full.left(full.size() / 2);
    QTest::newRow("cut before the last brace") << full.left(full.size() - 1);
    QTest::newRow("unterminated array") << QByteArray("[1, 2");
    QTest::newRow("unterminated text") << QByteArray("{\"form\": \"abc");
    QTest::newRow("second value") << QByteArray("{} {}");
    QTest::newRow("garbage after") << QByteArray("{}x");
    // NULs after the root are accepted, as parseAccepted shows, but only if nothing else follows
    // them.
    QTest::newRow("garbage after NULs") << QByteArray("{}\0\0x", 5);
    QTest::newRow("missing colon") << QByteArray("{\"form\" \"a\"}");
    QTest::newRow("missing comma") << QByteArray("{\"a\": 1 \"b\": 2}");
    QTest::newRow("missing array comma") << QByteArray("[1 2]");
    QTest::newRow("trailing comma") << QByteArray("{\"a\": 1,}");
    QTest::newRow("key not a text") << QByteArray("{form: 1}");
    QTest::newRow("misspelt true") << QByteArray("{\"a\": tru}");
    QTest::newRow("misspelt null") << QByteArray("{\"a\": nul}");
    QTest::newRow("capital literal") << QByteArray("{\"a\": True}");
    QTest::newRow("leading zero") << QByteArray("{\"a\": 01}");
    QTest::newRow("bare dot") << QByteArray("{\"a\": 1.}");
    QTest::newRow("no integer part") << QByteArray("{\"a\": .5}");
    QTest::newRow("plus sign") << QByteArray("{\"a\": +1}");
    QTest::newRow("minus alone") << QByteArray("{\"a\": -}");
    QTest::newRow("empty exponent") << QByteArray("{\"a\": 1e}");
    QTest::newRow("hex number") << QByteArray("{\"a\": 0x10}");
    // 1e999 overflows a double and is refused, while an underflowing 4.9e-324 is accepted in
    // parseAccepted.
    QTest::newRow("out of range") << QByteArray("{\"a\": 1e999}");
    QTest::newRow("line feed in a text") << QByteArray("{\"form\": \"a\nb\"}");
    QTest::newRow("tab in a text") << QByteArray("{\"form\": \"a\tb\"}");
    QTest::newRow("short \\u") << QByteArray("{\"form\": \"\\u12\"}");
    QTest::newRow("bad \\u digit") << QByteArray("{\"form\": \"\\u12g4\"}");
    QTest::newRow("lone high surrogate") << QByteArray("{\"form\": \"\\ud800\"}");
    QTest::newRow("high surrogate then char") << QByteArray("{\"form\": \"\\ud800x\"}");
    QTest::newRow("unknown escape") << QByteArray("{\"form\": \"\\q\"}");
    QTest::newRow("bad UTF-8") << QByteArray("{\"form\": \"\xff\"}");
    QTest::newRow("single quotes") << QByteArray("{'form': 'a'}");
    QTest::newRow("too deep") << QByteArray(100000, '[') + QByteArray(100000, ']');
}

// The store is filled first, so a refused file that reset even one field would change the dump.
void TestXCfg::parseFailureKeepsStore() {
    QFETCH(QByteArray, file);
    fillNonDefault(cfg);
    const QString before = dump(*cfg);
    QCOMPARE(loadText(file), -1);
    QCOMPARE(dump(*cfg), before);
}

// What the loader accepts beyond minimal JSON: \v and \f as whitespace, a leading byte-order mark,
// trailing NULs, unknown members of any type, and duplicate keys, where the later value wins.
void TestXCfg::parseAccepted_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("form");
    const QByteArray root = "{\"form\": \"F\"}";
    QTest::newRow("trailing line feed") << root + "\n" << u"F"_s;
    // A length of 8 keeps the embedded NULs and also takes in the literal's own terminating NUL.
    QTest::newRow("trailing blanks and NULs") << root + QByteArray(" \0\n\0\0\r\n", 8) << u"F"_s;
    QTest::newRow("every white space")
        << QByteArray(" \t\n\v\f\r{ \t\n\v\f\r\"form\" \v:\f \"F\"\v}\v\f") << u"F"_s;
    QTest::newRow("byte-order mark") << "\xef\xbb\xbf" + root << u"F"_s;
    QTest::newRow("later duplicate counts")
        << QByteArray("{\"form\": \"A\", \"form\": \"F\"}") << u"F"_s;
    QTest::newRow("unknown members")
        << QByteArray("{\"x\": [1, {\"y\": null}, -0.5e+3, \"z\"], \"form\": \"F\", \"n\": null}")
        << u"F"_s;
    QTest::newRow("escapes") << QByteArray(R"({"form": "\"\\\/\b\f\n\r\t\u0041\u00e9\u4e2d"})")
                             << QString::fromUtf8("\"\\/\b\f\n\r\tAé中");
    QTest::newRow("surrogate pair")
        << QByteArray(R"({"form": "\ud83d\ude00"})") << QString::fromUtf8("\xf0\x9f\x98\x80");
    QTest::newRow("raw UTF-8") << QByteArray("{\"form\": \"\xf0\x9f\x98\x80中\"}")
                               << QString::fromUtf8("\xf0\x9f\x98\x80中");
    QTest::newRow("tiny number underflows")
        << QByteArray("{\"form\": \"F\", \"a\": 4.9e-324}") << u"F"_s;
}

void TestXCfg::parseAccepted() {
    QFETCH(QByteArray, file);
    QFETCH(QString, form);
    QCOMPARE(loadText(file), 0);
    QCOMPARE(cfg->form, form);
}

// Any root that names none of the known members still loads with 0. An array root counts as naming
// none, even when it holds a full settings object.
void TestXCfg::emptyRootClearsEverything_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("empty object") << QByteArray("{}");
    QTest::newRow("array") << QByteArray("[]");
    QTest::newRow("array of settings")
        << "[{\"form\": \"F\", \"sheetcut\": {" + QByteArray(kSheetcutBody) + "}}]";
    QTest::newRow("empty sections")
        << QByteArray("{\"form\": null, \"sheetcut\": {}, \"exceljoin\": {}}");
}

void TestXCfg::emptyRootClearsEverything() {
    QFETCH(QByteArray, file);
    fillNonDefault(cfg);
    // Every field set by fillNonDefault must be cleared, booleans included.
    QCOMPARE(loadText(file), 0);
    // JoinWay reads as 0 when missing, not as its default 1.
    QCOMPARE(dump(*cfg), u"|||0|0|0|0|0|0|0|0|0|0||0|0|0|0|0|0"_s);
}

// A count accepts a number only if its value is a whole number within int range, in any notation.
// For example, 20E-1 is 2 and is kept, while 2.147483648e9 is 2^31, one past int's maximum, and
// reads as 0. Fractions and non-numbers read as 0 as well.
void TestXCfg::countRule_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("2") << QByteArray("2") << 2;
    QTest::newRow("2.0") << QByteArray("2.0") << 2;
    QTest::newRow("2.5") << QByteArray("2.5") << 0;
    QTest::newRow("1e0") << QByteArray("1e0") << 1;
    QTest::newRow("20E-1") << QByteArray("20E-1") << 2;
    QTest::newRow("3e+0") << QByteArray("3e+0") << 3;
    QTest::newRow("-0") << QByteArray("-0") << 0;
    QTest::newRow("2^31-1") << QByteArray("2147483647") << 2147483647;
    QTest::newRow("2^31") << QByteArray("2147483648") << 0;
    QTest::newRow("2^31 as 2.147483648e9") << QByteArray("2.147483648e9") << 0;
    QTest::newRow("-2^31") << QByteArray("-2147483648") << std::numeric_limits<int>::min();
    QTest::newRow("-2^31-1") << QByteArray("-2147483649") << 0;
    QTest::newRow("huge") << QByteArray("1e300") << 0;
    QTest::newRow("text 2") << QByteArray("\"2\"") << 0;
    QTest::newRow("true") << QByteArray("true") << 0;
    QTest::newRow("null") << QByteArray("null") << 0;
    QTest::newRow("array") << QByteArray("[2]") << 0;
    QTest::newRow("object") << QByteArray("{\"JoinWay\": 2}") << 0;
}

void TestXCfg::countRule() {
    QFETCH(QByteArray, value);
    QFETCH(int, expected);
    // Uses the same value for an exceljoin count and a sheetcut count, so the rule is checked in
    // both sections.
    QCOMPARE(loadText("{\"exceljoin\": {\"JoinWay\": " + value +
                      "}, \"sheetcut\": {\"LineNum\": " + value + "}}"),
             0);
    QCOMPARE(cfg->join.JoinWay, expected);
    QCOMPARE(cfg->split.LineNum, expected);
}

// Only the JSON literal true sets a flag; 1, the text "true", null and objects all read as false.
void TestXCfg::flagRule_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("expected");
    QTest::newRow("true") << QByteArray("true") << true;
    QTest::newRow("false") << QByteArray("false") << false;
    QTest::newRow("1") << QByteArray("1") << false;
    QTest::newRow("text true") << QByteArray("\"true\"") << false;
    QTest::newRow("null") << QByteArray("null") << false;
    QTest::newRow("object") << QByteArray("{}") << false;
}

void TestXCfg::flagRule() {
    QFETCH(QByteArray, value);
    QFETCH(bool, expected);
    QCOMPARE(loadText("{\"exceljoin\": {\"DeleteHead\": " + value +
                      "}, \"sheetcut\": {\"SplitBySheet\": " + value + "}}"),
             0);
    QCOMPARE(cfg->join.DeleteHead, expected);
    QCOMPARE(cfg->split.SplitBySheet, expected);
}

void TestXCfg::textRule_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text") << QByteArray("\"SheetcutForm\"") << u"SheetcutForm"_s;
    QTest::newRow("empty text") << QByteArray("\"\"") << QString();
    QTest::newRow("number") << QByteArray("1") << QString();
    QTest::newRow("flag") << QByteArray("true") << QString();
    QTest::newRow("null") << QByteArray("null") << QString();
    QTest::newRow("array") << QByteArray("[\"a\"]") << QString();
}

void TestXCfg::textRule() {
    QFETCH(QByteArray, value);
    QFETCH(QString, expected);
    // Both texts start as "old", so a value that is not a text must overwrite them with empty
    // rather than leave them.
    cfg->form = u"old"_s;
    cfg->join.EntireFile = u"old"_s;
    QCOMPARE(loadText("{\"form\": " + value + ", \"exceljoin\": {\"EntireFile\": " + value + "}}"),
             0);
    QCOMPARE(cfg->form, expected);
    QCOMPARE(cfg->join.EntireFile, expected);
}

void TestXCfg::sectionNotObject_data() {
    QTest::addColumn<QByteArray>("sheetcut");
    QTest::newRow("text") << QByteArray("\"x\"");
    QTest::newRow("array") << "[{" + QByteArray(kSheetcutBody) + "}]";
    QTest::newRow("number") << QByteArray("1");
    QTest::newRow("null") << QByteArray("null");
}

// A sheetcut that is not an object resets every sheetcut field, while the exceljoin from the same
// file still loads. For example, the join part of the dump reads /a/c.xls, then 2, then 1 for
// true, then 9, and so on.
void TestXCfg::sectionNotObject() {
    QFETCH(QByteArray, sheetcut);
    fillNonDefault(cfg);
    QCOMPARE(loadText("{\"form\": \"F\", \"sheetcut\": " + sheetcut + ", \"exceljoin\": {" +
                      kExcelJoinBody + "}}"),
             0);
    QCOMPARE(dump(*cfg), u"F|||0|0|0|0|0|0|0|0|0|0|/a/c.xls|2|1|9|1|1|11"_s);
}

// Unknown members are dropped on load and not written back. Only the known keys, with default
// values, are saved, so the file equals kDefaultText.
void TestXCfg::unknownMemberDropped() {
    QCOMPARE(loadText("{\"form\": \"SheetcutForm\", \"extra\": 1, \"exceljoin\": {\"JoinWay\": 1, "
                      "\"Other\": true}, \"sheetcut\": {\"More\": \"x\"}}"),
             0);
    QCOMPARE(cfg->save(cfgPath()), 0);
    QCOMPARE(readBytes(cfgPath()), QByteArray(kDefaultText));
}

void TestXCfg::separatorsConverted() {
    // Only the slash separates here: a backslash is a character of a name, and
    // neither a load nor a save turns one into a slash.
    QCOMPARE(loadText(R"({"sheetcut": {"File": "D:\\in\\a.xls", "Path": "D:/out\\x"},)"
                      R"( "exceljoin": {"EntireFile": "\\\\srv\\share/j.xls"}})"),
             0);
    QCOMPARE(cfg->split.File, u"D:\\in\\a.xls"_s);
    QCOMPARE(cfg->split.Path, u"D:/out\\x"_s);
    QCOMPARE(cfg->join.EntireFile, u"\\\\srv\\share/j.xls"_s);

    // Save must leave the in-memory texts exactly as they were, not only the file.
    cfg->split.File = u"a\\b/c"_s;
    cfg->split.Path = u"d/e\\f"_s;
    cfg->join.EntireFile = u"g\\h"_s;
    QCOMPARE(cfg->save(cfgPath()), 0);
    QCOMPARE(cfg->split.File, u"a\\b/c"_s);
    QCOMPARE(cfg->split.Path, u"d/e\\f"_s);
    QCOMPARE(cfg->join.EntireFile, u"g\\h"_s);
    const QByteArray bytes = readBytes(cfgPath());
    // In the file each backslash appears doubled by JSON escaping, which is why the raw literal
    // shows two.
    QVERIFY(bytes.contains(R"("File": "a\\b/c")"));
    QVERIFY(bytes.contains(R"("EntireFile": "g\\h")"));
}

void TestXCfg::chinesePaths() {
    const QString folder = dir->filePath(u"输出 文件夹"_s);
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + u"/配置.cfg"_s;
    cfg->form = u"SheetcutForm"_s;
    cfg->split.File = folder + u"/工作簿.xlsx"_s;
    cfg->join.EntireFile = u"/数据/合并.xlsx"_s;
    QCOMPARE(cfg->save(path), 0);
    const QByteArray bytes = readBytes(path);
    QVERIFY(bytes.contains(cfg->split.File.toUtf8()));
    QVERIFY(bytes.contains(
        "\"EntireFile\": \"/\xe6\x95\xb0\xe6\x8d\xae/\xe5\x90\x88\xe5\xb9\xb6.xlsx\""));
    QVERIFY(!bytes.contains("\\u"));

    XCfg *fresh = XCfg::create(1);
    QCOMPARE(fresh->load(path), 0);
    QCOMPARE(fresh->split.File, folder + u"/工作簿.xlsx"_s);
    QCOMPARE(fresh->join.EntireFile, u"/数据/合并.xlsx"_s);
    cfg = fresh;
}

// Sections default-constructed and then assigned from the filled store must carry every field; a
// save that matches kNonDefaultText shows this.
void TestXCfg::copyAssignment() {
    fillNonDefault(cfg);
    XCfgSheetcut s;
    s = cfg->split;
    XCfgExcelJoin j;
    j = cfg->join;
    XCfg *fresh = XCfg::create(1);
    fresh->form = u"ExcelJoinForm"_s;
    fresh->split = s;
    fresh->join = j;
    QCOMPARE(fresh->save(cfgPath()), 0);
    QCOMPARE(readBytes(cfgPath()), QByteArray(kNonDefaultText));
    cfg = fresh;
}

void TestXCfg::saveRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("read-only file") << u"readonly"_s;
    QTest::newRow("missing folder") << u"missing"_s;
    QTest::newRow("a folder") << u"folder"_s;
    QTest::newRow("read-only folder") << u"rofolder"_s;
}

// Covers four ways save cannot write: a read-only file, a missing parent folder, a path that is a
// folder, and a file inside a read-only folder. Each must return -1, keep the store, and leave the
// disk as it was.
void TestXCfg::saveRefused() {
    QFETCH(QString, kind);
    const QByteArray old = "old content";
    QString path = cfgPath();
    if (kind == u"readonly") {
        QVERIFY(writeBytes(path, old));
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ReadOther));
    } else if (kind == u"missing") {
        path = dir->filePath(u"no such folder/sheetcut.cfg"_s);
    } else if (kind == u"folder") {
        path = dir->filePath(u"sub"_s);
        QVERIFY(QDir().mkpath(path));
    } else if (kind == u"rofolder") {
        const QString sub = dir->filePath(u"ro"_s);
        QVERIFY(QDir().mkpath(sub));
        path = sub + u"/sheetcut.cfg"_s;
        QVERIFY(writeBytes(path, old));
        QVERIFY(QFile::setPermissions(sub, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // root ignores folder permissions, so this row gives write access back, which lets cleanup
        // delete the folder, and is skipped.
        if (geteuid() == 0) {
            QFile::setPermissions(sub, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
            QSKIP("root writes into a read-only folder");
        }
    }
    fillNonDefault(cfg);
    const QString before = dump(*cfg);
    QCOMPARE(cfg->save(path), -1);
    QCOMPARE(dump(*cfg), before);
    if (kind == u"readonly" || kind == u"rofolder") {
        QCOMPARE(readBytes(path), old);
        // Write access is restored before the listing. The listing must show only sheetcut.cfg, so
        // save left no second file beside it.
        QFile::setPermissions(QFileInfo(path).path(), QFileDevice::ReadOwner |
                                                          QFileDevice::WriteOwner |
                                                          QFileDevice::ExeOwner);
        QCOMPARE(QDir(QFileInfo(path).path())
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{u"sheetcut.cfg"_s});
    } else if (kind == u"missing") {
        // The failed save must not have created the missing folder.
        QVERIFY(!QFileInfo::exists(QFileInfo(path).path()));
    } else {
        QVERIFY(QFileInfo(path).isDir());
    }
}

void TestXCfg::saveFailingMidwayKeepsFile() {
    // A file size limit far below the file's length makes the write fail part
    // of the way, as a full disk would; the child process carries the limit.
    const QByteArray old = QByteArray(kDefaultText);
    QVERIFY(writeBytes(cfgPath(), old));
    fillNonDefault(cfg);
    const QString path = cfgPath();

    // Runs the save in a forked child, so the size limit and the ignored signal never reach the
    // test process.
    const pid_t pid = fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the
        // child.
        std::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limits of 64 bytes, far below the length of kNonDefaultText.
        struct rlimit limit = {64, 64};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(3);
        // The child inherits the same singleton, already filled by fillNonDefault before the fork.
        const int rc = XCfg::get()->save(path);
        // Exit code 0 means save returned -1, 1 means it wrongly succeeded, 2 means any other
        // result, and 3 means the limit could not be set. _exit skips the exit-time cleanup of the
        // copied process.
        _exit(rc == -1 ? 0 : rc == 0 ? 1 : 2);
    }
    int status = 0;
    QCOMPARE(waitpid(pid, &status, 0), pid);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0); // save returned -1
    QCOMPARE(readBytes(path), old);
    // Only the original file may remain, with no leftover partial file.
    QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{u"sheetcut.cfg"_s});
    // Loads the untouched file as a check that it still parses; the store is filled again before
    // the save without a limit.
    QCOMPARE(cfg->load(path), 0);

    // Without the limit the same save goes through.
    fillNonDefault(cfg);
    QCOMPARE(cfg->save(path), 0);
    QCOMPARE(readBytes(path), QByteArray(kNonDefaultText));
}

QTEST_GUILESS_MAIN(TestXCfg)
#include "tst_xcfg.moc"
