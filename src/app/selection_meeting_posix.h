#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/conversion_run.h"
#include "core/files_posix.h"

namespace extchanger {

// Some file managers hand one selection to several starts of their action (Thunar's Send To
// starts one for the folders and one for the files), each of which would ask on its own, in
// boxes on top of each other, and make a run and a journal of its own. The starts of one user
// that ask in windows therefore meet at a socket in the user's runtime folder: the first
// gathers what the others hand it for a moment, asks once and makes one run; the others end.

// What a start hands to the one gathering: the pair its command line gave (unset: the stored
// one, as for the gatherer), where its windows would show, and its paths, each whole from "/"
// (the gatherer's working folder is not necessarily its own).
struct SelectionPart {
  std::optional<std::string> input{};
  std::optional<std::string> output{};
  std::string display{};
  PathList paths{};

  friend bool operator==(const SelectionPart&, const SelectionPart&) = default;
};

// The bytes a part travels as: a tag naming this format, the input and the output ("-" when
// unset, "=" and the extension when given), the display and then the paths, each field ending
// in a NUL, which no path, argument or environment variable can hold.
std::string EncodeSelectionPart(const SelectionPart& part);

// The part that `bytes` hold; nullopt when they are not one whole part of this format.
std::optional<SelectionPart> DecodeSelectionPart(std::string_view bytes);

// The start that gathers a selection. It takes the parts handed over on a thread of its own,
// so that a start that comes while its confirmation is up is answered at once.
class SelectionGatherer {
 public:
  // Takes over `listener`, a socket listening at `socket_path`, while `lock` is held; takes
  // the parts whose pair and display are those of `own`.
  SelectionGatherer(UniqueFd lock, UniqueFd listener, std::string socket_path, SelectionPart own,
                    std::chrono::steady_clock::time_point started);
  // Stops taking parts, and gives the meeting place up.
  ~SelectionGatherer();
  SelectionGatherer(const SelectionGatherer&) = delete;
  SelectionGatherer& operator=(const SelectionGatherer&) = delete;

  // Waits until a moment after this start began, and for as long after it as other starts
  // keep coming; the paths of the selection, its own first, then the others' as they came.
  PathList Gather();

  // The paths handed over since the last Gather or Later: a selection that came while the one
  // before it was asked about or converted, for one more run. Empty when none came; from then
  // on no part is taken, and a start that comes later gathers by itself.
  PathList Later();

 private:
  // The thread's loop: takes each start's part until the gatherer closes.
  void Serve();
  // Reads one start's part from `connection`, and answers whether it is taken.
  void TakePart(int connection);
  // Ends the thread and gives the socket and the lock up.
  void Close();

  UniqueFd lock_;
  UniqueFd listener_;
  std::string socket_path_;
  SelectionPart own_;
  std::chrono::steady_clock::time_point started_;

  std::mutex mutex_;
  std::condition_variable part_came_;
  PathList handed_over_;                               // guarded by mutex_
  std::chrono::steady_clock::time_point last_part_{};  // guarded by mutex_
  bool closed_ = false;                                // guarded by mutex_
  // Last, so that the thread starts once everything it uses is there.
  std::thread server_;
};

// How a start met the others.
struct SelectionMeeting {
  enum class Outcome {
    kHandedOver,  // another start took its paths: it ends
    kGathering,   // it gathers: `gatherer`
    kAlone,       // it runs by itself; `why_alone` says why, when there is something to say
  };
  Outcome outcome = Outcome::kAlone;
  std::unique_ptr<SelectionGatherer> gatherer{};
  std::string why_alone{};
};

// Meets the other starts of this user in `runtime_folder` (the user's $XDG_RUNTIME_DIR; empty
// when there is none, and then this start runs alone): hands `own` to the start gathering, or
// gathers itself from `started`, its start. The folder must be a folder of this user's that
// nobody else may open, and the socket and its lock file this user's: anything else is never
// used.
SelectionMeeting MeetOtherStarts(const std::string& runtime_folder, const SelectionPart& own,
                                 std::chrono::steady_clock::time_point started);

}  // namespace extchanger
