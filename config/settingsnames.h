#pragma once

// The platform settings store that keeps the windows' geometry and state
// (~/.config/Larkvane/partkit.conf on Linux) is found through Qt's
// application-wide names, so every QSettings is default-constructed. Start-up
// sets them once, before any window exists.
void setSettingsNames();
