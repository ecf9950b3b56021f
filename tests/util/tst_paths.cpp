/*
 * Checks the path and text helpers with QtTest's data-driven rows. Each slot ending in _data
 * declares columns and adds named rows, and the slot of the same name without the suffix fetches
 * one row at a time and compares. Expected texts write the separator as "{N}", which native
 * expands before comparing, so the rows read the same wherever QDir::separator() is the slash.
 * Several tests also check two things: inputs passed by value or const reference come back
 * unchanged, and the in-place converters return the very object they were given.
 */
#include "util/paths.h"

#include <QDir>
#include <QLocale>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// "{N}" stands for the platform's separator in expected texts: the slash, the
// only one; a backslash is a character of a name.
QString native(QString text) {
    // QString::replace changes this by-value copy and returns a reference to it, so the caller's
    // text is untouched. For example, "D:\out{N}book.xls" becomes "D:\out/book.xls" with a slash
    // separator.
    return text.replace(u"{N}"_s, QString(QDir::separator()));
}

} // namespace

// QTest runs each private slot in declaration order, and it calls a _data slot first to fill the
// rows for its partner.
class TestPaths : public QObject {
    Q_OBJECT
private slots:
    void joinPath_data();
    void joinPath();
    void toNativeSeparators_data();
    void toNativeSeparators();
    void listToNativeSeparators();
    void dirOfPath_data();
    void dirOfPath();
    void fileNameOfPath_data();
    void fileNameOfPath();
    void baseAndSuffix_data();
    void baseAndSuffix();
    void trims_data();
    void trims();
    void numberText_data();
    void numberText();
    void prependChar_data();
    void prependChar();
};

void TestPaths::joinPath_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("expected");
    // A backslash is part of a name: only slashes are trimmed.
    QTest::newRow("trailing and leading backslash")
        << u"D:\\out\\"_s << u"\\a.xls"_s << u"D:\\out\\{N}\\a.xls"_s;
    // Only the final slash goes: "D:\out/" trims to "D:\out", then one separator and the name are
    // appended.
    QTest::newRow("trailing slash") << u"D:\\out/"_s << u"book.xls"_s << u"D:\\out{N}book.xls"_s;
    // An empty first part still yields a leading separator, so the result is rooted: "" + "/" +
    // "a.xls".
    QTest::newRow("empty first") << QString() << u"a.xls"_s << u"{N}a.xls"_s;
    // With both parts empty, just the separator between them is left.
    QTest::newRow("empty both") << QString() << QString() << u"{N}"_s;
    QTest::newRow("empty second") << u"D:\\out"_s << QString() << u"D:\\out{N}"_s;
    QTest::newRow("backslash before final slash stays")
        << u"D:\\out\\/"_s << u"a.xls"_s << u"D:\\out\\{N}a.xls"_s;
    QTest::newRow("slash before final backslash stays")
        << u"D:\\out/\\"_s << u"a.xls"_s << u"D:\\out/\\{N}a.xls"_s;
    QTest::newRow("slash before backslash at start: backslash stays")
        << u"out"_s << u"/\\a.xls"_s << u"out{N}\\a.xls"_s;
    QTest::newRow("backslash before slash at start stays")
        << u"out"_s << u"\\/a.xls"_s << u"out{N}\\/a.xls"_s;
    // Every trailing slash of the first part and every leading slash of the second is removed,
    // then exactly one is put back: "/out///" and "//a.xls" give "/out/a.xls".
    QTest::newRow("runs of one kind") << u"/out///"_s << u"//a.xls"_s << u"/out{N}a.xls"_s;
    QTest::newRow("runs of backslashes") << u"out\\\\\\"_s << u"\\\\a"_s << u"out\\\\\\{N}\\\\a"_s;
    QTest::newRow("name with a backslash")
        << u"/data"_s << u"out\\victim.xlsx"_s << u"/data{N}out\\victim.xlsx"_s;
    QTest::newRow("no separators") << u"out"_s << u"a.xls"_s << u"out{N}a.xls"_s;
    // "/" trims to nothing, so the root and the name join to "/a.xls" with no doubled slash.
    QTest::newRow("root alone") << u"/"_s << u"a.xls"_s << u"{N}a.xls"_s;
    QTest::newRow("inner separators kept") << u"/a\\b/c"_s << u"d/e\\f"_s << u"/a\\b/c{N}d/e\\f"_s;
    QTest::newRow("Chinese") << u"/数据/输出/"_s << u"表.xlsx"_s << u"/数据/输出{N}表.xlsx"_s;
}

