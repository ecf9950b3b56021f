#pragma once

// Registers the program's compiled-in resources (icons). The resources live in a
// static library, so something must reference them for the linker to keep them.
void initPartkitResources();
