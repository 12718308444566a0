// base64 (RFC 2045): the alphabet A-Z a-z 0-9 + / with "=" as fill.
#pragma once

#include "coders/LwCoder3to4.h"

namespace lw {

inline constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Built once, at compile time; each decoder copies it.
inline constexpr TLwDecodeTable kBase64DecodeTable = MakeDecodeTable(kBase64Alphabet);

class TLwEncoderMIME : public TLwEncoder3to4 {
public:
    TLwEncoderMIME();
};

class TLwDecoderMIME : public TLwDecoder4to3 {
public:
    TLwDecoderMIME() noexcept;
};

}  // namespace lw
