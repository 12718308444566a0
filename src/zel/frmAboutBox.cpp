/*
 * Shows a fixed-size dialog with program, system and memory facts, plus an optional credit panel
 * and an optional panel of extra items. The constructor creates the controls at designed
 * positions, fills them from the version and system objects, then widens the form where text needs
 * it. Showing the dialog builds the extra items and sets the final height from the panels in use.
 * An event filter on the controls tracks the keys that unlock an HTML report, which is assembled
 * from the same two objects.
 */
#include "zel/frmAboutBox.h"

#include "ui/untGuarded.h"
#include "ui/untModalUi.h"
#include "ui/untUtilities.h"
#include "rtl/LwSysUtils.h"
#include "zel/ZelAppIcon.h"
#include "zel/ZelMiscellaneous.h"
#include "zel/ZelMiscellaneousGui.h"
#include "zel/frmHTMLDialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPixmap>

#include <algorithm>

namespace lw {

namespace {

// These sizes fit together: 80 + 233 leaves a right margin of 9 in 322, and 245 - 85 leaves 160
// for the main panel, where the credit panel ends at 150.
constexpr int DesignedClientWidth = 322;
constexpr int DesignedClientHeight = 245;
constexpr int BottomPanelHeight = 85;
constexpr int PanelLeft = 80;
constexpr int PanelWidth = 233;
constexpr const char* LibraryCreditURL = "https://www.qt.io/";

// The parent owns the label. Its size is taken after the font is set, since bold text is wider and
// later layout relies on the measured width.
QLabel* MakeLabel(QWidget* parent, const char* name, int x, int y, bool bold = false, const QString& text = {})
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);  // outside text, never HTML, and no "&" accelerators
    if (bold) {
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
    }
    label->move(x, y);
    label->adjustSize();
    return label;
}

QFrame* MakeBevel(QWidget* parent, const char* name, int x, int y, int width)
{
    auto* bevel = new QFrame(parent);
    bevel->setObjectName(name);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(x, y, width, 3);
    return bevel;
}

