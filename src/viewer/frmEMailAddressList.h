// TAddressListForm: the modal dialog that lists every address of one header
// line (From, To or CC) with its display name, since the summary line of the
// message display shows only the names, joined, and may be cut off.
//
// Use: create (owned by the caller), ShowAddress or ShowAddressList, SetListTitle,
// exec(), destroy. The item or list shown is borrowed and must outlive the dialog.
// OK is both the default and the cancel button: Enter and Escape close the
// dialog, always with the Accepted result.
#pragma once

#include <QDialog>

#include <string>

class QPushButton;
class QTableWidget;

namespace lw {

class TLwEMailAddressItem;
class TLwEMailAddressList;

class TAddressListForm : public QDialog {
    Q_OBJECT

public:
    explicit TAddressListForm(QWidget* parent = nullptr);

    // One row: the item's Name and Address.
    void ShowAddress(const TLwEMailAddressItem& item);
    // One row per item, in list order (none for an empty list).
    void ShowAddressList(const TLwEMailAddressList& list);
    // The caption becomes "E-Mail Address List (<title>)".
    void SetListTitle(const std::string& title);
    [[nodiscard]] const std::string& ListTitle() const noexcept { return FListTitle; }

    // Escape and the close box close with the OK result, like the OK button.
    void reject() override { accept(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AddRow(const TLwEMailAddressItem& item);
    void vlstdtrAddressesKeyPress(int key);

    const TLwEMailAddressItem* FAddressItem = nullptr;
    const TLwEMailAddressList* FAddressList = nullptr;
    std::string FListTitle;

    QTableWidget* vlstdtrAddresses = nullptr;
    QPushButton* btnOK = nullptr;
};

}  // namespace lw
