// Counts the bytes that operator new hands out on the calling thread while a
// TLwAllocationCount lives: a measure of the work a parser does (what it copies)
// that does not depend on the machine's speed. Linked only into the test program
// of tests/hostile/, which replaces the global operator new for it.
#pragma once

#include <cstddef>

namespace lw::test {

class TLwAllocationCount {
public:
    TLwAllocationCount() noexcept;
    ~TLwAllocationCount();
    TLwAllocationCount(const TLwAllocationCount&) = delete;
    TLwAllocationCount& operator=(const TLwAllocationCount&) = delete;

    // Bytes requested from operator new since construction.
    [[nodiscard]] std::size_t Bytes() const noexcept;

private:
    std::size_t FStart;
    bool FWasCounting;
};

}  // namespace lw::test