// Restores the cursor when it goes out of scope, also on an exception.
class TWaitCursor {
public:
    // Qt stacks override cursors, so this one needs exactly one matching restore.
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { Restore(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
    // May be called early, before a modal dialog; FActive then keeps the destructor from popping a
    // second cursor off the stack.
    void Restore()
    {
        if (FActive) QApplication::restoreOverrideCursor();
        FActive = false;
    }

private:
    bool FActive = true;
};

// Inserts the value as raw HTML, so callers must escape outside text first.
std::string Row(const char* label, const std::string& value)
{
    return std::string("<TR><TD>") + label + "</TD><TD>" + value + "</TD></TR>";
}

// A row whose value goes through HtmlCell (an empty value still draws its cell).
std::string CellRow(const char* label, const std::string& value)
{
    return Row(label, HtmlCell(HtmlEscape(value)));
}

// Leaves the table open; whoever appends it must also append the closing tag.
const char* const TableStart =
    "<TABLE CELLSPACING=0 BORDER=1 CELLPADDING=3><TR BGCOLOR=#c0c0c0><TD><B>Item</B></TD><TD><B>Value</B></TD></TR>";

}  // namespace

// The order matters: the size is fixed first because FormCreate records the height, and the
// controls must exist before it fills them. LayoutPanels is called directly because Qt holds back
// resize events until a widget is shown.
TFormAboutBox::TFormAboutBox(QWidget* parent, const TZelPlatform& platform, const std::string& modulePath)
    : QDialog(parent), ZelVerInfo(modulePath, platform), ZelSysInfo(platform)
{
    setObjectName("FormAboutBox");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(DesignedClientWidth, DesignedClientHeight);
    BuildControls();
    FormCreate(modulePath);
    LayoutPanels();
}

TFormAboutBox::~TFormAboutBox() = default;

void TFormAboutBox::BuildControls()
{
    pnlMain = new QWidget(this);
    pnlMain->setObjectName("pnlMain");

    Image1 = new QLabel(pnlMain);
    Image1->setObjectName("Image1");
    Image1->move(16, 16);
    // The loop at the end installs the same filter again. Qt treats that as a move, so a double
    // click still arrives once.
    Image1->installEventFilter(this);

    lblAppName = MakeLabel(pnlMain, "lblAppName", PanelLeft, 16, true);
    lblAppVersion = MakeLabel(pnlMain, "lblAppVersion", PanelLeft, 40, true);
    lblAppCopyright = MakeLabel(pnlMain, "lblAppCopyright", PanelLeft, 64);
    lblAppCompany = MakeLabel(pnlMain, "lblAppCompany", PanelLeft, 88);

    LibraryCreditsPnl = new QWidget(pnlMain);
    LibraryCreditsPnl->setObjectName("LibraryCreditsPnl");
    LibraryCreditsPnl->setGeometry(PanelLeft, 111, PanelWidth, 39);
    LibraryCreditsPnl->hide();
    Bevel2 = MakeBevel(LibraryCreditsPnl, "Bevel2", 0, 0, PanelWidth);
    Label2 =
        MakeLabel(LibraryCreditsPnl, "Label2", 0, 7, false, "This application was built using open-source libraries.");
    QFont small = Label2->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    Label2->setFont(small);
    // The label was measured in the larger font, so it is measured again.
    Label2->adjustSize();
    ZelWebLink1 = new TZelWebLink(LibraryCreditsPnl);
    ZelWebLink1->setObjectName("ZelWebLink1");
    ZelWebLink1->setFont(small);
    ZelWebLink1->setText("www.qt.io");
    ZelWebLink1->SetURL(LibraryCreditURL);
    ZelWebLink1->SetHighlightColour(Qt::blue);
    ZelWebLink1->SetHyperLinkEnabled(true);
    // Comes after the font and colour: highlighting underlines the font in force and reads the
    // highlight colour at this moment, so a later setFont would drop the underline.
    ZelWebLink1->SetAlwaysHighlight(true);
    ZelWebLink1->move(0, 22);
    ZelWebLink1->adjustSize();
    spdbtnLibraryLicence = new QToolButton(LibraryCreditsPnl);
    spdbtnLibraryLicence->setObjectName("spdbtnLibraryLicence");
    spdbtnLibraryLicence->setText("&Licence");
    spdbtnLibraryLicence->setAutoRaise(true);
    spdbtnLibraryLicence->setGeometry(PanelWidth - 49, 9, 49, 25);
    connect(spdbtnLibraryLicence, &QToolButton::clicked, this, guarded([this](bool) { spdbtnLibraryLicenceClick(); }));

    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName("pnlBottom");
    Bevel1 = MakeBevel(pnlBottom, "Bevel1", PanelLeft, 0, PanelWidth);
    lblWindowsVersion = MakeLabel(pnlBottom, "lblWindowsVersion", PanelLeft, 10);
    Label1 = MakeLabel(pnlBottom, "Label1", PanelLeft, 31, false, "Memory Available:");
    lblMemorySize = MakeLabel(pnlBottom, "lblMemorySize", 232, 32);
    lblMemorySize->setAlignment(Qt::AlignRight | Qt::AlignTop);
    btnOK = new QPushButton("OK", pnlBottom);
    btnOK->setObjectName("btnOK");
    btnOK->setGeometry(240, 52, 75, 25);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

    ExtraPanel = new QWidget(pnlMain);
    ExtraPanel->setObjectName("ExtraPanel");
    ExtraPanel->setGeometry(PanelLeft, 0, PanelWidth, 39);
    ExtraPanel->hide();

    // The form sees every key first (Ctrl+Shift arms the technical report).
    installEventFilter(this);
    // A key that a focused child accepts never travels up to the form, so each child needs the
    // filter too. The search covers children at every depth but only those that exist now, hence
    // its place at the end.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

void TFormAboutBox::FormCreate(const std::string& modulePath)
{
    FArmedForTechnicalInfo = false;
    // Baseline for ArrangePanels, which derives each height from it and not from the current one,
    // so repeated calls do not add up.
    FDesignedHeight = height();
    try {
        ZelVerInfo.SetFileName(modulePath.empty() ? RunningProgramPath() : modulePath);
    } catch (const EOSError& e) {
        const std::string text = SysErrorMessage(e.ErrorCode());
        TZelMessageBoxes::Display(Format(ZelVersionInfoMissingFmt, text.c_str(), e.ErrorCode()), mb::Ok);
        // Rethrown after the message, so construction fails and no half-filled dialog can be
        // shown.
        throw;
    }

    const QPixmap icon = QPixmap::fromImage(AppIconImage(48));
    Image1->setPixmap(icon);
    Image1->resize(icon.size());
    setWindowIcon(AppIcon());

    const std::string& title = ApplicationTitle();
    setWindowTitle(DisplayText("About " + title));

    lblMemorySize->setText(DisplayText(ZelSysInfo.PhysicalMemoryKBStr()));
    lblWindowsVersion->setText(DisplayText(ZelVerInfo.WindowsInfo().FullWindowsVersion()));
    lblAppName->setText(DisplayText(ZelVerInfo.ProductName().empty() ? title : ZelVerInfo.ProductName()));
    lblAppVersion->setText(DisplayText("Version: " + ZelVerInfo.FullVersion()));
    lblAppCopyright->setText(DisplayText(ZelVerInfo.LegalCopyright()));
    lblAppCompany->setText(DisplayText("Company: " + ZelVerInfo.CompanyName()));
    for (QLabel* l : {lblMemorySize, lblWindowsVersion, lblAppName, lblAppVersion, lblAppCopyright, lblAppCompany})
        l->adjustSize();
    // Right alignment needs a fixed box: 232 + 81 ends at 313, the right edge of the panels. Only
    // the height comes from adjustSize above.
    lblMemorySize->setGeometry(232, 32, 81, lblMemorySize->height());
    WidenToFitLabels();
}

// Our fonts are wider than the ones the form was designed with: a label that would be
// cut off widens the form, and the credit panel grows so that its text stays clear of
// the "Licence" button (the extra panel keeps its designed width).
void TFormAboutBox::WidenToFitLabels()
{
    // With a credit text 200 wide, creditWidth is 200 + 6 + 49 = 255 and right is 80 + 255 + 9 =
    // 344. The form grows by 22 and the credit panel becomes 255 wide. When everything fits, right
    // stays 322 and nothing moves.
    const int creditWidth = std::max(PanelWidth, Label2->width() + 6 + spdbtnLibraryLicence->width());
    int right = std::max(DesignedClientWidth, PanelLeft + creditWidth + 9);
    for (QLabel* l : {lblAppName, lblAppVersion, lblAppCopyright, lblAppCompany, lblWindowsVersion})
        right = std::max(right, l->x() + l->width() + 9);
    const int extra = right - DesignedClientWidth;
    if (extra <= 0) return;
    setFixedWidth(right);
    LibraryCreditsPnl->resize(right - PanelLeft - 9, LibraryCreditsPnl->height());
    Bevel2->resize(LibraryCreditsPnl->width(), Bevel2->height());
    Bevel1->resize(LibraryCreditsPnl->width(), Bevel1->height());
    // Reads the new panel width, so the panel must be resized first.
    spdbtnLibraryLicence->move(LibraryCreditsPnl->width() - spdbtnLibraryLicence->width(), spdbtnLibraryLicence->y());
    // These two shift relative to where they stand, so the method must run just once per form.
    lblMemorySize->move(lblMemorySize->x() + extra, lblMemorySize->y());
    btnOK->move(btnOK->x() + extra, btnOK->y());
}

void TFormAboutBox::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    LayoutPanels();
}

void TFormAboutBox::LayoutPanels()
{
    // The bottom panel keeps its height and sticks to the lower edge; the main panel absorbs any
    // change.
    pnlMain->setGeometry(0, 0, width(), height() - BottomPanelHeight);
    pnlBottom->setGeometry(0, height() - BottomPanelHeight, width(), BottomPanelHeight);
}

void TFormAboutBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as after minimising, and must not
    // rebuild the panel.
    if (!event->spontaneous()) RunGuarded([this] { FormShow(); });
}

