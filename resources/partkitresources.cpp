/*
 * Registers the compiled-in resources once; later calls find the static already initialized.
 */
#include "resources/partkitresources.h"

#include <QtGlobal>

static void initResourcesOutsideNamespace() {
    Q_INIT_RESOURCE(resources);
}

void initPartkitResources() {
    static const bool done = (initResourcesOutsideNamespace(), true);
    Q_UNUSED(done);
}
