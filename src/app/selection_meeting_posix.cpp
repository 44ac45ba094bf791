// The meeting place is a socket, "extchanger-selection", beside a lock file in the user's
// runtime folder. The start that holds the lock gathers; the system gives the lock up with its
// process, however it ends, so a socket left by a start that was killed is known for stale and
// taken over, and two starts can never both gather. Every other start hands its part over on
// the socket and waits for one byte: taken (it ends), not taken (another pair, display or
// version: it runs by itself), or none at all from a gatherer that is just giving the place up
// (it tries again, and may gather).
#include "app/selection_meeting_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "core/text_catalog.h"

namespace extchanger {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view kFormatTag = "extchanger-selection-1";
constexpr std::string_view kSocketName = "extchanger-selection";
constexpr std::string_view kLockName = "extchanger-selection.lock";
constexpr char kTakenByte = 'y';
constexpr char kNotTakenByte = 'n';

// How long the gatherer waits from its own start: a file manager starts its parts of one
// selection a few milliseconds apart, and a busy machine takes a good part of this to get the
// last of them going.
constexpr auto kGatheringTime = 300ms;
// How long after a part came the gatherer still waits for the next, so that a long row of
// starts is gathered whole.
constexpr auto kQuietAfterPart = 150ms;
// How long a start goes on trying to reach a gatherer that holds the lock but does not listen:
// one that is just binding its socket, or giving it up.
constexpr auto kMeetingPatience = 3s;
constexpr auto kRetryPause = 10ms;
// A part and its answer are written at once: only a stopped process keeps either side waiting.
constexpr auto kAnswerPatience = 5s;
constexpr auto kPartPatience = 2s;
// How often the gatherer's thread looks whether it is to stop.
constexpr int kStopCheckMilliseconds = 50;
// Far more than any command line can hold.
constexpr std::size_t kLargestPart = std::size_t{64} << 20;

std::string OtherUser(uid_t uid) {
  return Formatted(Localized("it belongs to another user (uid %s)"), {std::to_string(uid)});
}

SelectionMeeting Alone(std::string_view place, std::string_view why) {
  // TRANSLATORS: the place, then why. Several starts of the program, one for each part of a
  // selection in a file manager, meet there to ask once for all of it.
  return {.why_alone = Formatted(Localized("cannot meet the other starts of the selection in "
                                           "'%s': %s; this start asks by itself"),
                                 {place, why})};
}

// Why `folder` is no place to meet; empty when it is a folder of this user's that nobody else
// may open. A link is refused as well: it could lead anywhere.
std::string WhyNotPrivate(const std::string& folder) {
  struct stat status {};
  if (lstat(folder.c_str(), &status) != 0) return std::strerror(errno);
  if (!S_ISDIR(status.st_mode)) return Localized("it is not a folder");
  if (status.st_uid != geteuid()) return OtherUser(status.st_uid);
  if ((status.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return Formatted(Localized("other users may open it (mode %s)"), {mode});
  }
  return "";
}

sockaddr_un SocketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  return address;
}

// The user whose process made the other end of `connection`; nullopt when it cannot be told.
std::optional<uid_t> PeerUser(int connection) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return std::nullopt;
  return peer.uid;
}

// Whether `fd` has something to read (or its end) within `patience`.
bool Readable(int fd, std::chrono::milliseconds patience) {
  pollfd waiting{fd, POLLIN, 0};
  return RetryOnEintr([&] { return poll(&waiting, 1, static_cast<int>(patience.count())); }) > 0;
}

// Sends all of `bytes`; a peer gone away is an error, never a SIGPIPE.
bool SendAll(int connection, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent =
        RetryOnEintr([&] { return send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL); });
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Everything the peer sends until it ends its side, within `patience` and kLargestPart.
std::optional<std::string> ReceiveAll(int connection, std::chrono::milliseconds patience) {
  const Clock::time_point give_up = Clock::now() + patience;
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now());
    if (left <= 0ms || !Readable(connection, left)) return std::nullopt;
    const ssize_t got = RetryOnEintr([&] { return recv(connection, buffer, sizeof buffer, 0); });
    if (got < 0) return std::nullopt;
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (bytes.size() > kLargestPart) return std::nullopt;
  }
}

// `paths` each whole from "/", a relative one taken from the working folder (an empty one
// names nothing, and stays so); nullopt when the working folder cannot be told.
std::optional<PathList> PathsFromRoot(const PathList& paths) {
  PathList whole;
  std::string working_folder;
  for (const std::string& path : paths) {
    if (path.empty() || path.front() == '/') {
      whole.push_back(path);
      continue;
    }
    if (working_folder.empty()) {
      char* folder = getcwd(nullptr, 0);
      if (folder == nullptr) return std::nullopt;
      working_folder = folder;
      std::free(folder);
    }
    whole.push_back(working_folder + "/" + path);
  }
  return whole;
}

