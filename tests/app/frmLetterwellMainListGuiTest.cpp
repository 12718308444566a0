// The main window's message list as a workbench, against the scriptable POP3
// server: sorting by each column and back to server order, the filter (and that
// a delete acts on the rows it shows only), the totals and the progress bar, the
// remembered layout and the keyboard; the verdict column, the "is:" filters,
// Select Junk, and the sender list commands of the list's pop-up menu.
#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "app/frmLetterwellMain.h"
#include "app/untMessageList.h"
#include "ui/untUtilities.h"
#include "prefs/cboZelPreferences.h"
#include "support/LwPop3TestServer.h"
#include "support/LwTestPaths.h"
#include "support/gui/LwScriptedModalUi.h"
#include "prefs/frmPreferences.h"
#include "support/gui/LwModalWatcher.h"
#include "viewer/frameMailMessage.h"
#include "viewer/frmMailMessage.h"

namespace lw {
namespace {

using test::TScriptedModalUi;
using Numbers = std::vector<int>;

std::string Message(const std::string& from, const std::string& subject, const std::string& date, std::size_t body)
{
    std::string text = "From: " + from + "\nSubject: " + subject + "\n";
    if (!date.empty()) text += "Date: " + date + "\n";
    return text + "\n" + std::string(body, 'x') + "\n";
}

// Five messages whose columns sort differently: collation (case and accents) in
// From and Subject, a tie in each text column and in Sent, a message without a date.
void AddFiveMessages(test::TPop3TestServer& server)
{
    server.AddMessage(Message("=?UTF-8?Q?Zo=C3=AB?= Quinn <zoe@quinn.example>", "beta report",
                              "Thu, 03 Dec 2026 10:00:00 +0000", 3000));
    server.AddMessage(Message("adam Smith <adam@smith.example>", "Alpha plan", "Tue, 01 Dec 2026 10:00:00 +0000", 100));
    server.AddMessage(Message("=?UTF-8?Q?=C3=89mile?= Roux <emile@roux.example>", "alpha plan",
                              "Wed, 02 Dec 2026 10:00:00 +0000", 20000));
    server.AddMessage(Message("Bob Stone <bob@stone.example>", "Zulu", "", 700));
    server.AddMessage(Message("bob stone <b2@stone.example>", "Misc", "Wed, 02 Dec 2026 10:00:00 +0000", 9000));
}

// Six messages, one of each verdict and a few alike: provider spam (junk), a name
// posing as another sender (suspect), two clean ones of which one shares the
// suspect's domain, a DMARC failure written by the provider (junk, weightier), and
// a friend's message the provider calls spam (friend, since anna is a friend).
void AddJudgedMessages(test::TPop3TestServer& server)
{
    const std::string date = "Tue, 01 Dec 2026 10:00:00 +0000";
    server.AddMessage("X-Spam-Flag: YES\n" + Message("Shop <deals@shop.example>", "You won", date, 100));
    server.AddMessage(Message("\"PayPal <service@paypal.com>\" <evil@x.test>", "Account locked", date, 100));
    server.AddMessage(Message("Carol <carol@spam.example>", "Lunch?", date, 100));
    server.AddMessage(
        "Authentication-Results: mx.test; dkim=fail header.d=bank.example;\n"
        " spf=fail smtp.mailfrom=alerts@bank.example; dmarc=fail header.from=bank.example\n" +
        Message("Bank <alerts@bank.example>", "Confirm your card", date, 100));
    server.AddMessage("X-Spam-Flag: YES\n" + Message("Anna Lee <anna@friend.example>", "Photos", date, 100));
    server.AddMessage(Message("Dan <dan@x.test>", "hello", date, 100));
}

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

class MessageListTest : public ::testing::Test {
protected:
    MessageListTest() : FSavedLocale(QLocale()), FSavedDataHome(Environment("XDG_DATA_HOME"))
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Each test has its own friends and blocked senders.
        ::setenv("XDG_DATA_HOME", FDir.Path().c_str(), 1);
    }
    ~MessageListTest() override
    {
        QLocale::setDefault(FSavedLocale);
        ::setenv("XDG_DATA_HOME", FSavedDataHome.c_str(), 1);
    }

    void TearDown() override
    {
        FForm.reset();
        AppPreferences.reset();
    }

    // Writes an account "Test" for the server once, then opens the window on the file.
    TMainForm& Start(bool autoOpen = false)
    {
        if (!std::filesystem::exists(FDir.File("letterwell.ini"))) {
            TZelPreferences writer({"letterwell"}, FDir.File("letterwell.ini"));
            writer.SetAccountInfo({"Test", "127.0.0.1", "bob@example.net", "alice", "wonderland"});
            TStringList names;
            names.Add("Test");
            writer.SetAccountNames(names);
            writer.SetLastUsedAccount("Test");
            writer.SetAutoOpenMail(autoOpen);
        }
        AppPreferences =
            std::make_unique<TZelPreferences>(std::vector<std::string>{"letterwell"}, FDir.File("letterwell.ini"));
        FForm = std::make_unique<TMainForm>();
        FForm->SetServerPort(FServer.Port());
        FForm->show();
        FForm->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(FForm.get()));
        return *FForm;
    }

    template <class T>
    T& Find(const char* name) const
    {
        T* found = FForm->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }
    TMessageList& List() const { return Find<TMessageList>("lstvwMessages"); }
    QLineEdit& Filter() const { return Find<QLineEdit>("edtFilter"); }
    QAction& Action(const char* name) const { return Find<QAction>(name); }
    [[nodiscard]] QString Totals() const { return Find<QLabel>("stsbrMainPanel1").text(); }
    [[nodiscard]] std::string Status() const { return Find<QLabel>("stsbrMainPanel0").text().toStdString(); }

