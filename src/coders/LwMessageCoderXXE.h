// The XX attachment encoder: the UU block format with the XX alphabet.
#pragma once

#include "coders/LwMessageCoderUUE.h"

namespace lw {

class TLwMessageEncoderXXE : public TLwMessageEncoderUUEBase {
public:
    TLwMessageEncoderXXE();
};

class TLwMessageEncoderInfoXXE : public TLwMessageEncoderInfo {
public:
    TLwMessageEncoderInfoXXE();
};

}  // namespace lw
