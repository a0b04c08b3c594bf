// Instance groups: members copy each other's shared parameters at their next idle tick.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "iplug/IPlugChunk.h"
#include "plugin/GroupLink.h"
#include "support/FerrovaneAccess.h"
#include "support/RecordingWebView.h"
#include "support/TestHost.h"

using testsupport::TestHost;

namespace {

// Puts every given instance into group g (as the host would set "Group").
void Join(std::initializer_list<TestHost*> hosts, int g) {
    for (TestHost* t : hosts)
        t->Set(kGroup, g);
}

// A page that runs something once, when it receives its first script: during a pull that
// is right after the first value taken over.
struct HookedWebView : testsupport::RecordingWebView {
    std::function<void()> atFirstScript;
    void EvaluateJavaScript(const char* script) override {
        RecordingWebView::EvaluateJavaScript(script);
        if (atFirstScript) std::exchange(atFirstScript, nullptr)();
    }
};

// a and b in group 2, a having published "Hiss" (9) off and "Hiss level" (12) at -60 dB.
struct PullRace {
    PullRace() {
        Join({&a, &b}, 2);
        a.Set(kHiss, 0.0);
        a.Set(kHissLevel, -60.0);
        a.plugin->OnIdle();
    }
    // b's idle tick takes both over with its page open; right after the page hears the first,
    // a host thread (as the audio thread does) delivers a change of param to b.
    void PullWhileAHostThreadSets(int param, double value) {
        view.atFirstScript = [this, param, value] { std::thread([&] { b.Set(param, value); }).join(); };
        b.plugin->OpenEditorView(&view);
        b.plugin->OnIdle();
        b.plugin->CloseEditorView();
    }

