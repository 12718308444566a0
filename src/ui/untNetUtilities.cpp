/*
 * Thin wrappers that leave the wording of addresses to SenderText and SenderListText, fixing just
 * the separator.
 */
#include "ui/untNetUtilities.h"

#include "verdict/LwSenderDisplay.h"

namespace lw {

std::string AddressItemText(const TLwEMailAddressItem& Item)
{
    return SenderText(Item);
}

std::string AddressListText(const TLwEMailAddressList& List)
{
    return SenderListText(List, "; ");
}

}  // namespace lw
