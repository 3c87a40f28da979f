// Counts heap allocations made by the calling thread, through the plug-in
// included: malloc, calloc, realloc, aligned_alloc, posix_memalign and
// memalign are interposed for the whole test process, and operator new
// reaches malloc. Usage:
//   zt::allocStart();  plugin->process(...);  zt::AllocCount n = zt::allocStop();
//   EXPECT_EQ(n.allocs, 0);
// Under a sanitizer the interposition is left out, and under valgrind it is
// bypassed: allocCounting() is false and tests should skip.
#pragma once

namespace zt {

struct AllocCount {
    long allocs = 0;  // malloc, calloc, aligned allocations; realloc counts as one
    long frees = 0;   // free of a non-null pointer
};

bool allocCounting();
void allocStart();        // reset and start counting on this thread
AllocCount allocStop();   // stop counting on this thread and return the counts
AllocCount allocPeek();   // counts so far, counting continues
// While counting: allocation number n (0-based) and every later one on this
// thread fail (return null, so operator new throws). -1 switches this off;
// allocStart() keeps the setting, allocStop() clears it.
void allocFailFrom(long n);

}  // namespace zt