// What became of one try to hand a part over.
struct Handing {
  enum class Result {
    kTaken,         // the gatherer took it
    kNotTaken,      // the gatherer converts another pair, asks on another display, or is
                    // another version
    kNotListening,  // nobody listens just now: try again
    kRefused,       // never to be used: `why`
  };
  Result result;
  std::string why{};
};

Handing HandOver(const std::string& socket_path, std::string_view part) {
  struct stat status {};
  if (lstat(socket_path.c_str(), &status) != 0) {
    if (errno == ENOENT) return {Handing::Result::kNotListening};
    return {Handing::Result::kRefused, std::strerror(errno)};
  }
  if (status.st_uid != geteuid()) return {Handing::Result::kRefused, OtherUser(status.st_uid)};
  UniqueFd connection(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!connection.valid()) return {Handing::Result::kRefused, std::strerror(errno)};
  const sockaddr_un address = SocketAddress(socket_path);
  if (connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno == ECONNREFUSED || errno == ENOENT) return {Handing::Result::kNotListening};
    return {Handing::Result::kRefused, std::strerror(errno)};
  }
  const std::optional<uid_t> listener = PeerUser(connection.get());
  if (!listener) return {Handing::Result::kRefused, std::strerror(errno)};
  if (*listener != geteuid()) {
    return {Handing::Result::kRefused,
            Formatted(Localized("another user (uid %s) listens on its socket"),
                      {std::to_string(*listener)})};
  }
  if (!SendAll(connection.get(), part) || shutdown(connection.get(), SHUT_WR) != 0) {
    return {Handing::Result::kNotListening};
  }
  if (!Readable(connection.get(), kAnswerPatience)) {
    return {Handing::Result::kRefused, Localized("the start gathering there does not answer")};
  }
  char answer = 0;
  const ssize_t got = RetryOnEintr([&] { return recv(connection.get(), &answer, 1, 0); });
  if (got == 1 && answer == kTakenByte) return {Handing::Result::kTaken};
  if (got == 1 && answer == kNotTakenByte) return {Handing::Result::kNotTaken};
  return {Handing::Result::kNotListening};
}

// Gathers, holding `lock`: listens at `socket_path`.
SelectionMeeting StartGathering(UniqueFd lock, const std::string& socket_path,
                                const SelectionPart& own, Clock::time_point started) {
  struct stat status {};
  if (lstat(socket_path.c_str(), &status) == 0) {
    if (status.st_uid != geteuid()) return Alone(socket_path, OtherUser(status.st_uid));
    // Left by a start that was killed: the lock says that nobody listens there.
    if (unlink(socket_path.c_str()) != 0) return Alone(socket_path, std::strerror(errno));
  } else if (errno != ENOENT) {
    return Alone(socket_path, std::strerror(errno));
  }
  UniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un address = SocketAddress(socket_path);
  if (!listener.valid() ||
      bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener.get(), SOMAXCONN) != 0) {
    return Alone(socket_path, std::strerror(errno));
  }
  return {.outcome = SelectionMeeting::Outcome::kGathering,
          .gatherer = std::make_unique<SelectionGatherer>(std::move(lock), std::move(listener),
                                                          socket_path, own, started)};
}

void AppendField(std::string* bytes, std::string_view field) {
  bytes->append(field);
  bytes->push_back('\0');
}

void AppendExtension(std::string* bytes, const std::optional<std::string>& extension) {
  AppendField(bytes, extension ? "=" + *extension : "-");
}

// Reads an extension field into `extension`; false when the field is neither form.
bool ReadExtension(std::string_view field, std::optional<std::string>* extension) {
  if (field == "-") {
    extension->reset();
    return true;
  }
  if (!field.starts_with('=')) return false;
  *extension = std::string(field.substr(1));
  return true;
}

}  // namespace

std::string EncodeSelectionPart(const SelectionPart& part) {
  std::string bytes;
  AppendField(&bytes, kFormatTag);
  AppendExtension(&bytes, part.input);
  AppendExtension(&bytes, part.output);
  AppendField(&bytes, part.display);
  for (const std::string& path : part.paths) AppendField(&bytes, path);
  return bytes;
}

std::optional<SelectionPart> DecodeSelectionPart(std::string_view bytes) {
  if (!bytes.empty() && bytes.back() != '\0') return std::nullopt;
  std::vector<std::string_view> fields;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\0');
    fields.push_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
  }
  SelectionPart part;
  if (fields.size() < 4 || fields[0] != kFormatTag || !ReadExtension(fields[1], &part.input) ||
      !ReadExtension(fields[2], &part.output)) {
    return std::nullopt;
  }
  part.display = fields[3];
  part.paths.assign(fields.begin() + 4, fields.end());
  return part;
}

