#pragma once

// Internal to the wrappers: one running server and what its wrappers share.

#include "excel/backend.h"

#include <QHash>

#include <memory>

namespace Excel {

class Session {
public:
    // Null when no server starts (the reason is logged); ended, then, tells
    // that it began and ended by itself before it answered.
    static std::shared_ptr<Session> start(const QString &classId, bool *ended);
    ~Session();

    // The server for one call of member, or null (with a warning) when the call
    // is made on a thread other than the one that started it, or after Quit.
    Backend::Server *server(const char *member);
    void quit();
    // Whether the server ended by itself.
    bool lost() const { return backend && backend->hasEnded(); }
    // Ends the server quietly when it still runs and this is its thread;
    // elsewhere the server ends when the last wrapper is gone.
    void end();

    // What Copy() without a destination holds for the next Paste.
    struct Held {
        Backend::SheetId sheet = 0;
        Backend::Area area;
        bool wholeSheet = false;
    };
    Held held;

    // Workbooks opened from files, by handle, with their files' canonical paths:
    // SaveAs never writes over one of them.
    QHash<Backend::BookId, QString> sources;

private:
    Session() = default;
    std::unique_ptr<Backend::Server> backend;
    quint64 thread = 0; // threadKey() of the thread that started the server
    bool ended = false;
};

// A number of the calling thread that no other thread of the process ever has,
// not even one started after it ended (thread objects and ids are reused).
quint64 threadKey();

// Parses an A1 address ("B5", "$B$5", "b5:d9", "D9:B5") into an area within the
// sheet's limits. False when it names no cells.
bool parseAddress(const QString &address, int maxRows, int maxColumns, Backend::Area *area);

// The absolute, clean form of a path given with either separator; empty for none.
QString absolutePath(const QString &path);

} // namespace Excel
