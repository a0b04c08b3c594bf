// The AAX description of the effect, read back from a recording host collection, and
// the AAX create procedures.

#include <gtest/gtest.h>

#include <memory>

#include "aax/AAX_RecordingCollection.h"
#include "iplug/AAX_CEffectGUI_IPlug.h"
#include "iplug/IPlugConstants.h"
#include "plugin/Ferrovane.h"
#include "plugin/aax/AaxDescription.h"

namespace {

// Builds an identifier the way DescribeEffects does, from four characters plus the terminator, so
// expected IDs follow the same FourCC packing.
constexpr AAX_CTypeID Code(const char (&s)[5]) {
    return static_cast<AAX_CTypeID>(iplug::FourCC(s));
}

// Installs recording host services for the duration of a test.
struct ScopedHostServices {
    // These services record AAX_ASSERT failures as notes; setting null again on exit keeps one
    // test's recorder out of the next.
    ScopedHostServices() { AAX_SetHostServices(&services); }
    ~ScopedHostServices() { AAX_SetHostServices(nullptr); }
    AAX_RecordingHostServices services;
};

} // namespace

// A full successful description: the channel configurations give one mono and one stereo
// component, in parse order, each with its own type codes.
TEST(AaxDescription, OneEffectWithTwoConfigurations) {
    ScopedHostServices host;
    AAX_RecordingCollection collection;
    ASSERT_EQ(DescribeEffects(&collection), AAX_SUCCESS);

    ASSERT_EQ(collection.effects.size(), 1u);
    EXPECT_EQ(collection.effects[0].first, "com.Ostrel.aax.Ferrovane");
    const AAX_RecordingEffectDescriptor& effect = *collection.effects[0].second;
    EXPECT_EQ(effect.names, std::vector<std::string>{"Ferrovane"});
    EXPECT_EQ(collection.packageNames, std::vector<std::string>{"Ferrovane"});
    EXPECT_EQ(effect.categories, std::vector<std::uint32_t>{0x40});
    EXPECT_EQ(collection.manufacturerNames, std::vector<std::string>{"Ostrel"});
    EXPECT_EQ(collection.packageVersions, std::vector<std::uint32_t>{0x00020103});
    // No assertion fired, because err stayed zero throughout.
    EXPECT_TRUE(host.services.notes.empty());

    struct Expected {
        AAX_EStemFormat stem;
        AAX_CTypeID native, audioSuite;
    };
    // Component i has i added to the last character of its type codes, so the second one is "IEF2"
    // and "IEA2".
    const Expected expected[] = {{0x00000001, Code("IEF1"), Code("IEA1")},
                                 {0x00010002, Code("IEF2"), Code("IEA2")}};
    ASSERT_EQ(effect.components.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto& p = effect.components[i]->properties;
        EXPECT_EQ(p.at(AAX_eProperty_InputStemFormat), expected[i].stem);
        EXPECT_EQ(p.at(AAX_eProperty_OutputStemFormat), expected[i].stem);
        EXPECT_EQ(p.at(AAX_eProperty_PlugInID_Native), expected[i].native);
        EXPECT_EQ(p.at(AAX_eProperty_PlugInID_AudioSuite), expected[i].audioSuite);
        EXPECT_EQ(p.at(AAX_eProperty_ManufacturerID), Code("Ostl"));
        EXPECT_EQ(p.at(AAX_eProperty_ProductID), Code("xAdP"));
        EXPECT_EQ(p.at(AAX_eProperty_CanBypass), 1);
        EXPECT_EQ(p.at(AAX_eProperty_SupportsSideChainInput), 0);
        // Each configuration has one output bus, so 1 - 1 = 0 auxiliary stems.
        EXPECT_EQ(p.at(AAX_eProperty_NumAuxOutputStems), 0);
        // DescribeIoConfig never sets the hybrid formats, so they keep the setup record's default
        // of no stem format.
        EXPECT_EQ(p.at(AAX_eProperty_HybridInputStemFormat), 0xFF9C0000);
        EXPECT_EQ(p.at(AAX_eProperty_HybridOutputStemFormat), 0xFF9C0000);
        // Transport is the only data node: no MIDI, no meters.
        const auto& nodes = effect.components[i]->nodes;
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_EQ(nodes[0].type, AAX_eNodeType_Transport);
        EXPECT_EQ(nodes[0].name, "Transport");
    }

    EXPECT_EQ(effect.procs.at(AAX_eProcPtrID_Create_EffectParameters),
              reinterpret_cast<AAX_CProcPtr>(&CreateAaxInstance));
    EXPECT_EQ(effect.procs.at(AAX_eProcPtrID_Create_EffectGUI),
              reinterpret_cast<AAX_CProcPtr>(&iplug::AAX_CEffectGUI_IPlug::Create));
}

