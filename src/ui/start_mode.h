#pragma once

namespace extchanger {

// What the program does once start-up is over.
enum class StartMode {
  kCommandLineDone,     // the paths given were converted; end with the run's exit code
  kWindow,              // show the window, which accepts drops
  kWindowWithoutDrops,  // the settings failed: show the window, which ignores drops this time
};

}  // namespace extchanger
