/*
 * Drives the address list dialog through its real child widgets, so what the user would see is
 * what gets checked. Addresses enter through the form's two show calls, either as a list parsed
 * from header text or as one item, and are read back from the grid as a name cell and an address
 * cell. Key presses go to the grid, as it holds the focus in use.
 */
#include "viewer/frmEMailAddressList.h"

#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "message/LwEMailAddress.h"

namespace lw {
namespace {

// Finds the grid by object name, so that name has to stay as it is in the form. The reference is
// good only while the form lives.
QTableWidget& Grid(TAddressListForm& form)
{
    return *form.findChild<QTableWidget*>("vlstdtrAddresses");
}

TEST(AddressListForm, ListsOneRowPerAddressUnderTheTitle)
{
    TAddressListForm form;
    EXPECT_EQ(form.windowTitle(), "E-Mail Address List");
    EXPECT_EQ(form.size(), QSize(378, 343));
    QTableWidget& grid = Grid(form);
    EXPECT_EQ(grid.horizontalHeaderItem(0)->text(), "Name");
    EXPECT_EQ(grid.horizontalHeaderItem(1)->text(), "Address");
    EXPECT_EQ(form.findChild<QPushButton*>("btnOK")->text(), "OK");

    TLwEMailAddressList list;
    list.ParseAddressList("Ann <ann@example.org>, bob@example.org, \"x=y & z\" <xy@example.org>");
    form.ShowAddressList(list);
    form.SetListTitle("To");
    EXPECT_EQ(form.windowTitle(), "E-Mail Address List (To)");
    EXPECT_EQ(form.ListTitle(), "To");
    ASSERT_EQ(grid.rowCount(), 3);
    // A bare address gives an empty name cell, and parsing strips the quotes around a quoted name.
    const char* expected[3][2] = {{"Ann", "ann@example.org"}, {"", "bob@example.org"}, {"x=y & z", "xy@example.org"}};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(grid.item(r, 0)->text(), expected[r][0]) << r;
        EXPECT_EQ(grid.item(r, 1)->text(), expected[r][1]) << r;
    }

    // A single address replaces the rows; an empty list leaves none.
    TLwEMailAddressItem from("solo@example.com", "");
    form.ShowAddress(from);
    ASSERT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(grid.item(0, 0)->text(), "");
    EXPECT_EQ(grid.item(0, 1)->text(), "solo@example.com");
    form.ShowAddressList(TLwEMailAddressList());
    EXPECT_EQ(grid.rowCount(), 0);
}

TEST(AddressListForm, EscapeAndEnterInTheGridCloseTheDialogWithOk)
{
    TLwEMailAddressList list;
    list.ParseAddressList("ann@example.org, bob@example.org");
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(key);
        TAddressListForm form;
        form.ShowAddressList(list);
        form.show();
        QTableWidget& grid = Grid(form);
        grid.setFocus();
        grid.setCurrentCell(1, 1);
        // -1 is neither Accepted nor Rejected, so the final check proves that the key press set
        // the result. Escape in a plain QDialog would give Rejected.
        form.setResult(-1);
        QTest::keyClick(&grid, key);
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.result(), QDialog::Accepted);
    }
}

}  // namespace
}  // namespace lw