    TestHost a, b;
    HookedWebView view;
};

// Delivers a change to t on another thread (as the audio thread does) while this thread holds
// the group tables; returns whether it was delivered before they were released.
bool DeliveredWhileLocked(TestHost& t, int param, double value) {
    std::unique_lock<std::mutex> tables(GroupTableLock());
    std::atomic<bool> delivered{false};
    std::thread audio([&] {
        t.Set(param, value);
        delivered = true;
    });
    for (int i = 0; i < 1000 && !delivered; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool whileLocked = delivered;
    tables.unlock();
    audio.join();
    return whileLocked;
}

} // namespace

TEST(InstanceGroups, MembersTakeOverSharedParametersAtTheirNextTick) {
    TestHost a, b;
    Join({&a, &b}, 1);
    a.Set(kDeckType, 3);
    a.Set(kInputLevel, 6.0); // never shared
    EXPECT_EQ(b.Get(kDeckType), 0.0);
    b.plugin->OnIdle();
    EXPECT_EQ(b.Get(kDeckType), 3.0);
    EXPECT_EQ(b.Get(kInputLevel), 0.0);
    EXPECT_EQ(b.Get(kOutputLevel), 0.0);
    EXPECT_EQ(b.Get(kGroup), 1.0);

    // And the other way round.
    b.Set(kHfEq, 20.0);
    a.plugin->OnIdle();
    EXPECT_NEAR(a.Get(kHfEq), 20.0, 1e-9);
}

TEST(InstanceGroups, NoGroupNeitherPublishesNorTakesOver) {
    TestHost a, b, c;
    Join({&a, &b}, 2);
    c.Set(kDeckType, 5); // c is in no group
    a.plugin->OnIdle();
    b.plugin->OnIdle();
    EXPECT_EQ(a.Get(kDeckType), 0.0);
    a.Set(kDeckType, 7);
    c.plugin->OnIdle();
    EXPECT_EQ(c.Get(kDeckType), 5.0);
}

TEST(InstanceGroups, TakenOverValuesReachTheSignalPathAndThePageButAreNotPublishedBack) {
    TestHost a, b;
    Join({&a, &b}, 3);
    testsupport::RecordingWebView view;
    b.plugin->OpenEditorView(&view);
    a.Set(kHiss, 0.0);
    a.Set(kHissLevel, -60.0);
    a.plugin->OnIdle(); // clears a's own pending pull from joining
    view.scripts.clear();
    b.plugin->OnIdle();
    EXPECT_EQ(b.Get(kHiss), 0.0);
    // The page hears each value taken over (and the compensation's "Output level").
    EXPECT_EQ(view.ScriptsStartingWith("SPVFD(9, 0.000000)").size(), 1u);
    EXPECT_EQ(view.ScriptsStartingWith("SPVFD(12, 1.000000)").size(), 1u);
    // The signal objects follow at b's next block.
    std::vector<std::vector<double>> in(2, std::vector<double>(32, 0.0)), out;
    b.Process(in, out, 32);
    EXPECT_EQ(FerrovaneTestAccess::Chain(*b.plugin).Settings().hissLevelDb, -60.0);
    // b did not publish the values back: a's pending pull stays clear.
    EXPECT_EQ(GroupSlotAt(FerrovaneTestAccess::Group(*a.plugin).SlotIndex()).pendingPull, 0);
    // A value equal to the own one is not set again: a second tick sends nothing.
    view.scripts.clear();
    b.plugin->OnIdle();
    EXPECT_TRUE(view.ScriptsStartingWith("SPVFD").empty());
    b.plugin->CloseEditorView();
}

// Another thread is working on the tables (a pull, a join, another instance's
// publication) while a change is delivered, as on the audio thread: neither a shared
// parameter's publication nor a change of "Group" (host automation) waits for it, and both
// reach the group by the idle tick.
TEST(InstanceGroups, AChangeNeverWaitsForTheTablesAndReachesTheGroupByTheIdleTick) {
    TestHost a, b, c;
    Join({&a, &b}, 1);
    EXPECT_TRUE(DeliveredWhileLocked(a, kDeckType, 4));
    a.plugin->OnIdle();
    b.plugin->OnIdle();
    EXPECT_EQ(b.Get(kDeckType), 4.0);

    EXPECT_TRUE(DeliveredWhileLocked(c, kGroup, 1));
    EXPECT_EQ(c.Get(kGroup), 1.0);
    c.plugin->OnIdle();
    EXPECT_EQ(GroupSlotAt(FerrovaneTestAccess::Group(*c.plugin).SlotIndex()).groupNumber, 1);
    c.Set(kHiss, 0.0);
    b.plugin->OnIdle();
    EXPECT_EQ(b.Get(kHiss), 0.0);
}

// Two members change one shared parameter, one of the changes while another thread holds
// the tables, so that it is published only at its member's next tick. Whichever order the two
// came in, the later one is what every member ends with.
TEST(InstanceGroups, TheLaterOfTwoChangesWinsWhenOneWaitedForTheTables) {
    for (const bool waitingChangeFirst : {true, false}) {
        SCOPED_TRACE(waitingChangeFirst ? "the change that waits comes first"
                                        : "the change that waits comes last");
        TestHost a, b;
        Join({&a, &b}, 1);
        a.plugin->OnIdle();
        b.plugin->OnIdle();
        if (waitingChangeFirst) {
            EXPECT_TRUE(DeliveredWhileLocked(a, kDeckType, 4));
            b.Set(kDeckType, 6);
        } else {
            b.Set(kDeckType, 4);
            EXPECT_TRUE(DeliveredWhileLocked(a, kDeckType, 6));
        }
        a.plugin->OnIdle();
        b.plugin->OnIdle();
        EXPECT_EQ(a.Get(kDeckType), 6.0);
        EXPECT_EQ(b.Get(kDeckType), 6.0);
    }
}

TEST(InstanceGroups, APublicationOnAnotherThreadDuringAPullLeavesThePullAlone) {
    PullRace race;
    // The values b takes over after the change still reach the page.
    race.PullWhileAHostThreadSets(kBiasLevel, 2.0);
    EXPECT_EQ(race.view.ScriptsStartingWith("SPVFD(9, 0.000000)").size(), 1u);
    EXPECT_EQ(race.view.ScriptsStartingWith("SPVFD(12, 1.000000)").size(), 1u);
    EXPECT_EQ(race.b.Get(kHissLevel), -60.0);
}

// A host change that the audio thread delivers while the idle tick takes the group's values
// over is later than them: it stands, reaches the group, and every member ends with it.
TEST(InstanceGroups, AHostChangeDuringAPullIsNotUndoneByTheGroupsOlderValue) {
    PullRace race;
    TestHost& a = race.a;
    TestHost& b = race.b;
    race.PullWhileAHostThreadSets(kHissLevel, -80.0);
    EXPECT_EQ(b.Get(kHiss), 0.0);
    EXPECT_EQ(b.Get(kHissLevel), -80.0);
    a.plugin->OnIdle();
    b.plugin->OnIdle();
    EXPECT_EQ(a.Get(kHissLevel), -80.0);
    EXPECT_EQ(b.Get(kHissLevel), -80.0);
}

// The same race left to the scheduler: in each round a's change reaches the group, then b's
// idle tick takes it over while b's audio thread delivers a host change of the same
// parameter. The host change is the last one the group receives, so once both have ticked
// every member holds it.
TEST(InstanceGroups, StressPullAgainstHostChangesLosesNoHostChange) {
    TestHost a, b;
    Join({&a, &b}, 3);
    a.plugin->OnIdle();
    b.plugin->OnIdle();
    constexpr int kRounds = 3000;
    std::atomic<int> go{-1};
    std::atomic<int> done{-1};
    std::thread audio([&] {
        for (int round = 0; round < kRounds; ++round) {
            while (go.load() != round)
                std::this_thread::yield();
            b.Set(kDeckType, 5 + round % 5);
            done = round;
        }
    });
    int lost = 0, disagreeing = 0;
    for (int round = 0; round < kRounds; ++round) {
        a.Set(kDeckType, round % 5);
        go = round;
        b.plugin->OnIdle();
        while (done.load() != round)
            std::this_thread::yield();
        for (int tick = 0; tick < 3; ++tick) {
            b.plugin->OnIdle();
            a.plugin->OnIdle();
        }
        const double expected = 5 + round % 5;
        if (a.Get(kDeckType) != b.Get(kDeckType)) ++disagreeing;
        if (a.Get(kDeckType) != expected || b.Get(kDeckType) != expected) ++lost;
    }
    audio.join();
    EXPECT_EQ(lost, 0) << "host changes lost in " << kRounds << " rounds";
    EXPECT_EQ(disagreeing, 0) << "rounds leaving the members disagreeing";
}

// Restoring a state that names another group: nothing of it reaches the group being left,
// and the group joined receives all of it, also the parameters before "Group".
TEST(InstanceGroups, ARestoredStateReachesOnlyTheGroupItNames) {
    TestHost a, b, c;
    Join({&a, &b}, 4);
    Join({&c}, 5);
    for (TestHost* t : {&a, &b, &c})
        t->plugin->OnIdle();
    iplug::IByteChunk record;
    {
        TestHost source;
        source.Set(kDeckType, 6);
        source.Set(kBiasLevel, -2.0);
        source.Set(kHissLevel, -70.0);
        source.Set(kGroup, 5);
        source.plugin->SaveState(record);
        source.Set(kGroup, 0);
    }
    ASSERT_GE(a.plugin->RestoreState(record, 0), 0);
    EXPECT_EQ(a.Get(kGroup), 5.0);
    b.plugin->OnIdle();
    c.plugin->OnIdle();
    EXPECT_EQ(b.Get(kDeckType), 0.0);
    EXPECT_EQ(b.Get(kBiasLevel), 0.0);
    EXPECT_EQ(b.Get(kHissLevel), -76.0);
    EXPECT_EQ(c.Get(kDeckType), 6.0);
    EXPECT_NEAR(c.Get(kBiasLevel), -2.0, 1e-9);
    EXPECT_EQ(c.Get(kHissLevel), -70.0);
}

// A host reopening a session restores its instances one by one, each into its group: every
// member keeps the values it was saved with (members may differ, as after joining by hand),
// and later changes are shared as usual.
TEST(InstanceGroups, InstancesRestoredIntoTheirGroupKeepTheirOwnValues) {
    const auto record = [](double deck, double bias) {
        TestHost source;
        source.Set(kDeckType, deck);
        source.Set(kBiasLevel, bias);
        source.Set(kBypass, deck > 4 ? 1.0 : 0.0);
        source.Set(kGroup, 6);
        iplug::IByteChunk chunk;
        source.plugin->SaveState(chunk);
        source.Set(kGroup, 0);
        return chunk;
    };
    const iplug::IByteChunk first = record(5, 1.0), second = record(2, -1.0);
    TestHost a, b;
    ASSERT_GE(a.plugin->RestoreState(first, 0), 0);
    ASSERT_GE(b.plugin->RestoreState(second, 0), 0);
    for (int tick = 0; tick < 2; ++tick)
        for (TestHost* t : {&a, &b})
            t->plugin->OnIdle();
    EXPECT_EQ(a.Get(kGroup), 6.0);
    EXPECT_EQ(a.Get(kDeckType), 5.0);
    EXPECT_NEAR(a.Get(kBiasLevel), 1.0, 1e-9);
    EXPECT_EQ(a.Get(kBypass), 1.0);
    EXPECT_EQ(b.Get(kDeckType), 2.0);
    EXPECT_EQ(b.Get(kBypass), 0.0);

    b.Set(kHfEq, 4.0);
    a.plugin->OnIdle();
    EXPECT_NEAR(a.Get(kHfEq), 4.0, 1e-9);
    EXPECT_EQ(a.Get(kDeckType), 5.0);
}

// An instance removed while in a group leaves it: once a group's last member is gone, its
// values are gone too, so the instances of a session opened next in the same process (whose
// restores publish nothing) do not take over the settings of the session closed before.
TEST(InstanceGroups, AGroupWhoseMembersWereRemovedKeepsNoValues) {
    iplug::IByteChunk record;
    {
        TestHost source;
        source.Set(kDeckType, 2);
        source.Set(kGroup, 4);
        source.plugin->SaveState(record);
        source.Set(kGroup, 0);
    }
    {
        auto a = std::make_unique<TestHost>(), b = std::make_unique<TestHost>();
        Join({a.get(), b.get()}, 4);
        a->Set(kDeckType, 7);
        b->plugin->OnIdle();
        ASSERT_EQ(b->Get(kDeckType), 7.0);
    } // removed as a host removes them: in their group

    TestHost c;
    ASSERT_GE(c.plugin->RestoreState(record, 0), 0);
    c.plugin->OnIdle();
    EXPECT_EQ(c.Get(kGroup), 4.0);
    EXPECT_EQ(c.Get(kDeckType), 2.0);
}

// What a restore outside the groups leaves out is only its own values: a host change
// delivered on another thread meanwhile reaches the group joined.
TEST(InstanceGroups, AChangeOnAnotherThreadDuringARestoreIntoAGroupIsShared) {
    TestHost a, b;
    Join({&b}, 3);
    {
        const GroupLink::PublicationHold restore(FerrovaneTestAccess::Group(*a.plugin));
        a.Set(kDeckType, 4);
        a.Set(kGroup, 3);
        std::thread([&] { a.Set(kBiasLevel, 2.0); }).join();
    }
    b.plugin->OnIdle();
    EXPECT_NEAR(b.Get(kBiasLevel), 2.0, 1e-9);
    EXPECT_EQ(b.Get(kDeckType), 0.0);
    EXPECT_EQ(a.Get(kDeckType), 4.0);
}

// "Output compensation" switched on through the group links the member's own levels, as
// switching it on by hand does.
TEST(InstanceGroups, CompensationTakenOverLinksTheMembersOwnLevels) {
    TestHost a, b;
    for (TestHost* t : {&a, &b})
        t->Set(kOutputCompensation, 0.0);
    Join({&a, &b}, 7);
    b.Set(kInputLevel, 6.0);
    b.Set(kOutputLevel, 0.0);
    b.plugin->OnIdle();
    b.host.Clear();
    a.Set(kOutputCompensation, 1.0);
    b.plugin->OnIdle();
    EXPECT_EQ(b.Get(kOutputCompensation), 1.0);
    EXPECT_NEAR(b.Get(kOutputLevel), -6.0, 1e-12);
    EXPECT_NEAR(b.Get(kInputLevel), 6.0, 1e-12);
    EXPECT_NEAR(a.Get(kOutputLevel), 0.0, 1e-12); // a's own levels are its own
    bool told = false;
    for (const auto& [index, value] : b.host.paramChanges)
        if (index == kOutputLevel) told = std::abs(value - (1.0 - 24.0 / 36.0)) < 1e-12;
    EXPECT_TRUE(told) << "the host hears the coupled \"Output level\"";
    std::vector<std::vector<double>> in(2, std::vector<double>(32, 0.0)), out;
    b.Process(in, out, 32);
    EXPECT_NEAR(FerrovaneTestAccess::Chain(*b.plugin).Settings().outputLevelDb, -6.0, 1e-12);
}

TEST(InstanceGroups, LastMemberLeavingClearsTheGroupsValues) {
    {
        TestHost a, b;
        Join({&a, &b}, 4);
        a.Set(kBiasLevel, 3.0);
        EXPECT_NE(GroupBlockAt(4).paramValues[kBiasLevel], kGroupValueUnset);
        a.Set(kGroup, 0);
        EXPECT_NE(GroupBlockAt(4).paramValues[kBiasLevel], kGroupValueUnset); // b still in it
        b.Set(kGroup, 0);
        for (int i = 0; i < kNumParams; ++i)
            EXPECT_EQ(GroupBlockAt(4).paramValues[i], kGroupValueUnset) << i;
    }
    // A removed member leaves its group too.
    TestHost c;
    {
        TestHost gone;
        Join({&gone, &c}, 5);
        gone.Set(kLegacyMode, 1.0);
    }
    EXPECT_NE(GroupBlockAt(5).paramValues[kLegacyMode], kGroupValueUnset); // c still in it
    c.Set(kGroup, 6);
    for (int i = 0; i < kNumParams; ++i)
        EXPECT_EQ(GroupBlockAt(5).paramValues[i], kGroupValueUnset) << i;
}

TEST(InstanceGroups, InstanceNamesAndExtras) {
    TestHost a, b;
    GroupLink& la = FerrovaneTestAccess::Group(*a.plugin);
    GroupLink& lb = FerrovaneTestAccess::Group(*b.plugin);
    EXPECT_EQ(la.FindInstanceByName(""), la.SlotIndex());
    la.SetInstanceName("Drums");
    lb.SetInstanceName("Drums");
    EXPECT_EQ(la.FindInstanceByName("Drums"), std::max(la.SlotIndex(), lb.SlotIndex()));
    EXPECT_EQ(la.FindInstanceByName("Bass"), -1);
    la.SetInstanceName(std::string(300, 'x')); // longer texts are cut, never overrun
    EXPECT_EQ(la.GetInstanceName(-1).size(), 131u);
    la.SetSlotValue(1, 2.5, -1);
    EXPECT_EQ(lb.GetSlotValue(1, la.SlotIndex()), 2.5);
    // A number (own slot only), values 0 and 1 and a flag kept per slot; another slot is
    // named by its index, -1 is the own one; indices outside the table or the pair read 0
    // and write nothing.
    la.SetSlotNumber(42);
    EXPECT_EQ(lb.GetSlotNumber(la.SlotIndex()), 42);
    EXPECT_EQ(la.GetSlotNumber(-1), 42);
    lb.SetSlotValue(0, -7.0, la.SlotIndex());
    EXPECT_EQ(la.GetSlotValue(0, -1), -7.0);
    lb.SetSlotValue(2, 9.0, -1);
    EXPECT_EQ(lb.GetSlotValue(2, -1), 0.0);
    lb.SetSlotFlag(3, la.SlotIndex());
    EXPECT_EQ(la.GetSlotFlag(-1), 3);
    EXPECT_EQ(lb.GetSlotFlag(-1), 0);
    for (int outside : {-2, kMaxGroupSlots}) {
        la.SetSlotFlag(9, outside);
        la.SetSlotValue(0, 9.0, outside);
        EXPECT_EQ(la.GetSlotFlag(outside), 0);
        EXPECT_EQ(la.GetSlotValue(0, outside), 0.0);
        EXPECT_EQ(la.GetSlotNumber(outside), 0);
        EXPECT_EQ(la.GetInstanceName(outside), "");
    }
    la.SetSlotNumber(0);
    la.SetSlotValue(0, 0.0, -1);
    la.SetSlotValue(1, 0.0, -1);
    la.SetSlotFlag(0, -1);
    la.SetGroupName(7, "Vocals");
    EXPECT_EQ(lb.GetGroupName(7), "Vocals");
    // The blocks receive the names with the next publication.
    EXPECT_STREQ(GroupBlockAt(7).groupName, "");
    lb.PublishChange(kDeckType);
    EXPECT_STREQ(GroupBlockAt(7).groupName, "Vocals");
    la.SetGroupName(7, "");
    la.PublishChange(kDeckType);
    EXPECT_STREQ(GroupBlockAt(7).groupName, "");
    la.SetInstanceName("");
    lb.SetInstanceName("");
}

// The link's lists: a parameter taken off the group list is published as unset and not
// taken over; one on the all-groups list reaches every group's block, grouped or not.
TEST(InstanceGroups, LinkedParameterListsDecideWhatIsShared) {
    TestHost a, b, c;
    GroupLink& la = FerrovaneTestAccess::Group(*a.plugin);
    GroupLink& lb = FerrovaneTestAccess::Group(*b.plugin);
    EXPECT_TRUE(la.IsGroupParam(kDeckType));
    EXPECT_FALSE(la.IsGroupParam(kInputLevel));
    EXPECT_FALSE(la.IsAllGroupsParam(kDeckType));
    Join({&a, &b}, 5);
    b.plugin->OnIdle();

    la.RemoveLinkedParam(kDeckType, false);
    lb.RemoveLinkedParam(kDeckType, false);
    EXPECT_FALSE(la.IsGroupParam(kDeckType));
    a.Set(kDeckType, 4);
    EXPECT_EQ(GroupBlockAt(5).paramValues[kDeckType], kGroupValueUnset);
    a.Set(kInputLevel, 3.0);
    EXPECT_FALSE(GroupChangedFlag(5)) << "a change of a parameter not shared asks no member to pull";
    b.plugin->OnIdle();
    EXPECT_EQ(b.Get(kDeckType), 0.0);
    la.AddLinkedParam(kDeckType, false);
    la.AddLinkedParam(kDeckType, false); // once only
    lb.AddLinkedParam(kDeckType, false);
    la.RemoveLinkedParam(kDeckType, false);
    EXPECT_FALSE(la.IsGroupParam(kDeckType));
    la.AddLinkedParam(kDeckType, false);

    // A forced pull takes the group's values over without waiting for the pending flag.
    lb.RemoveLinkedParam(kDeckType, false);
    a.Set(kDeckType, 6);
    b.plugin->OnIdle(); // not shared for b: its pending pull is done
    lb.AddLinkedParam(kDeckType, false);
    b.plugin->OnIdle();
    EXPECT_EQ(b.Get(kDeckType), 0.0) << "nothing pending";
    lb.PullGroupValues(true);
    EXPECT_EQ(b.Get(kDeckType), 6.0);

    la.AddLinkedParam(kHissLevel, true);
    EXPECT_TRUE(la.IsAllGroupsParam(kHissLevel));
    la.RemoveLinkedParam(kHissLevel, true);
    EXPECT_FALSE(la.IsAllGroupsParam(kHissLevel));
}

// A parameter on the all-groups list is published into every group's block, from no group
// too. That leaves every group's changed flag set for the rest of the process, so it runs
// in a process of its own.
TEST(InstanceGroupsDeathTest, AnAllGroupsParameterReachesEveryBlock) {
    const auto reachesEveryBlock = [] {
        TestHost a;
        GroupLink& la = FerrovaneTestAccess::Group(*a.plugin);
        la.AddLinkedParam(kHissLevel, true);
        a.Set(kHissLevel, -70.0);
        const double n = a.plugin->GetParam(kHissLevel)->GetNormalized();
        bool everyBlock = true;
        for (int g = 0; g < kMaxLinkGroups; ++g)
            everyBlock = everyBlock && GroupBlockAt(g).paramValues[kHissLevel] == n && GroupChangedFlag(g);
        return everyBlock;
    };
    EXPECT_EXIT(std::exit(reachesEveryBlock() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(InstanceGroups, InstancesBeyondTheSlotTableStayOutsideTheGroups) {
    std::vector<std::unique_ptr<Ferrovane>> many;
    while (true) {
        many.emplace_back(CreatePluginInstance(iplug::InstanceInfo{}));
        if (FerrovaneTestAccess::Group(*many.back()).SlotIndex() < 0) break;
        ASSERT_LT(many.size(), static_cast<size_t>(kMaxGroupSlots + 1));
    }
    Ferrovane& outside = *many.back();
    outside.SetParameterFromHost(kGroup, outside.GetParam(kGroup)->ToNormalized(8));
    outside.SetParameterFromHost(kDeckType, 1.0);
    outside.OnIdle();
    EXPECT_EQ(GroupBlockAt(8).paramValues[kDeckType], kGroupValueUnset);
}

TEST(InstanceGroups, GroupZeroIsNoGroup) {
    // "No group" joins group 0 before it leaves; in between nothing may be shared
    // through block 0, so joining 0 alone does not publish.
    TestHost a;
    GroupLink& link = FerrovaneTestAccess::Group(*a.plugin);
    link.JoinGroup(0);
    a.Set(kDeckType, 6);
    EXPECT_EQ(GroupBlockAt(0).paramValues[kDeckType], kGroupValueUnset);
    EXPECT_FALSE(GroupChangedFlag(0));
    link.LeaveGroup();
}
