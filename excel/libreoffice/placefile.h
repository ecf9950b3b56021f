#pragma once

// How a saved workbook reaches its folder: only whole.

#include <QString>

namespace PartkitLo {

// Puts the finished file from (in the job's workspace) at target: copied to a
// hidden temporary beside the target, synced, renamed over the target, and the
// folder synced, so that a crash at any moment leaves the old file or the new
// one, never a part of one. The temporary is noted for the workspace's watcher,
// which removes it if the program dies before the rename. from is removed in
// every case. False with the reason when target was not replaced.
bool placeFile(const QString &from, const QString &target, QString *reason);

} // namespace PartkitLo
