#pragma once

#include <functional>
#include <string>

namespace extchanger::testing {

// Runs `action`, expecting it to throw ERegistryException with exactly `message` and `reason`;
// as ERegistryNotWritable when `not_writable`, and otherwise not as that.
void ExpectRegistryError(const std::function<void()>& action, const std::string& message,
                         const std::string& reason = "", bool not_writable = false);

}  // namespace extchanger::testing
