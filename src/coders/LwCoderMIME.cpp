#include "coders/LwCoderMIME.h"

namespace lw {

TLwEncoderMIME::TLwEncoderMIME() : TLwEncoder3to4(kBase64Alphabet, '=') {}

TLwDecoderMIME::TLwDecoderMIME() noexcept : TLwDecoder4to3(kBase64DecodeTable, '=') {}

}  // namespace lw
