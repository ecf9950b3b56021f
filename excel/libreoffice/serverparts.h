#pragma once

// What the server*.cpp files share, and no other file includes: the guard
// around every call (a template, so it must be seen where it is used) and the
// path helpers of opening and saving.

#include "excel/libreoffice/server.h"
#include "excel/libreoffice/uno.h"

#include <com/sun/star/lang/DisposedException.hpp>
#include <cppuhelper/exc_hlp.hxx>

#include <QFileInfo>
#include <QUrl>

using namespace css;
using Excel::Backend::Area;
using Excel::Backend::BookId;
using Excel::Backend::SheetId;

namespace PartkitLo {

// Every character that is not a URL's own is percent-encoded: a backslash left
// as it is would be read by the server as a separator.
inline QString fileUrl(const QString &absolutePath) {
    return QString::fromLatin1(QUrl::fromLocalFile(absolutePath).toEncoded());
}

// Only the slash separates; a backslash is part of a name.
inline QString localPath(const QString &path) {
    return QFileInfo(path).absoluteFilePath();
}

// The sheet's used area as the server measures it (A1 alone on an empty sheet).
table::CellRangeAddress usedRangeOf(const uno::Reference<sheet::XSpreadsheet> &sheet);

template <class R, class F>
R LoServer::guarded(const char *what, int limitMs, R failedValue, F &&work) {
    if (!enter(what))
        return failedValue;
    watchdog->arm(limitMs);
    try {
        R result = work();
        watchdog->disarm();
        if (watchdog->fired()) {
            failed(what, QStringLiteral("overran"), false);
            return failedValue;
        }
        return result;
    } catch (const lang::DisposedException &e) {
        watchdog->disarm();
        failed(what, qstr(e.Message), true);
    } catch (const uno::Exception &e) {
        watchdog->disarm();
        const uno::Any caught = cppu::getCaughtException();
        failed(what, qstr(caught.getValueTypeName()) + QStringLiteral(": ") + qstr(e.Message),
               false);
    } catch (const std::exception &e) {
        watchdog->disarm();
        failed(what, QString::fromLocal8Bit(e.what()), false);
    }
    return failedValue;
}

} // namespace PartkitLo