    void Connect()
    {
        Action("actnConnect").trigger();
        Settle();
    }
    static void Settle()
    {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    // A click on the header of column, as the user makes it.
    void ClickHeader(int column)
    {
        QHeaderView& header = *List().header();
        const QPoint centre(header.sectionViewportPosition(column) + header.sectionSize(column) / 2,
                            header.height() / 2);
        QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, centre);
    }
    // The friends and blocked senders file of the test's own data home.
    [[nodiscard]] std::string SendersFile() const { return FDir.File("letterwell/senders"); }
    void WriteSenders(const std::string& lines) const
    {
        std::filesystem::create_directories(FDir.File("letterwell"));
        test::WriteFileText(SendersFile(), lines);
    }
    // What the list shows of message number in column, for role.
    [[nodiscard]] QVariant Cell(int number, int column, int role = Qt::DisplayRole) const
    {
        return List().model()->index(List().Model().PositionOf(number), column).data(role);
    }
    [[nodiscard]] QString VerdictOf(int number) const { return Cell(number, TMessageListModel::colVerdict).toString(); }
    // Right-clicks the row of message number and chooses text from the pop-up menu.
    void ChooseFromListMenu(int number, const QString& text)
    {
        const QRect row = List().visualRect(List().model()->index(List().Model().PositionOf(number), 0));
        QTest::mouseClick(List().viewport(), Qt::RightButton, {}, row.center());
        QStringList offered;
        QAction* chosen = nullptr;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) return;
            for (QAction* action : menu->actions()) {
                // As the menu shows it (without the mnemonic's marker).
                offered.push_back(action->text().remove('&'));
                if (offered.back() == text && action->isEnabled()) chosen = action;
            }
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, row.center(), List().viewport()->mapToGlobal(row.center()));
        QApplication::sendEvent(List().viewport(), &event);
        FOffered = offered;
        ASSERT_NE(chosen, nullptr) << text.toStdString() << " not in " << offered.join(", ").toStdString();
        chosen->trigger();
        Settle();
    }
    // The message numbers of the rows shown, top to bottom.
    [[nodiscard]] Numbers Shown() const
    {
        Numbers out;
        for (int i = 0; i < List().RowsShown(); ++i) out.push_back(List().RowAt(i).Number);
        return out;
    }
    // The rows shown that are not marked for deletion.
    [[nodiscard]] Numbers Kept() const
    {
        Numbers out;
        for (int i = 0; i < List().RowsShown(); ++i)
            if (!List().RowAt(i).MarkedForDeletion) out.push_back(List().RowAt(i).Number);
        return out;
    }
    [[nodiscard]] Numbers Selected() const
    {
        Numbers out;
        for (const TMessageListRow* row : List().VisibleSelectedRows()) out.push_back(row->Number);
        return out;
    }
    void Select(const Numbers& numbers)
    {
        List().clearSelection();
        for (const int n : numbers) List().SetSelected(n, true);
        Settle();
    }
    [[nodiscard]] std::int64_t ServedSize(int number) const
    {
        for (const auto& entry : FServer.Remaining())
            if (entry.Number == number) return static_cast<std::int64_t>(entry.Size);
        return -1;
    }
    [[nodiscard]] std::string BytesOf(const Numbers& numbers) const
    {
        std::int64_t sum = 0;
        for (const int n : numbers) sum += ServedSize(n);
        return FormatByteSizeTenths(sum);
    }
    // Runs action inside the next network wait, once the listing has added `rows` rows.
    void DuringListing(int rows, std::function<void()> action)
    {
        auto* timer = new QTimer(FForm.get());
        timer->setInterval(2);
        QObject::connect(timer, &QTimer::timeout, [this, rows, timer, action] {
            if (List().RowsShown() < rows) return;
            timer->stop();
            action();
        });
        timer->start();
    }

    QStringList FOffered;  // what the list's pop-up menu offered last, as it shows it
    QLocale FSavedLocale;
    std::string FSavedDataHome;
    test::TempDir FDir;
    TScriptedModalUi FUi;
    test::TPop3TestServer FServer;
    std::unique_ptr<TMainForm> FForm;
};

TEST_F(MessageListTest, AHeaderClickSortsByItsColumnAndASecondReversesStableBothWays)
{
    AddFiveMessages(FServer);
    Start();
    Connect();
    ASSERT_EQ(Shown(), (Numbers{1, 2, 3, 4, 5}));

    // Sizes by bytes: the served sizes, ties (none here) by number.
    Numbers bySize{1, 2, 3, 4, 5};
    std::stable_sort(bySize.begin(), bySize.end(), [&](int a, int b) { return ServedSize(a) < ServedSize(b); });
    Numbers bySizeDown(bySize.rbegin(), bySize.rend());

    const struct {
        const char* name;
        int column;
        Numbers ascending;
        Numbers descending;
    } columns[] = {
        // The locale's order, letter case ignored: adam, Bob, bob, Émile, Zoë (bytes would give B, Z, a, b, É).
        {"From", TMessageListModel::colFrom, {2, 4, 5, 3, 1}, {1, 3, 4, 5, 2}},
        {"Subject", TMessageListModel::colSubject, {2, 3, 1, 5, 4}, {4, 5, 1, 2, 3}},
        // No date first; messages 3 and 5 were sent at the same time and keep server order both ways.
        {"Sent", TMessageListModel::colSent, {4, 2, 3, 5, 1}, {1, 3, 5, 2, 4}},
        {"Size", TMessageListModel::colSize, bySize, bySizeDown},
    };
    for (const auto& c : columns) {
        SCOPED_TRACE(c.name);
        ClickHeader(c.column);
        EXPECT_EQ(Shown(), c.ascending);
        EXPECT_EQ(List().header()->sortIndicatorSection(), c.column);
        ClickHeader(c.column);
        EXPECT_EQ(Shown(), c.descending);
        EXPECT_EQ(List().header()->sortIndicatorOrder(), Qt::DescendingOrder);
    }

    // Retrieve lists anew into the chosen order; the row data stays with its message.
    Action("actnRetrieve").trigger();
    Settle();
    EXPECT_EQ(Shown(), bySizeDown);
    const QModelIndex lunch = List().model()->index(List().Model().PositionOf(3), TMessageListModel::colFrom);
    ASSERT_TRUE(lunch.isValid());
    EXPECT_EQ(lunch.data().toString(), "Émile Roux");
    EXPECT_EQ(lunch.data(Qt::UserRole).toInt(), 3);
    EXPECT_EQ(List().RowOfMessage(3)->Size, ServedSize(3));

    Action("actnServerOrder").trigger();
    EXPECT_EQ(Shown(), (Numbers{1, 2, 3, 4, 5}));
    EXPECT_FALSE(List().header()->isSortIndicatorShown());
}

