#pragma once
// A host-owned list of named values (channel context information).

#include "vst3/FUnknown.h"

namespace Steinberg::Vst {

using AttrID = const char*;

class IAttributeList : public FUnknown {
public:
    virtual tresult setInt(AttrID id, int64 value) = 0;
    virtual tresult getInt(AttrID id, int64& value) = 0;
    virtual tresult setFloat(AttrID id, double value) = 0;
    virtual tresult getFloat(AttrID id, double& value) = 0;
    virtual tresult setString(AttrID id, const TChar* string) = 0;
    // sizeInBytes: the size of the destination in bytes, not characters.
    virtual tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;
    virtual tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
    virtual tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;

    static constexpr InterfaceId iid = MakeId(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
};

} // namespace Steinberg::Vst
