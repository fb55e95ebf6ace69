// Runtime operation numbers by the name of their host-table entry (Op::CreateBuffer, Op::InitializeUAV_B ...),
// generated from the operation list, so that no test types a number. Header-only.
#pragma once

#include <Velmar/VelmarRHIOperations.h>

namespace Velmar::QM::Compression::Tests::Op {

enum : int {
#define KXT_OPNUMBER0(num, Name, Suffix, Ret) Suffix = num,
#define KXT_OPNUMBERN(num, Name, Suffix, Ret, params) Suffix = num,
    VELMAR_RHI_RUNTIME_OPERATIONS(KXT_OPNUMBER0, KXT_OPNUMBERN)
#undef KXT_OPNUMBER0
#undef KXT_OPNUMBERN
};

} // namespace Velmar::QM::Compression::Tests::Op
