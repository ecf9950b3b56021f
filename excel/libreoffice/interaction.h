#pragma once

// Answers every question the office would ask a person while opening a file
// (password, repair, lock, filter options) with "no", and logs why it was asked.

#include <com/sun/star/task/XInteractionHandler.hpp>
#include <cppuhelper/implbase1.hxx>

#include <QString>

namespace PartkitLo {

class DecliningHandler : public cppu::WeakImplHelper1<css::task::XInteractionHandler> {
public:
    explicit DecliningHandler(const QString &path);
    void SAL_CALL
    handle(const css::uno::Reference<css::task::XInteractionRequest> &request) override;

private:
    QString path;
};

} // namespace PartkitLo
