// The one C-boundary guard of every export family.
#include "Core/ExportGuard.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

using Velmar::RHI::CAPI::Guarded;
using Velmar::RHI::CAPI::GuardedOr;

namespace {

struct Answer {
    int value = 0;
};

enum class Throw { Nothing, BadAlloc, RuntimeError, NonStandard };

// Covers bad_alloc, another standard exception and a throw of something that is not an exception
// class (the int 7).
void Raise(Throw what)
{
    switch (what) {
    case Throw::Nothing: return;
    case Throw::BadAlloc: throw std::bad_alloc();
    case Throw::RuntimeError: throw std::runtime_error("inside");
    case Throw::NonStandard: throw 7;
    }
}

} // namespace

TEST(ExportGuard, ThrowsBecomeStatusesAndNeutralAnswers)
{
    struct Case {
        Throw raise;
        ReturnCode status;
    };
    // bad_alloc maps to VRHI_OUT_OF_HOST_MEMORY and any other throw to VRHI_FAILED; when nothing
    // is thrown the body's own status passes through.
    const Case cases[] = {
        {Throw::Nothing, VRHI_ITEMS_PENDING},
        {Throw::BadAlloc, VRHI_OUT_OF_HOST_MEMORY},
        {Throw::RuntimeError, VRHI_FAILED},
        {Throw::NonStandard, VRHI_FAILED},
    };
    for (const Case& c : cases) {
        const bool ran = c.raise == Throw::Nothing;
        EXPECT_EQ(Guarded([&] {
                      Raise(c.raise);
                      return VRHI_ITEMS_PENDING;
                  }),
                  c.status);
        // For a non-status result a throw yields a value-initialized answer: Answer{} with value 0
        // here, and false for the bool below.
        EXPECT_EQ(Guarded([&] {
                      Raise(c.raise);
                      return Answer{5};
                  }).value,
                  ran ? 5 : 0);
        EXPECT_EQ(Guarded([&] {
                      Raise(c.raise);
                      return true;
                  }),
                  ran);
        // GuardedOr returns the given fallback, -1 here, in place of the value-initialized answer.
        EXPECT_EQ(GuardedOr(Answer{-1}, [&] {
                      Raise(c.raise);
                      return Answer{5};
                  }).value,
                  ran ? 5 : -1);
        bool finished = false;
        // With a void body the throw is swallowed; finished shows whether the body ran to its end.
        Guarded([&] {
            Raise(c.raise);
            finished = true;
        });
        EXPECT_EQ(finished, ran);
    }
}
