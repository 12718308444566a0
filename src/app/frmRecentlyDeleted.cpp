/*
 * Shows one account's record of deleted messages in a list that sorts and filters through a proxy
 * model. Reload copies the record's entries into FEntries and builds one model row for each, which
 * carries the entry's index. The actions on the current row go back through the proxy to that
 * index and so to the entry. The record is opened just for the length of a read: in Reload for the
 * entries, and again in SaveCopy for the one full copy wanted.
 */
#include "app/frmRecentlyDeleted.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <cerrno>

#include "message/LwCoderHeader.h"
#include "message/LwMessage.h"
#include "net/LwMailboxListing.h"
#include "rtl/LwSysUtils.h"
#include "rtl/LwTempFile.h"
#include "ui/untGuarded.h"
#include "ui/untModalUi.h"
#include "ui/untUtilities.h"
#include "verdict/LwSenderDisplay.h"
#include "viewer/frmMessageSource.h"

namespace lw {

namespace {

// What a column sorts by (numbers for times and sizes, texts ignoring case), and the
// index of the row's entry (column colDeleted).
constexpr int SortRole = Qt::UserRole + 1;
constexpr int EntryRole = Qt::UserRole + 2;

// What a row shows of an entry's header block.
struct TShownHeader {
    QString From;
    QString Subject;
    TDateTime Date = 0;
};

// An exception from the parse is swallowed, so a malformed block still gives a row, made from
// whatever msg holds by then.
TShownHeader ReadHeaderBlock(const std::string& block)
{
    TLwMessage msg;
    try {
        LoadHeaderBlockText(msg, block);
    } catch (const std::exception&) {
        // A field that cannot be parsed: the raw texts below still say what it was.
    }
    std::string from = SenderText(msg.From());
    // SenderText found nothing to show, so the raw From field stands in, with its encoded words
    // decoded.
    if (from.empty()) from = ShownText(DecodeHeaderWords(msg.RawHeaders().GetField("From")));
    return {DisplayText(from), DisplayText(ShownText(msg.Subject())), msg.Date()};
}

// The item has no owner until appendRow hands it to the model. Text and sort key are kept apart so
// that sizes of 900 and 10000 order as numbers, whatever their texts look like.
QStandardItem* Cell(const QString& text, const QVariant& sortKey)
{
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    item->setData(sortKey, SortRole);
    item->setToolTip(text);
    return item;
}

// Takes seconds since the epoch and shows them in local time, in the short format of the user's
// locale.
QString DeletedAtText(std::int64_t when)
{
    return QLocale().toString(QDateTime::fromSecsSinceEpoch(when).toLocalTime(), QLocale::ShortFormat);
}

}  // namespace

// CreateControls has to run before Reload, which fills FModel and writes to lblSummary and the
// buttons.
TRecentlyDeletedForm::TRecentlyDeletedForm(QWidget* owner, std::string recordPath, int keepDays)
    : QWidget(owner, Qt::Window), FRecordPath(std::move(recordPath)), FKeepDays(keepDays)
{
    setObjectName("RecentlyDeletedForm");
    setWindowTitle("Recently Deleted");
    // Closing deletes the object, so it must be made with new, and a plain pointer to it is dead
    // after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(760, 420);
    CreateControls();
    AddCloseKeys(*this);
    Reload();
}

TRecentlyDeletedForm::~TRecentlyDeletedForm() = default;

void TRecentlyDeletedForm::CreateControls()
{
    edtFilter = new QLineEdit(this);
    edtFilter->setObjectName("edtFilter");
    edtFilter->setPlaceholderText("Filter by sender or subject");
    edtFilter->setClearButtonEnabled(true);

    FModel = new QStandardItemModel(0, colCount, this);
    FModel->setHorizontalHeaderLabels({"Deleted", "From", "Subject", "Sent", "Size", "Copy"});
    FProxy = new QSortFilterProxyModel(this);
    FProxy->setSourceModel(FModel);
    FProxy->setSortRole(SortRole);
    FProxy->setSortCaseSensitivity(Qt::CaseInsensitive);
    FProxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // With -1 the filter looks at each column, so a typed date or size matches too.
    FProxy->setFilterKeyColumn(-1);

    lstvwDeleted = new QTreeView(this);
    lstvwDeleted->setObjectName("lstvwDeleted");
    lstvwDeleted->setModel(FProxy);
    lstvwDeleted->setRootIsDecorated(false);
    lstvwDeleted->setUniformRowHeights(true);
    lstvwDeleted->setAllColumnsShowFocus(true);
    lstvwDeleted->setSelectionMode(QAbstractItemView::SingleSelection);
    lstvwDeleted->setSortingEnabled(true);
    // Newest deletion first. The proxy sorts dynamically by default, so rows that Reload adds
    // later fall into this order.
    lstvwDeleted->sortByColumn(colDeleted, Qt::DescendingOrder);
    lstvwDeleted->setColumnWidth(colDeleted, 150);
    lstvwDeleted->setColumnWidth(colFrom, 160);
    lstvwDeleted->setColumnWidth(colSubject, 240);
    lstvwDeleted->setColumnWidth(colSent, 130);
    lstvwDeleted->setColumnWidth(colSize, 70);

    lblSummary = new QLabel(this);
    lblSummary->setObjectName("lblSummary");
    btnOpen = new QPushButton("&Show Header", this);
    btnOpen->setObjectName("btnOpen");
    btnSaveCopy = new QPushButton("Save &Copy As...", this);
    btnSaveCopy->setObjectName("btnSaveCopy");
    auto* btnClose = new QPushButton("Close", this);
    btnClose->setObjectName("btnClose");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lblSummary, 1);
    buttons->addWidget(btnOpen);
    buttons->addWidget(btnSaveCopy);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edtFilter);
    layout->addWidget(lstvwDeleted, 1);
    layout->addLayout(buttons);

    // The text is matched literally, not as a pattern. Filtering can take the current row away,
    // hence the second look at the buttons.
    connect(edtFilter, &QLineEdit::textChanged, this, [this](const QString& text) {
        FProxy->setFilterFixedString(text);
        UpdateButtons();
    });
    // Enter and double-click.
    connect(lstvwDeleted, &QAbstractItemView::activated, this, guarded([this] { OpenHeaderBlock(); }));
    // The selection model exists only since setModel above; a later setModel would replace it and
    // lose this connection.
    connect(lstvwDeleted->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateButtons(); });
    connect(btnOpen, &QPushButton::clicked, this, guarded([this] { OpenHeaderBlock(); }));
    connect(btnSaveCopy, &QPushButton::clicked, this, guarded([this] { SaveCopy(); }));
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
}

