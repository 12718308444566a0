// XX encoding: the UU line format with the alphabet + - 0-9 A-Z a-z.
#pragma once

#include "coders/LwCoderUUE.h"

namespace lw {

inline constexpr std::string_view kXXEAlphabet = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

inline constexpr TLwDecodeTable kXXEDecodeTable = MakeDecodeTable(kXXEAlphabet);

class TLwEncoderXXE : public TLwEncoderUUEBase {
public:
    TLwEncoderXXE();
};

class TLwDecoderXXE : public TLwDecoderUUEBase {
public:
    TLwDecoderXXE() noexcept;
};

}  // namespace lw
