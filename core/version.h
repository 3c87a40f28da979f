// The release's version, set once in the build (the CMake project's version)
// and shown everywhere a user or a host looks for it: the CLAP descriptor, the
// LV2 bundle, the editor's panel and the saved state.
#pragma once

namespace zor {

extern const char VERSION[];  // "major.minor.patch"
extern const int VERSION_MAJOR, VERSION_MINOR, VERSION_PATCH;

}  // namespace zor
