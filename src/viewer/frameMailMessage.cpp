/*
 * Shows one message in a frame: summary lines above, tabs for HTML, text, attachments and
 * debugging details below. The constructor creates the controls before the actions, since these
 * are wired to the buttons and the attachment list. DisplayMessage clears the previous message,
 * has the body built once into FBody and fills the pages from it; inline images, address lists and
 * the source are fetched later through FMessage, which is borrowed, so the message has to outlive
 * its display. FShowHint marks that a message is shown and FPartial that it is incomplete;
 * ActionListUpdate turns both, with the selection in the list, into the state of the commands and
 * has to follow a change of them.
 */
#include "viewer/frameMailMessage.h"

#include <QAction>
#include <QEvent>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <unistd.h>

#include "ui/untGuarded.h"
#include "ui/untNetUtilities.h"
#include "ui/untUtilities.h"
#include "message/LwMessage.h"
#include "message/LwMessageBody.h"
#include "message/LwTextRendering.h"
#include "prefs/cboZelPreferences.h"
#include "rtl/LwCharset.h"
#include "rtl/LwStreams.h"
#include "rtl/LwSysUtils.h"
#include "verdict/LwSenderDisplay.h"
#include "message/LwMessageFile.h"
#include "viewer/frmEMailAddressList.h"
#include "viewer/frmMailMessage.h"
#include "viewer/frmMessageSource.h"
#include "zel/ZelMiscellaneousGui.h"

