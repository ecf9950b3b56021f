#include "excel/libreoffice/xlsxpackage.h"

#include <QFile>

namespace PartkitLo {

namespace {

// The text export writes UTF-8 without a byte-order mark. A text source that
// had one (by which Excel tells UTF-8 from the local code page) gets it back
// in front of its pieces; one without it keeps its first field as it was.
bool markUtf8Text(const QString &path, QString *reason) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return false;
    }
    QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *reason = file.errorString();
        return false;
    }
    file.close();
    if (text.startsWith("\xEF\xBB\xBF"))
        return true;
    text.prepend("\xEF\xBB\xBF");
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size() ||
        !file.flush()) {
        *reason = file.errorString();
        return false;
    }
    file.close();
    return true;
}

} // namespace

bool mendWrittenFile(const char *filter, const QString &path, const KeptResults &kept,
                     bool textMark, QString *reason, const LinkedCells &linked) {
    if (QByteArray(filter).startsWith("Text - txt - csv"))
        return !textMark || markUtf8Text(path, reason);
    if (!QByteArray(filter).startsWith("Calc MS Excel 2007"))
        return true;
    return mendXlsxPackage(path, kept, reason, linked);
}

} // namespace PartkitLo
