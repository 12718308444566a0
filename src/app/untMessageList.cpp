/*
 * Holds the message list: a table model that sorts and filters itself, and a tree view that keeps
 * selection, column widths and totals in step with it. An entry keeps its index in FEntries until
 * Clear; FShown lists the indexes of the rows on view in their order, and FPositions is the way
 * back from entry to row. New rows wait in FPending until Flush, which methods that need exact
 * rows call first. Whole reorderings pass through Rearrange, whose two signals let the view save
 * the selection by message number and put it back.
 */
#include "app/untMessageList.h"

#include <QFont>
#include <QHash>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelection>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QTimer>

#include <algorithm>
#include <numeric>
#include <bit>
#include <iterator>

#include "ui/untUtilities.h"

namespace lw {

namespace {

// Sets a flag for its lifetime.
class TBulkSelection {
public:
    explicit TBulkSelection(bool& flag) : FFlag(flag) { FFlag = true; }
    // The flag goes to false, not back to its earlier value, so two of these must not be nested on
    // one flag.
    ~TBulkSelection() { FFlag = false; }
    TBulkSelection(const TBulkSelection&) = delete;
    TBulkSelection& operator=(const TBulkSelection&) = delete;

private:
    bool& FFlag;
};

// Gives -1, 0 or 1 by operator< alone. Subtracting would not do for the unsigned keys compared
// here, as 1 - 2 wraps to a huge positive number.
template <class T>
int Compare(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Alignment roles as an int: what every view and the header read back.
const QVariant RightAligned(static_cast<int>(Qt::AlignRight | Qt::AlignVCenter));

// A negative size means that it is not known; it adds nothing to a total.
std::int64_t KnownBytes(std::int64_t size)
{
    return std::max<std::int64_t>(size, 0);
}

// The paper clip of the attachment column: the desktop theme's, else one drawn
// here in the text colour (a wire in three bends), at 16 and 32 pixels.
QIcon PaperClipIcon()
{
    // Built on the first call and kept, so a drawn clip keeps the text colour of that moment.
    static const QIcon icon = [] {
        QIcon themed = QIcon::fromTheme(QStringLiteral("mail-attachment"));
        if (!themed.isNull()) return themed;
        QPainterPath wire;
        wire.moveTo(8, 5.5);
        wire.lineTo(8, 11);
        wire.arcTo(8, 9.5, 3, 3, 180, 180);  // the inner bend, at the bottom
        wire.lineTo(11, 4);
        wire.arcTo(5.5, 1.5, 5.5, 5, 0, 180);  // the top bend
        wire.lineTo(5.5, 12);
        wire.arcTo(5.5, 10, 4, 4.5, 180, 180);  // the outer bend, at the bottom
        wire.lineTo(9.5, 7);
        QIcon drawn;
        for (const int size : {16, 32}) {
            QPixmap pixmap(size, size);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            // The path is laid out on a square of 16 units: the scale is 1 for the small picture
            // and 2 for the large one.
            painter.scale(size / 16.0, size / 16.0);
            painter.setPen(QPen(QGuiApplication::palette().color(QPalette::Text), 1.2, Qt::SolidLine, Qt::RoundCap,
                                Qt::RoundJoin));
            painter.drawPath(wire);
            // The painter has to let go of the pixmap before the icon takes its copy.
            painter.end();
            drawn.addPixmap(pixmap);
        }
        return drawn;
    }();
    return icon;
}

// The order must follow the enumerators' values: VerdictData fills its marks from this list and
// then picks one by the level's value. Parse takes the first level here that fits a typed word.
constexpr TLwVerdictLevel AllLevels[] = {TLwVerdictLevel::Friend, TLwVerdictLevel::Clean, TLwVerdictLevel::Suspect,
                                         TLwVerdictLevel::Junk};

// One bit per level, so that a set of levels fits in one number: the value 2 gives 1 << 2 = 4.
unsigned LevelBit(TLwVerdictLevel level)
{
    return 1U << static_cast<unsigned>(level);
}

// "Junk", "Suspect", "Friend", "Clean".
QString LevelWord(TLwVerdictLevel level)
{
    QString word = QString::fromLatin1(VerdictLevelName(level));
    if (!word.isEmpty()) word[0] = word[0].toUpper();
    return word;
}

// The colour of a level's mark: green for a friend, grey for clean, amber, red.
QColor LevelColour(TLwVerdictLevel level)
{
    switch (level) {
        case TLwVerdictLevel::Friend:
            return {0x2e, 0x7d, 0x32};
        case TLwVerdictLevel::Suspect:
            return {0xe6, 0x8a, 0x00};
        case TLwVerdictLevel::Junk:
            return {0xc6, 0x28, 0x28};
        case TLwVerdictLevel::Clean:
            break;
    }
    return {0x9e, 0x9e, 0x9e};
}

QIcon LevelMark(TLwVerdictLevel level)
{
    constexpr int Size = 12;
    QPixmap mark(Size, Size);
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(LevelColour(level));
    // A circle 9 wide, set in by 1.5 on each side of the 12, leaves room for its smoothed edge.
    painter.drawEllipse(QRectF(1.5, 1.5, Size - 3, Size - 3));
    return QIcon(mark);
}

// The reasons one to a line. Reasons quote names and subjects from the mail: they are
// escaped, so that a name like "<b>Bank</b>" shows as typed, never as markup.
QString VerdictToolTip(const TLwVerdict& verdict)
{
    // The qt tag makes the tooltip rich text, which the line breaks below need; hence the escaping
    // of the parts put in.
    QString text = QStringLiteral("<qt>") + LevelWord(verdict.Level).toHtmlEscaped();
    if (verdict.Reasons.empty()) return text + QStringLiteral(": nothing in its header speaks against it");
    for (const std::string& reason : verdict.Reasons)
        text += QStringLiteral("<br>") + QString::fromStdString(reason).toHtmlEscaped();
    return text;
}

}  // namespace

// ---- the filter ----

TMessageListFilter TMessageListFilter::Parse(const QString& text)
{
    // "is:" words choose levels and the other words are text to search for: "is:ju invoice" sets
    // the bit of Junk and leaves "invoice". Several level words add up, so a row of either level
    // passes.
    TMessageListFilter filter;
    QStringList words;
    for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
        // A bare "is:" gives an empty value, which fits no level, so it stays an ordinary search
        // word.
        const QString value = word.startsWith(QStringLiteral("is:"), Qt::CaseInsensitive) ? word.mid(3) : QString();
        // The beginning of a level's name is enough, in any letter case. A word like "is:xyz" that
        // begins no name is searched for as typed.
        const auto level = std::find_if(std::begin(AllLevels), std::end(AllLevels), [&](TLwVerdictLevel l) {
            return !value.isEmpty() && QString::fromLatin1(VerdictLevelName(l)).startsWith(value, Qt::CaseInsensitive);
        });
        if (level == std::end(AllLevels)) {
            words.push_back(word);
        } else {
            filter.Levels |= LevelBit(*level);
        }
    }
    // Without a level word the text keeps its inner spaces as typed; with one, the remaining words
    // are joined by single spaces.
    filter.Text = filter.Levels == 0 ? text.trimmed() : words.join(' ');
    filter.Folded = filter.Text.toCaseFolded();
    return filter;
}

QString TMessageListFilter::SearchText(const TMessageListRow& row)
{
    // Folded once per row, so that a keystroke compares plain characters; the fields
    // are kept apart by a character no typed text holds.
    const QChar apart(0);
    QString text;
    // The 2 is for the two characters that separate the three fields.
    text.reserve(row.From.size() + row.SenderAddress.size() + row.Subject.size() + 2);
    text.append(row.From).append(apart).append(row.SenderAddress).append(apart).append(row.Subject);
    // Folded in place, character by character: outside surrogate pairs each folds to
    // one character, as the whole string's folding would give (plain ASCII: A-Z alone).
    char16_t* const begin = reinterpret_cast<char16_t*>(text.data());
    char16_t* const end = begin + text.size();
    // A surrogate pair is one character in two units and cannot be folded unit by unit, so such a
    // text is folded as a whole.
    if (std::any_of(begin, end, [](char16_t c) { return QChar::isSurrogate(c); })) return text.toCaseFolded();
    std::transform(begin, end, begin, [](char16_t c) {
        if (c < 0x80) return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
        return static_cast<char16_t>(QChar::toCaseFolded(char32_t(c)));
    });
    return text;
}

// searchText must be what SearchText made of the same row: both sides are folded already and are
// compared as they stand. Levels of 0 lets each level pass, and an empty text passes each row.
bool TMessageListFilter::Matches(const TMessageListRow& row, const QString& searchText) const
{
    if (Levels != 0 && (Levels & LevelBit(row.Verdict.Level)) == 0) return false;
    return Folded.isEmpty() || searchText.contains(Folded);
}

// Tells whether this filter can only hide rows that other lets through, so that SetFilter may look
// at the rows shown alone. The levels must be a subset: 8 against 12 gives 8 & ~12 = 0 and passes,
// while no levels against some does not, as that widens the choice. The text must contain the
// other text, as "invoice" contains "inv".
bool TMessageListFilter::Narrows(const TMessageListFilter& other) const
{
    const bool levels = other.Levels == 0 || (Levels != 0 && (Levels & ~other.Levels) == 0);
    return levels && Text.contains(other.Text, Qt::CaseInsensitive);
}

// ---- the model ----

TMessageListModel::TMessageListModel(QObject* parent) : QAbstractTableModel(parent)
{
    // The locale's collation with letter case ignored; ties then keep server order.
    FCollator.setCaseSensitivity(Qt::CaseInsensitive);
    // An interval of 0 fires whenever the event loop has dealt with what was waiting, so the
    // preparation runs in idle time.
    FPrepareTimer.setInterval(0);
    connect(&FPrepareTimer, &QTimer::timeout, this, [this] { PrepareSlice(); });
}

int TMessageListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row, and rows of a table have no children. Rows still pending or hidden
    // by the filter are not counted.
    return parent.isValid() ? 0 : static_cast<int>(FShown.size());
}

int TMessageListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : colCount;
}

Qt::ItemFlags TMessageListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QString TMessageListModel::ColumnTitle(int column)
{
    switch (column) {
        case colFrom:
            return QStringLiteral("From");
        case colSubject:
            return QStringLiteral("Subject");
        case colSent:
            return QStringLiteral("Sent");
        case colSize:
            return QStringLiteral("Size");
        case colVerdict:
            return QStringLiteral("Verdict");
        case colAttachment:
            return QStringLiteral("Attachment");
        default:
            return {};
    }
}

QString TMessageListModel::ColumnText(const TMessageListRow& row, int column)
{
    switch (column) {
        case colFrom:
            return row.From;
        case colSubject:
            return row.Subject;
        case colSent:
            return FormatDateSent(row.Date);
        case colSize:
            return row.Size < 0 ? QString() : QString::fromStdString(FormatByteSize(row.Size));
        case colVerdict:
            return LevelWord(row.Verdict.Level);
        case colAttachment:  // shown as the paper clip (RowData)
        default:
            return {};
    }
}

int TMessageListModel::CompareColumn(int a, int b, int column) const
{
    const TEntry& x = FEntries[static_cast<std::size_t>(a)];
    const TEntry& y = FEntries[static_cast<std::size_t>(b)];
    // a and b are indexes into FEntries, not rows. The result has to agree with the order by
    // SortKey, because Flush merges by it into rows that OrderOfAll has sorted.
    if (SortsByCollation(column)) return TextKey(x, column).compare(TextKey(y, column));
    return Compare(ValueKey(x.Row, column), ValueKey(y.Row, column));
}

// Turns a column's value into an unsigned number that orders as the value does, so that one
// integer comparison serves dates, sizes, verdicts and attachments.
std::uint64_t TMessageListModel::ValueKey(const TMessageListRow& row, int column)
{
    constexpr std::uint64_t SignBit = std::uint64_t{1} << 63;
    switch (column) {
        case colSent: {
            // The bits of a double, turned so that they order as the numbers do.
            const auto bits = std::bit_cast<std::uint64_t>(row.Date);
            // A negative number has all its bits flipped, which puts the larger magnitude first;
            // any other gets the top bit set, above the negatives. So -1.0 (0xBFF0...) becomes
            // 0x400F... and 1.0 (0x3FF0...) becomes 0xBFF0..., in the right order.
            return (bits & SignBit) != 0 ? ~bits : bits | SignBit;
        }
        case colSize:
            // Flipping the sign bit moves the negatives below the rest: -1 becomes 0x7FFF...FF and
            // 0 becomes 0x8000...00, so unknown sizes come before empty messages.
            return static_cast<std::uint64_t>(row.Size) ^ SignBit;
        // The level fills the upper 32 bits and so outweighs any score. The score's sign bit is
        // flipped as for sizes: level 3 with score 5 gives 0x0000000380000005.
        case colVerdict:
            // By level (friend, clean, suspect, junk), then by the weight of the reasons.
            return (std::uint64_t{static_cast<std::uint32_t>(row.Verdict.Level)} << 32) |
                   (static_cast<std::uint32_t>(row.Verdict.Score) ^ 0x80000000U);
        case colAttachment:
            return row.HasAttachment ? 1 : 0;
        default:
            // Equal keys for a column without a value of its own leave the decision to the message
            // number in OrderOfAll.
            return 0;
    }
}

