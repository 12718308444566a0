#include "app/untMessageList.h"

#include <QCollator>
#include <QHeaderView>
#include <QItemSelection>
#include <QTimer>

#include <algorithm>

#include "ui/untUtilities.h"

namespace lw {

namespace {

// Sets a flag for its lifetime.
class TBulkSelection {
public:
    explicit TBulkSelection(bool& flag) : FFlag(flag) { FFlag = true; }
    ~TBulkSelection() { FFlag = false; }
    TBulkSelection(const TBulkSelection&) = delete;
    TBulkSelection& operator=(const TBulkSelection&) = delete;

private:
    bool& FFlag;
};

template <class T>
int Compare(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

TMessageListItem::TMessageListItem(const TMessageListRow& row)
    : QTreeWidgetItem(Type),
      FNumber(row.Number),
      FFrom(row.From),
      FSenderAddress(row.SenderAddress),
      FSubject(row.Subject),
      FDate(row.Date)
{
    setText(colFrom, row.From);
    setData(colFrom, NumberRole, row.Number);
    if (!row.Uid.isEmpty()) setData(colFrom, UidRole, row.Uid);
    setText(colSubject, row.Subject);
    setText(colSent, FormatDateSent(row.Date));
    setTextAlignment(colSize, Qt::AlignRight | Qt::AlignVCenter);
    if (row.Size) SetSize(*row.Size);
}

void TMessageListItem::SetSize(std::int64_t bytes)
{
    FSize = bytes;
    setText(colSize, QString::fromStdString(FormatByteSize(bytes)));
    if (auto* list = qobject_cast<TMessageList*>(treeWidget())) list->SizeChanged(*this);
}

bool TMessageListItem::Matches(const QString& text) const
{
    return text.isEmpty() || FFrom.contains(text, Qt::CaseInsensitive) ||
           FSenderAddress.contains(text, Qt::CaseInsensitive) || FSubject.contains(text, Qt::CaseInsensitive);
}

const QCollatorSortKey& TMessageListItem::TextKey(int column, const QCollator& collator) const
{
    std::optional<QCollatorSortKey>& key = column == colFrom ? FFromKey : FSubjectKey;
    if (!key) key = collator.sortKey(column == colFrom ? FFrom : FSubject);
    return *key;
}

int TMessageListItem::CompareKey(const TMessageListItem& other, int column, const QCollator& collator) const
{
    switch (column) {
        case colFrom:
        case colSubject:
            return TextKey(column, collator).compare(other.TextKey(column, collator));
        case colSent:
            return Compare(FDate, other.FDate);
        case colSize:
            return Compare(FSize, other.FSize);
        default:
            return 0;
    }
}

bool TMessageListItem::operator<(const QTreeWidgetItem& other) const
{
    const auto* list = qobject_cast<const TMessageList*>(treeWidget());
    const auto* row = other.type() == Type ? static_cast<const TMessageListItem*>(&other) : nullptr;
    if (list == nullptr || row == nullptr) return QTreeWidgetItem::operator<(other);
    return list->LessThan(*this, *row);
}

TMessageList::TMessageList(QWidget* parent) : QTreeWidget(parent)
{
    // The locale's collation with letter case ignored; ties then keep server order.
    FCollator.setCaseSensitivity(Qt::CaseInsensitive);
    setSortingEnabled(false);  // the list sorts itself: see HeaderClicked
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) { HeaderClicked(column); });
    connect(model(), &QAbstractItemModel::rowsInserted, this, [this] { ScheduleTotals(); });
    connect(model(), &QAbstractItemModel::rowsRemoved, this, [this] { ScheduleTotals(); });
    connect(model(), &QAbstractItemModel::modelReset, this, [this] { ScheduleTotals(); });
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { ScheduleTotals(); });
}

TMessageList::~TMessageList()
{
    disconnect(model(), nullptr, this, nullptr);
    disconnect(header(), nullptr, this, nullptr);
    disconnect(this, nullptr, this, nullptr);
}

