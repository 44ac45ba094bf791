// Feeds a drop's text/uri-list to what the Linux window does with it: Qt turns the list into
// URLs (QMimeData::urls), LocalPaths keeps the files of this machine as the bytes of their paths.
// Checks that every path kept is absolute and holds no NUL (the system would take the bytes
// before it for the path), and that a drag is taken exactly when its drop gives a path.
//
// The first byte picks the way the input is read. Even: the rest is the list as a drag source
// sends it. Odd: the rest is a path, which is written as a file manager writes it (every byte
// but the unreserved ones and '/' percent-encoded) and must come back byte for byte.
#include <QByteArray>
#include <QMimeData>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "ui/qt/drop_intake.h"

namespace {

constexpr char kUriList[] = "text/uri-list";

extchanger::PathList Dropped(const QByteArray& list) {
  QMimeData data;
  data.setData(QString::fromLatin1(kUriList), list);
  const extchanger::PathList paths = extchanger::LocalPaths(data.urls());
  CHECK(extchanger::HasLocalPaths(data) == !paths.empty());
  for (const std::string& path : paths) {
    CHECK(!path.empty() && path.front() == '/');
    CHECK(path.find('\0') == std::string::npos);
  }
  return paths;
}

// The path as a file manager puts it in a list: "file://", each byte that is not unreserved
// and not '/' as %XX.
QByteArray FileUrl(const std::string& path) {
  QByteArray url = "file://";
  const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
  url += bytes.toPercentEncoding("/");
  return url;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char* rest = reinterpret_cast<const char*>(data) + 1;
  if ((data[0] & 1) == 0) {
    Dropped(QByteArray(rest, static_cast<qsizetype>(size - 1)));
    return 0;
  }
  // Any path a Linux file can have: absolute, without NUL.
  std::string path = "/" + std::string(rest, size - 1);
  std::erase(path, '\0');
  const extchanger::PathList paths = Dropped("# from a file manager\r\n" + FileUrl(path) + "\r\n");
  CHECK(paths.size() == 1);
  CHECK(paths.front() == path);
  return 0;
}
