/*
 * Tests the message window with a real message that has attachments. The fixture sets up the
 * global preferences and reads the message; the tests hand it to one or two windows and then check
 * the labels, the attachment files on disk, the tool bar actions and the window's lifetime. A
 * window deletes itself through a deferred delete after closing, so the tests hold it in a
 * QPointer and run the pending deletes before they look at it.
 */
#include "viewer/frmMailMessage.h"

#include <QAction>
#include <QCoreApplication>
#include <QToolBar>
#include <QLabel>
#include <QPointer>

#include <filesystem>

#include <gtest/gtest.h>

#include "message/LwMessageReadHelpers.h"
#include "prefs/cboZelPreferences.h"
#include "support/LwTestPaths.h"
#include "support/gui/LwScriptedModalUi.h"
#include "viewer/frameMailMessage.h"

namespace lw {
namespace {

class MailMessageFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // AppPreferences is a global, so it is pointed at an ini file in a temporary folder;
        // saving from the tool bar changes the last save folder in it. TearDown drops it before
        // the fixture's members, and with them the folder, are destroyed.
        AppPreferences =
            std::make_unique<TZelPreferences>(std::vector<std::string>{"letterwell"}, FIniDir.File("letterwell.ini"));
        test::TStreamReader reader(test::ReadFixture("viewer/alternative-plain-html-and-attachments.eml"));
        reader.ReadMessage(Message);
    }
    void TearDown() override { AppPreferences.reset(); }

    // A deferred delete normally waits for control to return to the event loop, which never
    // happens inside a test. Sending this event type explicitly, with nullptr for every receiver,
    // carries it out at once.
    static void ProcessDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    static QString Subject(TMailMessageForm& form) { return form.findChild<QLabel*>("lblSubject")->text(); }

    test::TempDir FIniDir;
    TLwMessage Message;
    // Has to stay below Message: it is constructed from it, and members are destroyed in reverse
    // order, so it goes first, while Message still exists.
    test::TAttachmentFileCleanup Cleanup{Message};
};

TEST_F(MailMessageFormTest, ShowsTheMessageInAWindowOfItsOwnThatFreesItselfOnClose)
{
    QWidget owner;
    // A QPointer turns null when its object is deleted, which lets the test ask whether the window
    // is gone; a raw pointer would dangle.
    QPointer<TMailMessageForm> first = new TMailMessageForm(&owner);
    QPointer<TMailMessageForm> second = new TMailMessageForm(&owner);
    first->ShowMessage(Message);
    second->ShowMessage(Message);
    EXPECT_EQ(first->windowTitle(), "Mail Message");
    EXPECT_EQ(first->size(), QSize(696, 480));
    EXPECT_TRUE(first->isWindow());
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(first->isModal());
    EXPECT_EQ(first->Frame()->objectName(), "MailMessageFrame1");
    EXPECT_EQ(Subject(*first), "Fish & Chips");
    EXPECT_EQ(Subject(*second), "Fish & Chips");

    // Closing one leaves the other, and deletes only its own attachment files.
    const std::vector<std::string> files = first->Frame()->AttachmentFiles();
    // Both lists are read before the close, because the first window and its frame no longer exist
    // afterwards.
    const std::vector<std::string> secondFiles = second->Frame()->AttachmentFiles();
    // With an empty list the loop over the deleted files would pass without having checked one.
    ASSERT_FALSE(files.empty());
    first->close();
    ProcessDeletes();
    EXPECT_TRUE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(Subject(*second), "Fish & Chips");
    for (const auto& f : files) EXPECT_FALSE(std::filesystem::exists(f)) << f;
    for (const auto& f : secondFiles) EXPECT_TRUE(std::filesystem::exists(f)) << f;
}

// Each window keeps a copy of its own: the opener refilling or clearing its message
// (a new preview) changes nothing in it, and its attachments can still be saved.
TEST_F(MailMessageFormTest, KeepsItsOwnCopyOfTheMessage)
{
    QWidget owner;
    QPointer<TMailMessageForm> window = new TMailMessageForm(&owner);
    window->ShowMessage(Message);
    TLwMessage* shown = window->Frame()->Message();
    ASSERT_NE(shown, nullptr);
    // The contents are equal but the object is another one, and the attachment files below follow
    // the same rule: equal text under different paths.
    EXPECT_NE(shown, &Message);
    ASSERT_EQ(shown->Parts().Count(), Message.Parts().Count());

    std::vector<std::string> originals;
    for (int i = 0; i < Message.Parts().Count(); ++i)
        if (auto* a = dynamic_cast<TLwAttachment*>(&Message.Parts()[i])) originals.push_back(a->StoredPath());
    // Compared with the originals by index, so the frame has to list its files in the order of the
    // message parts.
    const std::vector<std::string> copies = window->Frame()->AttachmentFiles();
    ASSERT_EQ(copies.size(), originals.size());
    for (std::size_t i = 0; i < copies.size(); ++i) {
        EXPECT_NE(copies[i], originals[i]);
        EXPECT_EQ(test::ReadFileText(copies[i]), test::ReadFileText(originals[i]));
    }

    // The opener's next preview: its files go, its object is refilled.
    for (const auto& f : originals) std::filesystem::remove(f);
    // From here on the source message holds neither its files nor its old contents, so what the
    // window still shows can come only from its own copy.
    Message.ResetMessage();
    Message.SetSubject("Another message");
    EXPECT_EQ(Subject(*window), "Fish & Chips");
    EXPECT_EQ(shown->Subject(), "Fish & Chips");
    test::TempDir target;
    const TLwAttachment* attachment = nullptr;
    for (int i = 0; i < shown->Parts().Count() && attachment == nullptr; ++i)
        attachment = dynamic_cast<const TLwAttachment*>(&shown->Parts()[i]);
    ASSERT_NE(attachment, nullptr);
    // Saving reads the stored file of the copy; the original file was removed above.
    attachment->CopyStoredFileTo(target.File("saved"));
    EXPECT_TRUE(std::filesystem::exists(target.File("saved")));

    window->close();
    ProcessDeletes();
    for (const auto& f : copies) EXPECT_FALSE(std::filesystem::exists(f)) << f;
}

