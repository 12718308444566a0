/*
 * Checks the text that stands for one mail address and for a whole list, whether the list is
 * empty, built by hand or parsed from a header line.
 */
#include "ui/untNetUtilities.h"

#include <gtest/gtest.h>

namespace lw {
namespace {

TEST(untNetUtilities, AddressTextsPreferTheNameAndJoinWithSemicolons)
{
    TLwEMailAddressList list;
    EXPECT_EQ(AddressListText(list), "");
    list.Add() = TLwEMailAddressItem("ann@example.org", "Ann Smith");
    list.Add() = TLwEMailAddressItem("bob@example.org", "");
    EXPECT_EQ(AddressItemText(list[0]), "Ann Smith");
    EXPECT_EQ(AddressItemText(list[1]), "bob@example.org");
    EXPECT_EQ(AddressListText(list), "Ann Smith; bob@example.org");

    TLwEMailAddressList parsed;
    // The comma inside the quotes belongs to the name, so parsing must yield two addresses, not
    // three; the semicolon then keeps the shown entries apart.
    parsed.ParseAddressList("\"Last, First\" <lf@example.org>, plain@example.org");
    EXPECT_EQ(AddressListText(parsed), "Last, First; plain@example.org");

    // A name that poses as another address shows the real one first.
    EXPECT_EQ(AddressItemText(TLwEMailAddressItem("evil@x.test", "PayPal <service@paypal.com>")),
              "evil@x.test (\"PayPal <service@paypal.com>\")");
}

}  // namespace
}  // namespace lw
