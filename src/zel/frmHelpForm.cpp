/*
 * Shows the built-in help as two HTML pages on the tabs of a fixed-size dialog. The constructor
 * makes a browser for each tab through one helper, adds the Close button and then loads the texts
 * into the browsers. The texts come from static functions that need no window, and these share a
 * helper that joins their lines.
 */
#include "zel/frmHelpForm.h"

#include "zel/ZelMiscellaneousGui.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <initializer_list>

namespace lw {

namespace {

// Ends each line with CR LF and adds one more at the end, so {"a", "b"} becomes "a\r\nb\r\n\r\n".
// An empty list gives a single CR LF.
std::string PageText(std::initializer_list<const char*> lines)
{
    std::string text;
    for (const char* line : lines) text += std::string(line) + "\r\n";
    return text + "\r\n";
}

// Creates a tab with a browser that fills it. The browser is returned and the tab's widget goes
// out through the reference parameter, so one call sets two members of the form. Both widgets have
// Qt parents that delete them; the caller must not.
TLwHtmlBrowser* AddPage(QTabWidget* pages, const char* sheetName, const char* caption, const char* browserName,
                        QWidget*& sheet)
{
    sheet = new QWidget(pages);
    sheet->setObjectName(sheetName);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* browser = new TLwHtmlBrowser(sheet);
    browser->setObjectName(browserName);
    TZelWebBrowserUtils::OpenLinksInSystemBrowser(*browser);
    layout->addWidget(browser);
    // An ampersand in the caption marks the Alt letter of the tab: "&Overview" answers to Alt+O.
    pages->addTab(sheet, caption);
    return browser;
}

}  // namespace

THelpForm::THelpForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("HelpForm");
    setWindowTitle("Help");
    setFixedSize(434, 351);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    wbrwsrHelpOverview = AddPage(PageControl1, "TabSheet1", "&Overview", "wbrwsrHelpOverview", TabSheet1);
    wbrwsrHelpPrefs = AddPage(PageControl1, "TabSheet2", "&Preferences", "wbrwsrHelpPrefs", TabSheet2);
    layout->addWidget(PageControl1, 1);

    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName("pnlBottom");
    pnlBottom->setFixedHeight(41);
    auto* bottom = new QHBoxLayout(pnlBottom);
    bottom->setContentsMargins(8, 8, 8, 8);
    bottom->addStretch(1);
    btnClose = new QPushButton("Close", pnlBottom);
    btnClose->setObjectName("btnClose");
    btnClose->setFixedSize(75, 25);
    // Push buttons in a dialog are auto-default in Qt, so Enter could press Close while the user
    // is reading.
    btnClose->setAutoDefault(false);
    // Close takes the same way out as Esc, which also ends a QDialog through reject.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(btnClose, 0, Qt::AlignTop | Qt::AlignRight);
    layout->addWidget(pnlBottom);

    PageControl1->setCurrentIndex(0);
    // The first page gets the focus instead of the tab bar or the button, so the keys work on its
    // text as soon as the dialog opens.
    wbrwsrHelpOverview->setFocus();
    // The browsers have to exist before this call, as it loads the pages into them.
    FormCreate();
}

void THelpForm::FormCreate()
{
    TZelWebBrowserUtils::LoadHTML(*wbrwsrHelpOverview, OverviewPageText(), true);
    TZelWebBrowserUtils::LoadHTML(*wbrwsrHelpPrefs, PreferencesPageText(), true);
}

// Being static, it can supply the page's text without a help window.
std::string THelpForm::OverviewPageText()
{
    return PageText({
        "<HTML><BODY>",
        "<H1>General</H1>",
        "Letterwell was designed to allow you to maintain POP3 (inbound e-mail) ",
        "accounts without needing to download all you messages. The main aim ",
        "was to allow the deleting of large messages without downloading them. ",
        "Another use is scanning for viruses. Whilst this has to be done manually ",
        "it does mean that you can be more certain of avoiding infection. ",
        "These features help you deal with very ",
        "large attachments that can appear to lock up your mail box.",
        "<H3>Technical Detail</H3>",
        "This Letterwell utility was written in C++ with the help of open-source libraries: ",
        "<A HREF=\"https://www.qt.io/\" TARGET=\"_blank\">Qt</A> for its windows and ",
        "<A HREF=\"https://www.openssl.org/\" TARGET=\"_blank\">OpenSSL</A> for its cryptography. ",
        "Each library is a project of its own with its own licence.",
        "</BODY></HTML>",
    });
}

std::string THelpForm::PreferencesPageText()
{
    return PageText({
        "<HTML><BODY>",
        "<H1>Preferences</H1>",
        "The system preferences are accessed from the main menu by selecting File -> Preferences.",
        "<H3>General</H3>",
        "Simple auto preview and anti-virus attempt. The anti-virus technology is really rather ",
        "simple in that it just does text only displays and does not use HTML which prevents some ",
        "viruses from automatically running.",
        "<H3>Accounts</H3>",
        "Create, modify and delete POP accounts.",
        "<H3>Advanced</H3>",
        "For techies only.",
        "</BODY></HTML>",
    });
}

}  // namespace lw