// Replaces FEntries, so pointers got from CurrentEntry before this call are dead after it.
void TRecentlyDeletedForm::Reload()
{
    std::string problem;
    {
        // The callback overwrites problem, so the last note wins. The block closes the record
        // before the rows are built from the copied entries.
        TLwDeletedRecord record(FRecordPath, FKeepDays, [&problem](const std::string& note) { problem = note; });
        FEntries = record.Entries();
    }
    // As the old rows go, the current row can change and bring UpdateButtons here with an index
    // from the old list; the bounds check in CurrentEntry covers an index past the new end.
    FModel->removeRows(0, FModel->rowCount());
    for (std::size_t i = 0; i < FEntries.size(); ++i) {
        const TLwDeletedEntry& entry = FEntries[i];
        const TShownHeader header = ReadHeaderBlock(entry.HeaderBlock);
        // A negative size shows as a blank cell but stays the sort key, so such rows order below a
        // size of 0. The last column sorts by 1 or 0.
        QList<QStandardItem*> row{Cell(DeletedAtText(entry.DeletedAt), QVariant::fromValue<qint64>(entry.DeletedAt)),
                                  Cell(header.From, header.From),
                                  Cell(header.Subject, header.Subject),
                                  Cell(FormatDateSent(header.Date), header.Date),
                                  Cell(entry.Size < 0 ? QString() : QString::fromStdString(FormatByteSize(entry.Size)),
                                       QVariant::fromValue<qint64>(entry.Size)),
                                  Cell(entry.HasCopy ? QStringLiteral("Kept") : QString(), entry.HasCopy ? 1 : 0)};
        // Stored in this one column, where CurrentEntry looks for it however the proxy has ordered
        // the rows.
        row[colDeleted]->setData(static_cast<qulonglong>(i), EntryRole);
        row[colSize]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        FModel->appendRow(row);
    }
    // A problem takes the place of the count, while the entries that could be read are listed all
    // the same.
    if (!problem.empty()) {
        lblSummary->setText(DisplayText(problem));
    } else if (FEntries.empty()) {
        lblSummary->setText(QStringLiteral("Nothing was deleted in the last %1 days.").arg(FKeepDays));
    } else {
        // The first arg fills %1 and the second %2: 3 entries and 30 days read "3 messages deleted
        // in the last 30 days".
        lblSummary->setText(QStringLiteral("%1 deleted in the last %2 days (the record keeps them that long).")
                                .arg(FEntries.size() == 1 ? QStringLiteral("1 message")
                                                          : QStringLiteral("%1 messages").arg(FEntries.size()))
                                .arg(FKeepDays));
    }
    // The first row as sorted becomes current. With no row to show nothing is signalled here, so
    // the buttons are updated by hand below.
    if (FProxy->rowCount() > 0) lstvwDeleted->setCurrentIndex(FProxy->index(0, 0));
    UpdateButtons();
}

