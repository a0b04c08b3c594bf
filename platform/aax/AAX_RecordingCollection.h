#pragma once
// A host side of the AAX description interfaces that keeps everything it is told, so
// the description can be read back, and that can be made to fail chosen calls.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "aax/AAX_Interfaces.h"

// Calls to fail, by operation name ("AddName", "AddCategory", "AddProcPtr",
// "AddComponent", "AddProperty", "AddNode", "AddEffect", "SetManufacturerName",
// "AddPackageName", "SetPackageVersion"), with the code each returns. A failed call
// records nothing.
struct AAX_Failures {
    std::map<std::string, AAX_Result> codes;
    bool noDescriptor = false;          // NewDescriptor gives null
    bool noComponentDescriptor = false; // NewComponentDescriptor gives null
    AAX_Result Code(const char* operation) const;
};

class AAX_RecordingComponentDescriptor final : public AAX_IComponentDescriptor {
public:
    struct Node {
        AAX_ENodeType type;
        std::string name;
        std::uint32_t id;
    };
    explicit AAX_RecordingComponentDescriptor(const AAX_Failures& failures) : mFailures(failures) {}
    AAX_Result AddProperty(AAX_EProperty property, std::int64_t value) override;
    AAX_Result AddNode(AAX_ENodeType type, const char* name, std::uint32_t id) override;

    std::map<AAX_EProperty, std::int64_t> properties;
    std::vector<Node> nodes;

private:
    const AAX_Failures& mFailures;
};

class AAX_RecordingEffectDescriptor final : public AAX_IEffectDescriptor {
public:
    explicit AAX_RecordingEffectDescriptor(const AAX_Failures& failures) : mFailures(failures) {}
    AAX_Result AddName(const char* name) override;
    AAX_Result AddCategory(std::uint32_t category) override;
    AAX_Result AddProcPtr(AAX_CProcPtr proc, AAX_EProcPtrID id) override;
    AAX_IComponentDescriptor* NewComponentDescriptor() override;
    AAX_Result AddComponent(AAX_IComponentDescriptor* component) override;

    std::vector<std::string> names;
    std::vector<std::uint32_t> categories;
    std::map<AAX_EProcPtrID, AAX_CProcPtr> procs;
    std::vector<const AAX_RecordingComponentDescriptor*> components; // in the order added

private:
    const AAX_Failures& mFailures;
    std::vector<std::unique_ptr<AAX_RecordingComponentDescriptor>> mOwned;
};

class AAX_RecordingCollection final : public AAX_ICollection {
public:
    AAX_IEffectDescriptor* NewDescriptor() override;
    AAX_Result AddEffect(const char* effectID, AAX_IEffectDescriptor* descriptor) override;
    AAX_Result SetManufacturerName(const char* name) override;
    AAX_Result AddPackageName(const char* name) override;
    AAX_Result SetPackageVersion(std::uint32_t version) override;

    AAX_Failures failures;
    std::vector<std::pair<std::string, const AAX_RecordingEffectDescriptor*>> effects;
    std::vector<std::string> manufacturerNames; // one entry per successful call
    std::vector<std::string> packageNames;
    std::vector<std::uint32_t> packageVersions;
    int descriptorsCreated = 0;

private:
    std::vector<std::unique_ptr<AAX_RecordingEffectDescriptor>> mOwned;
};

// Host services that keep every assertion note.
class AAX_RecordingHostServices final : public AAX_IHostServices {
public:
    void HandleAssertFailure(const char* file, int line, const char* note) override;
    std::vector<std::string> notes;
};
