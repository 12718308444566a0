// The main window's message list: one row per listed message, sortable by any
// column, filtered by sender or subject, with the totals of the rows and of the
// selection.
//
// A row keeps the message's server number as its data (column 0, Qt::UserRole)
// and its sort keys beside the texts it shows; none of them depends on the order
// the rows are shown in. Rows hidden by the filter are never selected: hiding a
// row deselects it, and VisibleSelectedRows() leaves hidden rows out in any case.
#pragma once

#include <QCollator>
#include <QString>
#include <QTreeWidget>

#include <cstdint>
#include <optional>
#include <vector>

#include "rtl/LwDateUtils.h"

namespace lw {

// What a list row shows and sorts by.
struct TMessageListRow {
    int Number = 0;              // the message's 1-based number on the server
    QString Uid = {};            // its UIDL id, empty when the server gives none
    QString From = {};           // the "From" column: the sender's name, else its address
    QString SenderAddress = {};  // the bare address, also matched by the filter
    QString Subject = {};
    TDateTime Date = 0;  // 0: the message has no date
    // The size the server reported, when it is known as the row is added (see TMessageListItem::SetSize).
    std::optional<std::int64_t> Size = {};
};

class TMessageListItem : public QTreeWidgetItem {
public:
    enum TColumn { colFrom = 0, colSubject = 1, colSent = 2, colSize = 3 };
    // The item type that tells these rows from plain ones.
    static constexpr int Type = QTreeWidgetItem::UserType + 1;
    // The data roles of column 0 that hold the message number and the UIDL id.
    static constexpr int NumberRole = Qt::UserRole;
    static constexpr int UidRole = Qt::UserRole + 1;

    explicit TMessageListItem(const TMessageListRow& row);

    [[nodiscard]] int Number() const noexcept { return FNumber; }
    // The size the server reported (LIST n), or -1 while it is unknown.
    [[nodiscard]] std::int64_t Size() const noexcept { return FSize; }
    // Shows the size in the "Size" column (FormatByteSize) and keeps the bytes for sorting and totals.
    void SetSize(std::int64_t bytes);
    // True when sender, address or subject contains text (letter case ignored); an empty text matches all.
    [[nodiscard]] bool Matches(const QString& text) const;

    // Sorting as the owning TMessageList says (column, direction); ties keep server order.
    bool operator<(const QTreeWidgetItem& other) const override;

private:
    friend class TMessageList;
    // -1, 0 or 1 as this row's key in column sorts before, like or after other's.
    [[nodiscard]] int CompareKey(const TMessageListItem& other, int column, const QCollator& collator) const;
    [[nodiscard]] const QCollatorSortKey& TextKey(int column, const QCollator& collator) const;

    int FNumber;
    // What the filter and the collation look at (the texts of columns From and Subject).
    QString FFrom;
    QString FSenderAddress;
    QString FSubject;
    TDateTime FDate;
    std::int64_t FSize = -1;
    // The locale's collation keys of From and Subject, made when first sorted by them.
    mutable std::optional<QCollatorSortKey> FFromKey;
    mutable std::optional<QCollatorSortKey> FSubjectKey;
    bool FFilteredOut = false;
};

// Number and size of the listed messages and of the selected ones (visible rows only).
struct TMessageListTotals {
    int Count = 0;
    std::int64_t Bytes = 0;
    int SelectedCount = 0;
    std::int64_t SelectedBytes = 0;
};

class TMessageList : public QTreeWidget {
    Q_OBJECT

public:
    // The column "server order" stands for: no column, rows by message number.
    static constexpr int ServerOrder = -1;

    explicit TMessageList(QWidget* parent = nullptr);
    // The tree view's own destruction still resets its model: the list's handlers go first.
    ~TMessageList() override;

    // Adds a row where the current order and filter put it; its size is set later
    // (TMessageListItem::SetSize), since the server is asked for it after the header.
    TMessageListItem* AddMessage(const TMessageListRow& row);
    // The row of message number, or nullptr.
    [[nodiscard]] TMessageListItem* RowOfMessage(int number) const;
    [[nodiscard]] static TMessageListItem* Row(QTreeWidgetItem* item);

    // Sorts by column (ServerOrder: by message number) in order; the header shows it.
    void SortBy(int column, Qt::SortOrder order);
    [[nodiscard]] int SortColumn() const noexcept { return FSortColumn; }
    [[nodiscard]] Qt::SortOrder SortOrder() const noexcept { return FSortOrder; }

    // Shows only the rows that match text (see TMessageListItem::Matches); hidden rows lose their selection.
    void SetFilter(const QString& text);
    [[nodiscard]] const QString& Filter() const noexcept { return FFilter; }
    // True while rows are selected in bulk (select all) or the filter takes hidden rows
    // out of the selection: no row selected meanwhile is one the user chose to look at.
    [[nodiscard]] bool SelectingInBulk() const noexcept { return FSelectingInBulk; }
    // Selects every row the filter shows, in bulk.
    void selectAll() override;

    // The selected rows that the filter shows, in the order they are shown.
    [[nodiscard]] std::vector<TMessageListItem*> VisibleSelectedRows() const;
    [[nodiscard]] TMessageListTotals Totals() const;
    // "2,031 messages, 48.2 MB · 12 selected, 31.5 MB"; empty when the list is empty.
    [[nodiscard]] QString TotalsText() const;

signals:
    // Rows, sizes or the selection changed; sent once per round of the event loop.
    void TotalsChanged();

private:
    friend class TMessageListItem;
    // A click on a header: sorts by that column, or reverses the order when it is sorted by it already.
    void HeaderClicked(int column);
    // Whether a is shown above b in the current order.
    [[nodiscard]] bool ShownBefore(const TMessageListItem& a, const TMessageListItem& b) const;
    // The index at which item keeps the rows in the order shown.
    [[nodiscard]] int InsertionPoint(const TMessageListItem& item) const;
    [[nodiscard]] bool LessThan(const TMessageListItem& a, const TMessageListItem& b) const;
    // Hides or shows the item at row as the filter says.
    void ApplyFilter(TMessageListItem& item, int row);
    void DeselectHiddenRows();
    // The indexes of the selected rows, ascending.
    [[nodiscard]] std::vector<int> SelectedRowIndexes() const;
    void SizeChanged(TMessageListItem& item);
    void ScheduleTotals();

    int FSortColumn = ServerOrder;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
    QString FFilter;
    QCollator FCollator;  // of the locale the list was made in
    bool FTotalsScheduled = false;
    bool FSelectingInBulk = false;
};

}  // namespace lw
