#pragma once

#include <QString>
#include <QStringList>

// Path and text helpers. They work on the text alone: both the slash and the
// backslash count as separators when a path is taken apart; paths are built and
// converted with the platform's own separator. A separator or dot found at
// position 0 counts as absent.

// The first path without its trailing separators, the platform separator, the
// second path without its leading separators.
QString joinPath(QString first, QString second);
// Every separator becomes the platform's own, in place.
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
