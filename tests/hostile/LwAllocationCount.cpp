#include "hostile/LwAllocationCount.h"

#include <cstdlib>
#include <new>

namespace {

thread_local std::size_t gAllocatedBytes = 0;
thread_local bool gCounting = false;

}  // namespace

// The replaceable global allocation functions. Every form that allocates with
// malloc is replaced, so that each block is freed by its own kind: a sanitizer
// build brings its own forms for those left out (std::stable_sort takes its buffer
// with the nothrow form), and its blocks must not reach free.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (gCounting) gAllocatedBytes += size;
    return std::malloc(size == 0 ? 1 : size);
}

void* operator new(std::size_t size)
{
    if (void* p = operator new(size, std::nothrow)) return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return operator new(size, std::nothrow);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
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
