/*
 * Answers the office's interaction requests while a file is opened and records a readable reason
 * for each one. handle may be called from the office's bridge thread while reasons() is read from
 * another, so both take the same mutex around the list of reasons. Each request is described by
 * its type name, its error code in hex with the spreadsheet import's warning text when it is one,
 * and any exception message. It is then answered with Abort when offered, otherwise with
 * Disapprove.
 */
#include "excel/libreoffice/interaction.h"

#include "excel/libreoffice/uno.h"

#include <com/sun/star/task/ErrorCodeRequest.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionDisapprove.hpp>
#include <com/sun/star/task/XInteractionRequest.hpp>

using namespace css;

namespace PartkitLo {

namespace {

// The spreadsheet import's warnings (the low bits of its error codes), in the
// engine's own words.
QString importWarning(sal_Int32 code) {
    // All but the low byte must match the import's warning class, or no text is given.
    if ((quint32(code) & 0xFFFFFF00u) != 0x80041100u) // a warning, the import's class
        return QString();
    switch (code & 0xFF) {
    case 1:
    case 2:
        return QStringLiteral("the data could not be loaded completely because the maximum "
                              "number of rows per sheet was exceeded");
    case 3:
        return QStringLiteral("the data could not be loaded completely because the maximum "
                              "number of columns per sheet was exceeded");
    case 4:
        return QStringLiteral("not all sheets have been loaded because the maximum number of "
                              "sheets was exceeded");
    case 5:
        return QStringLiteral("the data could not be loaded completely because the maximum "
                              "number of characters per cell was exceeded");
    default:
        return QString();
    }
}

QString describe(const uno::Any &what) {
    QString reason = qstr(what.getValueTypeName());
    task::ErrorCodeRequest code;
    if (what >>= code) {
        // The code is shown as eight hex digits, padded with zeros, so for example 0x00000003.
        reason += QStringLiteral(" 0x%1").arg(quint32(code.ErrCode), 8, 16, QLatin1Char('0'));
        // The import's warnings are of the spreadsheet area.
        if (const QString text = importWarning(code.ErrCode); !text.isEmpty())
            reason += QStringLiteral(" (%1)").arg(text);
    }
    uno::Exception e;
    // A request that carries an exception adds its message after a colon; an empty message adds
    // nothing.
    if ((what >>= e) && !e.Message.isEmpty())
        reason += QStringLiteral(": ") + qstr(e.Message);
    return reason;
}

} // namespace

DecliningHandler::DecliningHandler(const QString &p)
    : path(p) {}

QStringList DecliningHandler::reasons() const {
    QMutexLocker lock(&mutex);
    return asked;
}

void DecliningHandler::handle(const uno::Reference<task::XInteractionRequest> &request) {
    if (!request.is())
        return;
    // Called by the office's bridge thread, never by the job's thread.
    const QString reason = describe(request->getRequest());
    {
        // The reason is recorded before answering, so reasons() already lists it once the office
        // moves on.
        QMutexLocker lock(&mutex);
        asked << reason;
    }
    qWarning("LibreOffice: declined a question while opening \"%s\": %s", qUtf8Printable(path),
             qUtf8Printable(reason));
    const uno::Sequence<uno::Reference<task::XInteractionContinuation>> choices =
        request->getContinuations();
    // Abort is preferred over Disapprove, and only the first offered choice of either kind is
    // selected. A request offering neither gets no selection.
    for (const auto &choice : choices) {
        uno::Reference<task::XInteractionAbort> abort(choice, uno::UNO_QUERY);
        if (abort.is()) {
            abort->select();
            return;
        }
    }
    for (const auto &choice : choices) {
        uno::Reference<task::XInteractionDisapprove> no(choice, uno::UNO_QUERY);
        if (no.is()) {
            no->select();
            return;
        }
    }
}

} // namespace PartkitLo