std::uint64_t TMessageListModel::SortKey(std::size_t entry, int column)
{
    if (!SortsByCollation(column)) return ValueKey(FEntries[entry].Row, column);
    std::vector<int>& ranks = FTextRanks[column == colFrom ? 0 : 1];
    // FEntries only grows until Clear, so ranks of another length are out of date and are made
    // again.
    if (ranks.size() != FEntries.size()) RankTexts(column);
    return static_cast<std::uint64_t>(ranks[entry]);
}

// Gives each entry the place of its text in collation order, so that the full sort compares
// integers in place of long collation keys. Each distinct text is sorted once, however many
// messages share it: "bob", "Anna" and "anna" get the ranks 1, 0 and 0.
void TMessageListModel::RankTexts(int column)
{
    const int slot = column == colFrom ? 0 : 1;
    // Entries that the idle-time preparation has not reached yet are keyed here at the latest.
    KeyEntries(slot, FEntries.size());
    const TTextKeys& texts = FTextKeys[slot];
    std::vector<int> byKey(texts.Keys.size());
    std::iota(byKey.begin(), byKey.end(), 0);
    const auto compare = [&texts](int a, int b) {
        return texts.Keys[static_cast<std::size_t>(a)].compare(texts.Keys[static_cast<std::size_t>(b)]);
    };
    std::sort(byKey.begin(), byKey.end(), [&](int a, int b) { return compare(a, b) < 0; });
    // Texts the collation holds equal (letter case) share a rank.
    std::vector<int> rankOfText(texts.Keys.size(), 0);
    int rank = 0;
    // Starts at 1 because the first text has its rank 0 from the fill above. The rank goes up only
    // where two neighbours differ.
    for (std::size_t i = 1; i < byKey.size(); ++i) {
        if (compare(byKey[i - 1], byKey[i]) != 0) ++rank;
        rankOfText[static_cast<std::size_t>(byKey[i])] = rank;
    }
    std::vector<int>& ranks = FTextRanks[slot];
    ranks.resize(FEntries.size());
    for (std::size_t i = 0; i < FEntries.size(); ++i) ranks[i] = rankOfText[static_cast<std::size_t>(texts.TextOf[i])];
}

// Goes on where the last call stopped: the length of TextOf is the number of entries keyed so far.
// Removed entries are keyed as well, to keep TextOf aligned with FEntries. end must not exceed the
// number of entries; an end already reached does nothing.
void TMessageListModel::KeyEntries(int slot, std::size_t end)
{
    std::vector<int>& textOf = FTextKeys[slot].TextOf;
    textOf.reserve(FEntries.size());
    for (std::size_t i = textOf.size(); i < end; ++i) {
        const TMessageListRow& row = FEntries[i].Row;
        textOf.push_back(IndexOfText(slot, slot == 0 ? row.From : row.Subject));
    }
}

// Makes a collation key, the costly part, once per distinct text and answers with the text's place
// in Keys from then on. "Anna" and "anna" are two texts here; RankTexts makes them equal.
int TMessageListModel::IndexOfText(int slot, const QString& text) const
{
    TTextKeys& texts = FTextKeys[slot];
    const auto found = texts.IndexOf.constFind(text);
    if (found != texts.IndexOf.cend()) return *found;
    const int index = static_cast<int>(texts.Keys.size());
    texts.Keys.push_back(FCollator.sortKey(text));
    texts.IndexOf.insert(text, index);
    return index;
}

// Starts again at the first text column. Keys and ranks that are up to date are found and kept, so
// a repeated call costs little.
void TMessageListModel::PrepareTextOrder()
{
    FPrepareSlot = 0;
    FPrepareTimer.start();
}

// One small step per tick of the timer: up to 4096 entries keyed, or one column ranked. With
// nothing prepared, 10000 entries take three ticks of keys (4096, 4096, 1808) and one of ranks for
// each of the two columns, then a ninth tick that stops the timer.
void TMessageListModel::PrepareSlice()
{
    // Slices short enough that input waits no longer than for a paint.
    constexpr std::size_t kEntriesPerSlice = 4096;
    if (FPrepareSlot >= 2) {
        FPrepareTimer.stop();
        return;
    }
    const std::size_t keyed = FTextKeys[FPrepareSlot].TextOf.size();
    if (keyed < FEntries.size()) {
        KeyEntries(FPrepareSlot, std::min(FEntries.size(), keyed + kEntriesPerSlice));
        return;
    }
    // Every text has its key: the ranks take a slice of their own.
    if (FTextRanks[FPrepareSlot].size() != FEntries.size()) RankTexts(FPrepareSlot == 0 ? colFrom : colSubject);
    ++FPrepareSlot;
}

// Sorts the whole mailbox without regard to the filter and keeps the result, so that a change of
// filter needs no sorting. Anything that alters the entries or their sort values must call
// ForgetOrder, or the old order is handed out again.
const std::vector<int>& TMessageListModel::OrderOfAll()
{
    if (FOrderOfAllValid) return FOrderOfAll;
    // Keys and numbers side by side, so that the sort never leaves one array.
    struct TItem {
        std::uint64_t Key;
        int Number;
        int Entry;
    };
    std::vector<TItem> items;
    items.reserve(FEntries.size());
    for (std::size_t i = 0; i < FEntries.size(); ++i) {
        // Removed entries stay in FEntries for the sake of the indexes, so they have to be left
        // out here.
        if (FEntries[i].Removed) continue;
        items.push_back({SortKey(i, FSortColumn), FEntries[i].Row.Number, static_cast<int>(i)});
    }
    // Equal keys keep server order in both directions.
    const bool ascending = FSortOrder == Qt::AscendingOrder;
    std::sort(items.begin(), items.end(), [ascending](const TItem& a, const TItem& b) {
        if (a.Key != b.Key) return ascending ? a.Key < b.Key : a.Key > b.Key;
        return a.Number < b.Number;
    });
    FOrderOfAll.clear();
    FOrderOfAll.reserve(items.size());
    for (const TItem& item : items) FOrderOfAll.push_back(item.Entry);
    FOrderOfAllValid = true;
    return FOrderOfAll;
}

