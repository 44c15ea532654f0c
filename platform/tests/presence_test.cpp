/*
 * Checks how processes announce a role, claim it for themselves and ask one another to leave it.
 * The names of the kernel objects are compared as text; the other tests watch real mutexes and
 * events. Where a second process is needed, a Peer runs the given command and a PeerRun holds the
 * events that keep both sides in step: the test waits with stepped() until the peer has acted, and
 * sets done to let it finish.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "meeting_test_support.h"
#include "tarnwick/platform/presence.h"

namespace tp = tarnwick::platform;
using meeting_test::Peer;
using meeting_test::PeerRun;

// Numbers outside the known roles, on either side, must give "unknown" and still make a
// well-formed object name.
TEST(Presence, RoleNamesAndObjectNames) {
    const struct {
        tp::PresenceRole role;
        const char* name;
    } cases[] = {{0, "render-helper"},  {1, "export-agent"},     {2, "standalone-viewer"},
                 {3, "opus-plugin"},    {4, "explorer-handler"}, {7, "unknown"},
                 {-1, "unknown"}};
    for (const auto& c : cases) EXPECT_STREQ(tp::presence_role_name(c.role), c.name) << c.role;
    EXPECT_EQ(tp::presence_name(7), L"Local\\tarnwick-presence-unknown");
    EXPECT_EQ(tp::claim_name(1), L"Local\\tarnwick-only-export-agent");
    EXPECT_EQ(tp::stop_signal_name(2), L"Local\\tarnwick-stop-standalone-viewer");
}

TEST(Presence, PublishingMakesTheRoleRunUntilTheHandleCloses) {
    const tp::PresenceRole role = tp::PRESENCE_OPUS_PLUGIN;
    EXPECT_FALSE(tp::is_running(role));
    tarnwick::MutexHandle presence = tp::publish_presence(role);
    ASSERT_TRUE(presence);
    EXPECT_TRUE(tp::is_running(role));
    presence.reset();
    EXPECT_FALSE(tp::is_running(role));
}

TEST(Presence, ASecondClaimInTheSameSessionIsRefused) {
    PeerRun run;
    // The claim stays in `mine` to the end of the test, so the peer tries while the role is taken.
    tp::RoleClaim mine = tp::claim_role(tp::PRESENCE_EXPORT_AGENT);
    ASSERT_TRUE(mine.handle);
    EXPECT_TRUE(mine.claimed);
    Peer peer(run, L"claim 1");
    ASSERT_TRUE(peer.started());
    SetEvent(run.start.get());
    ASSERT_TRUE(run.stepped());
    SetEvent(run.done.get());
    EXPECT_EQ(peer.exit_code(), 0);
}

TEST(Presence, OneOfTwoRacingClaimsWins) {
    // The winner may differ from run to run, so the race is held three times with fresh events and
    // processes.
    for (int round = 0; round < 3; ++round) {
        PeerRun run;
        Peer first(run, L"claim 2");
        Peer second(run, L"claim 2");
        ASSERT_TRUE(first.started() && second.started());
        SetEvent(run.start.get());
        // One wait for each peer: done is set after both have reported, so neither is told to
        // finish while the other is still trying.
        ASSERT_TRUE(run.stepped());
        ASSERT_TRUE(run.stepped());
        SetEvent(run.done.get());
        const int a = first.exit_code();
        const int b = second.exit_code();
        // One peer must exit with 0 and the other with 1. A sum of 0 or 2 would mean that both had
        // the same outcome.
        EXPECT_EQ(a + b, 1) << "round " << round << ": exit codes " << a << ", " << b;
    }
}

// A claim mutex that someone else made under a descriptor that shuts us out
// gives no handle: that must not count as claimed.
TEST(Presence, ASquattedClaimIsNotClaimed) {
    PeerRun run;
    Peer squatter(run, L"squat-claim 3");
    ASSERT_TRUE(squatter.started());
    // The squatter must hold the name before the claim is tried, or the claim would succeed.
    ASSERT_TRUE(run.stepped());
    tp::RoleClaim claim = tp::claim_role(3);
    EXPECT_FALSE(claim.claimed);
    EXPECT_FALSE(claim.handle);
}

// A presence mutex squatted under a descriptor that shuts us out is not ours
// to publish: the caller gets no handle (and a warning), not someone else's.
TEST(Presence, ASquattedPresenceCannotBePublished) {
    PeerRun run;
    Peer squatter(run, L"squat-presence 4");
    ASSERT_TRUE(squatter.started());
    ASSERT_TRUE(run.stepped());
    EXPECT_FALSE(tp::publish_presence(4));
}

TEST(Presence, AskToExitGivesEachOfItsResults) {
    // Asked before any agent has been started, so there is nobody to signal.
    EXPECT_EQ(tp::ask_to_exit(0, 100), tp::ASK_NOT_RUNNING);
    const struct {
        const wchar_t* mode;
        tp::AskToExitResult result;
    } cases[] = {{L"exit", tp::ASK_GONE}, {L"ignore", tp::ASK_STILL_RUNNING}, {L"nosignal", tp::ASK_SIGNAL_FAILED}};
    for (const auto& c : cases) {
        PeerRun run;
        Peer agent(run, std::wstring(L"agent 0 ") + c.mode);
        ASSERT_TRUE(agent.started());
        ASSERT_TRUE(run.stepped()) << c.mode;
        const uint64_t before = GetTickCount64();
        EXPECT_EQ(tp::ask_to_exit(0, 400), c.result) << c.mode;
        if (c.result == tp::ASK_STILL_RUNNING) {
            // An agent that ignores the signal must be waited for during the full 400 ms, not
            // given up early.
            EXPECT_GE(GetTickCount64() - before, 400u);
        }
        SetEvent(run.done.get());
        EXPECT_EQ(agent.exit_code(), 0) << c.mode;
        // Each agent's presence must be gone before the next mode starts, since all three use role
        // 0.
        EXPECT_FALSE(tp::is_running(0)) << c.mode;
    }
}
