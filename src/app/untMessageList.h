// The main window's message list: one row per listed message, sortable by any
// column, filtered by sender, subject or verdict, with the totals of the rows and of the
// selection. Built to stay quick with 100,000 rows and more: a table model
// (TMessageListModel) behind a tree view with uniform row heights, so only the
// rows on screen are ever asked for their texts and painted.
//
// The model keeps every listed row once (TMessageListRow, in the order the rows
// arrived) and an index of the rows it shows, in the order shown: sorting and
// filtering rebuild that index, never the rows. A row's place in the view is a
// row of the model; rows the filter hides are not in the model at all, so they
// can never be selected.
//
// Adding to the list:
//   - a column: a value in TMessageListModel::TColumn (before colCount), its title
//     in ColumnTitle, its text in ColumnText and its order in ValueKey (or, for a
//     text sorted by the locale's collation, in TextKey) — those functions are the
//     only places that map a column to what it shows and sorts by;
//   - per-row state (say a row marked for deletion, shown struck through and
//     greyed): a field of TMessageListRow, a setter on the model that changes it
//     and emits dataChanged for the row (see SetMarkedForDeletion), and its look
//     in RowData.
#pragma once

#include <QAbstractTableModel>
#include <QCollator>
#include <QTimer>
#include <QCollatorSortKey>
#include <QHash>
#include <QIcon>
#include <QItemSelection>
#include <QString>
#include <QTreeView>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "rtl/LwDateUtils.h"
#include "verdict/LwVerdict.h"

namespace lw {

// What a list row shows, sorts by and carries.
struct TMessageListRow {
    int Number = 0;              // the message's 1-based number on the server, in the session that listed it
    QString Uid = {};            // its UIDL id, empty when the server gives none
    QString From = {};           // the "From" column: the sender's name, else its address
    QString SenderAddress = {};  // the bare address, also matched by the filter
    QString Subject = {};
    TDateTime Date = 0;      // 0: the message has no date
    std::int64_t Size = -1;  // the size the server reported (LIST), -1 while unknown
    int Session = 0;         // the connection (counted by the window) whose listing made the row
    // The verdict of its header block alone, and the one shown: with the user's friends
    // and blocked senders applied (see TMessageListModel::SetVerdicts).
    TLwVerdict HeaderVerdict = {};
    TLwVerdict Verdict = {};
    // The header block shows attachments (the paper-clip column).
    bool HasAttachment = false;
    // Per-row state.
    bool MarkedForDeletion = false;  // DELE sent in this session: shown struck through and greyed
};

// What the filter box asks for: "is:junk" (also "is:suspect", "is:friend", "is:clean",
// or the start of one, "is:j") keeps the rows of that level, several of them the rows
// of any; the rest of the text must be contained in the sender, the address or the
// subject. Without an "is:" word the whole text is matched, blanks included.
struct TMessageListFilter {
    QString Text = {};
    QString Folded = {};  // Text case-folded, as SearchText holds the row
    unsigned Levels = 0;  // bit (1 << level) per level asked for; 0: any level

    [[nodiscard]] static TMessageListFilter Parse(const QString& text);
    // What the text is matched against: sender, address and subject, case-folded, apart.
    [[nodiscard]] static QString SearchText(const TMessageListRow& row);
    [[nodiscard]] bool Matches(const TMessageListRow& row) const { return Matches(row, SearchText(row)); }
    // The same, with the row's SearchText made once for every keystroke.
    [[nodiscard]] bool Matches(const TMessageListRow& row, const QString& searchText) const;
    // Whether every row this filter shows is shown by other too.
    [[nodiscard]] bool Narrows(const TMessageListFilter& other) const;
    [[nodiscard]] bool Empty() const noexcept { return Text.isEmpty() && Levels == 0; }
};

// Number and size of the listed messages and of the selected ones (rows shown only),
// rows marked for deletion left out.
struct TMessageListTotals {
    int Count = 0;
    std::int64_t Bytes = 0;
    int ShownCount = 0;  // the rows the filter lets through (Count without one)
    std::int64_t ShownBytes = 0;
    int SelectedCount = 0;
    std::int64_t SelectedBytes = 0;
};

class TMessageListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // colVerdict is shown first (the view moves it), but keeps its place after the
    // others here, so that column widths remembered before it came still fit.
    enum TColumn { colFrom = 0, colSubject, colSent, colSize, colVerdict, colAttachment, colCount };
    // The data roles of every column that hold the message number and the UIDL id.
    static constexpr int NumberRole = Qt::UserRole;
    static constexpr int UidRole = Qt::UserRole + 1;
    // The column "server order" stands for: no column, rows by message number.
    static constexpr int ServerOrder = -1;