TEST(AaxDescription, StemFormatsByChannelCount) {
    const std::pair<int, AAX_EStemFormat> cases[] = {
        {1, 0x00000001},  {2, 0x00010002},  {3, 0x00020003},  {4, 0x000E0004},
        {5, 0x00050005},  {6, 0x00060006},  {7, 0x000B0007},  {8, 0x000C0008},
        {9, 0x00120009},  {10, 0x000D000A}, {11, 0xFF9C0000}, {15, 0xFF9C0000},
        {16, 0x00130010}, {0, 0xFF9C0000},  {17, 0xFF9C0000}, {-1, 0xFF9C0000},
    };
    for (const auto& [n, code] : cases)
        EXPECT_EQ(AaxStemFormats(n), code) << n;
}

// No host services are installed here: a missing descriptor returns -20004 before any assertion or
// registration call.
TEST(AaxDescription, CollectionWithoutDescriptorGivesNullObjectAndRegistersNothing) {
    AAX_RecordingCollection collection;
    collection.failures.noDescriptor = true;
    EXPECT_EQ(DescribeEffects(&collection), -20004);
    EXPECT_TRUE(collection.effects.empty());
    EXPECT_TRUE(collection.packageNames.empty());
    EXPECT_TRUE(collection.manufacturerNames.empty());
    EXPECT_TRUE(collection.packageVersions.empty());
}

// 0x100 from the category and 0x2 from the node call ORed together give 0x102. Err is already
// non-zero when the first component is described, so the assertions for both configurations fire.
TEST(AaxDescription, FailedCallsAreOredAndReportedButMakerAndVersionAreSet) {
    ScopedHostServices host;
    AAX_RecordingCollection collection;
    collection.failures.codes["AddCategory"] = 0x100;
    collection.failures.codes["AddNode"] = 0x2;
    EXPECT_EQ(DescribeEffects(&collection), 0x102);
    EXPECT_TRUE(collection.effects.empty()); // not added after an error
    EXPECT_EQ(collection.manufacturerNames, std::vector<std::string>{"Ostrel"});
    EXPECT_EQ(collection.packageVersions, std::vector<std::uint32_t>{0x00020103});
    // One note per configuration described after (or with) a failure.
    EXPECT_EQ(host.services.notes, (std::vector<std::string>{"err == AAX_SUCCESS", "err == AAX_SUCCESS"}));

    // A failure to add the effect is reported too.
    AAX_RecordingCollection refusing;
    // Here every earlier call succeeds, so only the assertion after AddEffect fires, and the
    // return value is that call's 0x40 alone.
    refusing.failures.codes["AddEffect"] = 0x40;
    host.services.notes.clear();
    EXPECT_EQ(DescribeEffects(&refusing), 0x40);
    EXPECT_EQ(host.services.notes, std::vector<std::string>{"err == AAX_SUCCESS"});
}

// Takes the registered procedures back from the descriptor and casts them to their real types,
// then checks that the parameters object is the plug-in with its 15 parameters.
TEST(AaxInstance, CreateProceduresBuildThePluginAndBindTheEditor) {
    AAX_RecordingCollection collection;
    ASSERT_EQ(DescribeEffects(&collection), AAX_SUCCESS);
    const AAX_RecordingEffectDescriptor& effect = *collection.effects.at(0).second;
    auto createParameters = reinterpret_cast<iplug::AAX_CIPlugParameters* (*)()>(
        effect.procs.at(AAX_eProcPtrID_Create_EffectParameters));
    auto createGUI =
        reinterpret_cast<AAX_CreateEffectGUIProc>(effect.procs.at(AAX_eProcPtrID_Create_EffectGUI));

    std::unique_ptr<AAX_IEffectParameters> parameters(createParameters());
    ASSERT_NE(parameters, nullptr);
    auto* plugin = dynamic_cast<Ferrovane*>(parameters.get());
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->NParams(), 15);
    iplug::IPlugAAXView_Interface* view = plugin->AaxViewInterface();
    ASSERT_NE(view, nullptr);
    // Before any GUI is attached, the plug-in's view interface has no container.
    EXPECT_EQ(view->GetViewContainer(), nullptr);

    // An empty container is enough, because only its address is compared.
    struct Container : AAX_IViewContainer {
    } container;
    std::unique_ptr<AAX_IEffectGUI> gui(createGUI());
    // The GUI is given the parameters object before the container, and the container it receives
    // then shows up on the plug-in's view interface.
    ASSERT_EQ(gui->Initialize(parameters.get()), AAX_SUCCESS);
    ASSERT_EQ(gui->SetViewContainer(&container), AAX_SUCCESS);
    EXPECT_EQ(view->GetViewContainer(), &container);
    // The plug-in object is destroyed through its AAX face (unique_ptr above).
}