TMessageListItem* TMessageList::Row(QTreeWidgetItem* item)
{
    return item != nullptr && item->type() == TMessageListItem::Type ? static_cast<TMessageListItem*>(item) : nullptr;
}

TMessageListItem* TMessageList::AddMessage(const TMessageListRow& row)
{
    auto* item = new TMessageListItem(row);
    // Rows mostly arrive in the order shown (server order); any other one is put in its place.
    int position = topLevelItemCount();
    const TMessageListItem* last = position > 0 ? Row(topLevelItem(position - 1)) : nullptr;
    if (last != nullptr && ShownBefore(*item, *last)) position = InsertionPoint(*item);
    insertTopLevelItem(position, item);
    ApplyFilter(*item, position);
    return item;
}

int TMessageList::InsertionPoint(const TMessageListItem& item) const
{
    int low = 0;
    int high = topLevelItemCount();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        const TMessageListItem* shown = Row(topLevelItem(middle));
        if (shown != nullptr && ShownBefore(item, *shown)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

void TMessageList::SizeChanged(TMessageListItem& item)
{
    ScheduleTotals();
    if (FSortColumn != TMessageListItem::colSize) return;
    // A size that arrives after its row moves the row to its place in a list sorted by size.
    const int index = indexOfTopLevelItem(&item);
    const auto* above = index > 0 ? Row(topLevelItem(index - 1)) : nullptr;
    const auto* below = index + 1 < topLevelItemCount() ? Row(topLevelItem(index + 1)) : nullptr;
    if ((above == nullptr || ShownBefore(*above, item)) && (below == nullptr || ShownBefore(item, *below))) return;
    const bool selected = item.isSelected();
    takeTopLevelItem(index);
    const int position = InsertionPoint(item);
    insertTopLevelItem(position, &item);
    item.FFilteredOut = false;  // taking it out of the list showed it again
    ApplyFilter(item, position);
    if (selected && !item.FFilteredOut) item.setSelected(true);
}

TMessageListItem* TMessageList::RowOfMessage(int number) const
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        TMessageListItem* row = Row(topLevelItem(i));
        if (row != nullptr && row->Number() == number) return row;
    }
    return nullptr;
}