    explicit TMessageListModel(QObject* parent = nullptr);

    // Qt's model interface: a flat table of the rows shown.
    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

    // What a column shows and how two rows compare in it (-1, 0, 1): the one place per column.
    [[nodiscard]] static QString ColumnTitle(int column);
    [[nodiscard]] static QString ColumnText(const TMessageListRow& row, int column);
    // The tooltip of a cell: the whole sender (name and address) or subject, however narrow the column.
    [[nodiscard]] static QString ToolTipText(const TMessageListRow& row, int column);
    [[nodiscard]] int CompareColumn(int a, int b, int column) const;
    // The order of a column that is not sorted by collation, as one number (ascending).
    [[nodiscard]] static std::uint64_t ValueKey(const TMessageListRow& row, int column);

    // Adds a row. Rows are taken into the model in batches (Flush, run once per
    // round of the event loop and before every query below), so that a listing of
    // thousands of rows lays out and paints the view once per round, not per row.
    void AddMessage(const TMessageListRow& row);
    void Flush();
    // Removes every row.
    void Clear();
    // Takes the row of message number out of the list (false: there is none).
    bool RemoveMessage(int number);
    // Takes the rows of numbers out at once (a bulk delete); the number of rows taken out.
    int RemoveMessages(const std::vector<int>& numbers);
    // Marks or unmarks the row of message number (see TMessageListRow::MarkedForDeletion).
    void SetMarkedForDeletion(int number, bool marked);
    // Marks or unmarks the rows of numbers at once (a bulk delete); the number of rows changed.
    int SetMarkedForDeletion(const std::vector<int>& numbers, bool marked);
    // Unmarks every row; the number of rows unmarked.
    int ClearMarks();
    // Gives every row (shown or not) the verdict verdictOf returns for it; rows sorted
    // or filtered by verdict take their new places.
    void SetVerdicts(const std::function<TLwVerdict(const TMessageListRow&)>& verdictOf);

    // The row of message number (shown or not), or nullptr. Rows stay where they
    // are until Clear or RemoveMessage: a pointer is good until then.
    [[nodiscard]] const TMessageListRow* RowOfMessage(int number) const;
    // Rows shown, rows added included (it flushes); the row at a row of the model.
    [[nodiscard]] int RowsShown();
    [[nodiscard]] const TMessageListRow& RowAt(int position) const;
    // The row of the model that shows message number; -1 when the filter hides it or there is none.
    [[nodiscard]] int PositionOf(int number);

    // Makes the collation order of From and Subject while the window is idle, a few
    // milliseconds at a time, so that a first click on either header only has to sort
    // (at 100,000 rows, making the keys takes several times longer than a click may).
    void PrepareTextOrder();
    [[nodiscard]] bool PreparingTextOrder() const noexcept { return FPrepareSlot < 2; }
    // Sorts by column (ServerOrder: by message number) in order; ties keep server order.
    void SortBy(int column, Qt::SortOrder order);
    [[nodiscard]] int SortColumn() const noexcept { return FSortColumn; }
    [[nodiscard]] Qt::SortOrder SortOrder() const noexcept { return FSortOrder; }
    // Shows only the rows that match text (see TMessageListFilter; letter case ignored).
    void SetFilter(const QString& text);
    [[nodiscard]] const QString& Filter() const noexcept { return FFilter; }

    // Every listed row (shown or not) and its bytes, rows marked for deletion left out:
    // what stays on the server.
    [[nodiscard]] int Count() const noexcept { return FCount; }
    [[nodiscard]] std::int64_t Bytes() const noexcept { return FBytes; }
    // The bytes of the rows shown, rows added included (it flushes).
    [[nodiscard]] std::int64_t ShownBytes();

signals:
    // Sent before and after the rows shown are put in another order or another set
    // at once (a sort, a filter, a batch of rows that belong amid the others): the
    // view keeps its selection and current row across it.
    void RowsAboutToBeRearranged();
    void RowsRearranged();

private:
    // A listed row and what sorting it needs; kept in a deque, so rows never move.
    struct TEntry {
        TMessageListRow Row;
        QString SearchText;  // see TMessageListFilter::SearchText
        bool Removed = false;
    };

