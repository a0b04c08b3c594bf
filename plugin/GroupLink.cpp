#include "plugin/GroupLink.h"

#include <algorithm>

GroupLink::GroupLink(iplug::IPlugAPIBase* ownerPlugin) : owner(ownerPlugin) {
    groupParams.reserve(32);
    allGroupParams.reserve(32);
    ready = true;
}

void GroupLink::JoinGroup(int group) {
    groupNumber = group;
    notGrouped = false;
}

void GroupLink::LeaveGroup() {
    groupNumber = 0;
    notGrouped = true;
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

void GroupLink::PublishChange(int /*index*/) {}

void GroupLink::PullGroupValues(bool /*force*/) {}