// joinPath takes both parts by value and trims its own copies, so the caller's strings must keep
// their text; the last two compares check that.
void TestPaths::joinPath() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, expected);
    const QString firstBefore = first;
    const QString secondBefore = second;
    QCOMPARE(::joinPath(first, second), native(expected));
    QCOMPARE(first, firstBefore);
    QCOMPARE(second, secondBefore);
}

void TestPaths::toNativeSeparators_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("slashes") << u"D:/x/y.xls"_s << u"D:{N}x{N}y.xls"_s;
    // Backslashes are characters of names: none is turned into a slash.
    QTest::newRow("backslashes") << u"D:\\x\\y.xls"_s << u"D:\\x\\y.xls"_s;
    QTest::newRow("mixed") << u"/a\\b//c\\\\d"_s << u"{N}a\\b{N}{N}c\\\\d"_s;
    QTest::newRow("no separator") << u"book.xls"_s << u"book.xls"_s;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("Chinese") << u"数据\\表.xlsx"_s << u"数据\\表.xlsx"_s;
    QTest::newRow("Chinese, slash") << u"数据/表.xlsx"_s << u"数据{N}表.xlsx"_s;
}

void TestPaths::toNativeSeparators() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // Built from the raw characters, original owns a buffer of its own, while shared shares text's
    // buffer. If the in-place conversion wrote into shared data without detaching, shared would
    // change and the compare against original would catch it.
    const QString original(text.constData(), text.size()); // a deep copy
    const QString shared = text;                           // another copy keeps its text
    QString &result = ::toNativeSeparators(text);
    // The returned reference must be text itself, not a copy, so calls can be chained on the
    // caller's string.
    QCOMPARE(&result, &text);
    QCOMPARE(text, native(expected));
    QCOMPARE(shared, original);
    QString again = text;
    // Running the conversion on its own output must give the same text, so converting a path that
    // is already native is harmless.
    QCOMPARE(::toNativeSeparators(again), text); // converting twice changes nothing more
}

void TestPaths::listToNativeSeparators() {
    // The null string at the end checks that an empty entry passes through the loop unchanged.
    QStringList list{u"D:/a/b.xls"_s, u"c\\d.xls"_s, u"e.xls"_s, QString()};
    const QStringList copy = list;
    QStringList &result = ::listToNativeSeparators(list);
    QCOMPARE(&result, &list);
    QCOMPARE(list,
             (QStringList{native(u"D:{N}a{N}b.xls"_s), u"c\\d.xls"_s, u"e.xls"_s, QString()}));
    // copy was taken before the call and must still hold the original entries after the list was
    // converted in place.
    QCOMPARE(copy, (QStringList{u"D:/a/b.xls"_s, u"c\\d.xls"_s, u"e.xls"_s, QString()}));

    QStringList empty;
    // An empty list comes back empty; the loop simply has nothing to do.
    QCOMPARE(::listToNativeSeparators(empty), QStringList());
}

void TestPaths::dirOfPath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // A backslash is no separator: these are names in the current folder.
    QTest::newRow("backslashes") << u"D:\\data\\in.xls"_s << QString();
    // "D:\in.xls" has no slash at all, so the whole text is a name in the current folder and the
    // folder is empty.
    QTest::newRow("drive alone") << u"D:\\in.xls"_s << QString();
    QTest::newRow("no separator") << u"in.xls"_s << QString();
    QTest::newRow("backslash at 0") << u"\\in.xls"_s << QString();
    // A slash at position 0 counts as absent, so a path right under the root gives an empty folder
    // rather than "/".
    QTest::newRow("slash at 0") << u"/in.xls"_s << QString();
    // Only the last slash splits: in "D:\a/b\c.xls" it sits at index 4, so the folder is "D:\a"
    // and "b\c.xls" is the name.
    QTest::newRow("backslash after the last slash") << u"D:\\a/b\\c.xls"_s << u"D:\\a"_s;
    QTest::newRow("slash after backslashes") << u"D:\\a\\b/c.xls"_s << u"D:\\a\\b"_s;
    QTest::newRow("name with a backslash") << u"/data/out\\victim.xlsx"_s << u"/data"_s;
    QTest::newRow("slashes") << u"/data/in.xls"_s << u"/data"_s;
    // A trailing slash is the last one, so everything before it is the folder: "/data/out/" gives
    // "/data/out".
    QTest::newRow("trailing separator") << u"/data/out/"_s << u"/data/out"_s;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("Chinese") << u"/数据/表.xlsx"_s << u"/数据"_s;
}