QVariant TMessageListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal) return {};
    // The attachment column is as narrow as its paper clip: the title is its tooltip.
    if (section == colAttachment) {
        if (role == Qt::DecorationRole) return PaperClipIcon();
        if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) return ColumnTitle(section);
        return {};
    }
    if (role == Qt::DisplayRole) return ColumnTitle(section);
    if (role == Qt::TextAlignmentRole && section == colSize) return RightAligned;
    return {};
}

QVariant TMessageListModel::data(const QModelIndex& index, int role) const
{
    // An index kept from before the list shrank can point past the end; it gets an empty value.
    if (!index.isValid() || index.row() >= static_cast<int>(FShown.size())) return {};
    return RowData(FEntries[static_cast<std::size_t>(FShown[static_cast<std::size_t>(index.row())])].Row,
                   index.column(), role);
}

QVariant TMessageListModel::RowData(const TMessageListRow& row, int column, int role) const
{
    // The verdict's mark and reasons come from VerdictData; its word takes the common path below.
    if (column == colVerdict && (role == Qt::DecorationRole || role == Qt::ToolTipRole))
        return VerdictData(row.Verdict, role);
    switch (role) {
        case Qt::DisplayRole:
            return ColumnText(row, column);
        case Qt::TextAlignmentRole:
            if (column == colSize) return RightAligned;
            return {};
        case Qt::DecorationRole:
            if (column == colAttachment && row.HasAttachment) return PaperClipIcon();
            return {};
        case Qt::AccessibleTextRole:
            if (column == colAttachment) return row.HasAttachment ? ColumnTitle(column) : QString();
            return {};
        case Qt::FontRole:
            if (row.MarkedForDeletion) {
                QFont font;
                // Just the strike-out is set; the view fills in the family and size from its own
                // font.
                font.setStrikeOut(true);
                return font;
            }
            return {};
        case Qt::ForegroundRole:
            if (row.MarkedForDeletion) return QPalette().brush(QPalette::Disabled, QPalette::Text);
            return {};
        case Qt::ToolTipRole:
            return ToolTipText(row, column);
        case NumberRole:
            return row.Number;
        case UidRole:
            // An invalid value rather than an empty text, so that a caller can tell that there is
            // no identifier.
            return row.Uid.isEmpty() ? QVariant() : QVariant(row.Uid);
        default:
            return {};
    }
}

QString TMessageListModel::ToolTipText(const TMessageListRow& row, int column)
{
    QString text;
    switch (column) {
        case colFrom:
            // The address is added only where it says more than the sender text already does.
            text = row.SenderAddress.isEmpty() || row.From == row.SenderAddress
                       ? row.From
                       : row.From + " <" + row.SenderAddress + ">";
            break;
        case colSubject:
            text = row.Subject;
            break;
        case colAttachment:
            return row.HasAttachment ? ColumnTitle(column) : QString();
        default:
            return {};
    }
    // As rich text, so that a long subject is wrapped rather than cut at the screen's edge.
    return text.isEmpty() ? QString() : "<p>" + text.toHtmlEscaped() + "</p>";
}

QVariant TMessageListModel::VerdictData(const TLwVerdict& verdict, int role) const
{
    if (role == Qt::ToolTipRole) return VerdictToolTip(verdict);
    // Drawn when a mark is first asked for, then shared by the rows of that level.
    if (FVerdictMarks.empty())
        for (const TLwVerdictLevel level : AllLevels) FVerdictMarks.push_back(LevelMark(level));
    return FVerdictMarks[static_cast<std::size_t>(verdict.Level)];
}

const QCollatorSortKey& TMessageListModel::TextKey(const TEntry& entry, int column) const
{
    return KeyOfText(column == colFrom ? 0 : 1, column == colFrom ? entry.Row.From : entry.Row.Subject);
}

const QCollatorSortKey& TMessageListModel::KeyOfText(int slot, const QString& text) const
{
    return FTextKeys[slot].Keys[static_cast<std::size_t>(IndexOfText(slot, text))];
}

// The order of the rows as a comparison of two entry indexes, for sorting and merging in Flush. It
// has to match OrderOfAll, or rows merged in would land elsewhere than a full sort puts them.
bool TMessageListModel::ShownBefore(int a, int b) const
{
    const bool ascending = FSortOrder == Qt::AscendingOrder;
    if (FSortColumn != ServerOrder) {
        if (const int key = CompareColumn(a, b, FSortColumn); key != 0) return ascending ? key < 0 : key > 0;
    }
    // Equal keys keep server order in both directions (server order itself is always ascending).
    return FEntries[static_cast<std::size_t>(a)].Row.Number < FEntries[static_cast<std::size_t>(b)].Row.Number;
}

void TMessageListModel::AddMessage(const TMessageListRow& row)
{
    // A number listed twice (it should not be) keeps its first row reachable by number.
    const int entry = static_cast<int>(FEntries.size());
    // The entry's index is its identity in FShown, FPending, FPositions and FEntryOfNumber, so
    // entries are appended and not moved. FPositions grows along with them; -1 means not shown.
    FEntries.push_back({row, TMessageListFilter::SearchText(row), false});
    FEntryOfNumber.try_emplace(row.Number, entry);
    FPositions.push_back(-1);
    ++FCount;
    FBytes += KnownBytes(row.Size);
    // A row that the filter hides counts in the totals and waits in FEntries until MatchingRows
    // finds it under another filter.
    if (!FFilterParsed.Matches(row, FEntries.back().SearchText)) return;
    FPending.push_back(entry);
    ScheduleFlush();
}

// However many messages arrive before the event loop turns again, they cause one insertion.
void TMessageListModel::ScheduleFlush()
{
    if (FFlushScheduled) return;
    FFlushScheduled = true;
    QTimer::singleShot(0, this, [this] { Flush(); });
}