void TFormAboutBox::SetFormHeight(int h)
{
    setFixedHeight(h);
    LayoutPanels();
}

void TFormAboutBox::SetShowLibraryCredit(bool value)
{
    if (value == FShowLibraryCredit) return;
    FShowLibraryCredit = value;
    ArrangePanels();
}

void TFormAboutBox::SetShowExtraPanel(bool value)
{
    if (value == FShowExtraPanel) return;
    FShowExtraPanel = value;
    // This only arranges. The contents come from BuildExtraPanel, which FormShow runs, so set the
    // flag before the dialog is shown.
    ArrangePanels();
}

void TFormAboutBox::FormShow()
{
    // Built first, because ArrangePanels needs the finished height.
    if (FShowExtraPanel) BuildExtraPanel();
    ArrangePanels();
}

void TFormAboutBox::ArrangePanels()
{
    // Worked with a designed height of 245, a credit panel of 39 at y 111 and an extra panel of
    // 60. Credit alone keeps 245; neither gives 245 - 39 - 10 = 196. Both give 60 + 245 + 10 = 315
    // with the extra panel at 160. Extra alone takes the credit's place at 111 and gives 245 + 60
    // - 39 = 266. Where a panel is shown, a gap of 10 remains below the last one.
    const int creditHeight = LibraryCreditsPnl->height();
    LibraryCreditsPnl->setVisible(FShowLibraryCredit);
    if (FShowExtraPanel && ExtraItems.CountShownExtraItems() > 0) {
        ExtraPanel->setVisible(true);
        if (FShowLibraryCredit) {
            SetFormHeight(ExtraPanel->height() + FDesignedHeight + 10);
            ExtraPanel->move(ExtraPanel->x(), LibraryCreditsPnl->y() + creditHeight + 10);
        } else {
            ExtraPanel->move(ExtraPanel->x(), LibraryCreditsPnl->y());
            SetFormHeight(FDesignedHeight + ExtraPanel->height() - creditHeight);
        }
    } else {
        ExtraPanel->setVisible(false);
        SetFormHeight(FShowLibraryCredit ? FDesignedHeight : FDesignedHeight - creditHeight - 10);
    }
}

