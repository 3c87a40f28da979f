// Built with -mavx2 -mfma; called only when the processor has both.
#define ZOR_KERNEL_NS avx2
#include "engine/springkernel.inc"
