// Compiles the shared kernel source under the name sse2, which must be defined before the include.
#define ZOR_KERNEL_NS sse2
#include "engine/platekernel.inc"
