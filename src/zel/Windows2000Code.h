// Enumerations of the extended operating-system version record.
#pragma once

#include "rtl/LwEnumSet.h"

namespace lw {

// Member n stands for bit value 2^n of the platform's suite mask (0x1 ... 0x80).
enum class TVerSuite {
    vsSmallBusiness,
    vsEnterprise,
    vsBackoffice,
    vsCommunications,
    vsTerminal,
    vsSmallBusinessRestricted,
    vsEmbeddedNT,
    vsDataCenter
};
using TVerSuites = TEnumSet<TVerSuite>;

// The platform's product types 1, 2 and 3.
enum class TVerProductType { vptWorkstation, vptDomainController, vptServer };

}  // namespace lw
