#include "tasks/xtaskpool.h"

XTaskPool::XTaskPool(QObject *parent)
    : QThreadPool(parent) {
    // One job at a time per window; the window sets this too.
    setMaxThreadCount(1);
}
