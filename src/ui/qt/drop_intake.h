#pragma once

#include <QList>
#include <QUrl>

#include "core/conversion_run.h"

class QMimeData;

namespace extchanger {

// The dropped items that are files on this machine, in the order given, duplicates kept, each
// as the exact bytes of its path. Anything else (another scheme, another host, a path that is
// not absolute or that holds a NUL) is left out.
PathList LocalPaths(const QList<QUrl>& urls);

// Whether a drag carries at least one item that LocalPaths keeps.
bool HasLocalPaths(const QMimeData& data);

}  // namespace extchanger