TEST_F(MessageListTest, ThePaperClipColumnComesFromTheHeaderBlockAloneAndSorts)
{
    const struct {
        const char* headers;
        bool attachment;
    } cases[] = {
        {"Content-Type: multipart/mixed; boundary=\"b1\"", true},
        {"Content-Type: Multipart/Report;\n report-type=delivery-status; boundary=b2", true},
        {"Content-Type: multipart/alternative; boundary=b3", false},
        {"Content-Type: multipart/related; boundary=b4", false},
        {"Content-Type: message/rfc822", true},
        {"Content-Type: application/pdf; name=\"invoice.pdf\"\nContent-Transfer-Encoding: base64", true},
        {"Content-Type: text/plain\nContent-Disposition: attachment", true},
        {"Content-Type: image/png\nContent-Disposition: inline;\n filename*=UTF-8''Bild%201.png", true},
        {"Content-Type: text/plain; charset=utf-8", false},
        {"", false},
    };
    for (const auto& c : cases) {
        std::string text = "From: a@example.org\nSubject: s\n";
        if (*c.headers != '\0') text += std::string(c.headers) + "\n";
        FServer.AddMessage(text + "\nbody\n");
    }
    Start();
    Connect();
    ASSERT_EQ(List().RowsShown(), static_cast<int>(std::size(cases)));
    Numbers with;
    Numbers without;
    for (int i = 0; i < List().RowsShown(); ++i) {
        SCOPED_TRACE(cases[i].headers);
        const QModelIndex clip = List().model()->index(i, TMessageListModel::colAttachment);
        EXPECT_EQ(List().RowAt(i).HasAttachment, cases[i].attachment);
        EXPECT_EQ(!clip.data(Qt::DecorationRole).value<QIcon>().isNull(), cases[i].attachment);
        (cases[i].attachment ? with : without).push_back(i + 1);
    }
    // Nothing but the header blocks was read.
    EXPECT_EQ(FServer.CountOf("RETR"), 0);
    // The column shows an icon in its header, between sender and subject.
    QHeaderView& header = *List().header();
    EXPECT_FALSE(List()
                     .model()
                     ->headerData(TMessageListModel::colAttachment, Qt::Horizontal, Qt::DecorationRole)
                     .value<QIcon>()
                     .isNull());
    EXPECT_EQ(header.visualIndex(TMessageListModel::colAttachment), header.visualIndex(TMessageListModel::colFrom) + 1);

    // Sorting: the messages without attachments first, then with; ties in server order.
    ClickHeader(TMessageListModel::colAttachment);
    Numbers ascending = without;
    ascending.insert(ascending.end(), with.begin(), with.end());
    EXPECT_EQ(Shown(), ascending);
    ClickHeader(TMessageListModel::colAttachment);
    Numbers descending = with;
    descending.insert(descending.end(), without.begin(), without.end());
    EXPECT_EQ(Shown(), descending);
}

TEST_F(MessageListTest, TheFilterHidesRowsAndADeleteTakesOnlyTheRowsItShows)
{
    AddFiveMessages(FServer);
    Start();
    Connect();
    Action("actnSelectAll").trigger();
    ASSERT_EQ(Selected(), (Numbers{1, 2, 3, 4, 5}));

    // Subject, display name and bare address all match, any letter case.
    QTest::keyClicks(&Filter(), "ALPHA");
    EXPECT_EQ(Shown(), (Numbers{2, 3}));
    // The rows the filter hides lost their selection.
    EXPECT_EQ(List().selectionModel()->selectedRows().size(), 2);
    EXPECT_EQ(Selected(), (Numbers{2, 3}));
    Filter().setText("quinn.example");
    EXPECT_EQ(Shown(), (Numbers{1}));
    Filter().setText("alpha");

    // Select all takes the rows shown only.
    Action("actnSelectAll").trigger();
    EXPECT_EQ(List().selectionModel()->selectedRows().size(), 2);
    FUi.MessageBoxAnswers = {id::Yes, id::Yes, id::Yes, id::Yes, id::Yes};
    Action("actnDeleteMsg").trigger();
    Settle();
    EXPECT_EQ(FServer.CountOf("DELE"), 2);
    EXPECT_EQ(FServer.CountOf("DELE 2"), 1);
    EXPECT_EQ(FServer.CountOf("DELE 3"), 1);

    // Escape clears the filter: the other rows come back, none of them selected, and
    // the deleted ones stay, marked.
    QTest::keyClick(&Filter(), Qt::Key_Escape);
    EXPECT_EQ(Filter().text(), "");
    EXPECT_EQ(Shown(), (Numbers{1, 2, 3, 4, 5}));
    EXPECT_EQ(Kept(), (Numbers{1, 4, 5}));
    EXPECT_TRUE(Selected().empty());
}

// The order by sender and by subject made ahead (in idle time after a listing) sorts
// as the one made at the click, ties and letter case included, and rows added after
// it take their places too.
TEST(MessageListModel, TheTextOrderMadeAheadSortsAsTheOneMadeAtTheClick)
{
    const auto add = [](TMessageListModel& model, int number, const char* from, const char* subject) {
        model.AddMessage({.Number = number, .From = from, .Subject = subject});
    };
    const auto fill = [&](TMessageListModel& model) {
        add(model, 1, "bob", "Weekly report");
        add(model, 2, "Alice", "invoice 7");
        add(model, 3, "alice", "Invoice 7");
        add(model, 4, "Zoe", "agenda");
        add(model, 5, "Bob", "weekly Report");
    };
    const auto order = [](TMessageListModel& model, int column) {
        std::vector<int> numbers;
        for (const Qt::SortOrder direction : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            model.SortBy(column, direction);
            for (int row = 0; row < model.RowsShown(); ++row) numbers.push_back(model.RowAt(row).Number);
        }
        return numbers;
    };
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));  // the collation of the models
    TMessageListModel atClick;
    TMessageListModel ahead;
    QLocale::setDefault(saved);
    fill(atClick);
    fill(ahead);
    ahead.PrepareTextOrder();
    while (ahead.PreparingTextOrder()) QCoreApplication::processEvents();
    EXPECT_EQ(order(ahead, TMessageListModel::colFrom), (std::vector<int>{2, 3, 1, 5, 4, 4, 1, 5, 2, 3}));
    const auto sameOrders = [&](const char* when) {
        for (const int column : {TMessageListModel::colFrom, TMessageListModel::colSubject})
            EXPECT_EQ(order(ahead, column), order(atClick, column)) << column << when;
    };
    sameOrders("");
    add(ahead, 6, "Carol", "Budget");
    add(atClick, 6, "Carol", "Budget");
    sameOrders(" with a row added");
    EXPECT_EQ(order(ahead, TMessageListModel::colFrom), (std::vector<int>{2, 3, 1, 5, 6, 4, 4, 6, 1, 5, 2, 3}));
}

