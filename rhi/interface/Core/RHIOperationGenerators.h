// Helpers that turn the one operation list into C++ declarations, definitions and calls.
//
// A parameter item of the list is VRHI_P(type, name) or VRHI_R(type, name). The generators never
// define those two names: they paste a form prefix onto each item (VRHI_DECL_ + VRHI_P(T, n) gives
// VRHI_DECL_VRHI_P(T, n)), so one item can be spelled as a declaration, a call argument, or a C
// boundary parameter within the same expansion.
#pragma once

#include <Velmar/VelmarRHI.h>

#if defined(VRHI_P) || defined(VRHI_R)
#error "VRHI_P and VRHI_R must stay undefined where the operation list is expanded in C++"
#endif

#define VRHI_CAT(a, b) VRHI_CAT_I(a, b)
#define VRHI_CAT_I(a, b) a##b
#define VRHI_APPLY(form, item) form##item

#define VRHI_FE_COUNT(...) VRHI_FE_COUNT_I(__VA_ARGS__, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define VRHI_FE_COUNT_I(a1, a2, a3, a4, a5, a6, a7, a8, n, ...) n
#define VRHI_FE1(f, a) VRHI_APPLY(f, a)
#define VRHI_FE2(f, a, ...) VRHI_APPLY(f, a), VRHI_FE1(f, __VA_ARGS__)
#define VRHI_FE3(f, a, ...) VRHI_APPLY(f, a), VRHI_FE2(f, __VA_ARGS__)
#define VRHI_FE4(f, a, ...) VRHI_APPLY(f, a), VRHI_FE3(f, __VA_ARGS__)
#define VRHI_FE5(f, a, ...) VRHI_APPLY(f, a), VRHI_FE4(f, __VA_ARGS__)
#define VRHI_FE6(f, a, ...) VRHI_APPLY(f, a), VRHI_FE5(f, __VA_ARGS__)
#define VRHI_FE7(f, a, ...) VRHI_APPLY(f, a), VRHI_FE6(f, __VA_ARGS__)
#define VRHI_FE8(f, a, ...) VRHI_APPLY(f, a), VRHI_FE7(f, __VA_ARGS__)
// Applies a form to every parameter item, comma-separated.
#define VRHI_FOR_EACH(form, ...) VRHI_CAT(VRHI_FE, VRHI_FE_COUNT(__VA_ARGS__))(form, __VA_ARGS__)
#define VRHI_PARAMS(form, params) VRHI_FOR_EACH(form, VELMAR_RHI_UNPAREN params)

// C++ declaration: records by const reference.
#define VRHI_DECL_VRHI_P(T, n) T n
#define VRHI_DECL_VRHI_R(T, n) const T& n
// C++ declaration whose parameters may go unused.
#define VRHI_UNUSED_VRHI_P(T, n) [[maybe_unused]] T n
#define VRHI_UNUSED_VRHI_R(T, n) [[maybe_unused]] const T& n
// C boundary declaration: records by const pointer.
#define VRHI_CDECL_VRHI_P(T, n) T n
#define VRHI_CDECL_VRHI_R(T, n) const T* n
// Argument forwarded from C++ to a C callback.
#define VRHI_TOC_VRHI_P(T, n) n
#define VRHI_TOC_VRHI_R(T, n) &n
// Argument forwarded from a C boundary parameter to a C++ operation.
#define VRHI_FROMC_VRHI_P(T, n) n
#define VRHI_FROMC_VRHI_R(T, n) *n
// Argument forwarded unchanged.
#define VRHI_NAME_VRHI_P(T, n) n
#define VRHI_NAME_VRHI_R(T, n) n
// Parameter type at the C boundary.
#define VRHI_CTYPE_VRHI_P(T, n) T
#define VRHI_CTYPE_VRHI_R(T, n) const T*

// Declares every runtime operation as an override, for a class that implements RHIRuntime.
#define VRHI_OVERRIDE0(num, Name, Suffix, Ret) Ret Name() override;
#define VRHI_OVERRIDEN(num, Name, Suffix, Ret, params) Ret Name(VRHI_PARAMS(VRHI_DECL_, params)) override;
#define VELMAR_RHI_RUNTIME_OVERRIDES VELMAR_RHI_RUNTIME_OPERATIONS(VRHI_OVERRIDE0, VRHI_OVERRIDEN)
