/*
 * Implements the recording host objects: each call first asks the shared AAX_Failures for a code
 * and, when one is set, returns it before storing anything; otherwise it appends to or overwrites
 * its record. The collection owns its effect descriptors and each effect descriptor owns its
 * component descriptors through unique_ptr vectors, so the raw pointers handed out stay valid
 * while the owner lives. Descriptors hold the collection's failures by reference, so they read
 * later changes to it and must not outlive the collection.
 */
#include "aax/AAX_RecordingCollection.h"

namespace {

// The owned object that object points to, or null when it is none of them.
template <typename T, typename Face>
const T* FindOwned(const std::vector<std::unique_ptr<T>>& owned, const Face* object) {
    // Each owned T* converts to Face* for the comparison, so a pointer handed out as the interface
    // matches; null or an object from another owner matches nothing.
    for (const auto& o : owned)
        if (o.get() == object) return o.get();
    return nullptr;
}

} // namespace

AAX_Result AAX_Failures::Code(const char* operation) const {
    // An operation absent from the map succeeds; an entry set to AAX_SUCCESS (0) also lets the
    // call go on, since callers only act on a nonzero code.
    const auto it = codes.find(operation);
    return it == codes.end() ? AAX_SUCCESS : it->second;
}

AAX_Result AAX_RecordingComponentDescriptor::AddProperty(AAX_EProperty property, std::int64_t value) {
    if (const AAX_Result r = mFailures.Code("AddProperty")) return r;
    // A repeated property overwrites the earlier value instead of adding another entry.
    properties[property] = value;
    return AAX_SUCCESS;
}

AAX_Result AAX_RecordingComponentDescriptor::AddNode(AAX_ENodeType type, const char* name, std::uint32_t id) {
    if (const AAX_Result r = mFailures.Code("AddNode")) return r;
    // A null name is kept as an empty string, as in every name-taking call below.
    nodes.push_back({type, name ? name : "", id});
    return AAX_SUCCESS;
}

AAX_Result AAX_RecordingEffectDescriptor::AddName(const char* name) {
    if (const AAX_Result r = mFailures.Code("AddName")) return r;
    names.emplace_back(name ? name : "");
    return AAX_SUCCESS;
}

AAX_Result AAX_RecordingEffectDescriptor::AddCategory(std::uint32_t category) {
    if (const AAX_Result r = mFailures.Code("AddCategory")) return r;
    categories.push_back(category);
    return AAX_SUCCESS;
}

AAX_Result AAX_RecordingEffectDescriptor::AddProcPtr(AAX_CProcPtr proc, AAX_EProcPtrID id) {
    if (const AAX_Result r = mFailures.Code("AddProcPtr")) return r;
    // One procedure per identifier; a later registration replaces the earlier one.
    procs[id] = proc;
    return AAX_SUCCESS;
}

AAX_IComponentDescriptor* AAX_RecordingEffectDescriptor::NewComponentDescriptor() {
    // Only this flag controls creation; no entry in codes applies here.
    if (mFailures.noComponentDescriptor) return nullptr;
    mOwned.push_back(std::make_unique<AAX_RecordingComponentDescriptor>(mFailures));
    return mOwned.back().get();
}

AAX_Result AAX_RecordingEffectDescriptor::AddComponent(AAX_IComponentDescriptor* component) {
    if (const AAX_Result r = mFailures.Code("AddComponent")) return r;
    const AAX_RecordingComponentDescriptor* owned = FindOwned(mOwned, component);
    // Null, or a component made by a different effect descriptor, is refused without being
    // recorded.
    if (!owned) return AAX_ERROR_NULL_OBJECT;
    components.push_back(owned);
    return AAX_SUCCESS;
}

AAX_IEffectDescriptor* AAX_RecordingCollection::NewDescriptor() {
    if (failures.noDescriptor) return nullptr;
    mOwned.push_back(std::make_unique<AAX_RecordingEffectDescriptor>(failures));
    // Counts successful creations only; a null result from noDescriptor leaves the count
    // unchanged.
    ++descriptorsCreated;
    return mOwned.back().get();
}

AAX_Result AAX_RecordingCollection::AddEffect(const char* effectID, AAX_IEffectDescriptor* descriptor) {
    if (const AAX_Result r = failures.Code("AddEffect")) return r;
    const AAX_RecordingEffectDescriptor* owned = FindOwned(mOwned, descriptor);
    if (!owned) return AAX_ERROR_NULL_OBJECT;
    effects.emplace_back(effectID ? effectID : "", owned);
    return AAX_SUCCESS;
}

AAX_Result AAX_RecordingCollection::SetManufacturerName(const char* name) {
    if (const AAX_Result r = failures.Code("SetManufacturerName")) return r;
    manufacturerNames.emplace_back(name ? name : "");
    return AAX_SUCCESS;
}

AAX_Result AAX_RecordingCollection::AddPackageName(const char* name) {
    if (const AAX_Result r = failures.Code("AddPackageName")) return r;
    packageNames.emplace_back(name ? name : "");
    return AAX_SUCCESS;
}

AAX_Result AAX_RecordingCollection::SetPackageVersion(std::uint32_t version) {
    if (const AAX_Result r = failures.Code("SetPackageVersion")) return r;
    packageVersions.push_back(version);
    return AAX_SUCCESS;
}

void AAX_RecordingHostServices::HandleAssertFailure(const char* /*file*/, int /*line*/, const char* note) {
    notes.emplace_back(note ? note : "");
}