// Brings the waiting rows into FShown. A direct call may come before the timer's; the timer then
// finds nothing pending and returns.
void TMessageListModel::Flush()
{
    FFlushScheduled = false;
    if (FPending.empty()) return;
    // Taken out before any signal goes out, so that a slot which calls back into Flush finds
    // nothing left to do. The clear gives the moved-from vector a known state.
    std::vector<int> pending = std::move(FPending);
    FPending.clear();
    ForgetOrder();
    const auto before = [this](int a, int b) { return ShownBefore(a, b); };
    std::stable_sort(pending.begin(), pending.end(), before);
    // Rows mostly arrive in the order shown (server order): they go below the others.
    if (FShown.empty() || !ShownBefore(pending.front(), FShown.back())) {
        // Appending leaves the rows above alone, so the view needs no reset: with 50 rows shown
        // and 10 pending, rows 50 to 59 are inserted.
        const int first = static_cast<int>(FShown.size());
        beginInsertRows(QModelIndex(), first, first + static_cast<int>(pending.size()) - 1);
        // The rows above keep their positions, so filling in the new ones is enough and
        // FPositionsValid stays as it was.
        for (std::size_t i = 0; i < pending.size(); ++i)
            FPositions[static_cast<std::size_t>(pending[i])] = first + static_cast<int>(i);
        FShown.insert(FShown.end(), pending.begin(), pending.end());
        endInsertRows();
        return;
    }
    // Some row belongs further up. Both lists are in the same order already, so one merge does,
    // and the view gets the result as a whole.
    std::vector<int> order;
    order.reserve(FShown.size() + pending.size());
    std::merge(FShown.begin(), FShown.end(), pending.begin(), pending.end(), std::back_inserter(order), before);
    Rearrange(std::move(order));
}

// Puts a new list of entry indexes on view by a model reset, which drops the view's selection. The
// first signal must go out while FShown still holds the old rows, so that selected rows can be
// turned into message numbers, and the second after the reset, when new rows can be looked up.
void TMessageListModel::Rearrange(std::vector<int> order)
{
    emit RowsAboutToBeRearranged();
    beginResetModel();
    // Entries missing from the new order would otherwise keep their old position, as
    // IndexPositions writes to the shown ones alone.
    for (const int entry : FShown) FPositions[static_cast<std::size_t>(entry)] = -1;
    FShown = std::move(order);
    FPositionsValid = false;
    endResetModel();
    emit RowsRearranged();
}

// Done when a position is asked for, so that several changes in a row cost one pass. Entries not
// shown must hold -1 already.
void TMessageListModel::IndexPositions()
{
    if (FPositionsValid) return;
    for (std::size_t i = 0; i < FShown.size(); ++i)
        FPositions[static_cast<std::size_t>(FShown[i])] = static_cast<int>(i);
    FPositionsValid = true;
}

// Filter and sort order stay in force for the next listing. A flush still scheduled finds nothing,
// or the rows added since.
void TMessageListModel::Clear()
{
    beginResetModel();
    FEntries.clear();
    FEntryOfNumber.clear();
    for (std::vector<int>& ranks : FTextRanks) ranks.clear();
    for (TTextKeys& texts : FTextKeys) texts = {};
    FPrepareTimer.stop();
    // The value at which PrepareSlice has nothing left to do.
    FPrepareSlot = 2;
    ForgetOrder();
    FShown.clear();
    FPending.clear();
    FPositions.clear();
    FPositionsValid = true;
    FCount = 0;
    FBytes = 0;
    endResetModel();
}

// Flags the entry instead of erasing it, since erasing would shift the indexes that the other
// lists hold. Taking the row off FShown is left to the caller. A number that is unknown or already
// taken out gives false.
bool TMessageListModel::TakeOut(int number)
{
    const auto found = FEntryOfNumber.find(number);
    if (found == FEntryOfNumber.end()) return false;
    TEntry& removed = FEntries[static_cast<std::size_t>(found->second)];
    FEntryOfNumber.erase(found);
    removed.Removed = true;
    ForgetOrder();
    // A marked row has left the totals already.
    if (!removed.Row.MarkedForDeletion) {
        --FCount;
        FBytes -= KnownBytes(removed.Row.Size);
    }
    return true;
}

bool TMessageListModel::RemoveMessage(int number)
{
    // Asked before TakeOut, which drops the number from the map that PositionOf searches.
    const int at = PositionOf(number);
    if (!TakeOut(number)) return false;
    // Hidden by the filter: the entry is gone and the view has no row to lose.
    if (at < 0) return true;
    beginRemoveRows(QModelIndex(), at, at);
    FPositions[static_cast<std::size_t>(FShown[static_cast<std::size_t>(at)])] = -1;
    FShown.erase(FShown.begin() + at);
    // The rows below have moved up by one, so their stored positions are out of date.
    FPositionsValid = false;
    endRemoveRows();
    return true;
}

int TMessageListModel::RemoveMessages(const std::vector<int>& numbers)
{
    if (numbers.size() == 1) return RemoveMessage(numbers.front()) ? 1 : 0;
    // A row still pending must reach FShown first, or a later flush would show it although it had
    // been removed.
    Flush();
    int taken = 0;
    // A number given twice counts once, as the first call takes it out of the map.
    for (const int number : numbers) taken += TakeOut(number) ? 1 : 0;
    if (taken == 0) return 0;
    // One pass over the rows shown and one rearrangement, however many rows go.
    std::vector<int> kept;
    kept.reserve(FShown.size());
    for (const int entry : FShown)
        if (!FEntries[static_cast<std::size_t>(entry)].Removed) kept.push_back(entry);
    // If the rows taken were all hidden by the filter, the view is left as it is.
    if (kept.size() != FShown.size()) Rearrange(std::move(kept));
    return taken;
}

void TMessageListModel::SetMarkedForDeletion(int number, bool marked)
{
    (void)SetMarkedForDeletion(std::vector<int>{number}, marked);
}

int TMessageListModel::SetMarkedForDeletion(const std::vector<int>& numbers, bool marked)
{
    Flush();
    std::vector<std::size_t> changed;
    for (const int number : numbers) {
        const auto found = FEntryOfNumber.find(number);
        if (found == FEntryOfNumber.end()) continue;
        const auto entry = static_cast<std::size_t>(found->second);
        if (ChangeMark(entry, marked)) changed.push_back(entry);
    }
    RowsChanged(changed);
    return static_cast<int>(changed.size());
}

int TMessageListModel::ClearMarks()
{
    Flush();
    std::vector<std::size_t> changed;
    // Goes through the entries rather than the rows, so marks on messages that the filter hides
    // are cleared too.
    for (std::size_t entry = 0; entry < FEntries.size(); ++entry)
        if (!FEntries[entry].Removed && ChangeMark(entry, false)) changed.push_back(entry);
    RowsChanged(changed);
    return static_cast<int>(changed.size());
}