void TestPaths::dirOfPath() {
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(::dirOfPath(path), expected);
}

void TestPaths::fileNameOfPath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // A backslash is part of the name.
    QTest::newRow("backslashes") << u"D:\\data\\in.xls"_s << u"D:\\data\\in.xls"_s;
    // Only slashes are trimmed, so a trailing backslash stays, and the whole text, having no
    // slash, is the name.
    QTest::newRow("trailing backslash kept") << u"D:\\data\\"_s << u"D:\\data\\"_s;
    // Both ends are trimmed first: "/data/out/" becomes "data/out", whose last slash is at index
    // 4, leaving "out".
    QTest::newRow("trailing separator trimmed") << u"/data/out/"_s << u"out"_s;
    QTest::newRow("no separator") << u"in.xls"_s << u"in.xls"_s;
    // Trimming "/\x" drops the leading slash; "\x" has no slash left and is returned whole.
    QTest::newRow("slash at 0 trimmed") << u"/\\x"_s << u"\\x"_s;
    // The backslash at the front is not trimmed, so the slash stays at index 1 and the name after
    // it is "x".
    QTest::newRow("backslash then slash") << u"\\/x"_s << u"x"_s;
    QTest::newRow("slashes") << u"/data/in.xls"_s << u"in.xls"_s;
    QTest::newRow("mixed") << u"a/b\\c.xls"_s << u"b\\c.xls"_s;
    QTest::newRow("name with a backslash") << u"/data/a\\b.xlsx"_s << u"a\\b.xlsx"_s;
    // "//" trims to an empty text, which has no slash and is returned as an empty name.
    QTest::newRow("separators only") << u"//"_s << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("Chinese") << u"/数据/表 一.xlsx"_s << u"表 一.xlsx"_s;
}

void TestPaths::fileNameOfPath() {
    QFETCH(QString, path);
    QFETCH(QString, expected);
    const QString before = path;
    QCOMPARE(::fileNameOfPath(path), expected);
    QCOMPARE(path, before);
}

void TestPaths::baseAndSuffix_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("suffix");
    // The last dot splits, so "a.b.xlsx" keeps its first dot in the base.
    QTest::newRow("two dots") << u"a.b.xlsx"_s << u"a.b"_s << u"xlsx"_s;
    // A name that starts with its only dot has that dot at position 0, which counts as absent, so
    // there is neither base nor suffix.
    QTest::newRow("dot at 0") << u".xlsx"_s << QString() << QString();
    QTest::newRow("no dot") << u"book"_s << QString() << QString();
    // A final dot gives a base and an empty suffix: the dot is at index 4 and nothing follows it.
    QTest::newRow("ends with dot") << u"book."_s << u"book"_s << QString();
    QTest::newRow("one letter each") << u"a.b"_s << u"a"_s << u"b"_s;
    QTest::newRow("empty") << QString() << QString() << QString();
    QTest::newRow("Chinese") << u"工作簿.xls"_s << u"工作簿"_s << u"xls"_s;
}

void TestPaths::baseAndSuffix() {
    QFETCH(QString, name);
    QFETCH(QString, base);
    QFETCH(QString, suffix);
    QCOMPARE(::baseNameOf(name), base);
    QCOMPARE(::suffixOf(name), suffix);
}

