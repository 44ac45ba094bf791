/*
 * Checks which dropped URLs become paths and which drags count as worth taking. One table feeds
 * URL lists to LocalPaths and compares the exact bytes, order and duplicates of the result; the
 * second test builds whole drags and asks HasLocalPaths about each.
 */
#include "ui/qt/drop_intake.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QSysInfo>

namespace extchanger {
namespace {

// Parses the URL in its encoded form, so that an escape such as %E9 stands for one raw byte.
QUrl Encoded(const char* url) { return QUrl::fromEncoded(QByteArray(url)); }

TEST(DropIntakeTest, KeepsLocalFilesByteForByteInOrder) {
  const QUrl on_this_host = Encoded("file:///tmp/host");
  // The same URL with a host added, so the expected path is still /tmp/host.
  QUrl named_host = on_this_host;
  named_host.setHost(QSysInfo::machineHostName());
  const struct {
    const char* what;
    QList<QUrl> urls;
    // Empty where the whole row must be left out. The NUL row has %00 both inside and at the end
    // of a path, as either one rules the path out.
    PathList paths;
  } cases[] = {
      {"plain", {Encoded("file:///tmp/a.img")}, {"/tmp/a.img"}},
      {"UTF-8 and a blank", {Encoded("file:///tmp/caf%C3%A9%20x.img")}, {"/tmp/caf\xC3\xA9 x.img"}},
      {"not UTF-8", {Encoded("file:///tmp/caf%E9.img")}, {"/tmp/caf\xE9.img"}},
      {"# and ? in a name", {QUrl::fromLocalFile("/tmp/a#b?.img")}, {"/tmp/a#b?.img"}},
      {"localhost",
       {Encoded("file://localhost/tmp/b"), Encoded("file://LOCALHOST/tmp/c")},
       {"/tmp/b", "/tmp/c"}},
      {"this machine by name", {named_host}, {"/tmp/host"}},
      {"another machine", {Encoded("file://elsewhere.example/tmp/d")}, {}},
      {"relative path", {Encoded("file:a.img"), Encoded("file:tmp/b.img")}, {}},
      {"NUL in the path", {Encoded("file:///tmp/a%00b.img"), Encoded("file:///tmp/c.img%00")}, {}},
      {"other schemes",
       {Encoded("http://example.org/x.img"), Encoded("smb://server/share/y.img"),
        Encoded("trash:/z.img")},
       {}},
      {"order and duplicates kept, others left out",
       {Encoded("file:///tmp/2"), Encoded("https://example.org/1"), Encoded("file:///tmp/1"),
        Encoded("file:///tmp/2")},
       {"/tmp/2", "/tmp/1", "/tmp/2"}},
      {"nothing", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalPaths(c.urls), c.paths) << c.what;
}

TEST(DropIntakeTest, ADragIsWorthTakingOnlyWithALocalItem) {
  QMimeData remote_only;
  remote_only.setUrls({Encoded("http://example.org/a.img")});
  QMimeData text_only;
  // Looks like a path but is plain text, not a URL, so it must not count.
  text_only.setText(QStringLiteral("/tmp/a.img"));
  QMimeData mixed;
  mixed.setUrls({Encoded("http://example.org/a.img"), Encoded("file:///tmp/a.img")});
  // The form a file manager sends: one URL per line, CR LF between them.
  QMimeData uri_list;
  uri_list.setData(QStringLiteral("text/uri-list"),
                   "# from a file manager\r\nfile:///tmp/a.img\r\n");

  EXPECT_FALSE(HasLocalPaths(remote_only));
  EXPECT_FALSE(HasLocalPaths(text_only));
  EXPECT_TRUE(HasLocalPaths(mixed));
  EXPECT_TRUE(HasLocalPaths(uri_list));
  // The "#" line must add no path of its own, and the CR must not end up in the name.
  EXPECT_EQ(LocalPaths(uri_list.urls()), PathList{"/tmp/a.img"});
}

}  // namespace
}  // namespace extchanger
