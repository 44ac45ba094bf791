#include "ui/qt/drop_intake.h"

#include <QByteArray>
#include <QMimeData>
#include <QSysInfo>

namespace extchanger {
namespace {

// A file URL names this machine when it has no host (file:///path), the conventional
// "localhost", or the machine's own name, which some older drag sources put there.
bool NamesThisMachine(const QUrl& url) {
  if (!url.isLocalFile()) return false;
  const QString host = url.host();
  return host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
         host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

// The path's bytes taken from its percent-encoded form. QUrl::toLocalFile would go through a
// QString first, which turns a name that is not valid UTF-8 into replacement characters; a
// file manager sends such a name percent-encoded byte by byte, and so it is kept here.
std::string PathBytes(const QUrl& url) {
  const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// What a path of a file URL must be to name a file. "file:a.img" has a relative path, which
// would be taken from the window's current folder; "%00" decodes to a NUL, at which the system
// would end the path, naming another file.
bool IsFilePath(const std::string& path) {
  return !path.empty() && path.front() == '/' && path.find('\0') == std::string::npos;
}

}  // namespace

PathList LocalPaths(const QList<QUrl>& urls) {
  PathList paths;
  for (const QUrl& url : urls) {
    if (!NamesThisMachine(url)) continue;
    std::string path = PathBytes(url);
    if (IsFilePath(path)) paths.push_back(std::move(path));
  }
  return paths;
}

bool HasLocalPaths(const QMimeData& data) {
  return data.hasUrls() && !LocalPaths(data.urls()).empty();
}

}  // namespace extchanger
