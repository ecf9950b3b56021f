#include "excel/libreoffice/placefile.h"

#include "excel/libreoffice/runtime.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PartkitLo {

namespace {

QString lastError() {
    return QString::fromLocal8Bit(strerror(errno));
}

bool writeAll(int fd, const char *data, ssize_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// Copies from into a new file at to (which must not exist) and syncs it.
bool copySynced(const QByteArray &from, const QByteArray &to, mode_t mode, QString *reason) {
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *reason = lastError();
        return false;
    }
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (out < 0) {
        *reason = lastError();
        ::close(in);
        return false;
    }
    bool ok = true;
    static constexpr int chunk = 1 << 20;
    QByteArray buffer(chunk, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n > 0 && !writeAll(out, buffer.constData(), n))) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
    }
    if (ok && ::fsync(out) != 0)
        ok = false;
    if (!ok)
        *reason = lastError();
    if (::close(out) != 0 && ok) {
        *reason = lastError();
        ok = false;
    }
    ::close(in);
    return ok;
}

// A hidden name beside the target: its own name, cut at a character's first
// byte where the whole would pass the folder's limit of bytes in a name, so
// that the temporary fits wherever the target's name fits.
QByteArray temporaryBeside(const QFileInfo &target) {
    const QByteArray dir = QFile::encodeName(target.absolutePath());
    const QByteArray tail = '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 16) +
                            QByteArrayLiteral(".partkit");
    long limit = ::pathconf(dir.constData(), _PC_NAME_MAX);
    if (limit <= 0)
        limit = NAME_MAX;
    QByteArray name = QFile::encodeName(target.fileName());
    const qsizetype room = qMax<qsizetype>(0, qsizetype(limit) - 1 - tail.size());
    if (name.size() > room) {
        qsizetype cut = room;
        // A UTF-8 continuation byte is 10xxxxxx.
        while (cut > 0 && (uchar(name.at(cut)) & 0xC0) == 0x80)
            --cut;
        name.truncate(cut);
    }
    return dir + "/." + name + tail;
}

} // namespace

bool placeFile(const QString &from, const QString &target, QString *reason) {
    const QFileInfo info(target);
    const QByteArray source = QFile::encodeName(from);
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    const QByteArray place = QFile::encodeName(info.absoluteFilePath());
    const QByteArray temp = temporaryBeside(info);
    // A file that is replaced keeps its permissions; a new one gets the usual ones.
    mode_t mode = 0666;
    struct stat st {};
    if (::stat(place.constData(), &st) == 0)
        mode = st.st_mode & 07777;
    noteTemporary(QFile::decodeName(temp));
    bool ok = copySynced(source, temp, mode, reason);
    if (ok && ::rename(temp.constData(), place.constData()) != 0) {
        *reason = lastError();
        ok = false;
    }
    if (!ok)
        ::unlink(temp.constData());
    ::unlink(source.constData());
    if (ok) {
        // The rename itself reaches the disk with the folder.
        const int d = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (d >= 0) {
            ::fsync(d);
            ::close(d);
        }
    }
    return ok;
}

} // namespace PartkitLo
