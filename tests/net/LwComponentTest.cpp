/*
 * Checks what a TLwComponent reports through its callbacks while work periods and status changes
 * are driven by hand. The recorder turns the three work callbacks into one list of strings, so
 * comparing that list proves the order of the events as well as their content. Level and maximum
 * are also read back from the component's own work record. The status test collects texts in the
 * same way and compares them with a table.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "net/LwComponent.h"

namespace lw {
namespace {

// Records the work events of a component as text, in order.
struct TWorkRecorder {
    std::vector<std::string> Events;
    // The handlers hold a pointer to this recorder, so it must stay where it is for as long as the
    // component may fire them.
    void Attach(TLwComponent& c)
    {
        c.OnWorkBegin = [this](TLwComponent*, TWorkMode m, std::int64_t max) {
            Events.push_back(Mode(m) + " begin " + std::to_string(max));
        };
        c.OnWork = [this](TLwComponent*, TWorkMode m, std::int64_t n) {
            Events.push_back(Mode(m) + " " + std::to_string(n));
        };
        c.OnWorkEnd = [this](TLwComponent*, TWorkMode m) { Events.push_back(Mode(m) + " end"); };
    }
    static std::string Mode(TWorkMode m) { return m == TWorkMode::wmRead ? "read" : "write"; }
};

TEST(LwComponent, NestedWorkPeriodsFireOnlyAtTheOutermostLevelAndCountRunningTotals)
{
    TLwComponent c;
    TWorkRecorder r;
    r.Attach(c);
    c.DoWork(TWorkMode::wmRead, 5);  // outside a period: dropped
    c.BeginWork(TWorkMode::wmRead, 100);
    c.DoWork(TWorkMode::wmRead, 7);
    c.BeginWork(TWorkMode::wmRead, 3);  // nested: silent, keeps Max and Total
    c.DoWork(TWorkMode::wmRead, 2);
    c.EndWork(TWorkMode::wmRead);
    c.DoWork(TWorkMode::wmWrite, 9);  // the other mode has no period
    c.EndWork(TWorkMode::wmRead);
    c.DoWork(TWorkMode::wmRead, 1);
    // The totals run on through the nested period: 7, then 7 + 2 = 9. The 5 before the period, the
    // 1 after it and the 9 of the other mode leave no event.
    EXPECT_EQ(r.Events, (std::vector<std::string>{"read begin 100", "read 7", "read 9", "read end"}));
    EXPECT_EQ(c.WorkRecord(TWorkMode::wmRead).Level, 0);
    EXPECT_EQ(c.WorkRecord(TWorkMode::wmRead).Max, 100);

    c.BeginWork(TWorkMode::wmWrite, 0);  // a new period starts again from 0
    c.DoWork(TWorkMode::wmWrite, 4);
    c.EndWork(TWorkMode::wmWrite);
    EXPECT_EQ(r.Events.back(), "write end");
    EXPECT_EQ(r.Events[r.Events.size() - 2], "write 4");
}

TEST(LwComponent, WorkPeriodEndsWhenAnExceptionLeavesIt)
{
    TLwComponent c;
    TWorkRecorder r;
    r.Attach(c);
    // The period object is destroyed while the exception unwinds, and that must end the period.
    // Without it the level would stay at 1 and the next period would count as nested and silent.
    EXPECT_THROW(
        {
            TLwWorkPeriod period(c, TWorkMode::wmRead);
            throw std::runtime_error("boom");
        },
        std::runtime_error);
    EXPECT_EQ(r.Events, (std::vector<std::string>{"read begin 0", "read end"}));
    EXPECT_EQ(c.WorkRecord(TWorkMode::wmRead).Level, 0);
}

TEST(LwComponent, StatusTextsFollowTheirPatterns)
{
    // The argument is put into the text only where the pattern has a place for it, so "Connected."
    // drops the host name. A plain status text passes through unchanged, percent sign included.
    struct Row {
        TLwStatus Status;
        const char* Argument;
        const char* Text;
    };
    const Row rows[] = {
        {TLwStatus::hsResolving, "mail.example.org", "Resolving hostname mail.example.org."},
        {TLwStatus::hsConnecting, "127.0.0.1", "Connecting to 127.0.0.1."},
        {TLwStatus::hsConnected, "mail.example.org", "Connected."},
        {TLwStatus::hsDisconnecting, "", "Disconnecting."},
        {TLwStatus::hsDisconnected, "", "Disconnected."},
        {TLwStatus::hsStatusText, "50% done", "50% done"},
    };
    TLwComponent c;
    std::vector<std::string> seen;
    c.OnStatus = [&](TLwComponent* sender, TLwStatus, const std::string& text) {
        EXPECT_EQ(sender, &c);
        seen.push_back(text);
    };
    for (const Row& row : rows) c.DoStatus(row.Status, row.Argument);
    // Stops the test on a wrong count, since the loop below uses the same index for both lists.
    ASSERT_EQ(seen.size(), std::size(rows));
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], rows[i].Text);
}

}  // namespace
}  // namespace lw
