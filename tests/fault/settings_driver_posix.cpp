// Saves the two extension texts to the per-user settings file again and again, as the window's
// close does, so that tests can run several at once, kill one part way, or fail its calls.
//   extchanger_settings_driver INPUT OUTPUT [TIMES]
// Exit status 0 when every save returned; when one raised, its message and reason on standard
// error as the window's box shows them, and 2, or 3 when the store cannot be written at all (the
// window would then close after the box).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "settings/file_registry_posix.h"
#include "settings/settings_store.h"

int main(int argc, char** argv) {
  using namespace extchanger;
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT [TIMES]\n", argv[0]);
    return 64;
  }
  const ExtensionFields fields{argv[1], argv[2]};
  const long times = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 1;
  FileRegistry registry(DefaultRegistryFilePath());
  try {
    for (long i = 0; i < times; ++i) SaveSettings(registry, fields);
  } catch (const ERegistryNotWritable& error) {
    std::fprintf(stderr, "%s\n", SettingsErrorText(error).c_str());
    return 3;
  } catch (const ERegistryException& error) {
    std::fprintf(stderr, "%s\n", SettingsErrorText(error).c_str());
    return 2;
  }
  return 0;
}
