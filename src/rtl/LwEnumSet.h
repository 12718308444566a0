// A set of the members of a small enumeration (at most 32 members, numbered from 0),
// stored as a bit mask: the runtime's "set of T".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace lw {

template <typename E>
class TEnumSet {
    static_assert(std::is_enum_v<E>);

public:
    constexpr TEnumSet() = default;
    constexpr TEnumSet(std::initializer_list<E> members)
    {
        for (E m : members) Include(m);
    }

    constexpr void Include(E m) noexcept { FBits |= Bit(m); }
    constexpr void Exclude(E m) noexcept { FBits &= ~Bit(m); }
    [[nodiscard]] constexpr bool Contains(E m) const noexcept { return (FBits & Bit(m)) != 0; }
    [[nodiscard]] constexpr bool Empty() const noexcept { return FBits == 0; }
    [[nodiscard]] constexpr std::uint32_t Bits() const noexcept { return FBits; }
    constexpr bool operator==(const TEnumSet&) const = default;

private:
    static constexpr std::uint32_t Bit(E m) noexcept { return std::uint32_t{1} << static_cast<unsigned>(m); }
    std::uint32_t FBits = 0;
};

}  // namespace lw
