// The runs the Windows and the POSIX walks must end alike (file_system_win32_test.cpp,
// file_system_posix_test.cpp), on the fake file system the core's other tests stand on.
#include "testing/run_scenarios.h"

#include <gtest/gtest.h>

namespace extchanger {
namespace {

using testing::RunScenario;

class FakeRunScenarioTest : public ::testing::TestWithParam<RunScenario> {};

TEST_P(FakeRunScenarioTest, EndsAsTheScenarioSays) {
  testing::FakeScenarioGround ground;
  testing::CheckScenario(GetParam(), ground);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FakeRunScenarioTest,
                         ::testing::ValuesIn(testing::RunScenarios()), testing::ScenarioName);

}  // namespace
}  // namespace extchanger
