#pragma once

// Half-precision bit conversions shared by the conversion functions and the kernels without F16C. Written
// without branches on the value so that the compiler can vectorise loops over them.

#include <QtGlobal>

#include <bit>
#include <cstdint>

namespace orvix::kernels::halfbits {

// Exact for every half: the exponent is rebased by adding to the bits; a subnormal or zero is made the normal
// 2^-14 × (1 + m/1024) and 2^-14 taken away again, which is exact and never forms a float subnormal (so a
// flush-to-zero mode cannot touch it); infinities and NaN get the all-ones exponent, NaN its payload's bits.
inline float halfToFloat(quint16 half)
{
    const std::uint32_t magnitude = std::uint32_t(half & 0x7fffu) << 13;
    const std::uint32_t exponent = magnitude & (0x1fu << 23);
    std::uint32_t bits = magnitude + (112u << 23);
    bits += exponent == (0x1fu << 23) ? (112u << 23) : 0u;
    const bool small = exponent == 0;
    bits += small ? (1u << 23) : 0u;
    const float rebased = std::bit_cast<float>(bits) - (small ? std::bit_cast<float>(113u << 23) : 0.0f);
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(rebased) | (std::uint32_t(half & 0x8000u) << 16));
}

// Rounds to nearest, ties to even, in integers: a NaN keeps its sign and leading payload bits and is made quiet,
// as F16C's conversion does; values from 65520 up become infinity; below 2^-14 the significand is shifted into
// the subnormal range and rounded there.
inline quint16 floatToHalf(float value)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const std::uint32_t magnitude = bits & 0x7fffffffu;
    if (magnitude > 0x7f800000u)
        return quint16(sign | 0x7e00u | (magnitude & 0x7fffffu) >> 13);
    if (magnitude >= 0x477ff000u)
        return quint16(sign | 0x7c00u);
    if (magnitude >= 0x38800000u) {
        // Normal: rebase the exponent, then round on the 13 bits dropped; a carry moves into the exponent.
        const std::uint32_t rebased = magnitude - (112u << 23);
        std::uint32_t half = rebased >> 13;
        const std::uint32_t dropped = rebased & 0x1fffu;
        half += (dropped > 0x1000u || (dropped == 0x1000u && (half & 1u))) ? 1u : 0u;
        return quint16(sign | half);
    }
    const std::uint32_t exponent = magnitude >> 23;
    // Below half of the smallest subnormal (2^-25, a tie that goes to zero) nothing is left.
    if (exponent < 102)
        return quint16(sign);
    const std::uint32_t significand = (magnitude & 0x7fffffu) | 0x800000u;
    const std::uint32_t shift = 126u - exponent; // 14 … 24
    std::uint32_t half = significand >> shift;
    const std::uint32_t dropped = significand & ((1u << shift) - 1u);
    const std::uint32_t halfway = 1u << (shift - 1u);
    half += (dropped > halfway || (dropped == halfway && (half & 1u))) ? 1u : 0u;
    return quint16(sign | half);
}

} // namespace orvix::kernels::halfbits