// Keeps FCount and FBytes to the messages that are neither removed nor marked: marking one of 2000
// bytes takes 1 and 2000 off, unmarking adds them back. The entry must not be a removed one, whose
// share TakeOut has settled.
bool TMessageListModel::ChangeMark(std::size_t entry, bool marked)
{
    TMessageListRow& row = FEntries[entry].Row;
    if (row.MarkedForDeletion == marked) return false;
    row.MarkedForDeletion = marked;
    const int sign = marked ? -1 : 1;
    FCount += sign;
    FBytes += sign * KnownBytes(row.Size);
    return true;
}

// Sends one signal that spans the first to the last changed row: changes in rows 3, 10 and 700
// repaint 3 to 700. Entries hidden by the filter have no row and are passed over.
void TMessageListModel::RowsChanged(const std::vector<std::size_t>& entries)
{
    if (entries.empty()) return;
    IndexPositions();
    int first = -1;
    int last = -1;
    for (const std::size_t entry : entries) {
        const int at = FPositions[entry];
        if (at < 0) continue;
        first = first < 0 ? at : std::min(first, at);
        last = std::max(last, at);
    }
    if (first >= 0) emit dataChanged(index(first, 0), index(last, colCount - 1));
}

void TMessageListModel::SetVerdicts(const std::function<TLwVerdict(const TMessageListRow&)>& verdictOf)
{
    Flush();
    // Hidden rows are judged as well, since a new verdict may let them through the filter.
    for (TEntry& entry : FEntries)
        if (!entry.Removed) entry.Row.Verdict = verdictOf(entry.Row);
    if (FSortColumn == colVerdict) ForgetOrder();
    // New verdicts can move rows when sorted by them and can show or hide rows under a level
    // filter. In other cases the places hold and repainting the one column is enough.
    if (FSortColumn == colVerdict || FFilterParsed.Levels != 0) {
        Rearrange(MatchingRows());
    } else if (!FShown.empty()) {
        emit dataChanged(index(0, colVerdict), index(static_cast<int>(FShown.size()) - 1, colVerdict));
    }
}

// Finds hidden and pending messages too, without a flush; a removed number gives null. The pointer
// holds until the next AddMessage or Clear, as FEntries may move.
const TMessageListRow* TMessageListModel::RowOfMessage(int number) const
{
    const auto found = FEntryOfNumber.find(number);
    return found == FEntryOfNumber.end() ? nullptr : &FEntries[static_cast<std::size_t>(found->second)].Row;
}

std::int64_t TMessageListModel::ShownBytes()
{
    Flush();
    std::int64_t bytes = 0;
    for (const int entry : FShown) bytes += KnownBytes(FEntries[static_cast<std::size_t>(entry)].Row.Size);
    return bytes;
}

int TMessageListModel::RowsShown()
{
    Flush();
    return static_cast<int>(FShown.size());
}

// Does not flush, so the position must come from the rows as they are now. One out of range,
// negative included, throws std::out_of_range.
const TMessageListRow& TMessageListModel::RowAt(int position) const
{
    return FEntries[static_cast<std::size_t>(FShown.at(static_cast<std::size_t>(position)))].Row;
}

// Flushes and may rebuild FPositions, so a lookup can send model signals. Gives -1 for an unknown
// number and for a row that the filter hides.
int TMessageListModel::PositionOf(int number)
{
    Flush();
    const auto found = FEntryOfNumber.find(number);
    if (found == FEntryOfNumber.end()) return -1;
    IndexPositions();
    return FPositions[static_cast<std::size_t>(found->second)];
}

void TMessageListModel::SortBy(int column, Qt::SortOrder order)
{
    Flush();
    // Any column out of range stands for server order, which has just the one direction.
    FSortColumn = column < 0 || column >= colCount ? ServerOrder : column;
    FSortOrder = FSortColumn == ServerOrder ? Qt::AscendingOrder : order;
    ForgetOrder();
    Rearrange(MatchingRows());
}

void TMessageListModel::SetFilter(const QString& text)
{
    Flush();
    const QString filter = text.trimmed();
    // The same filter again, or one that differs by outer spaces, causes no reset, so selection
    // and scrolling stay untouched.
    if (filter == FFilter) return;
    TMessageListFilter parsed = TMessageListFilter::Parse(filter);
    // A filter that only grows (the next letter typed) can only hide more of the rows shown.
    const bool narrower = !FFilterParsed.Empty() && parsed.Narrows(FFilterParsed);
    // The old filter may be overwritten only now, after the comparison above has used it.
    FFilter = filter;
    FFilterParsed = std::move(parsed);
    std::vector<int> shown;
    // From "inv" to "invo" the rows shown are searched again and keep their order; from "invo"
    // back to "inv" hidden rows may return, so the whole order is gone through.
    if (narrower) {
        for (const int entry : FShown)
            if (Matches(FEntries[static_cast<std::size_t>(entry)])) shown.push_back(entry);
    } else {
        shown = MatchingRows();
    }
    Rearrange(std::move(shown));
}

// Picks from the sorted order of the mailbox, so the result is sorted as well. Without a filter it
// is a copy of that order.
std::vector<int> TMessageListModel::MatchingRows()
{
    const std::vector<int>& all = OrderOfAll();
    if (FFilterParsed.Empty()) return all;
    std::vector<int> rows;
    for (const int entry : all)
        if (Matches(FEntries[static_cast<std::size_t>(entry)])) rows.push_back(entry);
    return rows;
}

// ---- the view ----

TMessageList::TMessageList(QWidget* parent) : QTreeView(parent), FModel(new TMessageListModel(this))
{
    // Has to come before the connections below: it brings the selection model that is connected
    // to, and the header gets its columns from it.
    setModel(FModel);
    setSortingEnabled(false);  // the list sorts itself: see HeaderClicked
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    // The verdict, a mark and a word, goes before the sender.
    header()->moveSection(header()->visualIndex(TMessageListModel::colVerdict), 0);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) { HeaderClicked(column); });
    // A 0 means that no width is noted yet; PreferredColumnWidth then gives the column's present
    // one.
    FPreferredWidths.assign(TMessageListModel::colCount, 0);
    connect(header(), &QHeaderView::sectionResized, this,
            [this](int column, int, int width) { ColumnResized(column, width); });
    connect(FModel, &QAbstractItemModel::rowsInserted, this, [this] { ScheduleTotals(); });
    connect(FModel, &QAbstractItemModel::rowsRemoved, this, [this] { ScheduleTotals(); });
    connect(FModel, &QAbstractItemModel::modelReset, this, [this] { ScheduleTotals(); });
    connect(FModel, &QAbstractItemModel::dataChanged, this, [this] { ScheduleTotals(); });  // marks
    connect(FModel, &TMessageListModel::RowsAboutToBeRearranged, this, [this] { SaveSelection(); });
    connect(FModel, &TMessageListModel::RowsRearranged, this, [this] { RestoreSelection(); });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { ScheduleTotals(); });
}

