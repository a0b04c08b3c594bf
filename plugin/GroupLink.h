#pragma once
// Instance groups: instances of this module in one process placed in the same group
// copy each other's shared parameters. The tables are process-wide (one set per loaded
// module); each instance owns one GroupLink holding its slot and group.
//
// Threads: publications, joins and leaves run on whichever thread delivers a parameter
// change, the audio thread included; pulls on the idle tick's thread (the host's UI thread
// or the module's timer thread); restores on a host thread. One process-wide lock guards
// the tables. It is held only for bounded work on the tables (value writes, scans of the
// slots, and the pull's atomic stores of the values it takes over), never while parameter
// callbacks run. Neither a publication nor a change of membership waits for it: a
// publication marks its index and publishes every marked index only when the lock is free
// at once, a join or leave is asked for and taken up only then; otherwise both wait for the
// link's next publication or its next pull (the idle tick), whichever gets the lock first. The busy state
// belongs to the pull alone: it keeps the changes a pull makes itself from being published back, while a
// change another thread delivers meanwhile is still published.
//
// Every change a link marks for publication takes the next number of one process-wide
// count, so the changes of all members are ordered as they were made. A publication writes
// its value only over an older one: a change that waited for the tables while another
// member's later change was published loses to it, and its member takes the later value over
// at its next pull instead of handing its older one to the group.
//
// A change of the instance's own value is later than anything the group holds until it
// has been published. The pull therefore takes a group value over only while the
// parameter has no store the group has not received yet (nor one under way), and only
// through a compare-and-swap of the value it checked: a change another thread delivers
// meanwhile (a host change on the audio thread) is never overwritten by the older group
// value. It wins, reaches the group with its publication, and the pull tries again at the
// next tick.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace iplug {
class IPlugAPIBase;
}

constexpr int kMaxGroupSlots = 128;
constexpr int kMaxLinkGroups = 32;
constexpr int kMaxGroupValues = 128;
constexpr double kGroupValueUnset = -1.0;

struct GroupSlot {
    int32_t slotId = -1; // the slot's own index while an instance holds it; -1 while free
    uint8_t pendingPull = 0;
    int32_t groupNumber = 0;
    char instanceName[132] = {};
    double slotValues[2] = {0.0, 0.0};
    uint8_t slotFlag = 0;
    int32_t slotNumber = 0;
};

struct GroupBlock {
    double paramValues[kMaxGroupValues];
    // Per value, the order of the change it came from (0: none yet); a publication of an
    // older change leaves a later value in place.
    uint64_t valueOrders[kMaxGroupValues] = {};
    char groupName[128] = {};
};

class GroupLink {
public:
    enum EBusyState { kIdle = 0, kPulling = 1 };

    explicit GroupLink(iplug::IPlugAPIBase* owner);
    ~GroupLink();
    GroupLink(const GroupLink&) = delete;
    GroupLink& operator=(const GroupLink&) = delete;

    // Any thread; taken up at once when the tables are free, else by the link's next table
    // work (its idle tick at the latest).
    void JoinGroup(int group);
    void LeaveGroup();
    void AddLinkedParam(int index, bool allGroups);
    void RemoveLinkedParam(int index, bool allGroups);
    bool IsGroupParam(int index) const;
    bool IsAllGroupsParam(int index) const;
    // Publishes one parameter's normalised value, or every parameter for a negative index.
    void PublishChange(int index);
    // Takes over the values other members published (the idle tick's thread), sets each through the
    // owner's change callbacks and tells the host of it.
    void PullGroupValues(bool force);
    // While held (by any number of holds), publications only mark their indices and joins
    // and leaves publish nothing. When the last hold ends, a restore or preset load of an
    // instance that was in a group when it began reaches the group the instance is in now,
    // once, and nothing of it reaches a group being left. An instance that was in no group
    // (a host reopening a session restores its instances one by one) publishes none of it:
    // it enters its group with its own values, as a member joining by hand does, so the
    // members restored later do not overwrite the settings of those restored before. Thread
    // of the restore; the end takes the table lock.
    class PublicationHold {
    public:
        explicit PublicationHold(GroupLink& link);
        ~PublicationHold();
        PublicationHold(const PublicationHold&) = delete;
        PublicationHold& operator=(const PublicationHold&) = delete;

    private:
        GroupLink& mLink;
    };
    // kPulling while the calling thread is inside this link's pull, kIdle otherwise (a
    // publication runs no callback, so no thread can see it busy).
    int BusyState() const;

    int GroupNumber() const { return groupNumber.load(std::memory_order_relaxed); }
    int SlotIndex() const { return slotIndex; }

    // Per-instance and per-group extras (the plug-in uses none of them).
    void SetInstanceName(const std::string& name);
    std::string GetInstanceName(int slot) const;
    int FindInstanceByName(const std::string& name) const;
    void SetSlotNumber(int value);
    int GetSlotNumber(int slot) const;
    void SetSlotValue(int i, double value, int slot);
    double GetSlotValue(int i, int slot) const;
    void SetSlotFlag(uint8_t value, int slot);
    uint8_t GetSlotFlag(int slot) const;
    void SetGroupName(int group, const std::string& name);
    std::string GetGroupName(int group) const;

private:
    // The slot an accessor's argument names (-1: the own slot), or null when out of range.
    GroupSlot* SlotFor(int slot) const;
    // Takes up a membership asked for, then publishes every marked index unless
    // publications are held (or evenIfHeld); runs under the table lock.
    void PublishMarked(bool evenIfHeld = false);
    void PublishMarkedNow(bool evenIfHeld);
    void SettleMembership();
    void MarkUnpublished(int index);
    // Gives a change of the index the next number of the process-wide order.
    void OrderChange(int index);
    void PublishParam(int index);
    void ClearBlockIfEmpty(int group);

    iplug::IPlugAPIBase* owner;
    std::atomic<std::thread::id> busyThread{};
    std::atomic<int> busyState{kIdle};
    std::atomic<int> groupNumber{0};
    // The group asked for last, and whether it is still to be taken up.
    std::atomic<int> requestedGroup{0};
    std::atomic<bool> membershipDue{false};
    std::atomic<bool> notGrouped{true};
    // Parameter indices still to publish (bit i % 64 of word i / 64), and whether a
    // publication is due at all (set after the bits).
    std::array<std::atomic<uint64_t>, kMaxGroupValues / 64> unpublished{};
    std::atomic<bool> publicationDue{false};
    // Per parameter index, the order of the instance's last change marked for publication
    // (high 48 bits) and the parameter's StoresDone() count when it was marked (low 16 bits).
    std::array<std::atomic<uint64_t>, kMaxGroupValues> changeOrders{};
    std::atomic<int> holds{0};
    // Set by the first hold: whether the instance was in a group then, and the thread of
    // the restore, whose own publications a hold outside the groups leaves out.
    std::atomic<bool> groupedWhenHeld{false};
    std::atomic<std::thread::id> holdThread{};
    // Per parameter index, the owner parameter's StoresDone() count whose value the group
    // last received from this link (or the link took over from it); under the table lock.
    std::array<uint32_t, kMaxGroupValues> deliveredStores{};
    bool ready = false;
    int slotIndex = -1; // -1 when every slot was taken: the instance stays outside the groups
    std::vector<int> groupParams;
    std::vector<int> allGroupParams;
};

// Test access to the process-wide tables and their lock.
const GroupSlot& GroupSlotAt(int slot);
const GroupBlock& GroupBlockAt(int group);
bool GroupChangedFlag(int group);
std::mutex& GroupTableLock();
