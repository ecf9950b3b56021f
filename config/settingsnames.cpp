/*
 * Sets Qt's application-wide names, through which default-constructed QSettings find their store.
 */
#include "config/settingsnames.h"

#include <QCoreApplication>

void setSettingsNames() {
    QCoreApplication::setOrganizationName(QStringLiteral("Larkvane"));
    QCoreApplication::setApplicationName(QStringLiteral("partkit"));
}
