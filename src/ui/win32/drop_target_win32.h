#pragma once

#include <windows.h>

#include <functional>

#include "core/conversion_run.h"

namespace extchanger {

// A window as the target of OLE drag and drop, which programs that drag with DoDragDrop use
// instead of posting WM_DROPFILES. Files dragged over it (CF_HDROP) are shown as a copy, never
// a move, since the source must delete nothing; their paths, in the order the data gives them,
// go to `on_drop` after the drop has returned to the source, so that the source is not held up
// while the run asks its questions. While `accepting` says no, nothing is taken.
class OleDropTarget {
 public:
  OleDropTarget(std::function<bool()> accepting, std::function<void(const PathList&)> on_drop);
  ~OleDropTarget();
  OleDropTarget(const OleDropTarget&) = delete;
  OleDropTarget& operator=(const OleDropTarget&) = delete;

  // Makes `window` the target, OLE being initialised on this thread first. False when the
  // system refuses; the window then takes only WM_DROPFILES.
  bool Register(HWND window);

  // Ends the registration; due before the window is destroyed.
  void Revoke();

  // The handling of the message a drop posts to the window: runs `on_drop` with the paths
  // waiting. True when `message` was that message.
  bool HandleMessage(UINT message);

 private:
  class Target;

  std::function<bool()> accepting_;
  std::function<void(const PathList&)> on_drop_;
  Target* target_ = nullptr;
  HWND window_ = nullptr;
  bool ole_initialized_ = false;
  PathList waiting_;
};

}  // namespace extchanger
