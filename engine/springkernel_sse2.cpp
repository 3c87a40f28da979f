// Sets the kernel namespace to sse2 before including the shared kernel body.
#define ZOR_KERNEL_NS sse2
#include "engine/springkernel.inc"
