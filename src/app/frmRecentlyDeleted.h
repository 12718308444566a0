// TRecentlyDeletedForm (View -> Recently Deleted): the messages the server removed
// for one account, as the record of deleted messages keeps them, in a list like the
// main one: sorted by any column, narrowed by a filter, the header block of a row
// shown read-only on double-click or Enter, and the full copy (when the record holds
// one) saved as an .eml file. Everything comes from the record: nothing is
// downloaded. Not modal; freed when closed, or with its owner.
#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "net/LwDeletedRecord.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTreeView;

namespace lw {

class TRecentlyDeletedForm : public QWidget {
    Q_OBJECT

public:
    enum TColumn { colDeleted = 0, colFrom, colSubject, colSent, colSize, colCopy, colCount };

    // recordPath: the account's record file (TLwDeletedRecord::FilePathFor); keepDays as the preferences say.
    TRecentlyDeletedForm(QWidget* owner, std::string recordPath, int keepDays);
    ~TRecentlyDeletedForm() override;

    // Reads the record again and fills the list.
    void Reload();
    // The header block of the current row, in a window of its own.
    void OpenHeaderBlock();
    // Asks for a file name and writes the current row's full copy there.
    void SaveCopy();

    [[nodiscard]] QTreeView* List() const noexcept { return lstvwDeleted; }
    [[nodiscard]] int RowsShown() const;

private:
    void CreateControls();
    void UpdateButtons();
    // The record entry of the current row, or null.
    [[nodiscard]] const TLwDeletedEntry* CurrentEntry() const;

    std::string FRecordPath;
    int FKeepDays;
    std::vector<TLwDeletedEntry> FEntries;  // in the order read; a row's data holds its index

    QLineEdit* edtFilter = nullptr;
    QTreeView* lstvwDeleted = nullptr;
    QStandardItemModel* FModel = nullptr;
    QSortFilterProxyModel* FProxy = nullptr;
    QLabel* lblSummary = nullptr;
    QPushButton* btnOpen = nullptr;
    QPushButton* btnSaveCopy = nullptr;
};

}  // namespace lw
