#include "host/alloc_counter.h"

#include <cerrno>
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define ZT_HAVE_VALGRIND 1
#endif
#include <cstddef>
#include <cstdint>

// Referenced by the test link so this object is part of every test program,
// whether or not the test calls the counter.
extern "C" {
int zor_alloc_counter_anchor = 0;
}

namespace {
// Trivial thread_locals: no constructor, safe to touch from inside malloc.
thread_local bool counting = false;
thread_local long allocs = 0;
thread_local long frees = 0;
thread_local long failFrom = -1;

// False when this allocation is to fail.
inline bool noteAlloc() {
    if (!counting) return true;
    long k = allocs++;
    return failFrom < 0 || k < failFrom;
}
inline void noteFree(void* p) {
    if (counting && p) ++frees;
}
}  // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZT_NO_INTERPOSE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZT_NO_INTERPOSE 1
#endif
#endif

#ifndef ZT_NO_INTERPOSE
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
    if (!noteAlloc()) return nullptr;
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
    if (!noteAlloc()) return nullptr;
    return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n) {
    if (!noteAlloc()) return nullptr;
    return __libc_realloc(p, n);
}
void free(void* p) {
    noteFree(p);
    __libc_free(p);
}
void* memalign(size_t a, size_t n) {
    if (!noteAlloc()) return nullptr;
    return __libc_memalign(a, n);
}
void* aligned_alloc(size_t a, size_t n) {
    if (!noteAlloc()) return nullptr;
    return __libc_memalign(a, n);
}
int posix_memalign(void** out, size_t a, size_t n) {
    if (a < sizeof(void*) || (a & (a - 1)) != 0) return EINVAL;
    if (!noteAlloc()) return ENOMEM;
    void* p = __libc_memalign(a, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
}
#endif

namespace zt {

bool allocCounting() {
#ifdef ZT_NO_INTERPOSE
    return false;
#else
#ifdef ZT_HAVE_VALGRIND
    // Memcheck replaces malloc and operator new itself, past this file.
    if (RUNNING_ON_VALGRIND) return false;
#endif
    return true;
#endif
}

void allocStart() {
    allocs = 0;
    frees = 0;
    counting = true;
}

AllocCount allocStop() {
    counting = false;
    failFrom = -1;
    return {allocs, frees};
}

AllocCount allocPeek() { return {allocs, frees}; }

void allocFailFrom(long n) { failFrom = n; }

}  // namespace zt
