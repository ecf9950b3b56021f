#pragma once

// Which file a path leads to, whatever way it is spelled: a symlink, a hard
// link, "..", another case of a folder's name on a mount that ignores case.
// Header only: the backend plugin uses it too.

#include <QFile>
#include <QString>

#include <sys/stat.h>

struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool exists = false;

    friend bool operator==(const FileIdentity &a, const FileIdentity &b) {
        return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
    }
};

// The file that path names (symlinks followed); exists is false when there is none.
inline FileIdentity fileIdentity(const QString &path) {
    FileIdentity id;
    struct stat st {};
    // A backslash is part of a name: "a\b.xlsx" is not b.xlsx in the folder a.
    if (!path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0) {
        id.device = quint64(st.st_dev);
        id.inode = quint64(st.st_ino);
        id.exists = true;
    }
    return id;
}

// Whether the two paths lead to one existing file.
inline bool sameFile(const QString &a, const QString &b) {
    return fileIdentity(a) == fileIdentity(b);
}
