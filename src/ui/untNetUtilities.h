// Display texts of e-mail addresses, as the message list and the message
// display show them.
#pragma once

#include <string>

#include "message/LwEMailAddress.h"

namespace lw {

// The item's Name when it has one, else its Address; the address beside the name
// whenever the name could mislead (see SenderText).
[[nodiscard]] std::string AddressItemText(const TLwEMailAddressItem& Item);
// AddressItemText of every item in list order, joined by "; " (empty for an empty list).
[[nodiscard]] std::string AddressListText(const TLwEMailAddressList& List);

}  // namespace lw