int TRecentlyDeletedForm::RowsShown() const
{
    return FProxy->rowCount();
}

const TLwDeletedEntry* TRecentlyDeletedForm::CurrentEntry() const
{
    const QModelIndex current = lstvwDeleted->currentIndex();
    if (!current.isValid()) return nullptr;
    // Any column of the row can be current, so the lookup moves to the one with the index, then
    // from proxy to source coordinates, as FModel is asked directly.
    const QModelIndex first = FProxy->mapToSource(current.siblingAtColumn(colDeleted));
    const auto index = FModel->data(first, EntryRole).toULongLong();
    return index < FEntries.size() ? &FEntries[index] : nullptr;
}

void TRecentlyDeletedForm::UpdateButtons()
{
    const TLwDeletedEntry* entry = CurrentEntry();
    btnOpen->setEnabled(entry != nullptr);
    btnSaveCopy->setEnabled(entry != nullptr && entry->HasCopy);
}

// Works from the entry in memory without opening the record. Each call opens one more window.
void TRecentlyDeletedForm::OpenHeaderBlock()
{
    const TLwDeletedEntry* entry = CurrentEntry();
    if (entry == nullptr) return;
    const TShownHeader header = ReadHeaderBlock(entry->HeaderBlock);
    // Owned by this window; it frees itself when closed.
    auto* window = new TMessageSourceForm(this);
    window->setObjectName("DeletedHeaderForm");
    window->ShowText("Header - " + (header.Subject.isEmpty() ? QStringLiteral("(no subject)") : header.Subject),
                     entry->HeaderBlock.empty() ? std::string("(The server gave no header block for this message.)")
                                                : entry->HeaderBlock);
}

void TRecentlyDeletedForm::SaveCopy()
{
    const TLwDeletedEntry* entry = CurrentEntry();
    if (entry == nullptr || !entry->HasCopy) return;
    // Taken by value because the file dialog runs an event loop: a Reload in that time would leave
    // entry dangling.
    const std::int64_t id = entry->Id;
    TSaveFileRequest request;
    QString name = ReadHeaderBlock(entry->HeaderBlock).Subject;
    // A slash would be read as a folder separator: "Offer 1/2" suggests "Offer 1-2.eml".
    name.replace('/', '-');
    request.FileName = (name.isEmpty() ? QStringLiteral("message") : name).toStdString() + ".eml";
    request.Filter = "Original message (*.eml)|*.eml|Any File (*.*)|*.*";
    request.DefaultExt = "*.eml";
    request.OverwritePrompt = true;
    std::string fileName;
    int filterIndex = 0;
    if (!ModalUi().SaveFile(request, fileName, filterIndex)) return;
    std::optional<std::string> copy;
    {
        // Opened anew, since the list may be old by now and the copy may have left the record
        // since it was read.
        TLwDeletedRecord record(FRecordPath, FKeepDays);
        copy = record.Copy(id);
    }
    if (!copy) {
        ShowMessageBox("The copy of this message is no longer in the record of deleted messages.",
                       mb::IconError | mb::Ok);
        return;
    }
    // The message takes its cause from errno, so no call that can change errno belongs between the
    // failure and the text.
    if (!ReplaceFileAtomically(fileName, *copy))
        ShowMessageBox("The message could not be saved to " + fileName + ": " + SysErrorMessage(errno),
                       mb::IconError | mb::Ok);
}

}  // namespace lw
