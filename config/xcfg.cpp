/*
 * Loads and saves the process's single configuration. The file is a JSON object holding a "form"
 * text and the "sheetcut" and "exceljoin" objects, which the two settings classes read and write.
 * Loading reads the whole file and parses it with the strict reader. Each key is then read
 * leniently: a missing or mistyped value falls back to empty text, false or 0 rather than failing
 * the load. Saving builds the same shape and writes Qt's indented text through QSaveFile. The one
 * XCfg instance sits in a file-level pointer that create, get and release manage.
 */
#include "config/xcfg.h"

#include "config/jsonreader.h"
#include "util/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <cmath>
#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Owned here: create makes it and release deletes it, so get gives null before create and after
// release.
XCfg *g_cfg = nullptr;

QString textOf(const QJsonObject &obj, const char *key) {
    const QJsonValue v = obj.value(QLatin1StringView(key));
    return v.isString() ? v.toString() : QString();
}

bool flagOf(const QJsonObject &obj, const char *key) {
    const QJsonValue v = obj.value(QLatin1StringView(key));
    return v.isBool() ? v.toBool() : false;
}

// A number that equals a whole 32-bit value; anything else reads as 0.
int countOf(const QJsonObject &obj, const char *key) {
    const QJsonValue v = obj.value(QLatin1StringView(key));
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    // A fraction such as 2.5 reads as 0, while 3.0 passes as 3.
    if (!std::isfinite(d) || d != std::trunc(d))
        return 0;
    // Range is checked before the cast because converting an out-of-range double to int is
    // undefined; 3e9 reads as 0.
    if (d < double(std::numeric_limits<int>::min()) || d > double(std::numeric_limits<int>::max()))
        return 0;
    return int(d);
}

// A missing section, or one that is not an object, gives an empty object, so the loads below still
// set every field to its fallback.
QJsonObject objectOf(const QJsonObject &root, const char *key) {
    const QJsonValue v = root.value(QLatin1StringView(key));
    return v.isObject() ? v.toObject() : QJsonObject();
}

// A file without its owner's write bit counts as read-only, for root too, who
// could open it all the same.
bool existingFileWritable(const QString &path) {
    const QFileInfo info(path);
    // A path with no file yet counts as writable, since saving will create it.
    if (!info.exists())
        return true;
    if (!info.isFile() || !(info.permissions() & QFileDevice::WriteOwner))
        return false;
    // Opening for read and write tests the real access, beyond the permission bits.
    QFile probe(path);
    return probe.open(QIODevice::ReadWrite); // no truncation: the content stays
}

} // namespace

// Every field is assigned, so nothing from an earlier load survives; separators are made native
// after reading.
int XCfgSheetcut::load(QJsonObject &obj) {
    File = textOf(obj, "File");
    Path = textOf(obj, "Path");
    SplitBySheet = flagOf(obj, "SplitBySheet");
    SheetNum = countOf(obj, "SheetNum");
    SplitByLine = flagOf(obj, "SplitByLine");
    LineNum = countOf(obj, "LineNum");
    SplitByEmptyLine = flagOf(obj, "SplitByEmptyLine");
    EmptyLineNum = countOf(obj, "EmptyLineNum");
    SplitByColumn = flagOf(obj, "SplitByColumn");
    ColumnNum = countOf(obj, "ColumnNum");
    SplitByEmptyColumn = flagOf(obj, "SplitByEmptyColumn");
    EmptyColumnNum = countOf(obj, "EmptyColumnNum");
    toNativeSeparators();
    return 0;
}

// Separators are made native first, so both the written object and the fields afterwards hold
// native ones.
int XCfgSheetcut::save(QJsonObject &obj) {
    toNativeSeparators();
    obj.insert(u"File"_s, File);
    obj.insert(u"Path"_s, Path);
    obj.insert(u"SplitBySheet"_s, SplitBySheet);
    obj.insert(u"SheetNum"_s, SheetNum);
    obj.insert(u"SplitByLine"_s, SplitByLine);
    obj.insert(u"LineNum"_s, LineNum);
    obj.insert(u"SplitByEmptyLine"_s, SplitByEmptyLine);
    obj.insert(u"EmptyLineNum"_s, EmptyLineNum);
    obj.insert(u"SplitByColumn"_s, SplitByColumn);
    obj.insert(u"ColumnNum"_s, ColumnNum);
    obj.insert(u"SplitByEmptyColumn"_s, SplitByEmptyColumn);
    obj.insert(u"EmptyColumnNum"_s, EmptyColumnNum);
    return 0;
}

