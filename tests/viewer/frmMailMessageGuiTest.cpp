#include "viewer/frmMailMessage.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>

#include <filesystem>

#include <gtest/gtest.h>

#include "message/LwMessageReadHelpers.h"
#include "prefs/cboZelPreferences.h"
#include "support/LwTestPaths.h"
#include "viewer/frameMailMessage.h"

namespace lw {
namespace {

class MailMessageFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppPreferences =
            std::make_unique<TZelPreferences>(std::vector<std::string>{"letterwell"}, FIniDir.File("letterwell.ini"));
        test::TStreamReader reader(test::ReadFixture("viewer/alternative-plain-html-and-attachments.eml"));
        reader.ReadMessage(Message);
    }
    void TearDown() override { AppPreferences.reset(); }

    static void ProcessDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    static QString Subject(TMailMessageForm& form) { return form.findChild<QLabel*>("lblSubject")->text(); }

    test::TempDir FIniDir;
    TLwMessage Message;
    test::TAttachmentFileCleanup Cleanup{Message};
};

TEST_F(MailMessageFormTest, ShowsTheMessageInAWindowOfItsOwnThatFreesItselfOnClose)
{
    QWidget owner;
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
    EXPECT_EQ(first->Frame()->Message(), &Message);  // the same object, not a copy

    // Closing one leaves the other, and does not delete the attachment files.
    const std::vector<std::string> files = first->Frame()->AttachmentFiles();
    ASSERT_FALSE(files.empty());
    first->close();
    ProcessDeletes();
    EXPECT_TRUE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(Subject(*second), "Fish & Chips");
    for (const auto& f : files) EXPECT_TRUE(std::filesystem::exists(f)) << f;
}

TEST_F(MailMessageFormTest, IsFreedWithItsOwner)
{
    QPointer<TMailMessageForm> window;
    {
        QWidget owner;
        window = new TMailMessageForm(&owner);
        window->ShowMessage(Message);
    }
    EXPECT_TRUE(window.isNull());
}

}  // namespace
}  // namespace lw
