// Names of the runtime operations for tests, from the one operation list. Header-only.
#pragma once

#include <Velmar/VelmarRHIOperations.h>

namespace Velmar::RHI::Testing {

// Operation numbers by the name of their host-table entry (Op::CreateBuffer, Op::InitializeSRV_B ...),
// generated from the operation list, so that no test types a number.
namespace Op {
enum : int {
#define VRHI_OPNUMBER0(num, Name, Suffix, Ret) Suffix = num,
#define VRHI_OPNUMBERN(num, Name, Suffix, Ret, params) Suffix = num,
    VELMAR_RHI_RUNTIME_OPERATIONS(VRHI_OPNUMBER0, VRHI_OPNUMBERN)
#undef VRHI_OPNUMBER0
#undef VRHI_OPNUMBERN
};
} // namespace Op

// The host-table entry name of an operation number; "?" outside the list.
inline const char* OperationName(int operation)
{
    switch (operation) {
#define VRHI_OPNAME0(num, Name, Suffix, Ret) case num: return #Suffix;
#define VRHI_OPNAMEN(num, Name, Suffix, Ret, params) case num: return #Suffix;
        VELMAR_RHI_RUNTIME_OPERATIONS(VRHI_OPNAME0, VRHI_OPNAMEN)
#undef VRHI_OPNAME0
#undef VRHI_OPNAMEN
    default: return "?";
    }
}

} // namespace Velmar::RHI::Testing