void XCfgSheetcut::toNativeSeparators() {
    ::toNativeSeparators(File);
    ::toNativeSeparators(Path);
}

int XCfgExcelJoin::load(QJsonObject &obj) {
    EntireFile = textOf(obj, "EntireFile");
    // A missing JoinWay reads as 0, not the member's default of 1.
    JoinWay = countOf(obj, "JoinWay");
    AddEmptyLine = flagOf(obj, "AddEmptyLine");
    EmptyLineNum = countOf(obj, "EmptyLineNum");
    DeleteHead = flagOf(obj, "DeleteHead");
    AddEmptyColumn = flagOf(obj, "AddEmptyColumn");
    EmptyColumnNum = countOf(obj, "EmptyColumnNum");
    toNativeSeparators();
    return 0;
}

int XCfgExcelJoin::save(QJsonObject &obj) {
    toNativeSeparators();
    obj.insert(u"EntireFile"_s, EntireFile);
    obj.insert(u"JoinWay"_s, JoinWay);
    obj.insert(u"AddEmptyLine"_s, AddEmptyLine);
    obj.insert(u"EmptyLineNum"_s, EmptyLineNum);
    obj.insert(u"DeleteHead"_s, DeleteHead);
    obj.insert(u"AddEmptyColumn"_s, AddEmptyColumn);
    obj.insert(u"EmptyColumnNum"_s, EmptyColumnNum);
    return 0;
}

void XCfgExcelJoin::toNativeSeparators() {
    ::toNativeSeparators(EntireFile);
}

// A positive reset deletes the current instance first, so any pointer taken before must not be
// used again; otherwise an existing instance is returned as it is.
XCfg *XCfg::create(int reset) {
    if (reset > 0) {
        delete g_cfg;
        g_cfg = nullptr;
    }
    if (!g_cfg)
        g_cfg = new XCfg;
    return g_cfg;
}

XCfg *XCfg::get() {
    return g_cfg;
}

// Gives 1 when an instance was deleted and 0 when there was none.
int XCfg::release() {
    if (!g_cfg)
        return 0;
    delete g_cfg;
    g_cfg = nullptr;
    return 1;
}

int XCfg::load(const QString &path) {
    QFile file(path);
    // An unreadable file and text that does not parse both give -1, and every field then keeps its
    // value.
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray data = file.readAll();
    file.close();

    // An array root gives an empty object here, so such a file loads all fallbacks and returns 0.
    std::optional<QJsonObject> root = parseJsonRoot(data);
    if (!root)
        return -1;

    form = textOf(*root, "form");
    QJsonObject sheetcut = objectOf(*root, "sheetcut");
    split.load(sheetcut);
    QJsonObject exceljoin = objectOf(*root, "exceljoin");
    join.load(exceljoin);
    return 0;
}

int XCfg::save(const QString &path) {
    QJsonObject root;
    root.insert(u"form"_s, form);
    QJsonObject sheetcut;
    split.save(sheetcut);
    root.insert(u"sheetcut"_s, sheetcut);
    QJsonObject exceljoin;
    join.save(exceljoin);
    root.insert(u"exceljoin"_s, exceljoin);

    // Qt's indented text is the file's layout but for the final line feed.
    QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Indented);
    if (text.endsWith('\n'))
        text.chop(1);

    // A read-only existing file makes the save fail with -1 before anything is written.
    if (!existingFileWritable(path))
        return -1;
    // Written beside the file and renamed over it, so a write that fails or
    // stops short leaves the earlier file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    // Qt's commit does not see a failed flush of its buffer, so flush first.
    if (file.write(text) != text.size() || !file.flush()) {
        // After cancelWriting, commit discards the temporary file and leaves the target as it was.
        file.cancelWriting();
        file.commit();
        return -1;
    }
    // A failed rename also gives -1.
    return file.commit() ? 0 : -1;
}
