#pragma once

namespace extchanger {

// What the program does once start-up is over.
enum class StartMode {
  kCommandLineDone,     // the paths given were converted; end with exit code 0
  kWindow,              // show the window, which accepts drops
  kWindowWithoutDrops,  // the settings failed: show the window, which ignores drops this time
};

}  // namespace extchanger