void TMessageList::HeaderClicked(int column)
{
    const bool reverse = column == FSortColumn && FSortOrder == Qt::AscendingOrder;
    SortBy(column, reverse ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TMessageList::SortBy(int column, Qt::SortOrder order)
{
    FSortColumn = column < 0 || column >= columnCount() ? ServerOrder : column;
    FSortOrder = FSortColumn == ServerOrder ? Qt::AscendingOrder : order;
    // sortItems sorts stably with operator< (LessThan); it also sets the header's indicator.
    sortItems(std::max(FSortColumn, 0), FSortOrder);
    header()->setSortIndicatorShown(FSortColumn != ServerOrder);
    if (FSortColumn == ServerOrder) header()->setSortIndicator(-1, Qt::AscendingOrder);
    if (QTreeWidgetItem* current = currentItem()) scrollToItem(current);
}

bool TMessageList::LessThan(const TMessageListItem& a, const TMessageListItem& b) const
{
    if (FSortColumn != ServerOrder) {
        if (const int key = a.CompareKey(b, FSortColumn, FCollator); key != 0) return key < 0;
    }
    // Equal keys keep server order in both directions: a descending sort places a
    // before b when b < a, so the tie-break is turned round for it.
    return FSortOrder == Qt::AscendingOrder ? a.Number() < b.Number() : a.Number() > b.Number();
}

bool TMessageList::ShownBefore(const TMessageListItem& a, const TMessageListItem& b) const
{
    return FSortOrder == Qt::AscendingOrder ? LessThan(a, b) : LessThan(b, a);
}

void TMessageList::SetFilter(const QString& text)
{
    FFilter = text.trimmed();
    const int count = topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        if (TMessageListItem* row = Row(topLevelItem(i))) ApplyFilter(*row, i);
    }
    DeselectHiddenRows();
    ScheduleTotals();
}

void TMessageList::ApplyFilter(TMessageListItem& item, int row)
{
    const bool filteredOut = !item.Matches(FFilter);
    if (filteredOut == item.FFilteredOut) return;
    item.FFilteredOut = filteredOut;
    setRowHidden(row, QModelIndex(), filteredOut);
}

void TMessageList::DeselectHiddenRows()
{
    if (!selectionModel()->hasSelection()) return;
    QItemSelection kept;  // one range per run of neighbouring rows that stay
    bool anyHidden = false;
    for (const int i : SelectedRowIndexes()) {
        const TMessageListItem* row = Row(topLevelItem(i));
        const QModelIndex index = model()->index(i, 0);
        if (row != nullptr && row->FFilteredOut) {
            anyHidden = true;
        } else if (!kept.isEmpty() && kept.last().bottom() == i - 1) {
            kept.last() = QItemSelectionRange(kept.last().topLeft(), index);
        } else {
            kept.select(index, index);
        }
    }
    if (!anyHidden) return;
    // Cleared first, then selected anew: deselecting thousands of scattered rows out of
    // one range one by one costs the selection model seconds.
    const TBulkSelection bulk(FSelectingInBulk);
    selectionModel()->clearSelection();
    selectionModel()->select(kept, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TMessageList::selectAll()
{
    // The tree view selects the rows it shows, not those the filter hides.
    const TBulkSelection bulk(FSelectingInBulk);
    QTreeWidget::selectAll();
}

std::vector<int> TMessageList::SelectedRowIndexes() const
{
    // From the ranges: the selection model's selectedRows() tests every row against
    // every range, which takes seconds once a filter has cut the selection into thousands.
    const int count = topLevelItemCount();
    std::vector<bool> selected(static_cast<std::size_t>(count), false);
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        if (range.parent().isValid()) continue;
        for (int i = std::max(range.top(), 0); i <= std::min(range.bottom(), count - 1); ++i)
            selected[static_cast<std::size_t>(i)] = true;
    }
    std::vector<int> rows;
    for (int i = 0; i < count; ++i)
        if (selected[static_cast<std::size_t>(i)]) rows.push_back(i);
    return rows;
}

std::vector<TMessageListItem*> TMessageList::VisibleSelectedRows() const
{
    std::vector<TMessageListItem*> rows;
    for (const int i : SelectedRowIndexes()) {
        TMessageListItem* row = Row(topLevelItem(i));
        if (row != nullptr && !row->FFilteredOut) rows.push_back(row);
    }
    return rows;
}

TMessageListTotals TMessageList::Totals() const
{
    TMessageListTotals totals;
    totals.Count = topLevelItemCount();
    for (int i = 0; i < totals.Count; ++i) {
        if (const TMessageListItem* row = Row(topLevelItem(i))) totals.Bytes += std::max<std::int64_t>(row->Size(), 0);
    }
    for (const TMessageListItem* row : VisibleSelectedRows()) {
        ++totals.SelectedCount;
        totals.SelectedBytes += std::max<std::int64_t>(row->Size(), 0);
    }
    return totals;
}

QString TMessageList::TotalsText() const
{
    const TMessageListTotals totals = Totals();
    if (totals.Count == 0) return {};
    QString text = QString::fromStdString(FormatWholeNumber(totals.Count)) +
                   (totals.Count == 1 ? " message, " : " messages, ") +
                   QString::fromStdString(FormatByteSizeTenths(totals.Bytes));
    if (totals.SelectedCount > 0) {
        text += QString::fromUtf8(" \u00b7 ") + QString::fromStdString(FormatWholeNumber(totals.SelectedCount)) +
                " selected, " + QString::fromStdString(FormatByteSizeTenths(totals.SelectedBytes));
    }
    return text;
}

void TMessageList::ScheduleTotals()
{
    if (FTotalsScheduled) return;
    FTotalsScheduled = true;
    QTimer::singleShot(0, this, [this] {
        FTotalsScheduled = false;
        emit TotalsChanged();
    });
}

}  // namespace lw
