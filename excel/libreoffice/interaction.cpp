#include "excel/libreoffice/interaction.h"

#include "excel/libreoffice/uno.h"

#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionDisapprove.hpp>
#include <com/sun/star/task/XInteractionRequest.hpp>

using namespace css;

namespace PartkitLo {

DecliningHandler::DecliningHandler(const QString &p)
    : path(p) {}

void DecliningHandler::handle(const uno::Reference<task::XInteractionRequest> &request) {
    if (!request.is())
        return;
    // Called by the office's bridge thread, never by the job's thread.
    const uno::Any what = request->getRequest();
    QString reason = qstr(what.getValueTypeName());
    uno::Exception e;
    if ((what >>= e) && !e.Message.isEmpty())
        reason += QStringLiteral(": ") + qstr(e.Message);
    qWarning("LibreOffice: declined a question while opening \"%s\": %s", qUtf8Printable(path),
             qUtf8Printable(reason));
    const uno::Sequence<uno::Reference<task::XInteractionContinuation>> choices =
        request->getContinuations();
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