void TFormAboutBox::BuildExtraPanel()
{
    // Built once per showing: remove what an earlier build put there.
    for (QWidget* child : ExtraPanel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
    const int panelWidth = ExtraPanel->width();
    MakeBevel(ExtraPanel, "ExtraBevel", 0, 0, panelWidth);
    // Starts below the 3 pixel bevel with a gap of 5.
    int y = 3 + 5;
    int bottom = y;
    for (const TExtraInfoItem& item : ExtraItems) {
        QLabel* name = nullptr;
        int nameWidth = 0;
        if (!item.Name.empty()) {
            name = MakeLabel(ExtraPanel, "ExtraName", 0, y, true, DisplayText(item.Name));
            nameWidth = name->width();
        }
        QLabel* value =
            MakeLabel(ExtraPanel, "ExtraValue", name ? nameWidth + 5 : 0, y, false, DisplayText(item.Value));
        // A value that does not fit beside its name moves to the line below and wraps only if it
        // is still too wide. In a panel of 233, a name of 60 and a value of 180 need 245, so the
        // value moves down but stays on one line.
        if (value->x() + value->width() > panelWidth) {
            value->move(0, name ? y + 15 : y);
            if (value->width() > panelWidth) {
                value->setWordWrap(true);
                // The large height is just headroom; the result holds the height the wrapped text
                // really needs.
                const QRect r =
                    value->fontMetrics().boundingRect(QRect(0, 0, panelWidth, 100000), Qt::TextWordWrap, value->text());
                value->setGeometry(value->x(), value->y(), panelWidth, r.height());
            }
        }
        bottom = value->y() + value->height();
        y = bottom + 5;
        // Children added to a parent that is already visible stay hidden until shown explicitly.
        value->show();
        if (name) name->show();
    }
    // Ends at the last value without the trailing gap; with no items the height is 8.
    ExtraPanel->resize(panelWidth, bottom);
}

void TFormAboutBox::FormKeyDown(Qt::KeyboardModifiers shift)
{
    // Qt reports the modifiers as they are after the press, so pressing the second of the two keys
    // already arms.
    if ((shift & Qt::ControlModifier) && (shift & Qt::ShiftModifier)) FArmedForTechnicalInfo = true;
}

void TFormAboutBox::FormKeyUp()
{
    // Releasing any key disarms, not just Ctrl or Shift.
    FArmedForTechnicalInfo = false;
}

bool TFormAboutBox::eventFilter(QObject* watched, QEvent* event)
{
    // Key events are only observed and go on to their target. One key may pass here several times
    // on its way up the parents, which does no harm because arming repeats safely. A double click
    // on the icon is consumed.
    switch (event->type()) {
        case QEvent::KeyPress:
            FormKeyDown(static_cast<QKeyEvent*>(event)->modifiers());
            break;
        case QEvent::KeyRelease:
            FormKeyUp();
            break;
        case QEvent::MouseButtonDblClick:
            if (watched == Image1) {
                RunGuarded([this] { EasterEggDblClick(); });
                return true;
            }
            break;
        default:
            break;
    }
    return QDialog::eventFilter(watched, event);
}

void TFormAboutBox::EasterEggDblClick()
{
    if (!FArmedForTechnicalInfo) return;
    // Covers building the report, which can throw; the destructor then restores the cursor.
    TWaitCursor wait;
    auto dialog = std::make_unique<TFormHTMLDialog>(this);
    dialog->SetDialogSize(550, 450);
    dialog->SetTitle("Technical Info");
    dialog->SetHTML(BuildTechnicalReport());
    dialog->SetResizable(true);
    // Without this the wait cursor would stay over the modal dialog until it closed.
    wait.Restore();
    // The modal loop may run long after a key was released elsewhere: start unarmed again.
    FArmedForTechnicalInfo = false;
    // Blocks until closed. The unique_ptr then deletes the dialog, which also removes it from its
    // parent, so it is not deleted twice.
    dialog->exec();
}

void TFormAboutBox::spdbtnLibraryLicenceClick()
{
    auto dialog = std::make_unique<TFormHTMLDialog>(this);
    dialog->SetDialogSize(400, 350);
    dialog->SetTitle("Library Licence Statement");
    dialog->SetHTML(LibraryLicencePage());
    dialog->SetResizable(false);
    dialog->exec();
}

std::string TFormAboutBox::BuildTechnicalReport()
{
    const TZelVersionInfo& v = ZelVerInfo;
    std::string html =
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"><HTML><HEAD>  <TITLE>Technical "
        "Info</TITLE></HEAD><BODY><H2>Introduction</H2>This needs a bit of tidy up and general improvement, no time "
        "for that right now.<H2>Application</H2>";
    html += TableStart;
    html += "<TR><TD>Filename</TD><TD>" + HtmlCell(HtmlEscape(v.FileName())) + "</TD></TR>";
    html += CellRow("Company Name", v.CompanyName());
    html += CellRow("Copyright", v.LegalCopyright());
    html += CellRow("Trademarks", v.LegalTrademarks());
    html += CellRow("Description", v.FileDescription());
    html += CellRow("Comments", v.Comments());
    html += CellRow("Product Name", v.ProductName());
    html += CellRow("Product Version", v.ProductVersion());
    html += CellRow("Internal Name", v.InternalName());
    html += CellRow("Original File", v.OriginalFilename());
    html += CellRow("File Version", v.FileVersion());
    html += CellRow("Full Version", v.FullVersion());
    html += CellRow("Version", v.Version());
    html += CellRow("Major Version", IntToStr(v.MajorVersion()));
    html += CellRow("Minor Version", IntToStr(v.MinorVersion()));
    html += CellRow("Release", IntToStr(v.Release()));
    html += CellRow("Build", IntToStr(v.Build()));
    html += CellRow("Language", v.TransLanguage());
    html += CellRow("Locale", IntToStr(v.FileLocale()));
    html += CellRow("Code Page", IntToStr(v.FileCodePage()));

    static const std::pair<TModAttrib, const char*> attributeNames[] = {{TModAttrib::maDebug, "Debug"},
                                                                        {TModAttrib::maSpecial, "Special"},
                                                                        {TModAttrib::maPreRelease, "PreRelease"},
                                                                        {TModAttrib::maPrivate, "Private"},
                                                                        {TModAttrib::maDLL, "DLL"}};
    std::string attributes;
    // Names are joined in table order without a separator: maDebug with maDLL gives "DebugDLL".
    // They are fixed literals, so they need no escaping.
    for (const auto& [attribute, name] : attributeNames)
        if (v.ModuleAttributes().Contains(attribute)) attributes += name;
    html += "<TR><TD>Module Attributes</TD><TD>" + HtmlCell(attributes) + "</TD></TR>";

    const TZelWindowsInfo& w = v.WindowsInfo();
    html += "</TABLE><H2>Windows</H2>";
    html += TableStart;
    html += CellRow("Full Version", w.FullWindowsVersion());
    html += CellRow("Platform", w.Platform());
    html += CellRow("Version", w.Version());
    html += CellRow("Build", w.Build());
    html += CellRow("Info", w.Info());
    html += CellRow("Platform ID", IntToStr(w.PlatformID()));
    html += CellRow("Major Version", IntToStr(w.MajorVer()));
    html += CellRow("Minor Version", IntToStr(w.MinorVer()));
    html += CellRow("Build", IntToStr(w.BuildNum()));

    html += "</TABLE><H2>System Information</H2>";
    html += TableStart;
    // Row does not escape, so each text from the machine is escaped here; the CPU count is only
    // digits.
    html += Row("Computer Name", HtmlEscape(ZelSysInfo.ComputerName()));
    html += Row("User Name", HtmlEscape(ZelSysInfo.UserName()));
    html += Row("Memory", HtmlEscape(ZelSysInfo.PhysicalMemoryKBStr()));
    html += Row("CPU Count", IntToStr(ZelSysInfo.CPUCount()));
    // An exception from this lookup discards the whole report, and EasterEggDblClick then opens no
    // dialog.
    html += Row("IP Address", HtmlEscape(ZelSysInfo.LocalIPAddress()));
    html += Row("Locale", HtmlEscape(ZelSysInfo.Locale()));
    html += "</TABLE></BODY></HTML>";
    return html;
}

}  // namespace lw
