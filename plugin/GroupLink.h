#pragma once
// An instance's link to the process-wide instance groups. Minimal for now: it keeps
// the list of shared parameters; publishing and taking over values do nothing yet.

#include <vector>

namespace iplug {
class IPlugAPIBase;
}

class GroupLink {
public:
    enum EBusyState { kIdle = 0, kPulling = 1, kPublishing = 2 };

    explicit GroupLink(iplug::IPlugAPIBase* owner);
    ~GroupLink() = default;
    GroupLink(const GroupLink&) = delete;
    GroupLink& operator=(const GroupLink&) = delete;

    void JoinGroup(int group);
    void LeaveGroup();
    void AddLinkedParam(int index, bool allGroups);
    void RemoveLinkedParam(int index, bool allGroups);
    bool IsGroupParam(int index) const;
    bool IsAllGroupsParam(int index) const;
    void PublishChange(int index);
    void PullGroupValues(bool force);
    int BusyState() const { return busyState; }
    int GroupNumber() const { return groupNumber; }

private:
    iplug::IPlugAPIBase* owner;
    int busyState = kIdle;
    int groupNumber = 0;
    bool notGrouped = true;
    bool ready = false;
    std::vector<int> groupParams;
    std::vector<int> allGroupParams;
};
