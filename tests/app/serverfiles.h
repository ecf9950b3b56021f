#pragma once

// The modes of what a program's spreadsheet servers make while they run: their
// socket files and profile folders, seen from outside the program.

#include "tests/excel/libreoffice/lotest.h"

#include <QMap>
#include <QString>

#include <sys/stat.h>

namespace ServerFiles {

struct Seen {
    QMap<QString, uint> sockets;  // path: permission bits
    QMap<QString, uint> profiles; // the profile folders and their root
    QMap<QString, uint> foreign;  // any of them owned by another user
};

inline void note(const QString &path, QMap<QString, uint> *into, Seen *seen) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return; // gone in between
    into->insert(path, st.st_mode & 07777);
    if (st.st_uid != ::getuid())
        seen->foreign.insert(path, st.st_uid);
}

// One look at the servers of process pid.
inline void look(qint64 pid, Seen *seen) {
    for (const QString &server : LoTest::serverProcesses(pid))
        for (const QString &socket : LoTest::socketFiles(server.toLongLong()))
            note(socket, &seen->sockets, seen);
    for (const QString &profile : LoTest::profiles(pid, true))
        note(profile, &seen->profiles, seen);
}

// The entries that grant anything to group or others, as "path mode".
inline QStringList open(const QMap<QString, uint> &modes) {
    QStringList out;
    for (auto it = modes.begin(); it != modes.end(); ++it)
        if (it.value() & 077)
            out << QStringLiteral("%1 %2").arg(it.key()).arg(it.value(), 4, 8, QLatin1Char('0'));
    return out;
}

} // namespace ServerFiles
