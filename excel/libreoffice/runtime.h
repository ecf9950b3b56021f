#pragma once

// What the LibreOffice backend keeps once per process: the local UNO runtime,
// a private folder for profiles with its seeded template, and the start of one
// soffice.bin with its connection.

#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace PartkitLo {
using rtl::OUString;

// LibreOffice's program folder (where soffice.bin is).
QString programDir();

// The local UNO runtime, bootstrapped on first use; null with the reason in error.
css::uno::Reference<css::uno::XComponentContext> localContext(QString *error);

// A new private profile copied from the process's template (made on first use);
// empty with the reason in error, and ended when the server that makes the
// template ended before it answered.
QString newProfile(QString *error, bool *ended);
// Removes a profile folder made by newProfile.
void removeProfile(const QString &dir);

// A pipe name that no other user can guess, and the removal of the socket file
// that a killed server leaves.
QString newPipeName();
void removePipeFile(const QString &pipeName);

// The socket files under /tmp and /var/tmp that the process pid has bound (a
// server binds one of its own besides ours, named after its profile). They are
// noted for the watcher, which removes them if this process dies first.
QStringList boundPipeFiles(pid_t pid);
void removePipeFiles(const QStringList &paths);

// Notes a temporary file made outside the workspace, for the watcher to remove
// if this process dies before the file is renamed into place.
void noteTemporary(const QString &path);

struct Office {
    pid_t pid = -1;
    css::uno::Reference<css::uno::XComponentContext> context; // the server's
};

// Starts soffice.bin on profile, listening on pipeName, and connects to it.
// ended, on failure: soffice.bin ran and ended before it answered.
bool startOffice(const QString &profile, const QString &pipeName, int timeoutMs, Office *office,
                 QString *error, bool *ended);

// Asks the office to end and makes sure it has: terminate, then the group killed.
void endOffice(Office *office, int graceMs);

} // namespace PartkitLo
