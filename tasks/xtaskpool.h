#pragma once

#include <QThreadPool>

// The pool that each tool window owns, limited to one thread.
class XTaskPool : public QThreadPool {
    Q_OBJECT
public:
    explicit XTaskPool(QObject *parent = nullptr);
};