// The base classes take down the header and child objects after this class's own part is gone. A
// signal from them would run the handlers connected above on members that no longer exist.
TMessageList::~TMessageList()
{
    FModel->blockSignals(true);
    selectionModel()->blockSignals(true);
    header()->blockSignals(true);
}

// Tells which columns may be narrowed to leave Subject a readable width. The attachment column has
// its own fixed share and is not squeezed.
bool TMessageList::GivesWay(int column)
{
    return column != TMessageListModel::colSubject && column != TMessageListModel::colAttachment;
}

// The width wanted for the column, which FitColumns may have cut for the moment. A column out of
// range gives 0.
int TMessageList::PreferredColumnWidth(int column) const
{
    if (column < 0 || column >= TMessageListModel::colCount) return 0;
    const int preferred = FPreferredWidths[static_cast<std::size_t>(column)];
    return preferred > 0 ? preferred : columnWidth(column);
}

int TMessageList::ReadableSubjectWidth() const
{
    constexpr int kReadableCharacters = 32;
    return fontMetrics().averageCharWidth() * kReadableCharacters;
}

void TMessageList::ColumnResized(int column, int width)
{
    // Widths set by FitColumns itself must not be noted as preferred, or a column squeezed in a
    // narrow window would not grow back in a wide one.
    if (FFitting || !GivesWay(column) || column >= TMessageListModel::colCount) return;
    FPreferredWidths[static_cast<std::size_t>(column)] = width;
    // A width the program gave is fitted at once; one the user is dragging stays as dragged.
    if (QGuiApplication::mouseButtons() != Qt::NoButton || FFitScheduled) return;
    // Several widths set in a row lead to one fit, once the event loop turns.
    FFitScheduled = true;
    QTimer::singleShot(0, this, [this] {
        FFitScheduled = false;
        FitColumns();
    });
}

void TMessageList::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    FitColumns();
}

// Narrows the giving columns just enough to leave Subject its readable width. It starts from the
// preferred widths each time, not the present ones, so widening the window brings them back.
void TMessageList::FitColumns()
{
    const int available = viewport()->width();
    if (FFitting || available <= 0) return;
    const QHeaderView& columns = *header();
    int others = 0;  // the widths of the columns beside Subject, as preferred
    int spare = 0;   // what the giving ones have above their least width
    for (int c = 0; c < TMessageListModel::colCount; ++c) {
        if (c == TMessageListModel::colSubject || columns.isSectionHidden(c)) continue;
        others += GivesWay(c) ? PreferredColumnWidth(c) : columns.sectionSize(c);
        if (GivesWay(c)) spare += std::max(0, PreferredColumnWidth(c) - MinGivingWidth);
    }
    // Below 0 there is room for the preferred widths and nothing is cut. Above spare the columns
    // stop at their least width and Subject has to make do with less.
    const int excess = std::clamp(others + ReadableSubjectWidth() - available, 0, spare);
    FFitting = true;
    for (int c = 0; c < TMessageListModel::colCount; ++c) {
        if (!GivesWay(c) || columns.isSectionHidden(c)) continue;
        const int preferred = PreferredColumnWidth(c);
        // Rounded up, so that together they give all of the excess (and none more than it has).
        const std::int64_t canGive = std::max(0, preferred - MinGivingWidth);
        // Each column gives in proportion to what it has to spare. With 60 and 40 to spare and an
        // excess of 50 the shares are 30 and 20; with 51 they round up to 31 and 21. As excess is
        // at most spare, no share exceeds canGive.
        const int share = spare == 0 ? 0 : static_cast<int>((excess * canGive + spare - 1) / spare);
        if (columnWidth(c) != preferred - share) setColumnWidth(c, preferred - share);
    }
    FFitting = false;
}

bool TMessageList::IsSelected(int number) const
{
    const int at = FModel->PositionOf(number);
    return at >= 0 && selectionModel()->isRowSelected(at, QModelIndex());
}

