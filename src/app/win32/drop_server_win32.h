#pragma once

#include <ole2.h>
#include <windows.h>

#include <memory>

#include "core/conversion_run.h"

namespace extchanger {

// Explorer's way in for a selection of any size: its context-menu verb and its Send To entry
// name a drop target of this class, which COM serves by starting ExtChanger.exe with
// -Embedding. The selection then arrives as a drop's file list, never on a command line, whose
// length the system caps.

// The drop target's class, as the installer registers it.
CLSID DropTargetClassId();

// Whether `arguments` are COM's start of the program as the drop target's server: the one
// argument -Embedding (or /Embedding, in any letter case), which COM adds to the registered
// command.
bool IsDropServerStart(const PathList& arguments);

// The server of one drop: COM initialised on this thread (as a single-threaded apartment, which
// the boxes of the run need) while it lives, so that COM's calls that come later (the release of
// the object) are answered within the boxes of the run that follows.
class DropServer {
 public:
  DropServer();
  ~DropServer();
  DropServer(const DropServer&) = delete;
  DropServer& operator=(const DropServer&) = delete;

  // Offers the class to COM for one client, then answers COM's calls until a drop has handed
  // over its files, and returns their paths in the order given. Empty when COM refused the class,
  // when every object made went away with no drop, or when no client came within a minute (the
  // program was started with -Embedding by hand). Throws std::bad_alloc when memory ran out
  // while the drop's paths were taken.
  PathList TakeOneDrop();

 private:
  struct State;
  class ClassFactory;
  class Target;

  bool com_initialized_ = false;
  // Kept until COM is done: it may release the objects, or the client its class object, while
  // the run asks.
  std::unique_ptr<State> state_;
  std::unique_ptr<ClassFactory> factory_;
};

}  // namespace extchanger