    // Forgets the row of number and its totals; the caller takes it out of FShown.
    bool TakeOut(int number);
    // Sets the mark of the row at entry and its share of the totals; false when it had that mark.
    bool ChangeMark(std::size_t entry, bool marked);
    // Tells the view that the rows of entries changed, as one change over the rows they span.
    void RowsChanged(const std::vector<std::size_t>& entries);
    [[nodiscard]] QVariant RowData(const TMessageListRow& row, int column, int role) const;
    [[nodiscard]] QVariant VerdictData(const TLwVerdict& verdict, int role) const;
    // The locale's collation key of the entry's From or Subject (see FTextKeys).
    [[nodiscard]] const QCollatorSortKey& TextKey(const TEntry& entry, int column) const;
    // The key of text in the From (slot 0) or Subject (slot 1) column, made when first needed.
    [[nodiscard]] const QCollatorSortKey& KeyOfText(int slot, const QString& text) const;
    // One slice of PrepareTextOrder's work.
    void PrepareSlice();
    // Whether entry a is shown above entry b in the current order.
    [[nodiscard]] bool ShownBefore(int a, int b) const;
    // Puts order in place of the rows shown, as one rearrangement.
    void Rearrange(std::vector<int> order);
    void ScheduleFlush();
    // The storage index of each row shown (FPositions), rebuilt when it is needed after a change.
    void IndexPositions();
    [[nodiscard]] bool Matches(const TEntry& entry) const { return FFilterParsed.Matches(entry.Row, entry.SearchText); }
    // Every row that is not removed and matches the filter, in the order shown.
    [[nodiscard]] std::vector<int> MatchingRows();

    std::deque<TEntry> FEntries;                  // every row, in the order added
    std::unordered_map<int, int> FEntryOfNumber;  // message number -> index in FEntries
    std::vector<int> FShown;                      // indexes in FEntries, in the order shown
    std::vector<int> FPending;                    // indexes in FEntries added but not yet shown
    std::vector<int> FPositions;                  // index in FEntries -> row of the model, -1: not shown
    bool FPositionsValid = true;
    bool FFlushScheduled = false;
    int FSortColumn = ServerOrder;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
    QString FFilter;
    TMessageListFilter FFilterParsed;
    // Sorting a whole list compares numbers, not texts: for From and Subject each row's
    // rank in collation order (equal texts share a rank), made when first needed and
    // made again once rows have been added since.
    [[nodiscard]] static bool SortsByCollation(int column) noexcept
    {
        return column == colFrom || column == colSubject;
    }
    [[nodiscard]] std::uint64_t SortKey(std::size_t entry, int column);
    void RankTexts(int column);
    // Every row that is not removed in the order shown, the filter ignored; made once
    // per sort and kept until rows come, go or change their verdict.
    const std::vector<int>& OrderOfAll();
    void ForgetOrder() { FOrderOfAllValid = false; }

    std::vector<int> FTextRanks[2];  // per entry, for From and Subject (see RankTexts)
    // The collation key of each distinct text of From and Subject: senders and subjects
    // repeat across a mailbox, and a key costs far more than a look-up. TextOf holds,
    // for the first entries, the index of their text (grown by KeyEntries).
    struct TTextKeys {
        QHash<QString, int> IndexOf;
        std::deque<QCollatorSortKey> Keys;
        std::vector<int> TextOf;
    };
    mutable TTextKeys FTextKeys[2];
    // Keys the texts of the entries up to end that have none in slot yet.
    void KeyEntries(int slot, std::size_t end);
    [[nodiscard]] int IndexOfText(int slot, const QString& text) const;
    QTimer FPrepareTimer;  // runs PrepareSlice while the window is idle
    int FPrepareSlot = 2;  // the column being prepared (0 From, 1 Subject); 2: none
    std::vector<int> FOrderOfAll;
    bool FOrderOfAllValid = false;
    mutable std::vector<QIcon> FVerdictMarks;  // one coloured mark per level, made when first shown
    QCollator FCollator;                       // of the locale the list was made in
    int FCount = 0;
    std::int64_t FBytes = 0;
};

class TMessageList : public QTreeView {
    Q_OBJECT

public:
    static constexpr int ServerOrder = TMessageListModel::ServerOrder;

    explicit TMessageList(QWidget* parent = nullptr);
    // The tree view's own destruction still resets its model: the list's signals are silenced first.
    ~TMessageList() override;

    [[nodiscard]] TMessageListModel& Model() const noexcept { return *FModel; }