// Leaves the rest of the selection alone. A number that is unknown or hidden by the filter is
// ignored, since the selection holds rows on view.
void TMessageList::SetSelected(int number, bool selected)
{
    const int at = FModel->PositionOf(number);
    if (at < 0) return;
    selectionModel()->select(
        FModel->index(at, 0),
        (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
}

// The first click on a column sorts it ascending, the next one descending, and a third ascending
// again.
void TMessageList::HeaderClicked(int column)
{
    const bool reverse = column == SortColumn() && SortOrder() == Qt::AscendingOrder;
    SortBy(column, reverse ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TMessageList::SortBy(int column, Qt::SortOrder order)
{
    FModel->SortBy(column, order);
    // Read back from the model, which turns a column out of range into server order; the header
    // then shows no arrow.
    const bool byColumn = SortColumn() != ServerOrder;
    header()->setSortIndicatorShown(byColumn);
    header()->setSortIndicator(byColumn ? SortColumn() : -1, SortOrder());
    // The model was reset on the way, so the current row, restored by number, may be anywhere and
    // is brought back into view.
    if (currentIndex().isValid()) {
        scrollTo(currentIndex());
    } else {
        scrollToTop();
    }
}

void TMessageList::SetFilter(const QString& text)
{
    FModel->SetFilter(text);
    ScheduleTotals();
}

// Notes message numbers, because rows mean something else after the rearrangement. It has to run
// while the model still holds the old rows.
void TMessageList::SaveSelection()
{
    FSavedSelection.clear();
    for (const int at : SelectedPositions()) FSavedSelection.push_back(FModel->RowAt(at).Number);
    const QModelIndex current = currentIndex();
    // 0 stands for no current row, so it must not be used as a message number.
    FSavedCurrent = current.isValid() ? FModel->RowAt(current.row()).Number : 0;
}

// Looks the saved numbers up among the new rows. A message that the filter now hides drops out of
// the selection for good: if 2 of 5 selected rows vanish, 3 stay selected even after the filter is
// lifted.
void TMessageList::RestoreSelection()
{
    std::vector<int> positions;
    positions.reserve(FSavedSelection.size());
    for (const int number : FSavedSelection)
        if (const int at = FModel->PositionOf(number); at >= 0) positions.push_back(at);
    FSavedSelection.clear();
    // Saved in the old order; RangesOf joins neighbours only if the positions ascend.
    std::sort(positions.begin(), positions.end());
    const QItemSelection kept = RangesOf(positions);
    const TBulkSelection bulk(FSelectingInBulk);
    // NoUpdate moves the current row without touching the selection, which is set on its own
    // below.
    if (const int current = FSavedCurrent != 0 ? FModel->PositionOf(FSavedCurrent) : -1; current >= 0)
        selectionModel()->setCurrentIndex(FModel->index(current, 0), QItemSelectionModel::NoUpdate);
    if (!kept.isEmpty()) selectionModel()->select(kept, QItemSelectionModel::Select);
    FSavedCurrent = 0;
}

void TMessageList::selectAll()
{
    // The tree view selects the rows it shows, which are those the filter lets through.
    FModel->Flush();
    const TBulkSelection bulk(FSelectingInBulk);
    ClearSelectionFirst();
    QTreeView::selectAll();
}

// Replaces the selection by the rows shown that wanted accepts and returns how many there are.
// With no match the selection ends up empty and the current row stays where it was.
int TMessageList::SelectRowsWhere(const std::function<bool(const TMessageListRow&)>& wanted)
{
    std::vector<int> positions;
    for (int at = 0; at < FModel->RowsShown(); ++at)
        if (wanted(FModel->RowAt(at))) positions.push_back(at);
    const TBulkSelection bulk(FSelectingInBulk);
    if (!positions.empty()) {
        // The first match becomes current and is scrolled to, without selecting it yet.
        selectionModel()->setCurrentIndex(FModel->index(positions.front(), 0), QItemSelectionModel::NoUpdate);
        scrollTo(currentIndex());
    }
    ClearSelectionFirst();
    selectionModel()->select(RangesOf(positions), QItemSelectionModel::Select);
    return static_cast<int>(positions.size());
}

void TMessageList::ClearSelectionFirst()
{
    // Qt works out what a new selection changes range against range: from a selection
    // cut into thousands of ranges (a filter taken back) that takes seconds, from none
    // it is immediate.
    selectionModel()->clearSelection();
}

// Expects ascending positions without repeats. 2, 3, 4 and 9 give two ranges, 2 to 4 and 9 alone,
// each across the full width of the columns.
QItemSelection TMessageList::RangesOf(const std::vector<int>& positions) const
{
    QItemSelection ranges;  // one range per run of neighbouring rows
    for (std::size_t i = 0; i < positions.size();) {
        std::size_t end = i + 1;
        while (end < positions.size() && positions[end] == positions[end - 1] + 1) ++end;
        ranges.select(FModel->index(positions[i], 0),
                      FModel->index(positions[end - 1], TMessageListModel::colCount - 1));
        i = end;
    }
    return ranges;
}

std::vector<int> TMessageList::SelectedPositions() const
{
    // From the ranges: the selection model's selectedRows() tests every row against
    // every range, which takes seconds once a selection is cut into thousands.
    const int count = FModel->rowCount();
    // One flag per row makes overlapping ranges count once and gives the positions in ascending
    // order.
    std::vector<bool> selected(static_cast<std::size_t>(count), false);
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        if (range.parent().isValid()) continue;
        // Clamped to the rows there are, so that a range reaching past them cannot write outside
        // the flags.
        for (int i = std::max(range.top(), 0); i <= std::min(range.bottom(), count - 1); ++i)
            selected[static_cast<std::size_t>(i)] = true;
    }
    std::vector<int> rows;
    for (int i = 0; i < count; ++i)
        if (selected[static_cast<std::size_t>(i)]) rows.push_back(i);
    return rows;
}

// The pointers lead into the model's entries and hold until a message is added or the list is
// cleared.
std::vector<const TMessageListRow*> TMessageList::VisibleSelectedRows() const
{
    std::vector<const TMessageListRow*> rows;
    for (const int at : SelectedPositions()) rows.push_back(&FModel->RowAt(at));
    return rows;
}

TMessageListTotals TMessageList::Totals() const
{
    TMessageListTotals totals;
    totals.Count = FModel->Count();
    totals.Bytes = FModel->Bytes();
    totals.ShownCount = FModel->RowsShown();
    totals.ShownBytes = totals.ShownCount == totals.Count ? totals.Bytes : FModel->ShownBytes();
    for (const TMessageListRow* row : VisibleSelectedRows()) {
        // Marked messages have left Count and Bytes, so they are kept out of the selected totals
        // too.
        if (row->MarkedForDeletion) continue;
        ++totals.SelectedCount;
        totals.SelectedBytes += KnownBytes(row->Size);
    }
    return totals;
}

QString TMessageList::TotalsText() const
{
    const TMessageListTotals totals = Totals();
    if (totals.Count == 0) return {};
    // A filter that hides rows: the rows shown, of how many.
    const bool filtered = totals.ShownCount != totals.Count;
    QString text = filtered ? QString::fromStdString(FormatWholeNumber(totals.ShownCount)) + " of " : QString();
    text += QString::fromStdString(FormatWholeNumber(totals.Count)) +
            (totals.Count == 1 ? " message, " : " messages, ") +
            QString::fromStdString(FormatByteSizeTenths(filtered ? totals.ShownBytes : totals.Bytes));
    // Added after a middle dot, and left out when no unmarked row is selected.
    if (totals.SelectedCount > 0) {
        text += QString::fromUtf8(" \u00b7 ") + QString::fromStdString(FormatWholeNumber(totals.SelectedCount)) +
                " selected, " + QString::fromStdString(FormatByteSizeTenths(totals.SelectedBytes));
    }
    return text;
}

// One rearrangement or selection change can send several signals; they end in a single
// TotalsChanged when the event loop turns.
void TMessageList::ScheduleTotals()
{
    if (FTotalsScheduled) return;
    FTotalsScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the signal, so that a change made by a listener schedules a further one.
        FTotalsScheduled = false;
        emit TotalsChanged();
    });
}

}  // namespace lw
