/*
 * Checks the about box, its hidden technical report, the library licence page and the TZelAboutBox
 * component that shows the form. FixedMachine supplies a fake platform with known values, so
 * labels and report rows can be compared as exact text. Forms are built with that platform and,
 * where needed, with the path of a file that has no version information. Modal dialogs are
 * observed through a TModalWatcher, which has to exist before the action that opens them; its
 * callback copies what the test compares afterwards.
 */
#include "zel/frmAboutBox.h"

#include "ZelFakePlatform.h"
#include "support/gui/LwModalWatcher.h"
#include "app/util/untGuarded.h"
#include "app/util/untUtilities.h"
#include "rtl/LwSysUtils.h"
#include "support/LwTestPaths.h"
#include "zel/ZelMiscellaneous.h"
#include "zel/frmHTMLDialog.h"

#include <QTest>

#include <fstream>

#include <gtest/gtest.h>

namespace lw {
namespace {

// Returns a copy, so a test can change one value, such as dropping the IPv4 address, without
// touching the others.
test::TFakePlatform FixedMachine()
{
    test::TFakePlatform p;
    p.Record = {VER_PLATFORM_LINUX, 6, 1, 0, "6.1.0-18-amd64", "Debian GNU/Linux"};
    p.Memory = 536870912;
    p.Processors = 4;
    // The angle brackets are there for the report, where the name must appear escaped as
    // mail&lt;host&gt;.
    p.Computer = "mail<host>";
    p.User = "alice";
    p.Language = "English";
    p.Country = "United Kingdom";
    p.IPv4 = std::array<std::uint8_t, 4>{10, 1, 2, 3};
    p.Adapter = std::array<std::uint8_t, 6>{1, 2, 3, 4, 5, 6};
    return p;
}

// A file without version information.
std::string PlainFile(const test::TempDir& dir)
{
    const std::string path = dir.File("plain-program");
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // written and closed before its path is returned.
    std::ofstream(path) << "#!/bin/sh\n";
    return path;
}

TEST(AboutBox, LabelsShowTheProgramsVersionTheSystemAndTheMemory)
{
    const auto platform = FixedMachine();
    TFormAboutBox form(nullptr, platform);
    EXPECT_EQ(form.windowTitle(), "About Letterwell");
    EXPECT_EQ(form.lblAppName->text(), "Letterwell");
    EXPECT_EQ(form.lblAppVersion->text().toStdString(), "Version: " + form.ZelVerInfo.FullVersion());
    // Ties the label to the version constants of the build. The minor number is padded to two
    // digits, so a minor version 3 would read "03". The compared text stops at the dot after the
    // patch number, which leaves whatever follows it open.
    EXPECT_TRUE(form.lblAppVersion->text().startsWith(
        QString::fromStdString(Format("Version: %d.%2.2d (Build %d.", LETTERWELL_VERSION_MAJOR,
                                      LETTERWELL_VERSION_MINOR, LETTERWELL_VERSION_PATCH))));
    EXPECT_EQ(form.lblAppCompany->text(), "Company: The Letterwell developers");
    EXPECT_TRUE(form.lblAppCopyright->text().startsWith("Copyright"));
    EXPECT_EQ(form.lblWindowsVersion->text(), "Debian GNU/Linux 6.1 (Build 0: 6.1.0-18-amd64)");
    EXPECT_EQ(form.Label1->text(), "Memory Available:");
    EXPECT_EQ(form.lblMemorySize->text().toStdString(), TZelFormatting::FormatKB(536870912, true));
    EXPECT_FALSE(form.Image1->pixmap().isNull());
}

TEST(AboutBox, WithoutAProductNameTheApplicationTitleIsShown)
{
    test::TempDir dir;
    const auto platform = FixedMachine();
    // The third argument names the program file whose version information the form shows; without
    // it the form describes the Letterwell program.
    TFormAboutBox form(nullptr, platform, PlainFile(dir));
    EXPECT_EQ(form.lblAppName->text(), QString::fromStdString(ApplicationTitle()));
    // The caption stays in place with nothing after it when the file has no version.
    EXPECT_EQ(form.lblAppVersion->text(), "Version: ");
}

// Three separate forms are used because the panel settings and the height carry over within one
// form. The heights are compared with the designed height and the panels' own heights, not with
// fixed numbers, so a change of font does not break the test.
TEST(AboutBox, PanelsArrangeByCreditAndExtraItems)
{
    const auto platform = FixedMachine();
    {
        TFormAboutBox form(nullptr, platform);
        // Both values are read before FormShow, which rearranges the form.
        const int designed = form.DesignedHeight();
        const int credit = form.LibraryCreditsPnl->height();
        form.FormShow();
        // Hiding the credits panel removes its height and also the gap of 10 below it.
        EXPECT_EQ(form.height(), designed - credit - 10);
        EXPECT_FALSE(form.LibraryCreditsPnl->isVisibleTo(&form));
        // Takes effect at once, without another call of FormShow.
        form.SetShowLibraryCredit(true);
        EXPECT_EQ(form.height(), designed);
        EXPECT_TRUE(form.LibraryCreditsPnl->isVisibleTo(&form));
        EXPECT_EQ(form.pnlBottom->y(), designed - 85);
    }
    {
        // Items whose name and value are both empty keep the extra panel hidden.
        TFormAboutBox form(nullptr, platform);
        form.ExtraItems = {{"", ""}, {"", ""}};
        form.SetShowExtraPanel(true);
        form.FormShow();
        EXPECT_FALSE(form.ExtraPanel->isVisibleTo(&form));
    }
    {
        TFormAboutBox form(nullptr, platform);
        const int designed = form.DesignedHeight();
        // The value starts with a word of 300 letters and so cannot fit beside its name; it is
        // expected on a line of its own below the name, wrapped to a width of 233.
        form.ExtraItems = {{"Licensed to", std::string(300, 'x') + " and a long tail of words that needs wrapping"}};
        form.SetShowLibraryCredit(true);
        form.SetShowExtraPanel(true);
        form.FormShow();
        ASSERT_TRUE(form.ExtraPanel->isVisibleTo(&form));
        EXPECT_EQ(form.height(), designed + form.ExtraPanel->height() + 10);
        EXPECT_EQ(form.ExtraPanel->y(), form.LibraryCreditsPnl->y() + form.LibraryCreditsPnl->height() + 10);
        // Taking the first label as the name and the second as the value relies on the order in
        // which the form created them, since findChildren goes through the children in that order.
        const auto labels = form.ExtraPanel->findChildren<QLabel*>();
        ASSERT_EQ(labels.size(), 2);
        QLabel* name = labels[0];
        QLabel* value = labels[1];
        EXPECT_EQ(name->text(), "Licensed to");
        EXPECT_EQ(value->x(), 0);
        EXPECT_EQ(value->y(), name->y() + 15);
        EXPECT_EQ(value->width(), 233);
        EXPECT_TRUE(value->wordWrap());
        // The panel ends exactly at the bottom of its last label, so its height follows the
        // wrapped text.
        EXPECT_EQ(form.ExtraPanel->height(), value->y() + value->height());

        form.SetShowLibraryCredit(false);
        EXPECT_EQ(form.ExtraPanel->y(), form.LibraryCreditsPnl->y());
        // The extra panel adds its height and a gap of 10, the hidden credits take away theirs and
        // 10, so the gaps cancel out. With an extra panel of 100 and credits of 60 the form would
        // be 40 higher than designed.
        EXPECT_EQ(form.height(), designed + form.ExtraPanel->height() - form.LibraryCreditsPnl->height());
    }
}

TEST(AboutBox, OnlyADoubleClickWithCtrlAndShiftHeldOpensTheTechnicalReport)
{
    const auto platform = FixedMachine();
    TFormAboutBox form(nullptr, platform);
    form.show();
    std::string shownHtml;
    bool resizable = false;
    test::TModalWatcher watcher([&](QDialog* d) {
        // A failed ASSERT inside the callback leaves only the callback; the test itself goes on,
        // so the copied values are checked again further down.
        auto* html = qobject_cast<TFormHTMLDialog*>(d);
        ASSERT_NE(html, nullptr);
        shownHtml = html->HTML();
        resizable = html->Resizable();
        EXPECT_EQ(html->size(), QSize(550, 450));
    });

    // First without the keys: the double click alone must do nothing. The short wait lets a dialog
    // that was opened late still be noticed.
    QTest::mouseDClick(form.Image1, Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_TRUE(watcher.Titles.empty());

    // The form is armed by the modifiers that come with the key event, so both have to be passed
    // along with the Shift key.
    QTest::keyPress(&form, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(form.ArmedForTechnicalInfo());
    QTest::mouseDClick(form.Image1, Qt::LeftButton);
    // Nothing waits here, so the report must have been opened by the time the double click
    // returns.
    ASSERT_EQ(watcher.Titles.size(), 1u);
    EXPECT_EQ(watcher.Titles[0], "Technical Info");
    EXPECT_TRUE(resizable);
    EXPECT_EQ(shownHtml, form.BuildTechnicalReport());
    // No busy cursor may be left over once the report has been shown.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Shift is released while Ctrl is still held; losing one of the two keys is enough to disarm
    // the form.
    QTest::keyRelease(&form, Qt::Key_Shift, Qt::ControlModifier);
    EXPECT_FALSE(form.ArmedForTechnicalInfo());
}

TEST(AboutBox, AReportThatFailsShowsNothingAndRestoresTheCursor)
{
    auto platform = FixedMachine();
    // Without an IPv4 address the report cannot be completed, and the exception leaves the double
    // click handler.
    platform.IPv4.reset();
    TFormAboutBox form(nullptr, platform);
    std::vector<std::string> errors;
    // The handler is global and refers to a local vector, so it has to be taken out again before
    // this test ends.
    SetApplicationExceptionHandler([&](const std::exception& e) { errors.push_back(e.what()); });
    test::TModalWatcher watcher;
    // Arms the form by a direct call; otherwise the double click would not reach the report and no
    // error would arise.
    form.FormKeyDown(Qt::ControlModifier | Qt::ShiftModifier);
    RunGuarded([&] { form.EasterEggDblClick(); });
    SetApplicationExceptionHandler({});
    EXPECT_EQ(errors, std::vector<std::string>{"Socket Error"});
    EXPECT_TRUE(watcher.Titles.empty());
    // The busy cursor has to be undone on the path of the exception as well.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(AboutBox, TechnicalReportListsApplicationWindowsAndSystemTables)
{
    test::TempDir dir;
    const auto platform = FixedMachine();
    TFormAboutBox form(nullptr, platform);
    const std::string report = form.BuildTechnicalReport();
    const std::string tableStart =
        "<TABLE CELLSPACING=0 BORDER=1 CELLPADDING=3><TR "
        "BGCOLOR=#c0c0c0><TD><B>Item</B></TD><TD><B>Value</B></TD></TR>";
    // The match is allowed only at position 0, so the report has to begin with exactly this text,
    // up to and including the first row of the application table.
    EXPECT_EQ(report.rfind("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"><HTML><HEAD>  "
                           "<TITLE>Technical Info</TITLE></HEAD><BODY><H2>Introduction</H2>This needs a bit of tidy up "
                           "and general improvement, no time for that right now.<H2>Application</H2>" +
                               tableStart + "<TR><TD>Filename</TD><TD>" + RunningProgramPath() + "</TD></TR>",
                           0),
              0u);
    // Rows in their order, empty values as &nbsp;.
    const std::vector<std::string> rows = {
        "<TR><TD>Company Name</TD><TD>The Letterwell developers</TD></TR>",
        "<TR><TD>Trademarks</TD><TD>&nbsp;</TD></TR>",
        "<TR><TD>Product Name</TD><TD>Letterwell</TD></TR>",
        Format("<TR><TD>Major Version</TD><TD>%d</TD></TR>", LETTERWELL_VERSION_MAJOR),
        "<TR><TD>Language</TD><TD>English (United States)</TD></TR>",
        "<TR><TD>Locale</TD><TD>1033</TD></TR>",
        "<TR><TD>Code Page</TD><TD>65001</TD></TR>",
        std::string("<TR><TD>Module Attributes</TD><TD>") + (LETTERWELL_VERSION_MAJOR == 0 ? "PreRelease" : "&nbsp;") +
            "</TD></TR>",
        "</TABLE><H2>Windows</H2>" + tableStart +
            "<TR><TD>Full Version</TD><TD>Debian GNU/Linux 6.1 (Build 0: 6.1.0-18-amd64)</TD></TR>"
            "<TR><TD>Platform</TD><TD>Debian GNU/Linux</TD></TR><TR><TD>Version</TD><TD>6.01</TD></TR>"
            "<TR><TD>Build</TD><TD>0</TD></TR><TR><TD>Info</TD><TD>6.1.0-18-amd64</TD></TR>"
            "<TR><TD>Platform ID</TD><TD>4</TD></TR><TR><TD>Major Version</TD><TD>6</TD></TR>"
            "<TR><TD>Minor Version</TD><TD>1</TD></TR><TR><TD>Build</TD><TD>0</TD></TR>",
        "</TABLE><H2>System Information</H2>" + tableStart +
            "<TR><TD>Computer Name</TD><TD>mail&lt;host&gt;</TD></TR><TR><TD>User Name</TD><TD>alice</TD></TR>"
            "<TR><TD>Memory</TD><TD>" +
            TZelFormatting::FormatKB(536870912, true) +
            "</TD></TR>"
            "<TR><TD>CPU Count</TD><TD>4</TD></TR><TR><TD>IP Address</TD><TD>10.1.2.3</TD></TR>"
            "<TR><TD>Locale</TD><TD>English (United Kingdom)</TD></TR></TABLE></BODY></HTML>",
    };
    // Each search starts where the last match ended. This enforces the order of the rows but
    // allows others between them, so a new row in the report does not break the test unless it
    // falls inside one of the longer blocks.
    std::size_t pos = 0;
    for (const auto& row : rows) {
        const std::size_t found = report.find(row, pos);
        ASSERT_NE(found, std::string::npos) << row;
        pos = found + row.size();
    }
    // The last expected text ends with the closing HTML tag, so nothing may follow it.
    EXPECT_EQ(pos, report.size());
    EXPECT_EQ(report.find("01:02:03"), std::string::npos);  // the adapter address is not reported

    // A program without version information: every application cell is drawn.
    TFormAboutBox plain(nullptr, platform, PlainFile(dir));
    const std::string bare = plain.BuildTechnicalReport();
    EXPECT_NE(bare.find("<TR><TD>Company Name</TD><TD>&nbsp;</TD></TR>"), std::string::npos);
    EXPECT_NE(bare.find("<TR><TD>Module Attributes</TD><TD>&nbsp;</TD></TR>"), std::string::npos);
}

TEST(AboutBox, LicenceButtonShowsEachLibrarysCopyrightAndLicence)
{
    const auto platform = FixedMachine();
    TFormAboutBox form(nullptr, platform);
    // The credits are hidden by default, so they are switched on before the form is shown and the
    // button is clicked.
    form.SetShowLibraryCredit(true);
    form.show();
    std::string html;
    test::TModalWatcher watcher([&](QDialog* d) {
        auto* dialog = qobject_cast<TFormHTMLDialog*>(d);
        ASSERT_NE(dialog, nullptr);
        html = dialog->HTML();
        EXPECT_FALSE(dialog->Resizable());
        EXPECT_EQ(dialog->size(), QSize(400, 350));
    });
    QTest::mouseClick(form.spdbtnLibraryLicence, Qt::LeftButton);
    ASSERT_EQ(watcher.Titles, std::vector<QString>{"Library Licence Statement"});
    EXPECT_EQ(html, TFormAboutBox::LibraryLicencePage());

    // Counts in the page text captured by reference, so it may be called only after the watcher
    // has filled html.
    auto count = [&](const std::string& what) {
        int n = 0;
        for (std::size_t p = html.find(what); p != std::string::npos; p = html.find(what, p + 1)) ++n;
        return n;
    };
    EXPECT_NE(html.find("<TITLE>"), std::string::npos);
    EXPECT_NE(html.find("font-family: sans-serif"), std::string::npos);
    EXPECT_GE(count("<B>Copyright</B>"), 2);
    EXPECT_EQ(count("<B>Copyright</B>"), count("<B>License</B>"));
    EXPECT_NE(html.find("Qt 6"), std::string::npos);
    EXPECT_NE(html.find("GNU Lesser General Public License, version 3 (LGPL v3)"), std::string::npos);
    EXPECT_NE(html.find("OpenSSL"), std::string::npos);
    EXPECT_NE(html.find("Apache License 2.0"), std::string::npos);
    EXPECT_NE(html.find("<B>QtKeychain</B>"), std::string::npos);
    EXPECT_NE(html.find("BSD 2-Clause License"), std::string::npos);
    EXPECT_NE(html.find("<B>SQLite</B>"), std::string::npos);
    EXPECT_NE(html.find("public domain"), std::string::npos);
    EXPECT_NE(html.find("WITHOUT WARRANTY"), std::string::npos);
    EXPECT_EQ(form.ZelWebLink1->URL(), "https://www.qt.io/");
    EXPECT_TRUE(form.ZelWebLink1->AlwaysHighlight());
}

// The order list receives one entry from each event and one from the dialog itself, which proves
// that the first event comes before the form is visible and the second after it has closed.
TEST(ZelAboutBox, ExecuteHandsItsSettingsToTheFormBetweenTheTwoEvents)
{
    TZelAboutBox box;
    box.ShowLibraryCredit = true;
    box.ShowExtraPanel = true;
    box.ExtraInfo = {{"Registered to", "Alice"}};
    std::vector<std::string> order;
    box.OnBeforeShow = [&](TZelAboutBox* sender) {
        EXPECT_EQ(sender, &box);
        order.push_back("before");
    };
    box.OnAfterShow = [&](TZelAboutBox*) { order.push_back("after"); };
    test::TModalWatcher watcher([&](QDialog* d) {
        auto* form = qobject_cast<TFormAboutBox*>(d);
        ASSERT_NE(form, nullptr);
        order.push_back("shown");
        EXPECT_TRUE(form->LibraryCreditsPnl->isVisible());
        EXPECT_TRUE(form->ExtraPanel->isVisible());
        // The size is asserted first because the next check reads element 0.
        ASSERT_EQ(form->ExtraItems.size(), 1u);
        EXPECT_EQ(form->ExtraItems[0].Value, "Alice");
    });
    box.Execute();
    EXPECT_EQ(order, (std::vector<std::string>{"before", "shown", "after"}));
    EXPECT_EQ(watcher.Titles, std::vector<QString>{"About Letterwell"});
}

}  // namespace
}  // namespace lw
