/*
 * Splits each argument at every '=' and keeps it only with exactly one, so "a=b=c" is skipped and
 * "=x" stores an empty key.
 */
#include "app/arguments.h"

int parseArguments(const QStringList &args, QMap<QString, QString> &map) {
    int count = 0;
    for (const QString &arg : args) {
        const QStringList parts =
            arg.split(QLatin1Char('='), Qt::KeepEmptyParts, Qt::CaseSensitive);
        if (parts.size() != 2)
            continue;
        map.insert(parts.at(0), parts.at(1));
        ++count;
    }
    return count;
}