namespace lw {

namespace {

// An image referred to by "cid:" larger than this shows as the placeholder: the
// view holds decoded images in memory.
constexpr std::int64_t kMaxInlineImageBytes = 16 * 1024 * 1024;

// The height without a verdict line; ShowVerdict adds 18 for one, which makes 107.
constexpr int kSummaryHeight = 89;
// Only the starting height of the part list; the splitter lets the user change it.
constexpr int kPartListHeight = 97;

// Asked anew on each call, so a changed preference counts from the next call on. Without a
// preferences object debugging is off.
[[nodiscard]] bool DebugMode()
{
    return AppPreferences != nullptr && AppPreferences->Debug();
}

// Without a preferences object this is false, and HTML is rendered.
[[nodiscard]] bool PreventViruses()
{
    return AppPreferences != nullptr && AppPreferences->PreventViruses();
}

// The lines as one text, separated (not ended) by line feeds.
[[nodiscard]] std::string JoinLines(const TStringList& lines)
{
    std::string text;
    for (int i = 0; i < lines.Count(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

[[nodiscard]] QLabel* CaptionLabel(const char* name, const char* text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

// A summary line: plain text (no markup, "&" shown as it is), cut rather than
// widening the frame.
[[nodiscard]] QLabel* ValueLabel(const char* name, QWidget* parent)
{
    // The object name is more than a label for tests or styles: GenericAddressDblClick compares it
    // to find out which line was clicked.
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// The Content-ID of a part without its angle brackets.
[[nodiscard]] std::string ContentIdOf(const TLwMessagePart& part)
{
    std::string id = Trim(part.ExtraHeaders().GetField("Content-ID"));
    if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
    return id;
}

// A tab page named pageName that holds content alone, edge to edge.
void AddPage(QTabWidget& tabs, const char* pageName, QWidget& content, const QString& title)
{
    // The page needs no parent here: addTab hands it to the tab widget, and the layout makes
    // content a child of the page. So content can be created without a parent too.
    auto* page = new QWidget;
    page->setObjectName(pageName);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(&content);
    tabs.addTab(page, title);
}

}  // namespace

TMailMessageFrame::TMailMessageFrame(QWidget* parent) : QFrame(parent)
{
    CreateControls();
    CreateActions();
}

TMailMessageFrame::~TMailMessageFrame() = default;

// Builds the panel first, because the event filter further down is installed on the labels it
// creates. The tabs are later addressed by pgHTML, pgText and pgDebugging, so the order in which
// they are added here must agree with those values.
void TMailMessageFrame::CreateControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(CreateSummaryPanel());
    lblPartial = new QLabel(this);
    lblPartial->setObjectName("lblPartial");
    // Rich text because the notice carries a link; ShowPartialNotice therefore escapes the text it
    // is given.
    lblPartial->setTextFormat(Qt::RichText);
    lblPartial->setWordWrap(true);
    lblPartial->setContentsMargins(8, 4, 8, 4);
    lblPartial->setAutoFillBackground(true);
    lblPartial->setBackgroundRole(QPalette::ToolTipBase);
    lblPartial->setForegroundRole(QPalette::ToolTipText);
    lblPartial->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    lblPartial->hide();
    // The link's target is not looked at. The frame downloads nothing itself; whoever is connected
    // to the signal does.
    connect(lblPartial, &QLabel::linkActivated, this, [this] { emit DownloadAllRequested(); });
    layout->addWidget(lblPartial);

    pgcntrlMain = new QTabWidget(this);
    pgcntrlMain->setObjectName("pgcntrlMain");
    pgcntrlMain->setTabPosition(QTabWidget::South);

    wbrwsrHTML = new TLwHtmlBrowser;
    wbrwsrHTML->setObjectName("wbrwsrHTML");
    // Looks into FMessage at the moment an image is wanted, so this one resolver serves each
    // message shown later.
    wbrwsrHTML->SetCidResolver([this](const QString& contentId) { return ContentIdImage(contentId); });
    TZelWebBrowserUtils::OpenLinksInSystemBrowser(*wbrwsrHTML);
    AddPage(*pgcntrlMain, "tbshtHTML", *wbrwsrHTML, "HTML");

    mText = new QPlainTextEdit;
    mText->setObjectName("mText");
    mText->setReadOnly(true);
    // Read-only, the text is still reached with Tab and read with the keyboard; Tab moves on.
    mText->setFocusPolicy(Qt::StrongFocus);
    mText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    mText->setTabChangesFocus(true);
    mText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    AddPage(*pgcntrlMain, "tbshtText", *mText, "Text");

    pgcntrlMain->addTab(CreateAttachmentsPage(), "Attachments");

    pgcntrlMain->addTab(CreateDebuggingPage(), "Debugging");
    layout->addWidget(pgcntrlMain, 1);

    // QLabel has no signal for a double click, so eventFilter catches it for these three.
    for (QLabel* label : {lblFrom, lblTo, lblCC}) label->installEventFilter(this);
    // Two signals for one handler: the row change covers the keyboard, the click a row that is
    // already current and so changes nothing.
    connect(lstbxMsgParts, &QListWidget::itemClicked, this, guarded([this] { lstbxMsgPartsClick(); }));
    connect(lstbxMsgParts, &QListWidget::currentRowChanged, this, guarded([this] { lstbxMsgPartsClick(); }));
    connect(lstvwAttachments, &QTreeWidget::itemSelectionChanged, this, guarded([this] { ActionListUpdate(); }));
    connect(lstvwAttachments, &QWidget::customContextMenuRequested, this,
            guarded([this](const QPoint& pos) { lstvwAttachmentsContextMenu(pos); }));
    connect(lstvwAttachments, &QTreeWidget::itemDoubleClicked, this, guarded([this] { lstvwAttachmentsDblClick(); }));
    // Both pages share one handler; the captured page tells it whose standard menu to build.
    for (QWidget* page : std::initializer_list<QWidget*>{mText, wbrwsrHTML}) {
        page->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(page, &QWidget::customContextMenuRequested, this,
                guarded([this, page](const QPoint& pos) { BodyContextMenu(*page, pos); }));
    }
}

// Builds the list and its two buttons, which do nothing until CreateActions connects them. Column
// 0 holds the name and the hidden data of a row, column 1 the size, column 2 the stored path.
QWidget* TMailMessageFrame::CreateAttachmentsPage()
{
    auto* page = new QWidget;
    page->setObjectName("Attachments");
    lstvwAttachments = new QTreeWidget(page);
    lstvwAttachments->setObjectName("lstvwAttachments");
    lstvwAttachments->setRootIsDecorated(false);
    lstvwAttachments->setUniformRowHeights(true);
    lstvwAttachments->setSelectionMode(QAbstractItemView::SingleSelection);
    lstvwAttachments->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstvwAttachments->setHeaderLabels({"Name", "Size", "Stored Path"});
    lstvwAttachments->header()->setStretchLastSection(false);
    // Right-aligned like the sizes AddAttachmentItem puts below it.
    lstvwAttachments->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    lstvwAttachments->setColumnWidth(0, 150);
    lstvwAttachments->setColumnWidth(1, 80);
    lstvwAttachments->setColumnWidth(2, 350);
    lstvwAttachments->setContextMenuPolicy(Qt::CustomContextMenu);
    lstvwAttachments->setToolTip("Double-click an attachment to open it");
    // The buttons run the list's own commands (their enabling follows ActionListUpdate).
    btnSaveAttachment = new QPushButton(ThemeIcon({"document-save-as"}, QStyle::SP_DialogSaveButton), "Sav&e...", page);
    btnSaveAttachment->setObjectName("btnSaveAttachment");
    btnSaveAllAttachments =
        new QPushButton(ThemeIcon({"document-save"}, QStyle::SP_DialogSaveButton), "Save A&ll...", page);
    btnSaveAllAttachments->setObjectName("btnSaveAllAttachments");
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(4, 0, 4, 4);
    buttons->addWidget(btnSaveAttachment);
    buttons->addWidget(btnSaveAllAttachments);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(lstvwAttachments, 1);
    layout->addLayout(buttons);
    return page;
}

QWidget* TMailMessageFrame::CreateSummaryPanel()
{
    pnlTop = new QWidget(this);
    pnlTop->setObjectName("pnlTop");
    pnlTop->setFixedHeight(kSummaryHeight);
    auto* grid = new QGridLayout(pnlTop);
    grid->setContentsMargins(8, 4, 8, 4);
    grid->setVerticalSpacing(2);
    lblFrom = ValueLabel("lblFrom", pnlTop);
    lblTo = ValueLabel("lblTo", pnlTop);
    lblCC = ValueLabel("lblCC", pnlTop);
    lblSubject = ValueLabel("lblSubject", pnlTop);
    lblDateSent = ValueLabel("lblDateSent", pnlTop);
    // Undoes the Ignored policy of ValueLabel: the date sits in a column that does not stretch,
    // and with its size hint ignored it would get no width of its own.
    lblDateSent->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    grid->addWidget(CaptionLabel("Label1", "From:", pnlTop), 0, 0);
    grid->addWidget(lblFrom, 0, 1);
    grid->addWidget(CaptionLabel("Label5", "Sent:", pnlTop), 0, 2, Qt::AlignRight);
    grid->addWidget(lblDateSent, 0, 3, Qt::AlignRight);
    grid->addWidget(CaptionLabel("Label2", "To:", pnlTop), 1, 0);
    // Spans the three columns to the right, as only the first row shares its space with the date.
    grid->addWidget(lblTo, 1, 1, 1, 3);
    grid->addWidget(CaptionLabel("Label3", "CC:", pnlTop), 2, 0);
    grid->addWidget(lblCC, 2, 1, 1, 3);
    grid->addWidget(CaptionLabel("Label4", "Subject:", pnlTop), 3, 0);
    grid->addWidget(lblSubject, 3, 1, 1, 3);
    lblVerdictCaption = CaptionLabel("lblVerdictCaption", "Verdict:", pnlTop);
    lblVerdict = ValueLabel("lblVerdict", pnlTop);
    grid->addWidget(lblVerdictCaption, 4, 0);
    grid->addWidget(lblVerdict, 4, 1, 1, 3);
    // Starts without a verdict line. It uses the panel, the caption and the value label, so it
    // can't run before all three exist.
    ShowVerdict({});
    grid->setColumnStretch(1, 1);
    return pnlTop;
}

// The page is built whether or not debugging is on; InitDisplay merely hides its tab. So the
// handlers can use these widgets without testing for null.
QWidget* TMailMessageFrame::CreateDebuggingPage()
{
    auto* tbshtDebugging = new QWidget;
    tbshtDebugging->setObjectName("tbshtDebugging");
    pgctrlDebugging = new QTabWidget(tbshtDebugging);
    pgctrlDebugging->setObjectName("pgctrlDebugging");

    auto* tbshtHeaders = new QWidget;
    tbshtHeaders->setObjectName("tbshtHeaders");
    rchedtHeaders = new QTextEdit(tbshtHeaders);
    rchedtHeaders->setObjectName("rchedtHeaders");
    rchedtHeaders->setReadOnly(true);
    rchedtHeaders->setAcceptRichText(false);
    rchedtHeaders->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* headersLayout = new QVBoxLayout(tbshtHeaders);
    headersLayout->setContentsMargins(0, 0, 0, 0);
    headersLayout->addWidget(rchedtHeaders);
    pgctrlDebugging->addTab(tbshtHeaders, "Headers");

    auto* tbshtMsgParts = new QWidget;
    tbshtMsgParts->setObjectName("tbshtMsgParts");
    Splitter1 = new QSplitter(Qt::Vertical, tbshtMsgParts);
    Splitter1->setObjectName("Splitter1");
    Splitter1->setChildrenCollapsible(false);
    lstbxMsgParts = new QListWidget(Splitter1);
    lstbxMsgParts->setObjectName("lstbxMsgParts");
    mMsgPart = new QPlainTextEdit(Splitter1);
    mMsgPart->setObjectName("mMsgPart");
    mMsgPart->setReadOnly(true);
    mMsgPart->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Splitter1->addWidget(lstbxMsgParts);
    Splitter1->addWidget(mMsgPart);
    // Extra height goes to the text of the part, while the list above keeps its own.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({kPartListHeight, 200});
    auto* partsLayout = new QVBoxLayout(tbshtMsgParts);
    partsLayout->setContentsMargins(0, 0, 0, 0);
    partsLayout->addWidget(Splitter1);
    pgctrlDebugging->addTab(tbshtMsgParts, "Message Parts");

    auto* layout = new QVBoxLayout(tbshtDebugging);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pgctrlDebugging);
    return tbshtDebugging;
}

// Each command is one action shared by menu and button, so there is a single handler and a single
// enabled state to keep.
void TMailMessageFrame::CreateActions()
{
    actnSaveAttachment = new QAction("Save &As...", this);
    actnSaveAttachment->setObjectName("actnSaveAttachment");
    actnSaveAttachment->setToolTip("Save As");
    actnSaveAttachment->setStatusTip("Saves the active file with a new name");
    actnSaveAllAttachments = new QAction("Save A&ll...", this);
    actnSaveAllAttachments->setObjectName("actnSaveAllAttachments");
    connect(actnSaveAttachment, &QAction::triggered, this, guarded([this] { actnSaveAttachmentExecute(); }));
    connect(actnSaveAllAttachments, &QAction::triggered, this, guarded([this] { actnSaveAllAttachmentsExecute(); }));
    connect(btnSaveAttachment, &QPushButton::clicked, actnSaveAttachment, &QAction::trigger);
    connect(btnSaveAllAttachments, &QPushButton::clicked, actnSaveAllAttachments, &QAction::trigger);

    actnViewSource = new QAction("View &Source", this);
    actnViewSource->setObjectName("actnViewSource");
    connect(actnViewSource, &QAction::triggered, this, guarded([this] { ViewSource(); }));
    actnOpenAttachedMessage = new QAction("&Open Message", this);
    actnOpenAttachedMessage->setObjectName("actnOpenAttachedMessage");
    // The row is looked up when the action runs, so it is the current one and not the one at the
    // time the menu was filled.
    connect(actnOpenAttachedMessage, &QAction::triggered, this, guarded([this] {
                if (QTreeWidgetItem* item = lstvwAttachments->currentItem())
                    OpenAttachedMessage(lstvwAttachments->indexOfTopLevelItem(item));
            }));

    // The pop-up menu's entries SaveAs1 and SaveAll1 are these actions themselves;
    // a forwarded message can be opened from it too.
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName("PopupMenu");
    PopupMenu->addAction(actnSaveAttachment);
    PopupMenu->addAction(actnSaveAllAttachments);
    PopupMenu->addAction(actnOpenAttachedMessage);
    // Comes last, since it touches all four actions and both buttons. With an empty list and no
    // message it leaves the commands disabled.
    ActionListUpdate();
}

void TMailMessageFrame::SetTabOrderAfter(QWidget* previous)
{
    // The page not shown is hidden, and Tab passes over it.
    setTabOrder(previous, mText);
    setTabOrder(mText, wbrwsrHTML);
}

// Applies the debug preference to the tabs and columns. DisplayMessage does not do that, so a
// change of the preference shows after this call only.
void TMailMessageFrame::InitDisplay()
{
    ClearDisplay();
    pgcntrlMain->setTabVisible(pgDebugging, DebugMode());
    // AddAttachmentItem goes on setting the path as text of column 2; with two columns there is
    // just no place where it appears.
    if (!DebugMode() && lstvwAttachments->columnCount() > 2) lstvwAttachments->setColumnCount(2);
}

// Empties the frame and deletes the stored files of the attachments that were listed. Whatever
// still refers to those paths finds no file afterwards, so this is not the way to refresh a
// message that stays on display; ShowBodyAgain is.
void TMailMessageFrame::ClearDisplay()
{
    SetShowHint(false);
    FBody = {};
    for (QLabel* label : {lblFrom, lblTo, lblCC, lblSubject, lblDateSent}) label->clear();
    ShowVerdict({});
    // Ends the partial state as well, so a notice for a message has to be set after
    // DisplayMessage, not before.
    ShowPartialNotice({});
    mText->clear();
    LoadHTMLIntoBrowser(*wbrwsrHTML, "<HTML></HTML>");
    // The tab is made visible before it is made current, which Qt needs.
    pgcntrlMain->setTabVisible(pgHTML, true);
    pgcntrlMain->setCurrentIndex(pgHTML);
    lstvwAttachments->clear();
    // A file that cannot be deleted stays; there is nothing the user could do about it.
    for (const std::string& path : FAttachmentFiles) ::unlink(path.c_str());
    // Forgotten once deleted, so that a later clearing does not remove a file that has meanwhile
    // been stored under the same path.
    FAttachmentFiles.clear();
    if (DebugMode()) {
        rchedtHeaders->clear();
        lstbxMsgParts->clear();
        mMsgPart->clear();
    }
    ActionListUpdate();
}

void TMailMessageFrame::ShowVerdict(const std::string& text)
{
    // The summary keeps its height unless there is a verdict line to show.
    constexpr int kVerdictLineHeight = 18;
    lblVerdict->setText(DisplayText(text));
    // The label cuts a long text, so the tool tip carries it in full.
    lblVerdict->setToolTip(DisplayText(text));
    lblVerdictCaption->setVisible(!text.empty());
    lblVerdict->setVisible(!text.empty());
    pnlTop->setFixedHeight(kSummaryHeight + (text.empty() ? 0 : kVerdictLineHeight));
}

// Needs the attachment rows in place, as it overwrites their sizes. An empty text ends the partial
// state but does not bring the sizes back; they return when the message is displayed again and the
// rows are rebuilt.
void TMailMessageFrame::ShowPartialNotice(const QString& text)
{
    FPartial = !text.isEmpty();
    lblPartial->setVisible(FPartial);
    if (FPartial) {
        // Escaped because the label reads rich text: a "<" in the notice would otherwise start a
        // tag.
        lblPartial->setText(text.toHtmlEscaped() + QStringLiteral(" <a href=\"download\">Download All</a>"));
        for (int i = 0; i < lstvwAttachments->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = lstvwAttachments->topLevelItem(i);
            item->setText(1, QStringLiteral("Not downloaded"));
            item->setToolTip(0, QStringLiteral("Download All to save or open this attachment"));
        }
    } else {
        lblPartial->clear();
    }
    ActionListUpdate();
}

// Replaces the message on display. The message is not copied: FMessage points to the caller's
// object for as long as it is shown.
void TMailMessageFrame::DisplayMessage(TLwMessage& message)
{
    FMessage = &message;
    // Has to run before CollectParts: it deletes the files noted in FAttachmentFiles, and in the
    // other order these would be the new message's. It also switches the hints off, so they are
    // turned on after it.
    ClearDisplay();
    SetShowHint(true);
    // Built once and kept, so that ShowBodyAgain can render anew without going through the message
    // again.
    FBody = BuildDisplayedBody(message);
    CollectParts();

    lblFrom->setText(DisplayText(AddressItemText(message.From())));
    lblTo->setText(DisplayText(AddressListText(message.Recipients())));
    lblCC->setText(DisplayText(AddressListText(message.CCList())));
    lblSubject->setText(DisplayText(ShownText(message.Subject())));
    lblDateSent->setText(FormatDateSent(message.Date()));

    ShowBodyPages();

    if (DebugMode()) FillDebuggingTab(message);
    ActionListUpdate();
}

// Shows the tabs that have something to show and picks the front one. A message with neither text
// nor HTML ends with both tabs hidden and no page chosen here.
void TMailMessageFrame::ShowBodyPages()
{
    bool textShown = false;
    bool htmlShown = false;
    ShowBody(textShown, htmlShown);
    pgcntrlMain->setTabVisible(pgText, textShown);
    pgcntrlMain->setTabVisible(pgHTML, htmlShown && !PreventViruses());
    // HTML wins when both are shown.
    if (textShown) pgcntrlMain->setCurrentIndex(pgText);
    if (pgcntrlMain->isTabVisible(pgHTML)) pgcntrlMain->setCurrentIndex(pgHTML);
}

// Renders the kept FBody again, which picks up the present "Prevent Viruses" setting. The summary,
// the attachment rows and their files stay untouched, unlike with ClearDisplay.
void TMailMessageFrame::ShowBodyAgain()
{
    if (!FShowHint) return;  // hints are on exactly while a message is shown
    mText->clear();
    LoadHTMLIntoBrowser(*wbrwsrHTML, "<HTML></HTML>");
    // The tab is made visible before it is made current, which Qt needs.
    pgcntrlMain->setTabVisible(pgHTML, true);
    ShowBodyPages();
}

void TMailMessageFrame::SetShowHint(bool on)
{
    // More than the tool tips hangs on this flag: ShowBodyAgain and CanViewSource read it as "a
    // message is shown".
    FShowHint = on;
    lblFrom->setToolTip(on ? "Double click to see " : "");
    lblTo->setToolTip(on ? "Double click to see full list" : "");
    lblCC->setToolTip(on ? "Double click to see full list" : "");
}

void TMailMessageFrame::CollectParts()
{
    // Listed holds indexes into the message's parts. The cast to a reference throws std::bad_cast
    // for a part that is no attachment, so only attachments may be listed there.
    for (const int index : FBody.Listed)
        AddAttachmentItem(dynamic_cast<const TLwAttachment&>(FMessage->Parts()[index]), index);
}

void TMailMessageFrame::AddAttachmentItem(const TLwAttachment& attachment, int index)
{
    auto* item = new QTreeWidgetItem(lstvwAttachments);
    item->setText(0, DisplayText(attachment.Filename()));
    // Rows and parts are numbered differently: when part 0 is the text and part 1 the first
    // attachment, row 0 carries index 1.
    item->setData(0, kPartIndexRole, index);
    // Kept as bytes, so the path used to open the file is exactly the stored one; the text in
    // column 2 is for reading only.
    item->setData(0, kStoredPathRole, QByteArray::fromStdString(attachment.StoredPath()));
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    struct stat status {};
    if (!attachment.StoredPath().empty() && ::stat(attachment.StoredPath().c_str(), &status) == 0) {
        item->setText(1, QString::fromStdString(FormatByteSize(status.st_size)));
        item->setText(2, DisplayText(attachment.StoredPath()));
        // Only a file that was found is noted for deletion by ClearDisplay. A row without one
        // shows "Unknown" and leaves nothing to remove.
        FAttachmentFiles.push_back(attachment.StoredPath());
    } else {
        item->setText(1, "Unknown");
    }
}

// The body the core builds for the window and the companion alike. With
// "Prevent Viruses" no HTML is rendered: the Text page shows the text rendering.
void TMailMessageFrame::ShowBody(bool& textShown, bool& htmlShown)
{
    // A message with plain text and HTML fills both pages. One with HTML only fills the HTML page,
    // and the text made from it appears just when "Prevent Viruses" keeps the HTML away.
    htmlShown = !FBody.Html.empty() && !PreventViruses();
    textShown = FBody.TextHasPlain || (FBody.HasText && !htmlShown);
    if (textShown) mText->setPlainText(QString::fromStdString(FBody.Text));
    if (htmlShown) LoadHTMLIntoBrowser(*wbrwsrHTML, FBody.Html);
}

// Gives the bytes of the attachment a "cid:" link names, or nothing, which makes the view show its
// placeholder.
QByteArray TMailMessageFrame::ContentIdImage(const QString& contentId) const
{
    if (FMessage == nullptr) return {};
    const std::string wanted = QUrl::fromPercentEncoding(contentId.toUtf8()).toStdString();
    const TLwMessageParts& parts = FMessage->Parts();
    for (int i = 0; i < parts.Count(); ++i) {
        const auto* attachment = dynamic_cast<const TLwAttachment*>(&parts[i]);
        if (attachment == nullptr || ContentIdOf(*attachment) != wanted) continue;
        try {
            TFileStream file(attachment->StoredPath(), TFileMode::fmOpenRead);
            // Tested before reading, so a huge file never gets into memory. The limit is 16777216
            // bytes; a file of exactly that size is still shown. The first part with the wanted id
            // decides, even when it is too large.
            if (file.Size() > kMaxInlineImageBytes) return {};
            return QByteArray::fromStdString(file.ReadRemaining());
        } catch (const EStreamError&) {
            return {};  // the file is gone: the placeholder shows instead
        }
    }
    return {};
}

// Returning true ends the event here, so the label itself does not see the double click; other
// events take the usual way.
bool TMailMessageFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick && (watched == lblFrom || watched == lblTo || watched == lblCC)) {
        RunGuarded([&] { GenericAddressDblClick(watched); });
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void TMailMessageFrame::GenericAddressDblClick(QObject* sender)
{
    if (FMessage == nullptr) return;
    const QString name = sender->objectName();
    // Lives on the stack: exec returns when the dialog is closed, and the form goes with this
    // call. For an empty line the form is dropped without having been shown.
    TAddressListForm form(this);
    if (name == lblFrom->objectName() && !lblFrom->text().isEmpty()) {
        // The label only tells whether there is something to list; the addresses come from the
        // message, where they are not shortened for display.
        form.ShowAddress(FMessage->From());
        form.SetListTitle("From");
    } else if (name == lblTo->objectName() && !lblTo->text().isEmpty()) {
        form.ShowAddressList(FMessage->Recipients());
        form.SetListTitle("To");
    } else if (name == lblCC->objectName() && !lblCC->text().isEmpty()) {
        form.ShowAddressList(FMessage->CCList());
        form.SetListTitle("CC");
    } else {
        return;  // an empty line: nothing to list
    }
    form.exec();
}

// The one place that sets the state of the commands. It only reads, from FPartial, FShowHint, the
// message and the list, so calling it once too often does no harm, while a missed call leaves
// buttons in their old state.
void TMailMessageFrame::ActionListUpdate()
{
    // The attachments of a message shown in part are cut off: nothing of them is saved or opened.
    actnSaveAttachment->setEnabled(!FPartial && !lstvwAttachments->selectedItems().isEmpty());
    actnSaveAllAttachments->setEnabled(!FPartial && lstvwAttachments->topLevelItemCount() > 0);
    // The buttons do not follow the actions by themselves, as they are connected by their click
    // alone.
    btnSaveAttachment->setEnabled(actnSaveAttachment->isEnabled());
    btnSaveAllAttachments->setEnabled(actnSaveAllAttachments->isEnabled());
    actnViewSource->setEnabled(CanViewSource());
    QTreeWidgetItem* current = lstvwAttachments->currentItem();
    // Hidden and not just disabled, so the menu offers the entry only on a row that holds a
    // message.
    actnOpenAttachedMessage->setVisible(!FPartial && current != nullptr &&
                                        IsAttachedMessage(lstvwAttachments->indexOfTopLevelItem(current)));
}

void TMailMessageFrame::lstvwAttachmentsContextMenu(const QPoint& pos)
{
    ActionListUpdate();
    // A scroll area reports the position relative to its viewport; mapping it from the list itself
    // would shift the menu by the height of the header.
    PopupMenu->popup(lstvwAttachments->viewport()->mapToGlobal(pos));
}

void TMailMessageFrame::BodyContextMenu(QWidget& page, const QPoint& pos)
{
    ActionListUpdate();
    QMenu* menu = nullptr;
    // QPlainTextEdit and QTextEdit are unrelated classes that each build their own menu, so both
    // casts are tried; a page that is neither gets no menu.
    if (auto* text = qobject_cast<QPlainTextEdit*>(&page)) menu = text->createStandardContextMenu();
    if (auto* browser = qobject_cast<QTextEdit*>(&page)) menu = browser->createStandardContextMenu();
    if (menu == nullptr) return;
    // The window flags are passed on because setParent without them would turn the menu from a
    // pop-up into a plain child widget.
    menu->setParent(&page, menu->windowFlags());  // freed with the page at the latest
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    // The action belongs to the frame, so it survives the menu, which is deleted when it closes.
    menu->addAction(actnViewSource);
    // The name Qt gives the viewport of a scroll area; the page itself serves when no such child
    // is found.
    const QWidget* viewport = page.findChild<QWidget*>("qt_scrollarea_viewport");
    menu->popup((viewport != nullptr ? viewport : &page)->mapToGlobal(pos));
}

bool TMailMessageFrame::CanViewSource() const
{
    // FMessage keeps its value when the display is cleared, so the pointer alone does not prove
    // that a message is shown; FShowHint is tested first.
    return FShowHint && FMessage != nullptr && FMessage->Original().Available();
}

void TMailMessageFrame::ViewSource()
{
    if (!CanViewSource()) return;
    // Not freed here: as a child of the top-level window it goes with that at the latest.
    auto* window = new TMessageSourceForm(this->window());
    window->ShowSource(*FMessage);
}

// Takes any row number: topLevelItem returns null for one outside the list, -1 included. The part
// index is checked against the present message too, before it is used.
bool TMailMessageFrame::IsAttachedMessage(int row) const
{
    const QTreeWidgetItem* item = lstvwAttachments->topLevelItem(row);
    if (item == nullptr || FMessage == nullptr) return false;
    const int index = item->data(0, kPartIndexRole).toInt();
    if (index < 0 || index >= FMessage->Parts().Count()) return false;
    const auto* attachment = dynamic_cast<const TLwAttachment*>(&FMessage->Parts()[index]);
    // Compares the beginning only, as parameters may follow the type: "message/rfc822;
    // name=note.eml" counts as well.
    return attachment != nullptr && StartsText("message/rfc822", Trim(attachment->ContentType()));
}

void TMailMessageFrame::OpenAttachedMessage(int row)
{
    // Tested here again, so the method holds for any caller and not just for the menu, where the
    // entry is hidden in these cases.
    if (FPartial || !IsAttachedMessage(row)) return;
    const TLwAttachment& attachment = AttachmentOfItem(row);
    auto message = std::make_unique<TLwMessage>();
    // Loaded before the window is created: when loading raises, the message is freed and no empty
    // window is left behind.
    LoadMessageFile(attachment.StoredPath(), *message);
    auto* window = new TMailMessageForm(this->window());
    // Here the window takes over the message, unlike DisplayMessage, which borrows it: nobody else
    // would keep this one alive.
    window->ShowOwnMessage(std::move(message));
}

void TMailMessageFrame::lstvwAttachmentsDblClick()
{
    if (QTreeWidgetItem* item = lstvwAttachments->currentItem())
        OpenAttachment(lstvwAttachments->indexOfTopLevelItem(item));
}

void TMailMessageFrame::FillDebuggingTab(TLwMessage& message)
{
    rchedtHeaders->clear();
    QTextCursor cursor(rchedtHeaders->document());
    // Headings bold at 10 points, the rest at 8; only weight and size change.
    const auto append = [&cursor](const std::string& text, bool heading) {
        QTextCharFormat format = cursor.charFormat();
        format.setFontWeight(heading ? QFont::Bold : QFont::Normal);
        format.setFontPointSize(heading ? 10 : 8);
        cursor.insertText(DisplayText(WithLineFeeds(text)), format);
    };
    append("Headers: \r\n", true);
    append(message.RawHeaders().Text(), false);
    append("\r\n", false);
    append("Extra Headers: \r\n", true);
    append(message.ExtraHeaders().Text(), false);
    append("\r\n", false);
    append("Body: \r\n", true);
    append(message.Body().Text(), false);
    // Brings the view back to the first header after the text has been inserted.
    rchedtHeaders->moveCursor(QTextCursor::Start);

    lstbxMsgParts->clear();
    const TLwMessageParts& parts = message.Parts();
    for (int n = 0; n < parts.Count(); ++n) {
        const TLwMessagePart& part = parts[n];
        const std::string line =
            std::to_string(n) + ": " +
            Format("ContentType: \"%s\" ContentTransfer: \"%s\" IsEncoded: \"%s\"", part.ContentType().c_str(),
                   part.ContentTransfer().c_str(), BoolToText[part.IsEncoded]);
        auto* item = new QListWidgetItem(DisplayText(line), lstbxMsgParts);
        // The click handler finds the part by this number and not by the text of the line.
        item->setData(kPartIndexRole, n);
    }
}

void TMailMessageFrame::lstbxMsgPartsClick()
{
    const QListWidgetItem* item = lstbxMsgParts->currentItem();
    // Clearing the list reports a row change too, at a time when no item is current.
    if (item == nullptr || FMessage == nullptr) return;
    const TLwMessagePart& part = FMessage->Parts()[item->data(kPartIndexRole).toInt()];
    // A text part is shown with its lines decoded by the charset of its content type. Of an
    // attachment only the header details are shown; its file is not opened. A part that is neither
    // leaves the previous text in place.
    if (const auto* text = dynamic_cast<const TLwText*>(&part)) {
        mMsgPart->setPlainText(
            DisplayTextInCharset(JoinLines(text->Body()), CharSetFromContentType(text->ContentType())));
    } else if (const auto* attachment = dynamic_cast<const TLwAttachment*>(&part)) {
        mMsgPart->setPlainText(DisplayText(
            "Attachment - " +
            Format("Filename: %s Boundary: %s ContentType: %s ContentTransfer: %s ContentDisposition: %s",
                   attachment->Filename().c_str(), attachment->Boundary.c_str(), attachment->ContentType().c_str(),
                   attachment->ContentTransfer().c_str(), attachment->ContentDisposition().c_str())));
    }
}

}  // namespace lw
