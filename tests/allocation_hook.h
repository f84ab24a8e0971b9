// The program's own malloc, calloc and realloc on glibc, which ask
// pel_test::refuse_allocation first and then take the C library's allocator.
// glibc's own allocations come through them too (the slots of pthread keys,
// with calloc). Include this in one source file of a program, which defines
// pel_test::refuse_allocation; not in a sanitized build, whose allocator it
// would bypass.
#pragma once

#if defined(__GLIBC__)

#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);
}

namespace pel_test {

// Whether the allocation asked for now fails. Runs inside malloc: it must not
// allocate.
bool refuse_allocation(bool by_calloc) noexcept;

}  // namespace pel_test

// Exported, so that the libraries and the C library find them first: a build
// that hides what it does not say otherwise would keep them to the program.
#define PEL_TEST_EXPORTED __attribute__((visibility("default")))

extern "C" {
PEL_TEST_EXPORTED void* malloc(std::size_t size) {
    return pel_test::refuse_allocation(false) ? nullptr : __libc_malloc(size);
}
PEL_TEST_EXPORTED void* calloc(std::size_t count, std::size_t size) {
    return pel_test::refuse_allocation(true) ? nullptr : __libc_calloc(count, size);
}
PEL_TEST_EXPORTED void* realloc(void* block, std::size_t size) {
    return pel_test::refuse_allocation(false) ? nullptr : __libc_realloc(block, size);
}
PEL_TEST_EXPORTED void free(void* block) { __libc_free(block); }
}

#endif
