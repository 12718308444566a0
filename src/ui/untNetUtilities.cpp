#include "ui/untNetUtilities.h"

namespace lw {

std::string AddressItemText(const TLwEMailAddressItem& Item)
{
    return Item.Name().empty() ? Item.Address() : Item.Name();
}

std::string AddressListText(const TLwEMailAddressList& List)
{
    std::string text;
    for (int i = 0; i < List.Count(); ++i) {
        if (i > 0) text += "; ";
        text += AddressItemText(List[i]);
    }
    return text;
}

}  // namespace lw
