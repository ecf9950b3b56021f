/*
 * Works on path texts alone, without touching the file system, and treats only the slash as a
 * separator. The split helpers find the last slash or dot and treat a position below 1 as none.
 * joinPath and fileNameOfPath trim slashes with trimRight, trimLeft and trimBoth before joining or
 * splitting, so a run of slashes at either end acts as one.
 */
#include "util/paths.h"

#include <QDir>

namespace {

// A backslash is part of a name here: taking it for a separator would lead
// "out\a.xlsx" to the file a.xlsx in the folder out.
const QString kSlash = QStringLiteral("/");

// The last slash; below 1 counts as none.
qsizetype lastSeparator(const QString &path) {
    return path.lastIndexOf(u'/');
}

} // namespace

// first and second are copies, so trimming them leaves the caller's strings alone; "/out///" and
// "//a.xls" become "/out/a.xls".
QString joinPath(QString first, QString second) {
    trimRight(first, kSlash);
    trimLeft(second, kSlash);
    return first + kSlash + second;
}

QString &toNativeSeparators(QString &text) {
    text = QDir::toNativeSeparators(text);
    return text;
}

QStringList &listToNativeSeparators(QStringList &list) {
    for (QString &text : list)
        toNativeSeparators(text);
    return list;
}

QString dirOfPath(const QString &path) {
    const qsizetype p = lastSeparator(path);
    // A slash at 0 counts as none too, so "/in.xls" gives an empty folder, not the root.
    if (p < 1)
        return QString();
    return path.left(p);
}

QString fileNameOfPath(QString path) {
    // Trimming comes first so that a trailing slash does not leave an empty name: "/data/out/"
    // yields "out".
    trimBoth(path, kSlash);
    const qsizetype p = lastSeparator(path);
    if (p < 1)
        return path;
    return path.mid(p + 1);
}

QString baseNameOf(const QString &fileName) {
    const qsizetype p = fileName.lastIndexOf(u'.');
    if (p < 1)
        return QString();
    return fileName.left(p);
}

QString suffixOf(const QString &fileName) {
    const qsizetype p = fileName.lastIndexOf(u'.');
    if (p < 1)
        return QString();
    return fileName.mid(p + 1);
}

int trimLeft(QString &text, const QString &set) {
    qsizetype n = 0;
    while (n < text.size() && set.contains(text.at(n)))
        ++n;
    text.remove(0, n);
    return int(n);
}

int trimRight(QString &text, const QString &set) {
    qsizetype n = 0;
    // Counts inward from the end; n never passes size, so a text made entirely of set characters
    // ends empty.
    while (n < text.size() && set.contains(text.at(text.size() - 1 - n)))
        ++n;
    text.chop(n);
    return int(n);
}

int trimBoth(QString &text, const QString &set) {
    const int left = trimLeft(text, set);
    return left + trimRight(text, set);
}

QString numberText(int value, int width) {
    // Below width 1 the plain number is returned; otherwise arg pads with zeros up to width and
    // never cuts longer digits.
    if (width < 1)
        return QString::number(value);
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

QString prependChar(char c, const QString &text) {
    return QString::fromUtf8(&c, 1) + text;
}
