/*
 * Wraps one libzip archive. open() reads the archive, and stream() and read() unpack entries while
 * checking them. replace() stages new bytes for an entry, and commit() writes the package and
 * closes it. The bytes handed to replace() are held in the replaced list, because libzip reads
 * them only when it closes. Both commit() and open() clear that list only after the archive is
 * closed or discarded. Destroying the object discards whatever was staged.
 */
#include "excel/libreoffice/zippackage.h"

#include <QFile>

#include <zip.h>

namespace PartkitLo {

ZipPackage::~ZipPackage() {
    if (archive)
        zip_discard(archive);
}

QString ZipPackage::fault(const char *what) const {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromUtf8(zip_strerror(archive)));
}

// Reopening first discards the previous archive with its changes not committed, and only then
// clears the buffers its sources may still point to.
bool ZipPackage::open(const QString &path, bool strict, QString *reason) {
    if (archive) {
        zip_discard(archive);
        archive = nullptr;
    }
    replaced.clear();
    file = path;
    int code = 0;
    // ZIP_CHECKCONS makes libzip compare the central directory with the entries' local headers
    // while opening.
    archive = zip_open(QFile::encodeName(path).constData(), strict ? ZIP_CHECKCONS : 0, &code);
    if (!archive) {
        zip_error_t error;
        // On failure zip_open gives only an error code. A zip_error_t built from that code yields
        // the message, and it must be finished afterwards.
        zip_error_init_with_code(&error, code);
        *reason = QStringLiteral("not a zip package (%1)")
                      .arg(QString::fromUtf8(zip_error_strerror(&error)));
        zip_error_fini(&error);
        return false;
    }
    return true;
}

int ZipPackage::count() const {
    // With no archive open, the package counts as empty.
    return archive ? int(zip_get_num_entries(archive, 0)) : 0;
}

QByteArray ZipPackage::name(int index) const {
    const char *n = zip_get_name(archive, zip_uint64_t(index), ZIP_FL_ENC_RAW);
    return n ? QByteArray(n) : QByteArray();
}

int ZipPackage::find(const QByteArray &name) const {
    if (!archive)
        return -1;
    return int(zip_name_locate(archive, name.constData(), ZIP_FL_ENC_RAW));
}

bool ZipPackage::stream(int index, const std::function<bool(const char *, qsizetype)> &sink,
                        QString *reason) const {
    const QString what = QString::fromUtf8(name(index));
    zip_file_t *entry = zip_fopen_index(archive, zip_uint64_t(index), 0);
    if (!entry) {
        *reason = QStringLiteral("zip entry \"%1\" does not unpack (%2)")
                      .arg(what, QString::fromUtf8(zip_strerror(archive)));
        return false;
    }
    // Unpacks in pieces of 256 KiB (1 << 18 bytes), so the buffer stays that size whatever the
    // entry's size.
    static constexpr qsizetype chunk = 1 << 18;
    QByteArray buffer(chunk, Qt::Uninitialized);
    bool ok = true;
    for (;;) {
        const zip_int64_t n = zip_fread(entry, buffer.data(), zip_uint64_t(chunk));
        if (n < 0) {
            // A wrong checksum shows here, at the entry's end.
            *reason = QStringLiteral("zip entry \"%1\" does not unpack whole (%2)")
                          .arg(what, QString::fromUtf8(zip_file_strerror(entry)));
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!sink(buffer.constData(), qsizetype(n))) {
            ok = false;
            break;
        }
    }
    zip_fclose(entry);
    return ok;
}

bool ZipPackage::read(int index, QByteArray *data, QString *reason) const {
    data->clear();
    zip_stat_t st;
    zip_stat_init(&st);
    // When the stat gives the unpacked size, the buffer is reserved once. Otherwise it grows as
    // the pieces arrive.
    if (zip_stat_index(archive, zip_uint64_t(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
        data->reserve(qsizetype(st.size));
    return stream(
        index,
        [data](const char *bytes, qsizetype n) {
            data->append(bytes, n);
            return true;
        },
        reason);
}

QByteArray ZipPackage::part(const QByteArray &name) const {
    const int index = find(name);
    QByteArray data;
    QString reason;
    // A missing part and a part that does not read both give empty bytes, and the reason is
    // dropped.
    if (index < 0 || !read(index, &data, &reason))
        return QByteArray();
    return data;
}

bool ZipPackage::replace(int index, const QByteArray &data, QString *reason) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, zip_uint64_t(index), 0, &st) != 0) {
        *reason = fault("a zip entry that is not there");
        return false;
    }
    // The buffer source is made with freep 0, so libzip does not own these bytes. The copy kept in
    // replaced holds them until commit() or open() clears the list.
    replaced << data;
    const QByteArray &kept = replaced.last();
    zip_source_t *source =
        zip_source_buffer(archive, kept.constData(), zip_uint64_t(kept.size()), 0);
    if (!source) {
        *reason = fault("a zip entry not replaced");
        return false;
    }
    if (zip_file_replace(archive, zip_uint64_t(index), source, 0) != 0) {
        // When zip_file_replace fails, the source stays the caller's to free.
        zip_source_free(source);
        *reason = fault("a zip entry not replaced");
        return false;
    }
    // An entry that was stored uncompressed stays stored, and every other entry is written
    // deflated. Its modification time is set back when the stat had one.
    const bool stored = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE;
    if (zip_set_file_compression(archive, zip_uint64_t(index),
                                 stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) != 0 ||
        ((st.valid & ZIP_STAT_MTIME) &&
         zip_file_set_mtime(archive, zip_uint64_t(index), st.mtime, 0) != 0)) {
        *reason = fault("a zip entry not replaced");
        return false;
    }
    return true;
}

bool ZipPackage::commit(QString *reason) {
    if (!archive) {
        *reason = QStringLiteral("no zip package open");
        return false;
    }
    // libzip writes the whole package to a temporary beside the file and
    // renames it over the file only once it is complete.
    if (zip_close(archive) != 0) {
        *reason = fault("the package is not written");
        return false;
    }
    // A successful zip_close frees the archive, so the pointer is dropped and the destructor
    // cannot discard it again. After a failure the archive stays open, and the destructor discards
    // it.
    archive = nullptr;
    replaced.clear();
    return true;
}

} // namespace PartkitLo
