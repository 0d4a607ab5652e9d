// The runtime's own reading of vtables, behind objc_declareOptionalOperation: which slot an operation
// occupies, a protocol's default body, and whether an object's class overrides it. Compiler-ABI details;
// callers use the declarations of runtime/runtime.h instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class NSObject;

namespace vb::detail {
template <class>
struct MemberOf;
template <class C, class S>
struct MemberOf<S C::*> {
    using type = C;
};
// Whether some class between a protocol and an object overrides one of the protocol's virtual operations
// is read from the vtables, as laid out by the Itanium C++ ABI that GCC and clang use on Linux: a pointer
// to a virtual member function holds the operation's byte offset in the vtable (plus 1 on x86, where the
// low bit of the pointer marks it virtual; ARM keeps that mark in the adjustment instead), and the
// object's protocol subobject starts with its vtable pointer. The protocol's own body is the entry in
// the vtable of a class that derives from the protocol and overrides nothing.
struct AnyClass;
static_assert(sizeof(void (AnyClass::*)()) == 2 * sizeof(void*), "an Itanium C++ ABI member-function pointer");
template <class Member>
size_t vtableSlot(Member operation) {
    struct {
        uintptr_t ptr;
        ptrdiff_t adj;
    } rep;
    static_assert(sizeof rep == sizeof operation);
    std::memcpy(&rep, &operation, sizeof rep);
#if defined(__arm__) || defined(__aarch64__)
    return (rep.adj & 1) ? rep.ptr / sizeof(void*) : SIZE_MAX;
#else
    return (rep.ptr & 1) ? (rep.ptr - 1) / sizeof(void*) : SIZE_MAX;
#endif
}
inline const void* const* vtableOf(const void* subobject) {
    const void* const* vtable;
    std::memcpy(&vtable, subobject, sizeof vtable);
    return vtable;
}
// A protocol may be abstract, so the probe is never constructed: its destructor, run on blank storage,
// sees the vtable pointer its class installs for the destructor body and keeps it. Protocols hold no
// state, so nothing else is touched. (The sanitizer's object check would see the blank storage.)
template <class Protocol>
struct OwnVtableProbe : Protocol {
    static inline const void* const* vtable = nullptr;
    ~OwnVtableProbe() override { vtable = vtableOf(this); }
};
template <class Protocol>
__attribute__((no_sanitize("vptr"))) const void* const* ownVtable() {
    alignas(OwnVtableProbe<Protocol>) unsigned char storage[sizeof(OwnVtableProbe<Protocol>)] = {};
    reinterpret_cast<OwnVtableProbe<Protocol>*>(storage)->OwnVtableProbe<Protocol>::~OwnVtableProbe();
    return OwnVtableProbe<Protocol>::vtable;
}
template <auto Operation>
bool overrides(const NSObject& object) {
    using Protocol = typename MemberOf<decltype(Operation)>::type;
    static const size_t slot = vtableSlot(Operation);
    static const void* const* own = ownVtable<Protocol>();
    auto* p = dynamic_cast<const Protocol*>(&object);
    if (!p || slot == SIZE_MAX) return false;
    return vtableOf(p)[slot] != own[slot];
}
template <class C>
bool isInstance(const NSObject& object) {
    return dynamic_cast<const C*>(&object) != nullptr;
}
}  // namespace vb::detail
