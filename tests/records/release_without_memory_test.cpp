// A JSON value is freed whole when no allocation succeeds: the frames that
// release() walks deep values in cannot be made, and it frees those parts by
// its walk that needs none. Its own program: it replaces operator new.
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "nested_values.h"
#include "records/document.h"
#include "records/json.h"

namespace {

bool fail_allocations = false;

void* allocate(std::size_t size) {
    if (fail_allocations) throw std::bad_alloc();
    void* block = std::malloc(size > 0 ? size : 1);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using nlohmann::json;
using pel_test::nested;

TEST(ReleaseWithoutMemory, FreesEveryDepth) {
    struct Row {
        const char* name;
        json value;
    };
    Row rows[] = {
        {"shallow", nested(5, "bottom")},
        {"deep", nested(5000, "bottom")},
        {"deep beside shallow", json::array({nested(3, 1), "a", nested(2000, json::object()), nested(40, "x"), 2})},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        fail_allocations = true;
        Pelmora::release(row.value);
        fail_allocations = false;
        EXPECT_TRUE(row.value.empty());
    }
}

}  // namespace
