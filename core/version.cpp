/*
 * Defines the version constants from macros; the header's extern makes them linkable.
 */
#include "core/version.h"

namespace zor {

const char VERSION[] = ZOR_VERSION;
const int VERSION_MAJOR = ZOR_VERSION_MAJOR;
const int VERSION_MINOR = ZOR_VERSION_MINOR;
const int VERSION_PATCH = ZOR_VERSION_PATCH;

}  // namespace zor
