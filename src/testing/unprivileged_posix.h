#pragma once

#include <functional>
#include <string>

namespace extchanger::testing {

// Runs `body` as an ordinary user, so that permission bits stop it as they stop a person: root
// reads and writes whatever the modes say. Run as root, hands `folder` and everything below it
// to nobody and runs `body` in a child process that has become nobody; the child's failures are
// printed as they happen, and its exit makes the calling test fail. Run as anyone else, just
// calls `body`. Skips the test when the child cannot become nobody or reach `folder`.
void RunAsOrdinaryUser(const std::string& folder, const std::function<void()>& body);

}  // namespace extchanger::testing