// Letter case is ignored beyond ASCII too, in every field the filter looks at,
// characters outside the Basic Multilingual Plane included.
TEST(MessageListFilter, IgnoresLetterCaseInEveryScript)
{
    struct TCase {
        const char* name;
        QString from, address, subject, typed;
        bool matches;
    } cases[] = {
        {"ASCII subject", "Ann", "ann@a.example", "ALPHA plan", "alpha", true},
        {"Latin name", "\u00c4RGER GmbH", "x@b.example", "Hello", "\u00e4rger", true},
        {"Greek subject", "Bob", "b@c.example", "\u03a3\u039f\u03a6\u0399\u0391 news", "\u03c3\u03bf\u03c6\u03b9\u03b1",
         true},
        {"Cyrillic address", "C", "\u0418\u0412\u0410\u041d@d.example", "Hi", "\u0438\u0432\u0430\u043d@", true},
        {"outside the BMP", "D", "d@e.example", "Note \U00010400 and \u00c9", "\U00010428 and \u00e9", true},
        {"no match", "\u00c4rger", "x@b.example", "Hello", "\u00f6rger", false},
        {"fields stay apart", "Ann", "ann@a.example", "plan", "example plan", false},
    };
    for (const TCase& c : cases) {
        const TMessageListRow row{.Number = 1, .From = c.from, .SenderAddress = c.address, .Subject = c.subject};
        EXPECT_EQ(TMessageListFilter::Parse(c.typed).Matches(row), c.matches) << c.name;
    }
}

// Escape clears an active filter also with the focus in the list.
TEST_F(MessageListTest, EscapeInTheListClearsTheFilter)
{
    AddFiveMessages(FServer);
    Start();
    Connect();
    Filter().setText("alpha");
    ASSERT_EQ(Shown(), (Numbers{2, 3}));
    List().setFocus();
    ASSERT_TRUE(List().hasFocus());
    QTest::keyClick(&List(), Qt::Key_Escape);
    EXPECT_EQ(Filter().text(), "");
    EXPECT_EQ(Shown(), (Numbers{1, 2, 3, 4, 5}));
    EXPECT_TRUE(FForm->POP3().Connected());
}

TEST_F(MessageListTest, ASortOrAFilterKeepsTheSelectionAndTheCurrentRowOfTheRowsItShows)
{
    AddFiveMessages(FServer);
    Start(/*autoOpen=*/true);
    Connect();
    Select({2, 5});
    List().selectionModel()->setCurrentIndex(List().model()->index(List().Model().PositionOf(5), 0),
                                             QItemSelectionModel::NoUpdate);
    Settle();
    const int downloads = FServer.CountOf("RETR");

    ClickHeader(TMessageListModel::colSize);
    EXPECT_EQ(Selected(), (Numbers{2, 5}));
    EXPECT_EQ(List().currentIndex().data(TMessageListModel::NumberRole).toInt(), 5);
    // Rows the filter hides are no longer selected, and do not come back selected with it.
    Filter().setText("bob");
    EXPECT_EQ(Selected(), (Numbers{5}));
    Filter().clear();
    EXPECT_EQ(Shown(), (Numbers{2, 4, 1, 5, 3}));
    EXPECT_EQ(Selected(), (Numbers{5}));
    // Putting the selection back is no new choice: nothing more was downloaded.
    Settle();
    EXPECT_EQ(FServer.CountOf("RETR"), downloads);
}

TEST_F(MessageListTest, ASortKeepsTheCurrentRowInViewElseShowsTheTop)
{
    // Sizes grow with the number: a sort by size, largest first, turns the list upside down.
    for (int i = 1; i <= 60; ++i)
        FServer.AddMessage(Message("Sender " + std::to_string(i) + " <s" + std::to_string(i) + "@example.org>",
                                   "Subject " + std::to_string(i), "", static_cast<std::size_t>(i) * 50));
    Start();
    FForm->resize(800, 420);
    Connect();
    ASSERT_EQ(List().RowsShown(), 60);
    const auto inView = [this](int number) {
        const QModelIndex index = List().model()->index(List().Model().PositionOf(number), 0);
        return List().viewport()->rect().contains(List().visualRect(index));
    };
    Select({3});
    List().selectionModel()->setCurrentIndex(List().model()->index(List().Model().PositionOf(3), 0),
                                             QItemSelectionModel::NoUpdate);
    ASSERT_TRUE(inView(3));
    ASSERT_FALSE(inView(60));

    ClickHeader(TMessageListModel::colSize);
    ClickHeader(TMessageListModel::colSize);  // largest first: message 3 is now near the bottom
    Settle();
    ASSERT_EQ(List().Model().PositionOf(3), 57);
    EXPECT_TRUE(inView(3));
    EXPECT_EQ(List().currentIndex().data(TMessageListModel::NumberRole).toInt(), 3);

    // With no current row, a sort shows the top of the list.
    List().clearSelection();
    List().selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    List().scrollToBottom();
    Settle();
    ASSERT_GT(List().verticalScrollBar()->value(), 0);
    ClickHeader(TMessageListModel::colFrom);
    Settle();
    EXPECT_EQ(List().verticalScrollBar()->value(), 0);
}

TEST_F(MessageListTest, CellsShowTheirWholeSenderAndSubjectAsTooltips)
{
    const std::string subject = "A subject far too long for its column: " + std::string(150, 'w') + " <end> & more";
    FServer.AddMessage(Message("Anna Lee <anna@lee.example>", subject, "", 10));
    FServer.AddMessage(Message("bare@address.example", "", "", 10));
    Start();
    Connect();
    const auto tip = [this](int row, int column) {
        return List().model()->index(row, column).data(Qt::ToolTipRole).toString();
    };
    const QString full = QString::fromStdString(subject);
    EXPECT_EQ(tip(0, TMessageListModel::colSubject), "<p>" + full.toHtmlEscaped() + "</p>");
    EXPECT_EQ(tip(0, TMessageListModel::colFrom), "<p>Anna Lee &lt;anna@lee.example&gt;</p>");
    EXPECT_EQ(tip(1, TMessageListModel::colFrom), "<p>bare@address.example</p>");
    EXPECT_EQ(tip(1, TMessageListModel::colSubject), "");
}