void TestPaths::trims_data() {
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("left");
    QTest::addColumn<int>("count");
    // The count is the sum of both ends: two slashes from the left and one from the right give 3.
    QTest::newRow("both, slashes") << u"both"_s << u"//a/"_s << u"/"_s << u"a"_s << 3;
    QTest::newRow("left of empty") << u"left"_s << QString() << u"/"_s << QString() << 0;
    QTest::newRow("right of empty") << u"right"_s << QString() << u"/"_s << QString() << 0;
    QTest::newRow("both of empty") << u"both"_s << QString() << u"/"_s << QString() << 0;
    QTest::newRow("set not in text") << u"both"_s << u"abc"_s << u"xyz"_s << u"abc"_s << 0;
    // An empty set matches no character, so nothing is removed.
    QTest::newRow("empty set") << u"both"_s << u"/a/"_s << QString() << u"/a/"_s << 0;
    QTest::newRow("left only at start") << u"left"_s << u"//a//"_s << u"/"_s << u"a//"_s << 2;
    QTest::newRow("right only at end") << u"right"_s << u"//a//"_s << u"/"_s << u"//a"_s << 2;
    QTest::newRow("right, backslashes") << u"right"_s << u"a\\\\"_s << u"\\"_s << u"a"_s << 2;
    QTest::newRow("set of several") << u"left"_s << u"yxxab"_s << u"xy"_s << u"ab"_s << 3;
    // The left pass removes all four slashes, so the right pass finds an empty text and adds 0.
    QTest::newRow("all removed") << u"both"_s << u"////"_s << u"/"_s << QString() << 4;
    QTest::newRow("case-sensitive") << u"left"_s << u"Aa"_s << u"a"_s << u"Aa"_s << 0;
    // Only characters in the set are trimmed: one backslash goes at each end, and the slashes next
    // to them stay.
    QTest::newRow("stops at first other") << u"both"_s << u"\\/a/\\"_s << u"\\"_s << u"/a/"_s << 2;
}

void TestPaths::trims() {
    QFETCH(QString, function);
    QFETCH(QString, text);
    QFETCH(QString, set);
    QFETCH(QString, left);
    QFETCH(int, count);
    int n = -1;
    // Any function name other than "left" or "right" runs trimBoth.
    if (function == u"left")
        n = ::trimLeft(text, set);
    else if (function == u"right")
        n = ::trimRight(text, set);
    else
        n = ::trimBoth(text, set);
    QCOMPARE(text, left);
    QCOMPARE(n, count);
}

void TestPaths::numberText_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("expected");
    QTest::newRow("padded") << 7 << 2 << u"07"_s;
    QTest::newRow("longer not cut") << 123 << 2 << u"123"_s;
    QTest::newRow("width 0") << 7 << 0 << u"7"_s;
    // Widths below 1 skip padding and give the plain number.
    QTest::newRow("width below 0") << 7 << -3 << u"7"_s;
    QTest::newRow("zero padded") << 0 << 2 << u"00"_s;
    QTest::newRow("width 1") << 5 << 1 << u"5"_s;
    QTest::newRow("wide") << 12 << 5 << u"00012"_s;
    QTest::newRow("exact width") << 10 << 2 << u"10"_s;
    QTest::newRow("no grouping") << 1234567 << 0 << u"1234567"_s;
    // Padding fills the width with zeros, and no group separators appear: 1234567 at width 9 gives
    // "001234567".
    QTest::newRow("no grouping, padded") << 1234567 << 9 << u"001234567"_s;
    QTest::newRow("negative, width 0") << -7 << 0 << u"-7"_s;
    // A value longer than the width is never cut: all ten digits of the largest int remain.
    QTest::newRow("largest") << 2147483647 << 2 << u"2147483647"_s;
}

void TestPaths::numberText() {
    QFETCH(int, value);
    QFETCH(int, width);
    QFETCH(QString, expected);
    QCOMPARE(::numberText(value, width), expected);
    // The locale never changes the digits.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const QString other = ::numberText(value, width);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString german = ::numberText(value, width);
    // The default goes back to C before the compares, because QCOMPARE returns from the slot on
    // failure, and a locale left changed would carry into later rows and tests.
    QLocale::setDefault(QLocale::c());
    QCOMPARE(other, expected);
    QCOMPARE(german, expected);
}

void TestPaths::prependChar_data() {
    QTest::addColumn<char>("c");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("letter before text") << 'A' << u"B"_s << u"AB"_s;
    // An empty text gives just the character.
    QTest::newRow("empty text") << 'Z' << QString() << u"Z"_s;
    QTest::newRow("longer text") << 'A' << u"AZ"_s << u"AAZ"_s;
}

void TestPaths::prependChar() {
    QFETCH(char, c);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QString before = text;
    QCOMPARE(::prependChar(c, text), expected);
    // The text is taken by const reference and must come back unchanged.
    QCOMPARE(text, before);
}

// QTEST_GUILESS_MAIN builds a main that creates a QCoreApplication without a GUI and runs every
// slot of TestPaths.
QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
