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

// base64 as mail readers decode message bodies: the text of all calls is one
// stream, so line breaks may fall anywhere. White space and characters outside
// the alphabet are skipped (and counted); "=" ends a group early (so joined
// pieces that each end in fill decode too); complete groups are decoded.
// Finish drops an incomplete tail. Never raises. The strict TLwDecoderMIME
// stays for callers that want malformed text refused.
class TLwDecoderMIMELenient : public TLwDecoder {
public:
    void DecodeToStream(std::string_view text, TStream& destination) override;
    // Ends the stream: an incomplete last group (no fill after it) is dropped
    // and counted in DroppedChars.
    void Finish();

    // Characters skipped because they are neither base64 nor white space.
    [[nodiscard]] std::size_t SkippedChars() const noexcept { return FSkipped; }
    // Base64 characters of an incomplete last group, dropped by Finish.
    [[nodiscard]] std::size_t DroppedChars() const noexcept { return FDropped; }
    // True when the text was not clean base64 (skipped or dropped characters).
    [[nodiscard]] bool Repaired() const noexcept { return FSkipped > 0 || FDropped > 0; }

private:
    // Writes the bytes of the pending values: 3 for a full group, fewer after fill.
    void FlushGroup(unsigned char*& out);

    std::uint8_t FGroup[4] = {};
    std::size_t FCount = 0;  // values gathered in FGroup
    std::size_t FSkipped = 0;
    std::size_t FDropped = 0;
};

}  // namespace lw
