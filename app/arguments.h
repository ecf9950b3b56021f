#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// Adds every key=value argument of args to map (a later key replaces an earlier
// value) and returns how many there were; other arguments are skipped.
int parseArguments(const QStringList &args, QMap<QString, QString> &map);
