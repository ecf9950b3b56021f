#pragma once

// A zip package (xlsx, xlsm) read and changed in place through libzip: parts
// that are not replaced are copied as they are stored.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

struct zip;

namespace PartkitLo {

class ZipPackage {
public:
    ZipPackage() = default;
    ZipPackage(const ZipPackage &) = delete;
    ZipPackage &operator=(const ZipPackage &) = delete;
    // Changes not committed are dropped.
    ~ZipPackage();

    // False, with the reason, when path is no zip package that reads; strict
    // checks the directory against the entries' own headers as well.
    bool open(const QString &path, bool strict, QString *reason);

    int count() const;
    // The entry's name as stored.
    QByteArray name(int index) const;
    // The entry's index, -1 when there is none of that name.
    int find(const QByteArray &name) const;

    // The entry's bytes, unpacked and checked against its checksum.
    bool read(int index, QByteArray *data, QString *reason) const;
    // The same, handed to sink in pieces, so that a large part is never held
    // whole; sink returns false to stop (read then returns false too).
    bool stream(int index, const std::function<bool(const char *, qsizetype)> &sink,
                QString *reason) const;
    // The named part's bytes; empty when it is missing or does not read.
    QByteArray part(const QByteArray &name) const;

    // The entry gets new bytes, packed as it was, with its time kept.
    bool replace(int index, const QByteArray &data, QString *reason);
    bool changed() const { return !replaced.isEmpty(); }
    // Writes the changed package whole beside the file and only then puts it
    // in the file's place; the package is closed after it.
    bool commit(QString *reason);

private:
    QString fault(const char *what) const;

    zip *archive = nullptr;
    QString file;
    // libzip reads the new bytes of a replaced entry only when it commits.
    QList<QByteArray> replaced;
};

} // namespace PartkitLo
