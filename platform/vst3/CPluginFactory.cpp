/*
 * Implements the module's factory: a list of registered classes with their create functions,
 * answered by index to the host and searched by class ID to build instances. The reference count
 * is atomic. The last release clears gPluginFactory under Lock() before deleting, and tryAddRef,
 * called under the same lock, refuses a factory whose count has already reached zero, so the
 * module's request never hands out a dying object.
 */
#include "vst3/CPluginFactory.h"

#include <cstring>
#include <new>

namespace Steinberg {

CPluginFactory* gPluginFactory = nullptr;

CPluginFactory::CPluginFactory(const PFactoryInfo& info) : mFactoryInfo(info) {}

CPluginFactory::~CPluginFactory() = default;

// A function-local static, built on first use, so the mutex is ready however the module's static
// objects are ordered.
std::mutex& CPluginFactory::Lock() {
    static std::mutex lock;
    return lock;
}

// The info is copied into the entry. Duplicate class IDs are not refused, but createInstance takes
// the first match, so a later duplicate is never built.
bool CPluginFactory::registerClass(const PClassInfo2* info, CreateFunc createFunc, void* context) {
    if (!info || !createFunc) return false;
    mClasses.push_back({*info, createFunc, context});
    return true;
}

// compare_exchange_weak reloads count when it fails, spuriously or because another thread changed
// it, so the loop retries until it adds one or sees zero: 1 becomes 2 and returns true, 0 returns
// false.
bool CPluginFactory::tryAddRef() {
    uint32 count = mRefCount.load();
    while (count != 0)
        if (mRefCount.compare_exchange_weak(count, count + 1)) return true;
    return false;
}

tresult CPluginFactory::queryInterface(const TUID interfaceId, void** obj) {
    if (!obj) return kInvalidArgument;
    if (IdEquals(interfaceId, FUnknown::iid) || IdEquals(interfaceId, IPluginFactory::iid) ||
        IdEquals(interfaceId, IPluginFactory2::iid)) {
        // The same IPluginFactory2 pointer answers all three identifiers, with the reference added
        // before it is stored.
        addRef();
        *obj = static_cast<IPluginFactory2*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 CPluginFactory::addRef() {
    return mRefCount.fetch_add(1) + 1;
}

uint32 CPluginFactory::release() {
    // fetch_sub returns the old count, so subtracting one gives the new one.
    const uint32 count = mRefCount.fetch_sub(1) - 1;
    if (count == 0) {
        {
            std::lock_guard<std::mutex> lock(Lock());
            // The pointer is cleared only when it still names this factory, and under the lock, so
            // a concurrent request either got its reference earlier or now finds null.
            if (gPluginFactory == this) gPluginFactory = nullptr;
        }
        delete this;
    }
    return count;
}

tresult CPluginFactory::getFactoryInfo(PFactoryInfo* info) {
    if (!info) return kInvalidArgument;
    *info = mFactoryInfo;
    return kResultOk;
}

int32 CPluginFactory::countClasses() {
    return static_cast<int32>(mClasses.size());
}

// Only the fields PClassInfo holds are copied, each by its own fixed array size.
tresult CPluginFactory::getClassInfo(int32 index, PClassInfo* info) {
    if (!info) return kInvalidArgument;
    if (index < 0 || index >= countClasses()) return kInvalidArgument;
    const PClassInfo2& src = mClasses[static_cast<size_t>(index)].info;
    std::memcpy(info->cid, src.cid, sizeof info->cid);
    info->cardinality = src.cardinality;
    std::memcpy(info->category, src.category, sizeof info->category);
    std::memcpy(info->name, src.name, sizeof info->name);
    return kResultOk;
}

tresult CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info) {
    if (!info) return kInvalidArgument;
    if (index < 0 || index >= countClasses()) return kInvalidArgument;
    *info = mClasses[static_cast<size_t>(index)].info;
    return kResultOk;
}

tresult CPluginFactory::createInstance(FIDString cid, FIDString interfaceId, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !interfaceId) return kInvalidArgument;
    for (const ClassEntry& entry : mClasses) {
        if (std::memcmp(cid, entry.info.cid, sizeof entry.info.cid) != 0) continue;
        // An exception must not unwind into the host's code: it becomes a result code.
        FUnknown* instance = nullptr;
        try {
            instance = entry.create(entry.context);
        } catch (const std::bad_alloc&) {
            return kOutOfMemory;
        } catch (...) {
            return kInternalError;
        }
        // A create function that returns null is reported as out of memory.
        if (!instance) return kOutOfMemory;
        const tresult result = instance->queryInterface(interfaceId, obj);
        // The instance comes with one reference and queryInterface adds another. Dropping the
        // creation reference leaves the caller holding the only one, and leaves none when the
        // query failed.
        instance->release();
        if (result != kResultOk) *obj = nullptr;
        return result;
    }
    return kNoInterface;
}

} // namespace Steinberg
