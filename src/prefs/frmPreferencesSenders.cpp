// The Senders page of the preferences dialog: the friends and blocked senders of
// every account, with Remove, and the authserv-id of each account's provider.
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>

#include "prefs/frmPreferences.h"
#include "rtl/LwSysUtils.h"
#include "ui/untUtilities.h"
#include "verdict/LwSenderLists.h"

namespace lw {

namespace {

// The data roles of a list entry: its key and whether it is a whole domain.
constexpr int KeyRole = Qt::UserRole;
// Set beside KeyRole because the visible text is decorated for domains and so can't serve to find
// the entry again. ApplySendersPage reads both roles back.
constexpr int DomainRole = Qt::UserRole + 1;

QListWidget* MakeSenderList(QWidget* page, const char* name)
{
    auto* list = new QListWidget(page);
    list->setObjectName(name);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return list;
}

// text: "&Remove" or "Re&move", so that each list's button has a letter of its own.
QPushButton* MakeRemoveButton(QWidget* page, const char* name, const char* text)
{
    auto* button = new QPushButton(text, page);
    button->setObjectName(name);
    return button;
}

// A domain entry shows as "@example.org (whole domain)".
QString EntryText(const TLwSenderEntry& entry)
{
    return DisplayText(entry.Domain ? "@" + entry.Key + " (whole domain)" : entry.Key);
}

// selectedItems() returns a list of its own, so taking items out of the widget doesn't disturb the
// loop. The row is looked up anew for each item because rows move up: with rows 1 and 3 selected,
// the second item sits at row 2 once the first is gone. takeItem() hands the item over to the
// caller, hence the delete.
void RemoveSelected(QListWidget* list)
{
    for (QListWidgetItem* item : list->selectedItems()) delete list->takeItem(list->row(item));
}

}  // namespace

// Defaulted here, where verdict/LwSenderLists.h is included, because destroying what FSenderLists
// owns needs the complete TLwSenderLists type.
TPreferencesForm::~TPreferencesForm() = default;

// Builds the widgets with no data in them, so it has to run before FillSendersPage. The widgets
// are children of the page, and addTab() gives the page to the tab control, so Qt deletes them all
// with it.
void TPreferencesForm::CreateSendersPage()
{
    tbshtSenders = new QWidget;
    tbshtSenders->setObjectName("tbshtSenders");
    auto* grid = new QGridLayout(tbshtSenders);
    auto* friendsLabel = new QLabel("Always &trusted (friends):", tbshtSenders);
    auto* blockedLabel = new QLabel("B&locked (always junk):", tbshtSenders);
    grid->addWidget(friendsLabel, 0, 0);
    grid->addWidget(blockedLabel, 0, 1);
    lstbxFriends = MakeSenderList(tbshtSenders, "lstbxFriends");
    lstbxBlocked = MakeSenderList(tbshtSenders, "lstbxBlocked");
    // A buddy takes the focus when its label's shortcut letter is pressed. The letters on this
    // page (t, l, R, m, u and the tab's e) must stay different from each other.
    friendsLabel->setBuddy(lstbxFriends);
    blockedLabel->setBuddy(lstbxBlocked);
    grid->addWidget(lstbxFriends, 1, 0);
    grid->addWidget(lstbxBlocked, 1, 1);
    btnRemoveFriend = MakeRemoveButton(tbshtSenders, "btnRemoveFriend", "&Remove");
    btnRemoveBlocked = MakeRemoveButton(tbshtSenders, "btnRemoveBlocked", "Re&move");
    grid->addWidget(btnRemoveFriend, 2, 0, Qt::AlignLeft);
    grid->addWidget(btnRemoveBlocked, 2, 1, Qt::AlignLeft);
    auto* trustLabel =
        new QLabel("A&uthentication-Results trusted from (empty: learned from the next listing):", tbshtSenders);
    trustLabel->setWordWrap(true);
    grid->addWidget(trustLabel, 3, 0, 1, 2);
    grdAuthservIds = new QTableWidget(0, 2, tbshtSenders);
    grdAuthservIds->setObjectName("grdAuthservIds");
    grdAuthservIds->setHorizontalHeaderLabels({"Account", "Provider's authserv-id"});
    grdAuthservIds->horizontalHeader()->setStretchLastSection(true);
    grdAuthservIds->verticalHeader()->hide();
    // At most 72 pixels high; further accounts are reached by scrolling, and the sender lists keep
    // the rest of the page.
    grdAuthservIds->setMaximumHeight(72);
    trustLabel->setBuddy(grdAuthservIds);
    grid->addWidget(grdAuthservIds, 4, 0, 1, 2);
    PageControl1->addTab(tbshtSenders, "Send&ers");
}

// Appends to the lists and the table without clearing them, so a second call would show each entry
// twice. FSenderLists is kept afterwards because ApplySendersPage compares the page with it.
void TPreferencesForm::FillSendersPage()
{
    FSenderLists = std::make_unique<TLwSenderLists>(TLwSenderLists::DefaultFileName());
    for (const TLwSenderEntry& entry : FSenderLists->Entries()) {
        // Passing the list as parent also appends the item to it. Any status other than Friend
        // lands in the blocked list.
        auto* item = new QListWidgetItem(EntryText(entry),
                                         entry.Status == TLwSenderStatus::Friend ? lstbxFriends : lstbxBlocked);
        item->setData(KeyRole, DisplayText(entry.Key));
        item->setData(DomainRole, entry.Domain);
    }
    for (const std::string& name : FStoredNames) {
        const int row = grdAuthservIds->rowCount();
        grdAuthservIds->insertRow(row);
        auto* account = new QTableWidgetItem(DisplayText(name));
        // The name is read-only because ApplySendersPage reads it back from this cell to find the
        // account.
        account->setFlags(account->flags() & ~Qt::ItemIsEditable);
        grdAuthservIds->setItem(row, 0, account);
        grdAuthservIds->setItem(row, 1, new QTableWidgetItem(DisplayText(AppPreferences->AccountAuthservId(name))));
    }
}

// Takes the entries off the page only; the stored lists change in ApplySendersPage. GenericChange
// runs even when nothing was selected.
void TPreferencesForm::btnRemoveFriendClick()
{
    RemoveSelected(lstbxFriends);
    GenericChange();
}

void TPreferencesForm::btnRemoveBlockedClick()
{
    RemoveSelected(lstbxBlocked);
    GenericChange();
}

void TPreferencesForm::ApplySendersPage()
{
    // What is no longer shown leaves the file; entries another program added meanwhile stay.
    std::vector<std::pair<std::string, bool>> shown;
    // An entry is identified by key and domain flag together, so a whole-domain entry and a plain
    // one with the same key stay distinct.
    for (QListWidget* list : {lstbxFriends, lstbxBlocked})
        for (int row = 0; row < list->count(); ++row)
            shown.emplace_back(list->item(row)->data(KeyRole).toString().toStdString(),
                               list->item(row)->data(DomainRole).toBool());
    // Looping over the live entries instead could also remove what a reload brought in, since that
    // is in neither list on the page.
    const std::vector<TLwSenderEntry> read = FSenderLists->Entries();  // Remove reloads the lists
    for (const TLwSenderEntry& entry : read) {
        if (std::find(shown.begin(), shown.end(), std::make_pair(entry.Key, entry.Domain)) == shown.end())
            (void)FSenderLists->Remove(entry.Key, entry.Domain);
    }
    for (int row = 0; row < grdAuthservIds->rowCount(); ++row) {
        // Both cells exist in each row because FillSendersPage sets them together, so item() isn't
        // null here.
        const std::string name = grdAuthservIds->item(row, 0)->text().toStdString();
        if (FindEntry(name) == nullptr) continue;  // deleted or renamed in this dialog
        AppPreferences->SetAccountAuthservId(name, Trim(grdAuthservIds->item(row, 1)->text().toStdString()));
    }
}

}  // namespace lw