// The window's tool bar: Save (the message file, or the original when chosen), Save
// Original, View Source (its copy keeps the message as received) and Delete, which the
// opener answers; the window closes once the message is marked.
TEST_F(MailMessageFormTest, ToolBarSavesViewsTheSourceAndDeletesThroughTheOpener)
{
    ASSERT_TRUE(Message.Original().Available());
    test::TScriptedModalUi ui;
    QWidget owner;
    QPointer<TMailMessageForm> window = new TMailMessageForm(&owner);
    window->ShowMessage(Message);
    // findChildren searches the whole tree below the window, so the parent check keeps just the
    // actions owned directly by the window or its frame and passes over namesakes deeper down.
    // EXPECT is used for the null check because ASSERT returns without a value, which does not
    // compile in a lambda that returns a pointer.
    const auto action = [&](const char* name) {
        QAction* found = nullptr;
        for (QAction* a : window->findChildren<QAction*>(name))
            if (a->parent() == window || a->parent() == window->Frame()) found = a;
        EXPECT_NE(found, nullptr) << name;
        return found;
    };
    auto* toolBar = window->findChild<QToolBar*>("ToolBar1");
    ASSERT_NE(toolBar, nullptr);
    QStringList shown;
    for (QAction* a : toolBar->actions())
        if (!a->isSeparator()) shown << a->iconText();
    EXPECT_EQ(shown, (QStringList{"Save", "Save Original", "View Source", "Delete"}));
    EXPECT_TRUE(action("actnViewSource")->isEnabled());
    EXPECT_FALSE(action("actnDeleteMsg")->isEnabled());  // no opener to delete through

    test::TempDir target;
    // The answers are used up in order, so the first path goes to Save and the second to Save
    // Original. The two triggers below have to keep that order.
    ui.SaveFileAnswers = {target.File("fish.msg"), target.File("fish.eml")};
    action("actnSaveMsg")->trigger();
    action("actnSaveOriginal")->trigger();
    const auto dialogs = ui.CallsOf(test::TScriptedModalUi::TKind::SaveFile);
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].Value, "Fish & Chips");
    EXPECT_EQ(dialogs[1].Request.Filter, "Original message (*.eml)|*.eml|Any File (*.*)|*.*");
    // The original is saved byte for byte, whereas the message file is only searched for its
    // subject line.
    EXPECT_EQ(test::ReadFileText(target.File("fish.eml")), test::ReadFileText(Message.Original().Path()));
    EXPECT_NE(test::ReadFileText(target.File("fish.msg")).find("Subject: Fish & Chips"), std::string::npos);
    EXPECT_EQ(AppPreferences->LastSaveFolder(), target.Path());

    std::vector<bool> answers = {false, true};
    int asked = 0;
    // The handler's return value says whether the message was marked. The first call answers false
    // and the window stays; the second answers true and it closes. Setting a handler is also what
    // enables the Delete action.
    window->SetDeleteHandler([&] { return answers[static_cast<std::size_t>(asked++)]; });
    ASSERT_TRUE(action("actnDeleteMsg")->isEnabled());
    action("actnDeleteMsg")->trigger();  // not marked: the window stays
    // Pending deletes are run after the refusal too, so that a close scheduled by mistake would
    // show up in the next check.
    ProcessDeletes();
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    action("actnDeleteMsg")->trigger();
    ProcessDeletes();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(window.isNull());
}

TEST_F(MailMessageFormTest, IsFreedWithItsOwner)
{
    QPointer<TMailMessageForm> window;
    {
        // The owner's destructor deletes its child windows directly at the end of this block, so
        // neither a close nor a run of the deferred deletes is needed.
        QWidget owner;
        window = new TMailMessageForm(&owner);
        window->ShowMessage(Message);
    }
    EXPECT_TRUE(window.isNull());
}

}  // namespace
}  // namespace lw
