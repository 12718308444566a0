/*
 * Plugs the XX line encoder into the inherited UU block writer.
 */
#include "coders/LwMessageCoderXXE.h"

#include "coders/LwCoderXXE.h"

namespace lw {

// The factory must yield a TLwEncoder3to4: the inherited Encode casts to it.
TLwMessageEncoderXXE::TLwMessageEncoderXXE() : TLwMessageEncoderUUEBase(&CreateEncoder<TLwEncoderXXE>) {}

TLwMessageEncoderInfoXXE::TLwMessageEncoderInfoXXE()
    : TLwMessageEncoderInfo(&CreateMessageEncoder<TLwMessageEncoderXXE>)
{
}

}  // namespace lw