TEST_F(MessageListTest, ChangingPreventVirusesShowsThePreviewAgainAtOnce)
{
    FServer.AddMessage(
        "From: a@example.org\nSubject: html\nContent-Type: text/html\n\n<html><body><p>Hello "
        "<b>you</b></p></body></html>\n");
    Start(/*autoOpen=*/true);
    Connect();
    Select({1});
    ASSERT_EQ(FServer.CountOf("RETR 1"), 1);
    auto& pages = Find<QTabWidget>("pgcntrlMain");
    ASSERT_TRUE(AppPreferences->PreventViruses());
    EXPECT_FALSE(pages.isTabVisible(TMailMessageFrame::pgHTML));
    EXPECT_TRUE(pages.isTabVisible(TMailMessageFrame::pgText));

    const auto togglePreventViruses = [this] {
        QString note;
        test::TModalWatcher watcher([&](QDialog* dialog) {
            auto* form = qobject_cast<TPreferencesForm*>(dialog);
            ASSERT_NE(form, nullptr);
            note = form->findChild<QLabel*>("lblPreventVirusesNote")->text();
            form->chckbxPreventViruses->click();
            form->actnOK->trigger();
        });
        Action("actnPreferences").trigger();
        EXPECT_FALSE(note.isEmpty());
    };
    togglePreventViruses();
    EXPECT_FALSE(AppPreferences->PreventViruses());
    EXPECT_TRUE(pages.isTabVisible(TMailMessageFrame::pgHTML));
    EXPECT_EQ(pages.currentIndex(), TMailMessageFrame::pgHTML);
    togglePreventViruses();
    EXPECT_FALSE(pages.isTabVisible(TMailMessageFrame::pgHTML));
    EXPECT_EQ(pages.currentIndex(), TMailMessageFrame::pgText);
    // Nothing was downloaded again for it.
    EXPECT_EQ(FServer.CountOf("RETR 1"), 1);
}

TEST_F(MessageListTest, TotalsCountTheListAndTheSelectionAndThePanelsAreNeverCut)
{
    AddFiveMessages(FServer);
    Start();
    EXPECT_EQ(Totals(), "");
    Connect();
    EXPECT_EQ(Totals().toStdString(), "5 messages, " + BytesOf({1, 2, 3, 4, 5}));
    Select({2, 3});
    EXPECT_EQ(Totals().toStdString(),
              "5 messages, " + BytesOf({1, 2, 3, 4, 5}) + " \u00b7 2 selected, " + BytesOf({2, 3}));
    // A filter that hides a selected row takes it out of the selected total.
    Filter().setText("Alpha plan");
    Select({2, 3});
    Filter().setText("adam");
    Settle();
    // With a filter that hides rows, the count and bytes are those of the rows shown.
    EXPECT_EQ(Totals().toStdString(), "1 of 5 messages, " + BytesOf({2}) + " \u00b7 1 selected, " + BytesOf({2}));
    Filter().setText("stone");
    Settle();
    EXPECT_EQ(Totals().toStdString(), "2 of 5 messages, " + BytesOf({4, 5}));
    // A filter every row matches hides nothing.
    Filter().setText("example");
    Settle();
    EXPECT_EQ(Totals().toStdString(), "5 messages, " + BytesOf({1, 2, 3, 4, 5}));

    // No status panel is narrower than its text.
    FForm->SetStatus("Message Downloaded (4 MB of 4 MB) and a good deal more text to show in full");
    FForm->resize(900, 500);
    Settle();
    for (const char* name : {"stsbrMainPanel0", "stsbrMainPanel1"}) {
        const QLabel& panel = Find<QLabel>(name);
        EXPECT_GE(panel.width(), panel.fontMetrics().horizontalAdvance(panel.text())) << name;
    }
}

TEST_F(MessageListTest, TheProgressBarCountsMessagesThenBytesWithWhatIsLeft)
{
    AddFiveMessages(FServer);
    // Under the preview limit (256 KB), so that selecting it downloads all of it.
    FServer.AddMessage(Message("Big <big@example.org>", "large", "", 200000));
    FServer.On("TOP").Slowly(std::chrono::milliseconds(30));
    FServer.On("RETR 6").InChunksOf(8192).Slowly(std::chrono::milliseconds(15));
    Start(/*autoOpen=*/true);
    auto& bar = Find<QProgressBar>("prgrsbrTransfer");
    EXPECT_FALSE(bar.isVisible());
    std::set<QString> seen;
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (bar.isVisible()) seen.insert(bar.text());
    });
    watch.start();
    Connect();
    EXPECT_FALSE(bar.isVisible());
    Select({6});
    watch.stop();
    EXPECT_FALSE(bar.isVisible());

    const QRegularExpression listing("^(\\d) of 6 messages, (\\d) left$");
    const QRegularExpression download("^([\\d,.]+ (KB|MB|bytes)) of ([\\d,.]+ KB), ([\\d,.]+ (KB|MB|bytes)) left$");
    int listingTexts = 0;
    int downloadTexts = 0;
    for (const QString& text : seen) {
        if (const auto m = listing.match(text); m.hasMatch()) {
            ++listingTexts;
            EXPECT_EQ(m.captured(1).toInt() + m.captured(2).toInt(), 6) << text.toStdString();
        } else if (const auto d = download.match(text); d.hasMatch()) {
            ++downloadTexts;
            EXPECT_EQ(d.captured(3).toStdString(), FormatByteSizeTenths(ServedSize(6))) << text.toStdString();
        } else {
            ADD_FAILURE() << "unexpected progress text: " << text.toStdString();
        }
    }
    EXPECT_GE(listingTexts, 2);
    EXPECT_GE(downloadTexts, 2);
}

