/*
 * Fills a two-column table with the name and address of one or more mail addresses and lets the
 * user dismiss it. Both show calls empty the table and add rows through AddRow, so a later call
 * replaces the earlier content. The button accepts the dialog directly, while Escape takes a
 * longer way, through the event filter on the table to the overridden reject, which accepts as
 * well.
 */
#include "viewer/frmEMailAddressList.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>

#include "ui/untUtilities.h"
#include "message/LwEMailAddress.h"
#include "verdict/LwSenderDisplay.h"

namespace lw {

TAddressListForm::TAddressListForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("AddressListForm");
    setWindowTitle("E-Mail Address List");
    setFixedSize(378, 343);

    vlstdtrAddresses = new QTableWidget(0, 2, this);
    vlstdtrAddresses->setObjectName("vlstdtrAddresses");
    vlstdtrAddresses->setGeometry(8, 8, 361, 297);
    vlstdtrAddresses->setHorizontalHeaderLabels({"Name", "Address"});
    vlstdtrAddresses->verticalHeader()->hide();
    vlstdtrAddresses->setColumnWidth(0, 126);
    vlstdtrAddresses->setColumnWidth(1, 229);
    vlstdtrAddresses->setSelectionBehavior(QAbstractItemView::SelectRows);
    vlstdtrAddresses->installEventFilter(this);

    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    // Centred by hand, as the form has a fixed size: (378 - 75) / 2 gives 151. The top is 8 + 297
    // + 8 = 313, so the button ends at 338, five pixels above the bottom edge.
    btnOK->setGeometry((378 - 75) / 2, 8 + 297 + 8, 75, 25);
    btnOK->setDefault(true);
    btnOK->setAutoDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

void TAddressListForm::ShowAddress(const TLwEMailAddressItem& item)
{
    FAddressItem = &item;
    vlstdtrAddresses->setRowCount(0);
    AddRow(item);
}

void TAddressListForm::ShowAddressList(const TLwEMailAddressList& list)
{
    FAddressList = &list;
    vlstdtrAddresses->setRowCount(0);
    for (int i = 0; i < list.Count(); ++i) AddRow(list[i]);
}

void TAddressListForm::SetListTitle(const std::string& title)
{
    FListTitle = title;
    setWindowTitle(DisplayText("E-Mail Address List (" + title + ")"));
}

void TAddressListForm::AddRow(const TLwEMailAddressItem& item)
{
    // Name and address go to their own cells whole: a name may contain "=".
    const int row = vlstdtrAddresses->rowCount();
    // The count was read before the insert, so it is the index of the new last row: 0 for the
    // first address, 1 for the second. The row must exist before setItem can fill its cells.
    vlstdtrAddresses->insertRow(row);
    auto* name = new QTableWidgetItem(DisplayText(ShownText(item.Name())));
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    vlstdtrAddresses->setItem(row, 0, name);
    // The address stays editable (for copying part of it); what is typed is not read back.
    vlstdtrAddresses->setItem(row, 1, new QTableWidgetItem(DisplayText(ShownAddress(item.Address()))));
}

bool TAddressListForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == vlstdtrAddresses && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape) {
            vlstdtrAddressesKeyPress(key);
            // Returning true ends the handling of the key here, so the table does not see it.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TAddressListForm::vlstdtrAddressesKeyPress(int key)
{
    // The grid would keep Escape for itself; it closes the dialog like the OK button.
    if (key == Qt::Key_Escape) reject();
}

}  // namespace lw
