#pragma once

#include <QString>
#include <QStringList>

// Path and text helpers. They work on the text alone. Only the slash separates
// the parts of a path: on this platform a backslash is an ordinary character of
// a file name, so "out\a.xlsx" is one name, not a file in "out". A separator
// or dot found at position 0 counts as absent.

// The first path without its trailing slashes, one slash, the second path
// without its leading slashes.
QString joinPath(QString first, QString second);
// Every separator becomes the platform's own, in place: the slash already is,
// so the text stays as it is.
QString &toNativeSeparators(QString &text);
QStringList &listToNativeSeparators(QStringList &list);
QString dirOfPath(const QString &path);
QString fileNameOfPath(QString path);
QString baseNameOf(const QString &fileName);
QString suffixOf(const QString &fileName);
int trimLeft(QString &text, const QString &set);
int trimRight(QString &text, const QString &set);
int trimBoth(QString &text, const QString &set);
QString numberText(int value, int width);
QString prependChar(char c, const QString &text);