SelectionGatherer::SelectionGatherer(UniqueFd lock, UniqueFd listener, std::string socket_path,
                                     SelectionPart own, Clock::time_point started)
    : lock_(std::move(lock)),
      listener_(std::move(listener)),
      socket_path_(std::move(socket_path)),
      own_(std::move(own)),
      started_(started),
      server_(&SelectionGatherer::Serve, this) {}

SelectionGatherer::~SelectionGatherer() { Close(); }

PathList SelectionGatherer::Gather() {
  std::unique_lock lock(mutex_);
  for (;;) {
    const Clock::time_point end = std::max(started_ + kGatheringTime, last_part_ + kQuietAfterPart);
    if (Clock::now() >= end) break;
    part_came_.wait_until(lock, end);
  }
  PathList paths = own_.paths;
  paths.insert(paths.end(), handed_over_.begin(), handed_over_.end());
  handed_over_.clear();
  return paths;
}

PathList SelectionGatherer::Later() {
  {
    std::lock_guard lock(mutex_);
    if (!handed_over_.empty()) return std::exchange(handed_over_, {});
    closed_ = true;
  }
  Close();
  return {};
}

void SelectionGatherer::Serve() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
    }
    pollfd waiting{listener_.get(), POLLIN, 0};
    if (poll(&waiting, 1, kStopCheckMilliseconds) <= 0) continue;
    UniqueFd connection(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.valid()) TakePart(connection.get());
  }
}

void SelectionGatherer::TakePart(int connection) {
  const std::optional<uid_t> peer = PeerUser(connection);
  if (!peer || *peer != geteuid()) return;
  const std::optional<std::string> bytes = ReceiveAll(connection, kPartPatience);
  if (!bytes) return;
  std::optional<SelectionPart> part = DecodeSelectionPart(*bytes);
  std::lock_guard lock(mutex_);
  // A gatherer giving the place up answers nothing: the start tries again, and may gather.
  if (closed_) return;
  // A part of another version of the program is no part to take, as one of another pair.
  if (!part || part->input != own_.input || part->output != own_.output ||
      part->display != own_.display) {
    SendAll(connection, std::string_view(&kNotTakenByte, 1));
    return;
  }
  // Taken only once the start can hear it: one that does not ends by running itself.
  if (!SendAll(connection, std::string_view(&kTakenByte, 1))) return;
  handed_over_.insert(handed_over_.end(), part->paths.begin(), part->paths.end());
  last_part_ = Clock::now();
  part_came_.notify_all();
}

void SelectionGatherer::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  if (server_.joinable()) server_.join();
  // The socket goes before the lock, so that whoever takes the lock next finds the place free.
  if (listener_.valid()) {
    listener_.reset();
    unlink(socket_path_.c_str());
  }
  lock_.reset();
}

SelectionMeeting MeetOtherStarts(const std::string& runtime_folder, const SelectionPart& own,
                                 Clock::time_point started) {
  if (runtime_folder.empty()) return {};
  if (const std::string why = WhyNotPrivate(runtime_folder); !why.empty()) {
    return Alone(runtime_folder, why);
  }
  const std::string socket_path = runtime_folder + "/" + std::string(kSocketName);
  if (socket_path.size() >= sizeof(sockaddr_un::sun_path)) {
    return Alone(runtime_folder, Localized("its name is too long for a socket"));
  }
  const std::optional<PathList> paths = PathsFromRoot(own.paths);
  if (!paths) {
    return Alone(runtime_folder, Formatted(Localized("the working folder cannot be told: %s"),
                                           {std::strerror(errno)}));
  }
  const std::string part = EncodeSelectionPart({own.input, own.output, own.display, *paths});

  const std::string lock_path = runtime_folder + "/" + std::string(kLockName);
  UniqueFd lock(open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  struct stat status {};
  if (!lock.valid() || fstat(lock.get(), &status) != 0) {
    return Alone(lock_path, std::strerror(errno));
  }
  if (!S_ISREG(status.st_mode)) return Alone(lock_path, Localized("it is not a file"));
  if (status.st_uid != geteuid()) return Alone(lock_path, OtherUser(status.st_uid));

  const Clock::time_point give_up = Clock::now() + kMeetingPatience;
  for (;;) {
    if (flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      return StartGathering(std::move(lock), socket_path, own, started);
    }
    if (errno != EWOULDBLOCK) return Alone(lock_path, std::strerror(errno));
    const Handing handing = HandOver(socket_path, part);
    switch (handing.result) {
      case Handing::Result::kTaken:
        return {.outcome = SelectionMeeting::Outcome::kHandedOver};
      case Handing::Result::kNotTaken:
        return Alone(socket_path,
                     Localized("the start gathering there converts another pair, asks on "
                               "another display or is another version"));
      case Handing::Result::kRefused:
        return Alone(socket_path, handing.why);
      case Handing::Result::kNotListening:
        break;
    }
    if (Clock::now() >= give_up) return Alone(socket_path, Localized("nobody there answers"));
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace extchanger
