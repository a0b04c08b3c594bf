#pragma once
// A plug-in parameter: name, kind, range, step, shape, display texts and flags.
// The real value lives in an atomic double, so any thread may read it whole and
// the audio thread never waits for a writer.

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace iplug {

class IParam {
public:
    enum EParamType { kTypeNone, kTypeBool, kTypeInt, kTypeEnum, kTypeDouble };

    // Flag bits, as hosts and the editor page see them.
    enum EFlags {
        kFlagsNone = 0,
        kFlagCannotAutomate = 1,
        kFlagStepped = 2,
        kFlagNegateDisplay = 4,
        kFlagSignDisplay = 8,
        kFlagMeta = 16,
    };

    // Unit codes; the continuous parameters here use the custom unit.
    enum EParamUnit { kUnitPercentage = 0, kUnitSeconds = 1, kUnitDB = 5, kUnitCustom = 21 };

    // Display type sent to the editor: 0 is linear.
    enum EDisplayType { kDisplayLinear = 0 };

    // Shape between real and normalised values. Only the linear shape exists here.
    enum EShape { kShapeLinear = 0 };

    IParam() = default;
    IParam(const IParam&) = delete;
    IParam& operator=(const IParam&) = delete;

    // Continuous parameter.
    void InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                    const char* label = "", int flags = 0, const char* group = "",
                    EShape shape = kShapeLinear, EParamUnit unit = kUnitCustom, void* displayFunc = nullptr);
    // Two-state switch, real value 0 or 1.
    void InitBool(const char* name, bool defaultVal, const char* label = "", int flags = 0,
                  const char* group = "", const char* offText = "off", const char* onText = "on");
    // List with a count; display texts come from SetDisplayText calls.
    void InitEnum(const char* name, int defaultVal, int nEnums, const char* label = "", int flags = 0,
                  const char* group = "", const char* listItems = nullptr);
    // List with its item texts.
    void InitEnum(const char* name, int defaultVal, std::span<const char* const> items, int flags = 0,
                  const char* group = "");

    void SetDisplayText(double value, const char* text);

    // Real value, read atomically.
    double Value() const { return mValue.load(std::memory_order_relaxed); }
    bool Bool() const { return Value() >= 0.5; }
    int Int() const { return static_cast<int>(Value()); }

    // Stores Constrain(v) with one atomic store.
    void Set(double v) { Store(Constrain(v)); }
    void SetNormalized(double normalized) { Set(FromNormalized(normalized)); }
    void SetToDefault() { Store(mDefault); }

    // Stores counted: a store counts itself begun before it writes the value and done after,
    // so a reader that reads StoresDone(), then the value, then StoresBegun() and finds the two
    // counts equal knows that the value is the one the last counted store wrote and that no
    // store was under way. Any thread; lock-free.
    uint32_t StoresBegun() const { return mStoresBegun.load(std::memory_order_seq_cst); }
    uint32_t StoresDone() const { return mStoresDone.load(std::memory_order_seq_cst); }
    // Replaces the real value with desired (already constrained) only if it still is expected;
    // not counted as a store. Returns whether it did. Any thread; lock-free.
    bool ReplaceValue(double expected, double desired) {
        return mValue.compare_exchange_strong(expected, desired, std::memory_order_seq_cst);
    }

    // Stepped parameters round to the step (halves away from zero); every value is clamped.
    double Constrain(double v) const;
    // Normalised form of the constrained real value, clamped to 0..1.
    double ToNormalized(double realValue) const;
    // Real value for a normalised one: min + n * (max - min), then constrained.
    double FromNormalized(double normalized) const;
    double GetNormalized() const { return ToNormalized(Value()); }

    const char* GetName() const { return mName.c_str(); }
    const char* GetLabel() const { return mLabel.c_str(); }
    const char* GetGroup() const { return mGroup.c_str(); }
    EParamType Type() const { return mType; }
    EParamUnit Unit() const { return mUnit; }
    EShape Shape() const { return mShape; }
    int GetFlags() const { return mFlags; }
    bool GetStepped() const { return (mFlags & kFlagStepped) != 0; }
    bool GetMeta() const { return (mFlags & kFlagMeta) != 0; }
    double GetMin() const { return mMin; }
    double GetMax() const { return mMax; }
    double GetRange() const { return mMax - mMin; }
    double GetStep() const { return mStep; }
    double GetDefault(bool normalized = false) const {
        return normalized ? ToNormalized(mDefault) : mDefault;
    }
    int NDisplayTexts() const { return static_cast<int>(mDisplayTexts.size()); }
    const char* GetDisplayText(double value) const; // null when the value has no text
    const char* GetDisplayTextAtIdx(int idx, double* value = nullptr) const;
    // Text a host shows for a value: the display text where one exists, else the number.
    std::string GetDisplay(double value) const;
    // The real value for a display text, or false when no text matches.
    bool MapDisplayText(const char* text, double* value) const;

    // Description record sent to the editor page.
    nlohmann::json GetJSON(int idx) const;
    const char* GetTypeName() const;

private:
    void Init(EParamType type, const char* name, double def, double min, double max, double step,
              const char* label, int flags, const char* group, EParamUnit unit);

    struct DisplayText {
        double value;
        std::string text;
    };

    void Store(double v) {
        mStoresBegun.fetch_add(1, std::memory_order_seq_cst);
        mValue.store(v, std::memory_order_seq_cst);
        mStoresDone.fetch_add(1, std::memory_order_seq_cst);
    }

    std::atomic<double> mValue{0.0};
    std::atomic<uint32_t> mStoresBegun{0};
    std::atomic<uint32_t> mStoresDone{0};
    EParamType mType = kTypeNone;
    EParamUnit mUnit = kUnitCustom;
    EShape mShape = kShapeLinear;
    std::string mName, mLabel, mGroup;
    double mDefault = 0.0, mMin = 0.0, mMax = 1.0, mStep = 1.0;
    int mFlags = 0;
    std::vector<DisplayText> mDisplayTexts;
};

} // namespace iplug