TEST_F(MessageListTest, WindowSplitterAndColumnsAreRememberedAndAPlaceOffScreenIsMovedOn)
{
    Start();
    const QRect available = FForm->screen()->availableGeometry();
    const QRect wanted(available.left() + 30, available.top() + 20, available.width() - 100, available.height() - 80);
    FForm->setGeometry(wanted);
    Settle();
    auto& splitter = Find<QSplitter>("Splitter1");
    splitter.setSizes({100, 200});
    const QList<int> sizes = splitter.sizes();
    List().setColumnWidth(TMessageListModel::colFrom, 140);
    List().setColumnWidth(TMessageListModel::colSent, 120);
    List().setColumnWidth(TMessageListModel::colSize, 70);
    List().setColumnWidth(TMessageListModel::colVerdict, 66);
    const int subject = List().columnWidth(TMessageListModel::colSubject);
    FForm->close();
    FForm.reset();

    Start();
    EXPECT_EQ(FForm->geometry(), wanted);
    EXPECT_EQ(Find<QSplitter>("Splitter1").sizes(), sizes);
    EXPECT_EQ(List().columnWidth(TMessageListModel::colFrom), 140);
    EXPECT_EQ(List().columnWidth(TMessageListModel::colSent), 120);
    EXPECT_EQ(List().columnWidth(TMessageListModel::colSize), 70);
    EXPECT_EQ(List().columnWidth(TMessageListModel::colVerdict), 66);
    EXPECT_EQ(List().columnWidth(TMessageListModel::colSubject), subject);  // the spare width, as before

    // A window left on a screen that is gone (a monitor unplugged) comes back on this one.
    FForm->setGeometry(QRect(available.right() + 3000, available.bottom() + 2000, 600, 500));
    FForm->close();
    FForm.reset();
    Start();
    EXPECT_TRUE(available.intersects(FForm->frameGeometry()))
        << FForm->frameGeometry().x() << "," << FForm->frameGeometry().y();
    EXPECT_GE(FForm->frameGeometry().top(), available.top());

    // A value that is not a geometry leaves the default size, within the screen.
    FForm.reset();
    AppPreferences.reset();
    TZelPreferences(std::vector<std::string>{"letterwell"}, FDir.File("letterwell.ini"))
        .SetWindowLayout({"not a geometry", {0, 0}, {-5}});
    Start();
    EXPECT_TRUE(available.contains(FForm->geometry()));
    EXPECT_GT(Find<QSplitter>("Splitter1").sizes().value(0), 0);

    // Widths remembered before the verdict column came still fit the columns they were for.
    FForm.reset();
    AppPreferences.reset();
    TZelPreferences(std::vector<std::string>{"letterwell"}, FDir.File("letterwell.ini"))
        .SetWindowLayout({"", {100, 200}, {150, 300, 110, 60}});
    Start();
    EXPECT_EQ(List().columnWidth(TMessageListModel::colFrom), 150);
    EXPECT_EQ(List().columnWidth(TMessageListModel::colSize), 60);
    EXPECT_GT(List().columnWidth(TMessageListModel::colVerdict), 0);
}

// The list's pop-up menu holds the message commands and the sender's address: Show Only
// This Sender filters by it, Copy Address puts it on the clipboard, Save Original writes
// the message as the server sent it.
TEST_F(MessageListTest, TheListsMenuFiltersBySenderCopiesTheAddressAndSavesTheOriginal)
{
    AddFiveMessages(FServer);
    Start();
    Connect();
    ChooseFromListMenu(5, "Show Only This Sender");
    EXPECT_EQ(FOffered,
              (QStringList{"Open", "Save...", "Save Original...", "View Source", "Delete", "", "Show Only This Sender",
                           "Copy Address", "", "Always Trust This Sender", "Block This Sender", "Block Domain"}));
    EXPECT_EQ(Filter().text(), "b2@stone.example");
    EXPECT_EQ(Shown(), (Numbers{5}));

    ChooseFromListMenu(5, "Copy Address");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "b2@stone.example");

    const std::string file = FDir.File("misc.eml");
    FUi.SaveFileAnswers = {file};
    ChooseFromListMenu(5, "Save Original...");
    const auto dialogs = FUi.CallsOf(TScriptedModalUi::TKind::SaveFile);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].Value, "Misc");
    EXPECT_EQ(dialogs[0].Request.Filter, "Original message (*.eml)|*.eml|Any File (*.*)|*.*");
    // As the server sent it: with CR LF line ends.
    std::string sent;
    for (const char c : Message("bob stone <b2@stone.example>", "Misc", "Wed, 02 Dec 2026 10:00:00 +0000", 9000)) {
        if (c == '\n') sent += '\r';
        sent += c;
    }
    EXPECT_EQ(test::ReadFileText(file), sent);
}

// A narrow window takes its width from the other columns first: the subject stays
// readable; wide again, every column has its width back, and that is what is remembered.
TEST_F(MessageListTest, WhenTheWindowNarrowsTheOtherColumnsGiveWayBeforeTheSubject)
{
    AddFiveMessages(FServer);
    Start();
    Connect();
    FForm->resize(1100, 700);
    Settle();
    using M = TMessageListModel;
    const std::vector<int> giving = {M::colVerdict, M::colFrom, M::colSent, M::colSize};
    std::vector<int> wide;
    int others = List().columnWidth(M::colAttachment);
    for (const int c : giving) {
        wide.push_back(List().columnWidth(c));
        others += wide.back();
        EXPECT_EQ(List().PreferredColumnWidth(c), wide.back());
    }
    EXPECT_GE(List().columnWidth(M::colSubject), List().ReadableSubjectWidth());

    FForm->resize(300, 700);  // as narrow as the window goes
    Settle();
    ASSERT_LT(List().viewport()->width(), others + List().ReadableSubjectWidth());
    EXPECT_GE(List().columnWidth(M::colSubject), List().ReadableSubjectWidth());
    for (std::size_t i = 0; i < giving.size(); ++i) {
        SCOPED_TRACE(M::ColumnTitle(giving[i]).toStdString());
        EXPECT_LE(List().columnWidth(giving[i]), wide[i]);
        EXPECT_GE(List().columnWidth(giving[i]), std::min(wide[i], TMessageList::MinGivingWidth));
    }
    EXPECT_LT(List().columnWidth(M::colFrom), wide[1]);
    FForm->close();
    EXPECT_EQ(AppPreferences->WindowLayout().ColumnWidths.at(M::colFrom), wide[1]);  // not the narrowed width

    FForm->show();
    FForm->resize(1100, 700);
    Settle();
    for (std::size_t i = 0; i < giving.size(); ++i) EXPECT_EQ(List().columnWidth(giving[i]), wide[i]);
}

