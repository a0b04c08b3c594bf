/*
 * Declares the processor interface the host drives, the process-mode and sample-size codes, and
 * the plain records of a setup and a process call. The host reads these records at fixed offsets,
 * so static_asserts pin each size and key offset. IProcessContextRequirements lets the plug-in
 * name, as bit flags, which process-context fields it needs.
 */
#pragma once
// The audio-processor face of a VST3 plug-in and the records of a process call.

#include <cstddef>

#include "vst3/IEventList.h"
#include "vst3/IParameterChanges.h"
#include "vst3/ProcessContext.h"

namespace Steinberg::Vst {

enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };

namespace SpeakerArr {
constexpr SpeakerArrangement kEmpty = 0;
constexpr SpeakerArrangement kMono = 1 << 19; // the M speaker alone
constexpr SpeakerArrangement kStereo = 0x3;   // L and R
} // namespace SpeakerArr

// Tail lengths getTailSamples may answer.
constexpr uint32 kNoTail = 0;
constexpr uint32 kInfiniteTail = 0xFFFFFFFF;

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};

struct AudioBusBuffers {
    int32 numChannels;
    uint64 silenceFlags; // bit i: channel i is all zero
    // The union holds one pointer; the member to read follows the call's symbolicSampleSize,
    // kSample32 or kSample64.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples; // 0: a call that only carries parameter changes
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges; // may be null
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext; // may be null
};

// Three int32 fields take 12 bytes, and padding to 16 aligns the 8-byte sample rate, giving 24.
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16);
// numChannels plus 4 bytes of padding puts the uint64 at 8, and the pointer union follows at 16,
// giving 24.
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silenceFlags) == 8 &&
              offsetof(AudioBusBuffers, channelBuffers64) == 16);
// Five int32 fields take 20 bytes, padded to 24 where inputs starts. The six 8-byte pointers then
// reach 72 for processContext and 80 in all, so these asserts hold only where pointers are 8
// bytes.
static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, inputs) == 24 &&
              offsetof(ProcessData, inputParameterChanges) == 40 &&
              offsetof(ProcessData, processContext) == 72);

// The declaration order is the vtable slot order the host calls by, so moving a method breaks
// every call after it.
class IAudioProcessor : public FUnknown {
public:
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                       int32 numOuts) = 0;
    virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;
    virtual uint32 getTailSamples() = 0;

    static constexpr InterfaceId iid = MakeId(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
};

// Which parts of the process context the plug-in needs.
class IProcessContextRequirements : public FUnknown {
public:
    // Each flag is a single bit, combined with OR into the value getProcessContextRequirements
    // returns.
    enum Flags : uint32 {
        kNeedSystemTime = 1 << 0,
        kNeedContinousTimeSamples = 1 << 1,
        kNeedProjectTimeMusic = 1 << 2,
        kNeedBarPositionMusic = 1 << 3,
        kNeedCycleMusic = 1 << 4,
        kNeedSamplesToNextClock = 1 << 5,
        kNeedTempo = 1 << 6,
        kNeedTimeSignature = 1 << 7,
        kNeedChord = 1 << 8,
        kNeedFrameRate = 1 << 9,
        kNeedTransportState = 1 << 10,
    };
    virtual uint32 getProcessContextRequirements() = 0;

    static constexpr InterfaceId iid = MakeId(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
};

} // namespace Steinberg::Vst
