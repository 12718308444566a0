/*
 * Gives the UU line coders the XX alphabet and fill.
 */
#include "coders/LwCoderXXE.h"

namespace lw {

TLwEncoderXXE::TLwEncoderXXE() : TLwEncoderUUEBase(kXXEAlphabet, '+') {}

TLwDecoderXXE::TLwDecoderXXE() noexcept : TLwDecoderUUEBase(kXXEDecodeTable, false) {}

}  // namespace lw
