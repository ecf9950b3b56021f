#pragma once

// Answers every question the office would ask a person while opening a file
// (password, repair, lock, filter options) with "no", and logs why it was asked.
// A warning of the import (data not loaded completely) is such a question too:
// the opener refuses a document that raised any.

#include <com/sun/star/task/XInteractionHandler.hpp>
#include <cppuhelper/implbase1.hxx>

#include <QMutex>
#include <QString>
#include <QStringList>

namespace PartkitLo {

class DecliningHandler : public cppu::WeakImplHelper1<css::task::XInteractionHandler> {
public:
    explicit DecliningHandler(const QString &path);
    void SAL_CALL
    handle(const css::uno::Reference<css::task::XInteractionRequest> &request) override;

    // Why each question was asked, in order; empty when none was.
    QStringList reasons() const;

private:
    QString path;
    mutable QMutex mutex;
    QStringList asked;
};

} // namespace PartkitLo
