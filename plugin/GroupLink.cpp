#include "plugin/GroupLink.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

#include "iplug/IPlugAPIBase.h"
#include "plugin/ParamChangeSource.h"

namespace {

// The process-wide tables, set up when the module loads (constant initialisation:
// every slot free, every block value unset, every flag clear, no group names).
struct GroupTables {
    constexpr GroupTables() {
        for (auto& block : blocks)
            for (double& v : block.paramValues)
                v = kGroupValueUnset;
    }
    std::array<GroupSlot, kMaxGroupSlots> slots{};
    std::array<GroupBlock, kMaxLinkGroups> blocks{};
    std::array<uint8_t, kMaxLinkGroups> changedFlags{};
};

constinit GroupTables gTables;
std::vector<std::string> GroupNames; // empty until the first link fills it
// Whether GroupNames changed since the blocks last received them (under gTableLock).
bool gGroupNamesChanged = false;
std::mutex gTableLock;
// The process-wide order of changes marked for publication (lock-free, so the audio thread
// may take a number). 48 bits of it are kept: years of changes at any host's rate.
std::atomic<uint64_t> gChangeOrder{0};
constexpr int kStoreBits = 16;
constexpr uint64_t kStoreMask = (uint64_t{1} << kStoreBits) - 1;

bool ValidGroup(int g) {
    return g >= 0 && g < kMaxLinkGroups;
}

void CopyText(char* dst, size_t capacity, const std::string& text) {
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

// Marks a scope in which the calling thread is busy inside a link.
class BusyScope {
public:
    BusyScope(std::atomic<std::thread::id>& thread, std::atomic<int>& state, int busy)
        : mThread(thread), mState(state) {
        mThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
        mState.store(busy, std::memory_order_release);
    }
    ~BusyScope() {
        mState.store(GroupLink::kIdle, std::memory_order_release);
        mThread.store(std::thread::id{}, std::memory_order_relaxed);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    std::atomic<std::thread::id>& mThread;
    std::atomic<int>& mState;
};

} // namespace

const GroupSlot& GroupSlotAt(int slot) {
    return gTables.slots[static_cast<size_t>(slot)];
}
const GroupBlock& GroupBlockAt(int group) {
    return gTables.blocks[static_cast<size_t>(group)];
}
bool GroupChangedFlag(int group) {
    return gTables.changedFlags[static_cast<size_t>(group)] != 0;
}
std::mutex& GroupTableLock() {
    return gTableLock;
}

GroupLink::GroupLink(iplug::IPlugAPIBase* ownerPlugin) : owner(ownerPlugin) {
    groupParams.reserve(32);
    allGroupParams.reserve(32);
    std::lock_guard<std::mutex> lock(gTableLock);
    // The declared values count as known: nothing is waiting to be published yet.
    for (int i = 0; i < std::min(owner->NParams(), kMaxGroupValues); ++i)
        deliveredStores[static_cast<size_t>(i)] = owner->GetParam(i)->StoresDone();
    if (GroupNames.empty()) GroupNames.assign(kMaxLinkGroups, std::string());
    for (int i = 0; i < kMaxGroupSlots; ++i) {
        if (gTables.slots[static_cast<size_t>(i)].slotId == -1) {
            gTables.slots[static_cast<size_t>(i)].slotId = i;
            slotIndex = i;
            break;
        }
    }
    ready = true;
}

GroupLink::~GroupLink() {
    std::lock_guard<std::mutex> lock(gTableLock);
    PublishMarked(true); // what found the tables locked and has not been published since
    // A removed instance leaves its group (hosts remove grouped instances as they are), so
    // that the group's values go once its last member has gone.
    if (GroupSlot* own = SlotFor(-1)) {
        const int previous = own->groupNumber;
        own->groupNumber = 0;
        own->pendingPull = 0;
        own->slotId = -1;
        own->instanceName[0] = '\0';
        ClearBlockIfEmpty(previous);
    }
}

GroupSlot* GroupLink::SlotFor(int slot) const {
    const int s = slot == -1 ? slotIndex : slot;
    return s >= 0 && s < kMaxGroupSlots ? &gTables.slots[static_cast<size_t>(s)] : nullptr;
}

int GroupLink::BusyState() const {
    return busyThread.load(std::memory_order_relaxed) == std::this_thread::get_id()
               ? busyState.load(std::memory_order_acquire)
               : kIdle;
}

void GroupLink::ClearBlockIfEmpty(int group) {
    if (group <= 0 || !ValidGroup(group)) return;
    for (const GroupSlot& slot : gTables.slots)
        if (slot.groupNumber == group) return;
    const int n = std::min(owner->NParams(), kMaxGroupValues);
    GroupBlock& block = gTables.blocks[static_cast<size_t>(group)];
    for (int i = 0; i < n; ++i) {
        block.paramValues[i] = kGroupValueUnset;
        block.valueOrders[i] = 0;
    }
    gTables.changedFlags[static_cast<size_t>(group)] = 0;
}

// A change of membership may come on the audio thread (host automation of "Group"), so it
// never waits for the tables either: it is asked for, and taken up at once when the lock is
// free, otherwise by the link's next work on the tables (its next publication or its idle
// tick's pull), before anything else. Taken up, it happens whole under the table lock, so a
// publication on another thread sees the old group or the new one; taken up at once, the
// changes marked before it still go to the old group (unless publications are held for a
// restore, which belongs to the group it joins). Group 0 is "no group": being in it does
// not let the instance publish (ungrouped instances never share values through block 0).
void GroupLink::JoinGroup(int group) {
    requestedGroup.store(group, std::memory_order_relaxed);
    membershipDue.store(true, std::memory_order_release);
    const std::unique_lock<std::mutex> lock(gTableLock, std::try_to_lock);
    if (!lock.owns_lock()) return;
    PublishMarkedNow(false);
    SettleMembership();
}

void GroupLink::LeaveGroup() {
    JoinGroup(0);
}

// Runs under gTableLock.
void GroupLink::SettleMembership() {
    if (!membershipDue.exchange(false, std::memory_order_acq_rel)) return;
    const int group = requestedGroup.load(std::memory_order_relaxed);
    const int previous = groupNumber.load(std::memory_order_relaxed);
    if (GroupSlot* own = SlotFor(-1)) {
        own->groupNumber = group;
        own->pendingPull = group > 0 ? 1 : 0;
    }
    ClearBlockIfEmpty(previous);
    groupNumber.store(group, std::memory_order_relaxed);
    notGrouped.store(group <= 0, std::memory_order_relaxed);
}

void GroupLink::AddLinkedParam(int index, bool allGroups) {
    auto& list = allGroups ? allGroupParams : groupParams;
    if (std::find(list.begin(), list.end(), index) == list.end()) list.push_back(index);
}

void GroupLink::RemoveLinkedParam(int index, bool allGroups) {
    auto& list = allGroups ? allGroupParams : groupParams;
    list.erase(std::remove(list.begin(), list.end(), index), list.end());
}

bool GroupLink::IsGroupParam(int index) const {
    return std::find(groupParams.begin(), groupParams.end(), index) != groupParams.end();
}

bool GroupLink::IsAllGroupsParam(int index) const {
    return std::find(allGroupParams.begin(), allGroupParams.end(), index) != allGroupParams.end();
}

void GroupLink::OrderChange(int i) {
    const iplug::IParam* param = owner->GetParam(i);
    const uint64_t stores = param ? param->StoresDone() & kStoreMask : 0;
    const uint64_t mark = ((gChangeOrder.fetch_add(1, std::memory_order_relaxed) + 1) << kStoreBits) | stores;
    // Two threads marking one index at once: the later number stays.
    std::atomic<uint64_t>& slot = changeOrders[static_cast<size_t>(i)];
    uint64_t current = slot.load(std::memory_order_relaxed);
    while ((current >> kStoreBits) < (mark >> kStoreBits) &&
           !slot.compare_exchange_weak(current, mark, std::memory_order_release, std::memory_order_relaxed)) {
    }
}

void GroupLink::MarkUnpublished(int i) {
    unpublished[static_cast<size_t>(i / 64)].fetch_or(uint64_t{1} << (i % 64), std::memory_order_relaxed);
    publicationDue.store(true, std::memory_order_release);
}

// May run on the audio thread: it marks the index and publishes only when the lock is
// free at once, never waiting for another thread's table work.
void GroupLink::PublishChange(int index) {
    if (!ready || slotIndex < 0 || BusyState() != kIdle) return;
    // The values of a restore that began outside the groups stay with the instance.
    const bool restoreOutsideGroups =
        holds.load(std::memory_order_acquire) > 0 && !groupedWhenHeld.load(std::memory_order_relaxed) &&
        holdThread.load(std::memory_order_relaxed) == std::this_thread::get_id();
    // Only shared parameters are published: the others ("Input level" moving with "Auto input"
    // on every block, say) would only make the members pull for nothing.
    const auto mark = [&](int i) {
        if (IsAllGroupsParam(i) || (IsGroupParam(i) && !restoreOutsideGroups)) {
            OrderChange(i);
            MarkUnpublished(i);
        }
    };
    if (index < 0) {
        const int n = std::min(owner->NParams(), kMaxGroupValues);
        for (int i = 0; i < n; ++i)
            mark(i);
    } else if (index < kMaxGroupValues) {
        mark(index);
    }
    if (holds.load(std::memory_order_acquire) > 0) return;
    const std::unique_lock<std::mutex> lock(gTableLock, std::try_to_lock);
    if (lock.owns_lock()) PublishMarked();
}

GroupLink::PublicationHold::PublicationHold(GroupLink& link) : mLink(link) {
    if (mLink.holds.fetch_add(1, std::memory_order_acq_rel) == 0) {
        mLink.holdThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
        mLink.groupedWhenHeld.store(!mLink.notGrouped.load(std::memory_order_relaxed),
                                    std::memory_order_relaxed);
    }
}

GroupLink::PublicationHold::~PublicationHold() {
    if (mLink.holds.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    std::lock_guard<std::mutex> lock(gTableLock);
    if (!mLink.groupedWhenHeld.load(std::memory_order_relaxed)) {
        // The restored values count as known to the group, as a member's own values do when
        // it joins by hand: the group's later values are taken over. A store still under way
        // is left to its own publication.
        const int n = std::min(mLink.owner->NParams(), kMaxGroupValues);
        for (int i = 0; i < n; ++i) {
            const iplug::IParam* param = mLink.owner->GetParam(i);
            const uint32_t done = param->StoresDone();
            if (param->StoresBegun() == done) mLink.deliveredStores[static_cast<size_t>(i)] = done;
        }
    }
    mLink.PublishMarked(true); // what other threads changed meanwhile
}

// Runs under gTableLock: a membership asked for is taken up first.
void GroupLink::PublishMarked(bool evenIfHeld) {
    SettleMembership();
    PublishMarkedNow(evenIfHeld);
}

// Runs under gTableLock. Indices are published in ascending order, each with the value
// the parameter holds now.
void GroupLink::PublishMarkedNow(bool evenIfHeld) {
    if (!evenIfHeld && holds.load(std::memory_order_acquire) > 0) return;
    if (!publicationDue.exchange(false, std::memory_order_acquire)) return;
    for (size_t w = 0; w < unpublished.size(); ++w)
        for (uint64_t bits = unpublished[w].exchange(0, std::memory_order_relaxed); bits != 0;
             bits &= bits - 1)
            PublishParam(static_cast<int>(w * 64) + std::countr_zero(bits));
    // The blocks carry copies of the group names, renewed by the publication after a change.
    if (gGroupNamesChanged) {
        for (int g = 0; g < kMaxLinkGroups; ++g)
            CopyText(gTables.blocks[static_cast<size_t>(g)].groupName, sizeof(GroupBlock::groupName),
                     GroupNames[static_cast<size_t>(g)]);
        gGroupNamesChanged = false;
    }
}

// Runs under gTableLock. The value goes only where the group holds none from a later
// change; where it does, this member's change has lost to it, and the member takes the
// later value over at its next pull (unless it has changed the parameter again since).
void GroupLink::PublishParam(int index) {
    if (index < 0 || index >= kMaxGroupValues) return;
    const iplug::IParam* param = owner->GetParam(index);
    const uint64_t mark = changeOrders[static_cast<size_t>(index)].load(std::memory_order_acquire);
    const uint64_t order = mark >> kStoreBits;
    double v = kGroupValueUnset;
    bool storesSettled = false; // no store under way
    uint32_t done = 0;
    if (param) {
        done = param->StoresDone();
        v = param->GetNormalized();
        storesSettled = param->StoresBegun() == done;
    }
    const auto write = [&](int g) {
        GroupBlock& block = gTables.blocks[static_cast<size_t>(g)];
        if (order < block.valueOrders[index]) return false;
        block.paramValues[index] = IsAllGroupsParam(index) || IsGroupParam(index) ? v : kGroupValueUnset;
        block.valueOrders[index] = order;
        gTables.changedFlags[static_cast<size_t>(g)] = 1;
        return true;
    };
    const auto lost = [&](int g) {
        // The value is that of the marked change when no store came after it: the group's
        // later value may replace it.
        if (storesSettled && (done & kStoreMask) == (mark & kStoreMask))
            deliveredStores[static_cast<size_t>(index)] = done;
        if (GroupSlot* own = SlotFor(-1)) own->pendingPull = 1;
        gTables.changedFlags[static_cast<size_t>(g)] = 1;
    };
    // With a store under way the value may be older than it: that store publishes again.
    const auto delivered = [&] {
        if (storesSettled) deliveredStores[static_cast<size_t>(index)] = done;
    };

    const int group = groupNumber.load(std::memory_order_relaxed);
    if (IsAllGroupsParam(index)) {
        bool ownWritten = true;
        for (int g = 0; g < kMaxLinkGroups; ++g)
            if (!write(g) && g == group) ownWritten = false;
        for (int s = 0; s < kMaxGroupSlots; ++s)
            if (s != slotIndex) gTables.slots[static_cast<size_t>(s)].pendingPull = 1;
        if (ownWritten || !ValidGroup(group))
            delivered();
        else
            lost(group);
        return;
    }
    if (notGrouped.load(std::memory_order_relaxed) || !ValidGroup(group)) {
        delivered();
        return;
    }
    if (!write(group)) {
        lost(group);
        return;
    }
    delivered();
    for (int s = 0; s < kMaxGroupSlots; ++s) {
        GroupSlot& slot = gTables.slots[static_cast<size_t>(s)];
        if (s != slotIndex && slot.groupNumber == group) slot.pendingPull = 1;
    }
}

void GroupLink::PullGroupValues(bool force) {
    if (!ready || slotIndex < 0 || BusyState() != kIdle) return;

    // Take the values over under the lock, as atomic stores that check nothing changed;
    // run the callbacks for them after releasing it, so no parameter callback runs while
    // the tables are locked.
    const int n = std::min(owner->NParams(), kMaxGroupValues);
    std::array<int, kMaxGroupValues> taken;
    int nTaken = 0;
    {
        std::lock_guard<std::mutex> lock(gTableLock);
        PublishMarked(); // own publications that found the tables locked go first
        const int g = groupNumber.load(std::memory_order_relaxed);
        if (!ValidGroup(g)) return;
        GroupSlot& own = gTables.slots[static_cast<size_t>(slotIndex)];
        if (!((gTables.changedFlags[static_cast<size_t>(g)] && own.pendingPull == 1) || force)) return;
        const GroupBlock& block = gTables.blocks[static_cast<size_t>(g)];
        bool retry = false;
        for (int j = 0; j < n; ++j) {
            const double c = block.paramValues[j];
            iplug::IParam* param = owner->GetParam(j);
            if (!param || c == kGroupValueUnset) continue;
            if (!IsGroupParam(j) && !IsAllGroupsParam(j)) continue;
            const uint32_t done = param->StoresDone();
            const double current = param->Value();
            const uint32_t begun = param->StoresBegun();
            if (c == param->ToNormalized(current)) continue;
            // A change the group has not received yet, or one being stored now, is later
            // than the group's value: it stays. Marked, it is published with the next
            // publication or pull; this pull is tried again at the next tick.
            if (begun != done || done != deliveredStores[static_cast<size_t>(j)]) {
                MarkUnpublished(j);
                retry = true;
                continue;
            }
            if (!param->ReplaceValue(current, param->FromNormalized(c))) {
                retry = true; // a change stored this very moment
                continue;
            }
            taken[static_cast<size_t>(nTaken++)] = j;
        }
        own.pendingPull = retry ? 1 : 0;
        bool anyPending = false;
        for (const GroupSlot& slot : gTables.slots)
            if (slot.groupNumber == g && slot.pendingPull) anyPending = true;
        if (!anyPending) gTables.changedFlags[static_cast<size_t>(g)] = 0;
    }

    // A change delivered on another thread from here on is later than the value taken
    // over; the callbacks read each parameter's value as it is when they run.
    const BusyScope busy(busyThread, busyState, kPulling);
    for (int k = 0; k < nTaken; ++k) {
        const int j = taken[static_cast<size_t>(k)];
        owner->ApplyParameterChange(j, kFromInternal, -1);
        owner->ReflectParameterChange(j, kFromInternal);
        owner->InformHostOfParamChange(j, owner->GetParam(j)->GetNormalized());
    }
}

void GroupLink::SetInstanceName(const std::string& name) {
    std::lock_guard<std::mutex> lock(gTableLock);
    if (GroupSlot* own = SlotFor(-1)) CopyText(own->instanceName, sizeof(GroupSlot::instanceName), name);
}

std::string GroupLink::GetInstanceName(int slot) const {
    std::lock_guard<std::mutex> lock(gTableLock);
    const GroupSlot* s = SlotFor(slot);
    return s ? std::string(s->instanceName) : std::string();
}

int GroupLink::FindInstanceByName(const std::string& name) const {
    if (name.empty()) return slotIndex;
    std::lock_guard<std::mutex> lock(gTableLock);
    for (int s = kMaxGroupSlots - 1; s >= 0; --s)
        if (name == gTables.slots[static_cast<size_t>(s)].instanceName) return s;
    return -1;
}

void GroupLink::SetSlotNumber(int value) {
    std::lock_guard<std::mutex> lock(gTableLock);
    if (GroupSlot* own = SlotFor(-1)) own->slotNumber = value;
}

int GroupLink::GetSlotNumber(int slot) const {
    std::lock_guard<std::mutex> lock(gTableLock);
    const GroupSlot* s = SlotFor(slot);
    return s ? s->slotNumber : 0;
}

void GroupLink::SetSlotValue(int i, double value, int slot) {
    std::lock_guard<std::mutex> lock(gTableLock);
    GroupSlot* s = SlotFor(slot);
    if (s && (i == 0 || i == 1)) s->slotValues[i] = value;
}

double GroupLink::GetSlotValue(int i, int slot) const {
    std::lock_guard<std::mutex> lock(gTableLock);
    const GroupSlot* s = SlotFor(slot);
    return s && (i == 0 || i == 1) ? s->slotValues[i] : 0.0;
}

void GroupLink::SetSlotFlag(uint8_t value, int slot) {
    std::lock_guard<std::mutex> lock(gTableLock);
    if (GroupSlot* s = SlotFor(slot)) s->slotFlag = value;
}

uint8_t GroupLink::GetSlotFlag(int slot) const {
    std::lock_guard<std::mutex> lock(gTableLock);
    const GroupSlot* s = SlotFor(slot);
    return s ? s->slotFlag : 0;
}

void GroupLink::SetGroupName(int group, const std::string& name) {
    std::lock_guard<std::mutex> lock(gTableLock);
    if (ValidGroup(group) && !GroupNames.empty()) {
        GroupNames[static_cast<size_t>(group)] = name.substr(0, 127);
        gGroupNamesChanged = true;
    }
}

std::string GroupLink::GetGroupName(int group) const {
    std::lock_guard<std::mutex> lock(gTableLock);
    return ValidGroup(group) && !GroupNames.empty() ? GroupNames[static_cast<size_t>(group)] : std::string();
}
