# Compile settings every target of the project shares, carried by one INTERFACE target.
add_library(project_settings INTERFACE)
# The Linux window module is a shared object built from the same static libraries.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
target_include_directories(project_settings INTERFACE ${PROJECT_SOURCE_DIR}/src
                           ${PROJECT_BINARY_DIR}/src)

target_compile_options(project_settings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                       -Wno-sign-conversion)
# GCC 12 at -O3 warns of overlapping copies inside std::string's assignment of a short literal
# (GCC bug 105329); the warning names no code of ours.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(project_settings INTERFACE -Wno-restrict)
endif()

# The project's own presets turn warnings into errors; a distribution builds with its own flags
# and compiler versions, whose new or false warnings must not stop its build.
option(EXTCHANGER_WERROR "Treat compiler warnings as errors" OFF)
if(EXTCHANGER_WERROR)
  target_compile_options(project_settings INTERFACE -Werror)
endif()

option(EXTCHANGER_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(EXTCHANGER_SANITIZE)
  target_compile_options(project_settings INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all
                         -fno-omit-frame-pointer)
  target_link_options(project_settings INTERFACE -fsanitize=address,undefined)
endif()

# The home page named at the end of the "?" description; a setting of the build.
set(EXTCHANGER_HOME_PAGE "https://extchanger.example.org/" CACHE STRING "Home page shown by the ? button")

# The class of ExtChanger.exe's drop target, which Explorer's verb and Send To entry name: the
# program registers it with COM, the installer in the registry. Fixed for good, since installs
# of every version must name the same class.
set(EXTCHANGER_DROP_TARGET_CLSID "{C624BC37-EC61-4641-8BC1-8C1D5BE8B9C5}")
