#pragma once

#include <functional>
#include <string>

namespace extchanger::testing {

// Runs `action`, expecting it to throw ERegistryException with exactly `message`.
void ExpectRegistryError(const std::function<void()>& action, const std::string& message);

}  // namespace extchanger::testing
