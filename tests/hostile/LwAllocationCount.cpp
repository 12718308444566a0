#include "hostile/LwAllocationCount.h"

#include <cstdlib>
#include <new>

namespace {

thread_local std::size_t gAllocatedBytes = 0;
thread_local bool gCounting = false;

}  // namespace

// The replaceable global allocation functions: the others (arrays, nothrow,
// sized delete) forward to these two.
void* operator new(std::size_t size)
{
    if (gCounting) gAllocatedBytes += size;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace lw::test {

TLwAllocationCount::TLwAllocationCount() noexcept : FStart(gAllocatedBytes), FWasCounting(gCounting)
{
    gCounting = true;
}

TLwAllocationCount::~TLwAllocationCount()
{
    gCounting = FWasCounting;
}

std::size_t TLwAllocationCount::Bytes() const noexcept
{
    return gAllocatedBytes - FStart;
}

}  // namespace lw::test