    // See TMessageListModel.
    void AddMessage(const TMessageListRow& row) { FModel->AddMessage(row); }
    void Clear() { FModel->Clear(); }
    bool RemoveMessage(int number) { return FModel->RemoveMessage(number); }
    int RemoveMessages(const std::vector<int>& numbers) { return FModel->RemoveMessages(numbers); }
    int SetMarkedForDeletion(const std::vector<int>& numbers, bool marked)
    {
        return FModel->SetMarkedForDeletion(numbers, marked);
    }
    int ClearMarks() { return FModel->ClearMarks(); }
    [[nodiscard]] const TMessageListRow* RowOfMessage(int number) const { return FModel->RowOfMessage(number); }
    [[nodiscard]] int RowsShown() const { return FModel->RowsShown(); }
    // The row shown at position, rows just added included (it flushes them into the model first).
    [[nodiscard]] const TMessageListRow& RowAt(int position) const
    {
        FModel->Flush();
        return FModel->RowAt(position);
    }

    // Whether the row of message number is shown and selected; selecting one the filter hides does nothing.
    [[nodiscard]] bool IsSelected(int number) const;
    void SetSelected(int number, bool selected);

    // Sorts by column (ServerOrder: by message number) in order; the header shows it,
    // and the current row stays in view.
    void SortBy(int column, Qt::SortOrder order);
    [[nodiscard]] int SortColumn() const noexcept { return FModel->SortColumn(); }
    [[nodiscard]] Qt::SortOrder SortOrder() const noexcept { return FModel->SortOrder(); }

    // Column widths. Each column but Subject has a preferred width: the last one the
    // program or the user gave it. When the view is too narrow for them and a readable
    // Subject (ReadableSubjectWidth), Sender, Sent, Size and the verdict give way first,
    // each in proportion to what it has above MinGivingWidth; Subject takes whatever is
    // left (the owner makes it the stretching column). Wider again, they get their
    // preferred widths back.
    [[nodiscard]] int PreferredColumnWidth(int column) const;
    [[nodiscard]] int ReadableSubjectWidth() const;
    static constexpr int MinGivingWidth = 48;

    // Shows only the rows that match text; rows it hides lose their selection.
    void SetFilter(const QString& text);
    [[nodiscard]] const QString& Filter() const noexcept { return FModel->Filter(); }
    // True while rows are selected in bulk (select all, or the selection put back after
    // a sort or a filter): no row selected meanwhile is one the user chose to look at.
    [[nodiscard]] bool SelectingInBulk() const noexcept { return FSelectingInBulk; }
    // Selects every row the filter shows, in bulk.
    void selectAll() override;
    // Selects exactly the rows shown that wanted accepts, in bulk, the first of them
    // current and in view; returns how many.
    int SelectRowsWhere(const std::function<bool(const TMessageListRow&)>& wanted);

    // The selected rows, in the order they are shown.
    [[nodiscard]] std::vector<const TMessageListRow*> VisibleSelectedRows() const;
    [[nodiscard]] TMessageListTotals Totals() const;
    // "2,031 messages, 48.2 MB · 12 selected, 31.5 MB"; with a filter that hides rows
    // "3 of 2,031 messages, 1.2 MB" (the rows shown); empty when the list is empty.
    [[nodiscard]] QString TotalsText() const;

signals:
    // Rows, sizes or the selection changed; sent once per round of the event loop.
    void TotalsChanged();

protected:
    // Also the viewport's: the columns are fitted to its new width.
    void resizeEvent(QResizeEvent* event) override;

private:
    // Whether a column gives way when the view narrows.
    [[nodiscard]] static bool GivesWay(int column);
    void ColumnResized(int column, int width);
    void FitColumns();
    // A click on a header: sorts by that column, or reverses the order when it is sorted by it already.
    void HeaderClicked(int column);
    // The selection and the current row by message number, kept across a rearrangement.
    void SaveSelection();
    void RestoreSelection();
    // Drops the selection before a new one is made in bulk (see the definition).
    void ClearSelectionFirst();
    // The selection of the rows of the model at positions (ascending), one range per run.
    [[nodiscard]] QItemSelection RangesOf(const std::vector<int>& positions) const;
    // The rows of the model that are selected, ascending.
    [[nodiscard]] std::vector<int> SelectedPositions() const;
    void ScheduleTotals();

    TMessageListModel* FModel = nullptr;
    std::vector<int> FSavedSelection;  // message numbers
    int FSavedCurrent = 0;             // message number, 0: none
    bool FTotalsScheduled = false;
    bool FSelectingInBulk = false;
    std::vector<int> FPreferredWidths;  // per column; 0: none given yet
    bool FFitting = false;              // the widths set now are fitted, not preferred
    bool FFitScheduled = false;
};

}  // namespace lw
