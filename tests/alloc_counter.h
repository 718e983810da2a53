// Counts heap allocations made by this process (the test binary replaces the global operator
// new), so tests can check that hot paths allocate nothing.
#pragma once

#include <cstdint>

namespace kw::test {

uint64_t allocations();

// Allocations made while the object lived.
struct alloc_scope {
    uint64_t start = allocations();
    uint64_t count() const { return allocations() - start; }
};

}  // namespace kw::test
