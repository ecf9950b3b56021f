/*
 * Builds only the QObject half; the XTask fields keep their defaults.
 */
#include "tasks/xtask.h"

XTaskObject::XTaskObject(QObject *parent)
    : QObject(parent) {}
