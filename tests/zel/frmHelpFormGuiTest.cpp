/*
 * Checks the help window, the general HTML dialog and the web link label by driving the real
 * widgets. The help pages are compared both as raw text, including line ends, and as the plain
 * text their browsers display. For the link tests a private URL scheme is routed to a TUrlSink, so
 * a click records the URL instead of starting a browser. The handler table belongs to the whole
 * process, so each of these tests registers its sink first and unregisters it at the end. TUrlSink
 * is a Qt object declared in a source file, which is why the moc output is included at the bottom.
 */
#include "zel/frmHelpForm.h"

#include "zel/ZelWebLink.h"
#include "zel/frmHTMLDialog.h"

#include <QDesktopServices>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace lw {
namespace {

TEST(HelpForm, ShowsTheTwoBuiltInPagesWithOverviewFirst)
{
    THelpForm form;
    EXPECT_EQ(form.windowTitle(), "Help");
    EXPECT_EQ(form.size(), QSize(434, 351));
    ASSERT_EQ(form.PageControl1->count(), 2);
    EXPECT_EQ(form.PageControl1->tabText(0), "&Overview");
    EXPECT_EQ(form.PageControl1->tabText(1), "&Preferences");
    EXPECT_EQ(form.PageControl1->currentIndex(), 0);
    EXPECT_EQ(form.btnClose->text(), "Close");
    EXPECT_TRUE(form.wbrwsrHelpOverview->toPlainText().contains("Technical Detail"));
    EXPECT_TRUE(form.wbrwsrHelpPrefs->toPlainText().contains("For techies only."));
    // The browsers show the text, not the markup.
    EXPECT_FALSE(form.wbrwsrHelpOverview->toPlainText().contains("<H1>"));
}

TEST(HelpForm, PageTextsAreLinesEndedByCrLfAndOneEmptyLine)
{
    // The page text is static and needs no window, so it can be compared byte by byte.
    const std::string overview = THelpForm::OverviewPageText();
    EXPECT_EQ(
        overview.rfind("<HTML><BODY>\r\n<H1>General</H1>\r\nLetterwell was designed to allow you to maintain POP3 "
                       "(inbound e-mail) \r\naccounts without needing to download all you messages.",
                       0),
        0u);
    EXPECT_NE(overview.find("large attachments that can appear to lock up your mail box.\r\n<H3>Technical Detail</H3>"),
              std::string::npos);
    EXPECT_NE(overview.find("C++"), std::string::npos);
    EXPECT_NE(overview.find("<A HREF=\"https://www.qt.io/\" TARGET=\"_blank\">Qt</A>"), std::string::npos);
    EXPECT_NE(overview.find("<A HREF=\"https://www.openssl.org/\" TARGET=\"_blank\">OpenSSL</A>"), std::string::npos);
    // The first CRLF after the closing tag ends that line, and the second one is the empty line.
    EXPECT_TRUE(overview.ends_with("\r\n</BODY></HTML>\r\n\r\n"));

    EXPECT_EQ(THelpForm::PreferencesPageText(),
              "<HTML><BODY>\r\n<H1>Preferences</H1>\r\n"
              "The system preferences are accessed from the main menu by selecting File -> Preferences.\r\n"
              "<H3>General</H3>\r\n"
              "Simple auto preview and anti-virus attempt. The anti-virus technology is really rather \r\n"
              "simple in that it just does text only displays and does not use HTML which prevents some \r\n"
              "viruses from automatically running.\r\n"
              "<H3>Accounts</H3>\r\nCreate, modify and delete POP accounts.\r\n"
              "<H3>Advanced</H3>\r\nFor techies only.\r\n</BODY></HTML>\r\n\r\n");
}

TEST(HTMLDialog, StartsFixedAndKeepsOkCentredWhenResized)
{
    TFormHTMLDialog dialog;
    EXPECT_EQ(dialog.Title(), "HTML Dialog");
    EXPECT_EQ(dialog.HTML(), "<HTML></HTML>");
    EXPECT_FALSE(dialog.Resizable());
    // Equal limits are how a window of fixed size shows itself to Qt.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());

    dialog.SetDialogSize(550, 450);
    // Setting the size first leaves the dialog at 550 by 450 but free to change; the loop below
    // goes above and below that width.
    dialog.SetResizable(true);
    dialog.SetHTML("<HTML><BODY><P>Hello <B>there</B></P></BODY></HTML>");
    EXPECT_TRUE(dialog.WebBrowser1->toPlainText().contains("Hello there"));
    dialog.show();
    // Covers rounding: a button 75 wide would stand at 269 in a width of 613 and at 237 in a width
    // of 550, where 475 / 2 is rounded down.
    for (int width : {550, 613, 300}) {
        dialog.resize(width, 400);
        // Lets pending layout work finish before the positions are read.
        QApplication::processEvents();
        EXPECT_EQ(dialog.btnOK->x(), (dialog.pnlBottom->width() - dialog.btnOK->width()) / 2) << width;
        EXPECT_EQ(dialog.pnlBottom->width(), width) << width;
    }
}

// Receives the URLs that the web link hands to the system.
class TUrlSink : public QObject {
    Q_OBJECT

public:
    std::vector<QUrl> Opened;
public slots:
    void Open(const QUrl& url) { Opened.push_back(url); }
};

TEST(ZelWebLink, AnEmptyUrlNeitherHighlightsNorOpensButStillClicks)
{
    TUrlSink sink;
    // Qt finds the receiving slot by its name, so renaming Open without changing this text would
    // leave the sink silent.
    QDesktopServices::setUrlHandler("lwtest", &sink, "Open");
    TZelWebLink link;
    link.setText("link");
    // Taken before the mouse enters, as the colour to compare with afterwards.
    const QColor normal = link.palette().color(link.foregroundRole());
    int jumps = 0;
    link.OnHyperLinkJump = [&](QObject*) { ++jumps; };
    QSignalSpy clicks(&link, &TZelWebLink::clicked);

    link.MouseEnter();
    EXPECT_FALSE(link.font().underline());
    EXPECT_EQ(link.palette().color(link.foregroundRole()), normal);
    link.Click();
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(jumps, 0);

    link.SetURL("lwtest:page");
    // Now there is a URL but the link is switched off: the click is still signalled, making two in
    // all, and nothing is opened.
    link.SetHyperLinkEnabled(false);
    link.Click();
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_TRUE(sink.Opened.empty());
    // The sink is a local object, so the scheme must not stay bound to it after the test.
    QDesktopServices::unsetUrlHandler("lwtest");
}

TEST(ZelWebLink, AnEnabledLinkHighlightsOpensAndFiresTheJump)
{
    TUrlSink sink;
    QDesktopServices::setUrlHandler("lwtest", &sink, "Open");
    TZelWebLink link;
    link.setText("link");
    link.SetURL("lwtest:page");
    link.SetHighlightColour(Qt::red);
    const QColor normal = link.palette().color(link.foregroundRole());
    std::vector<std::string> order;
    link.OnHyperLinkJump = [&](QObject* sender) {
        EXPECT_EQ(sender, &link);
        order.push_back("jump");
    };
    QObject::connect(&link, &TZelWebLink::clicked, [&] { order.push_back("click"); });

    link.MouseEnter();
    EXPECT_TRUE(link.font().underline());
    EXPECT_EQ(link.palette().color(link.foregroundRole()), QColor(Qt::red));
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
    link.MouseLeave();
    EXPECT_FALSE(link.font().underline());
    EXPECT_EQ(link.palette().color(link.foregroundRole()), normal);

    QTest::mouseClick(&link, Qt::LeftButton);
    ASSERT_EQ(sink.Opened.size(), 1u);
    EXPECT_EQ(sink.Opened[0], QUrl("lwtest:page"));
    // The URL is opened and the jump event fires before the ordinary click signal goes out.
    EXPECT_EQ(order, (std::vector<std::string>{"jump", "click"}));

    // The permanent highlight applies at once, without the mouse over the link, and goes away just
    // as directly.
    link.SetAlwaysHighlight(true);
    EXPECT_TRUE(link.font().underline());
    link.SetAlwaysHighlight(false);
    EXPECT_FALSE(link.font().underline());
    QDesktopServices::unsetUrlHandler("lwtest");
}

}  // namespace
}  // namespace lw

#include "frmHelpFormGuiTest.moc"