TEST_F(MessageListTest, KeyboardOpensSelectsSavesFiltersAndHelps)
{
    AddFiveMessages(FServer);
    Start();
    Connect();
    List().setFocus();
    Select({2});

    // Enter opens the selected message (without auto open: it is downloaded and shown).
    QTest::keyClick(&List(), Qt::Key_Return);
    Settle();
    EXPECT_EQ(FServer.CountOf("RETR 2"), 1);

    // Ctrl+A selects every row shown.
    Filter().setText("bob");
    QTest::keyClick(&List(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (Numbers{4, 5}));
    EXPECT_EQ(List().selectionModel()->selectedRows().size(), 2);
    Filter().clear();

    // Ctrl+S saves the selected message (the file dialog is cancelled here).
    Select({4});
    QTest::keyClick(&List(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(FUi.CallsOf(TScriptedModalUi::TKind::SaveFile).size(), 1u);
    EXPECT_EQ(FUi.CallsOf(TScriptedModalUi::TKind::SaveFile)[0].Request.FileName, "Zulu");

    // Ctrl+F goes to the filter.
    QTest::keyClick(&List(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(Filter().hasFocus());

    // F1 opens the help window.
    QString helpTitle;
    QTimer::singleShot(0, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            helpTitle = modal->windowTitle();
            modal->close();
        }
    });
    QTest::keyClick(&List(), Qt::Key_F1);
    EXPECT_FALSE(helpTitle.isEmpty());
}

TEST_F(MessageListTest, SelectAllAndTheFilterSelectWithoutDownloadingTheRows)
{
    AddFiveMessages(FServer);
    Start(/*autoOpen=*/true);
    Connect();
    // Each row a click selects is previewed; selecting all of them must not download the mailbox.
    Action("actnSelectAll").trigger();
    Filter().setText("stone");
    Settle();
    EXPECT_EQ(Selected(), (Numbers{4, 5}));
    EXPECT_EQ(FServer.CountOf("RETR"), 0);
    Filter().clear();
    Select({1});
    EXPECT_EQ(FServer.CountOf("RETR 1"), 1);
}

TEST_F(MessageListTest, EscapeDuringAListingDisconnectsWithoutAnErrorBox)
{
    AddFiveMessages(FServer);
    // Each reply slow enough that the window gets a turn between two rows, however busy the machine.
    FServer.On("TOP").Slowly(std::chrono::milliseconds(150));
    Start();
    bool pressed = false;
    DuringListing(2, [&] {
        pressed = true;
        QTest::keyClick(FForm.get(), Qt::Key_Escape);
    });
    Connect();
    EXPECT_TRUE(pressed);
    EXPECT_EQ(Status(), "Status: Disconnected");
    EXPECT_EQ(List().RowsShown(), 0);
    EXPECT_TRUE(FUi.CallsOf(TScriptedModalUi::TKind::MessageBox).empty());
    EXPECT_FALSE(FForm->Busy());
}

TEST_F(MessageListTest, EscapeDuringAListingFromTheCacheEndsItWithoutASuccessText)
{
    const std::string savedCache = std::getenv("XDG_CACHE_HOME") != nullptr ? std::getenv("XDG_CACHE_HOME") : "";
    ::setenv("XDG_CACHE_HOME", FDir.File("cache").c_str(), 1);
    for (int n = 1; n <= 300; ++n)
        FServer.AddMessage(Message("Sender <s@example.org>", "Message " + std::to_string(n), "", 10));
    Start();
    Connect();  // fills the header cache
    ASSERT_EQ(List().RowsShown(), 300);
    const int tops = FServer.CountOf("TOP");
    Action("actnDisconnect").trigger();
    Settle();
    // Every row of the next listing comes from the cache: Escape at its first turn.
    bool pressed = false;
    DuringListing(1, [&] {
        pressed = true;
        QTest::keyClick(FForm.get(), Qt::Key_Escape);
    });
    Connect();
    EXPECT_TRUE(pressed);
    EXPECT_EQ(FServer.CountOf("TOP"), tops) << "the second listing asks the server for no header";
    EXPECT_EQ(Status(), "Status: Disconnected");
    EXPECT_EQ(List().RowsShown(), 0);
    EXPECT_TRUE(FUi.CallsOf(TScriptedModalUi::TKind::MessageBox).empty());
    ::setenv("XDG_CACHE_HOME", savedCache.c_str(), 1);
}

TEST_F(MessageListTest, TheVerdictColumnShowsLevelMarkAndReasonsAndSortsBySeverity)
{
    AddJudgedMessages(FServer);
    WriteSenders("friend anna@friend.example\n");
    Start();
    Connect();
    ASSERT_EQ(Shown(), (Numbers{1, 2, 3, 4, 5, 6}));

    // Shown first, a word and a coloured mark; the reasons, escaped, in the tooltip.
    EXPECT_EQ(List().header()->visualIndex(TMessageListModel::colVerdict), 0);
    EXPECT_EQ(List().model()->headerData(TMessageListModel::colVerdict, Qt::Horizontal).toString(), "Verdict");
    const struct {
        int number;
        const char* word;
        const char* reason;  // a part of the tooltip
    } rows[] = {
        {1, "Junk", "The provider marked it as spam"},
        {2, "Suspect", "&quot;PayPal &lt;service@paypal.com&gt;&quot; names another sender than evil@x.test"},
        {3, "Clean", "Clean: nothing in its header speaks against it"},
        {4, "Junk", "DMARC failed for bank.example"},
        {5, "Friend", "anna@friend.example is a friend"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.number);
        EXPECT_EQ(VerdictOf(r.number), r.word);
        EXPECT_FALSE(Cell(r.number, TMessageListModel::colVerdict, Qt::DecorationRole).value<QIcon>().isNull());
        EXPECT_TRUE(Cell(r.number, TMessageListModel::colVerdict, Qt::ToolTipRole).toString().contains(r.reason))
            << Cell(r.number, TMessageListModel::colVerdict, Qt::ToolTipRole).toString().toStdString();
    }
    // The provider's id was learned from the listing and kept with the account.
    EXPECT_EQ(AppPreferences->AccountAuthservId("Test"), "mx.test");

    // By severity, then by the weight of the reasons (the failed checks of 4 outweigh 1's spam flag);
    // the two clean rows keep server order both ways.
    ClickHeader(TMessageListModel::colVerdict);
    EXPECT_EQ(Shown(), (Numbers{5, 3, 6, 2, 1, 4}));
    ClickHeader(TMessageListModel::colVerdict);
    EXPECT_EQ(Shown(), (Numbers{4, 1, 2, 3, 6, 5}));
}

TEST_F(MessageListTest, IsFiltersCombineWithTheTextAndSelectJunkThenDeleteAsksOnce)
{
    AddJudgedMessages(FServer);
    WriteSenders("friend anna@friend.example\n");
    Start(/*autoOpen=*/true);
    Connect();

    const struct {
        const char* filter;
        Numbers shown;
    } filters[] = {
        {"is:junk", {1, 4}},
        {"is:suspect", {2}},
        {"is:friend", {5}},
        {"is:clean", {3, 6}},
        {"IS:Junk", {1, 4}},
        {"is:j", {1, 4}},                   // the start of a level, while it is typed
        {"is:junk is:suspect", {1, 2, 4}},  // any of the levels
        {"is:junk card", {4}},              // and the text
        {"card is:junk", {4}},
        {"x.test is:suspect", {2}},  // the address counts as before
        {"is:friend card", {}},
        {"is:spam", {}},  // no level: plain text, which no row contains
        {"", {1, 2, 3, 4, 5, 6}},
    };
    for (const auto& f : filters) {
        SCOPED_TRACE(f.filter);
        Filter().setText(f.filter);
        EXPECT_EQ(Shown(), f.shown);
    }
    // Typed letter by letter, each filter narrowing the one before.
    Filter().clear();
    QTest::keyClicks(&Filter(), "is:junk card");
    EXPECT_EQ(Shown(), (Numbers{4}));

    // Ctrl+J, typed in the filter box, selects the junk the filter shows, without
    // downloading it, and goes to the list; Delete asks once.
    Filter().setText("is:junk is:suspect");
    Select({2});
    const int downloads = FServer.CountOf("RETR");
    Filter().setFocus();
    QTest::keyClick(&Filter(), Qt::Key_J, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(Selected(), (Numbers{1, 4}));
    EXPECT_EQ(FServer.CountOf("RETR"), downloads);
    EXPECT_TRUE(List().hasFocus());
    EXPECT_EQ(Status(), "Status: 2 junk messages selected");
    const std::size_t boxes = FUi.CallsOf(TScriptedModalUi::TKind::MessageBox).size();
    QTest::keyClick(&List(), Qt::Key_Delete);
    Settle();
    const auto asked = FUi.CallsOf(TScriptedModalUi::TKind::MessageBox);
    ASSERT_EQ(asked.size(), boxes + 1);
    EXPECT_EQ(asked.back().Text, "Delete these 2 messages from the server?");
    EXPECT_EQ(FServer.CountOf("DELE"), 2);
    EXPECT_EQ(FServer.CountOf("DELE 1"), 1);
    EXPECT_EQ(FServer.CountOf("DELE 4"), 1);
    EXPECT_EQ(Shown(), (Numbers{1, 2, 4}));
    EXPECT_EQ(Kept(), (Numbers{2}));

    // No junk is left unmarked: nothing is selected, and nothing is deleted.
    Filter().clear();
    Action("actnSelectJunk").trigger();
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(Status(), "Status: No junk among the messages shown");
}

TEST_F(MessageListTest, SenderCommandsChangeTheListsAndEveryRowsVerdictAtOnce)
{
    AddJudgedMessages(FServer);
    Start(/*autoOpen=*/true);
    Connect();
    ClickHeader(TMessageListModel::colVerdict);  // rows move as their verdicts change
    ASSERT_EQ(VerdictOf(5), "Junk");

    const struct {
        const char* how;  // "menu": from the list's pop-up menu, else the Message menu's action
        int number;
        const char* command;
        Numbers changed;  // the rows whose verdict becomes `level`
        const char* level;
        const char* entry;  // the line the senders file gains
        const char* status;
    } steps[] = {
        {"menu", 3, "Block This Sender", {3}, "Junk", "blocked carol@spam.example", "Blocked: carol@spam.example"},
        {"menu",
         5,
         "Always Trust This Sender",
         {5},
         "Friend",
         "friend anna@friend.example",
         "Trusted: anna@friend.example"},
        {"actnBlockDomain", 2, "Block Domain", {2, 6}, "Junk", "blocked-domain x.test", "Blocked the domain x.test"},
        // A blocked sender trusted after all moves to the friends.
        {"actnTrustSender",
         3,
         "Always Trust This Sender",
         {3},
         "Friend",
         "friend carol@spam.example",
         "Trusted: carol@spam.example"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.command);
        if (std::string(step.how) == "menu") {
            ChooseFromListMenu(step.number, step.command);
        } else {
            Select({step.number});
            QAction& action = Action(step.how);
            EXPECT_EQ(action.text().remove('&'), step.command);
            // It is on the Message menu.
            bool onMenu = false;
            for (QAction* menu : FForm->menuBar()->actions())
                if (menu->text().remove('&') == "Message" && menu->menu()->actions().contains(&action)) onMenu = true;
            EXPECT_TRUE(onMenu);
            action.trigger();
            Settle();
        }
        for (const int n : step.changed) EXPECT_EQ(VerdictOf(n), step.level) << n;
        // The preview of the row says so too.
        EXPECT_TRUE(Find<QLabel>("lblVerdict").text().startsWith(QString(step.level) + ":"))
            << Find<QLabel>("lblVerdict").text().toStdString();
        EXPECT_NE(test::ReadFileText(SendersFile()).find(std::string(step.entry) + "\n"), std::string::npos);
        EXPECT_EQ(Status(), std::string("Status: ") + step.status);
    }
    EXPECT_EQ(test::ReadFileText(SendersFile()).find("blocked carol@spam.example"), std::string::npos);
    // The order by verdict followed: friends first, the suspect row is gone to junk with its domain.
    EXPECT_EQ(Shown(), (Numbers{3, 5, 6, 2, 1, 4}));

    // A filter by level lets a row go as soon as its verdict leaves it.
    Filter().setText("is:junk");
    EXPECT_EQ(Shown(), (Numbers{6, 2, 1, 4}));
    Select({1});
    Action("actnTrustSender").trigger();
    Settle();
    EXPECT_EQ(Shown(), (Numbers{6, 2, 4}));
}

TEST_F(MessageListTest, ASenderWithoutAUsableAddressIsExplainedAndNoListChanges)
{
    FServer.AddMessage(Message("nobody", "no address", "", 10));
    FServer.AddMessage("Subject: no sender at all\n\nx\n");
    Start();
    Connect();
    const struct {
        int number;
        const char* action;
        const char* box;  // a part of the box's text
    } cases[] = {
        {1, "actnTrustSender", "\"nobody\" is not an e-mail address"},
        {1, "actnBlockDomain", "give no sender address"},
        {2, "actnBlockSender", "give no sender address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        Select({c.number});
        const QString before = VerdictOf(c.number);
        FUi.Calls.clear();
        Action(c.action).trigger();
        ASSERT_EQ(FUi.Calls.size(), 1u);
        EXPECT_NE(FUi.Calls[0].Text.find(c.box), std::string::npos) << FUi.Calls[0].Text;
        EXPECT_EQ(test::ReadFileText(SendersFile()), "");
        EXPECT_EQ(VerdictOf(c.number), before);
    }
}

}  // namespace
}  // namespace lw
