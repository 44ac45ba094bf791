/*
 * Turns a missing exception or a wrong message, reason or type into a test failure that lets the
 * test go on. Exceptions of other types pass through to the caller.
 */
#include "testing/expect_registry_error.h"

#include <gtest/gtest.h>

#include "settings/settings_store.h"

namespace extchanger::testing {

void ExpectRegistryError(const std::function<void()>& action, const std::string& message,
                         const std::string& reason, bool not_writable) {
  try {
    action();
    ADD_FAILURE() << "no exception, expected " << message;
  } catch (const ERegistryException& error) {
    EXPECT_EQ(std::string(error.what()), message);
    EXPECT_EQ(error.reason(), reason);
    // Compared both ways, so an unexpected ERegistryNotWritable fails too.
    EXPECT_EQ(dynamic_cast<const ERegistryNotWritable*>(&error) != nullptr, not_writable)
        << "not writable";
  }
}

}  // namespace extchanger::testing
