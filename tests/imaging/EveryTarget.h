#pragma once

#include "kernels/Kernels.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// Tables of kernel tests run on every target the CPU runs:
//   INSTANTIATE_TEST_SUITE_P(EveryTarget, Suite, ::testing::ValuesIn(qel::kernels::supportedTargets()),
//                            targetLabel);
// A program whose other tests should run on the scalar kernels runs again with
// QEL_FORCE_SCALAR=1 and --gtest_filter=-EveryTarget/*.

namespace qel::kernels {
// The target's name in failure messages.
inline void PrintTo(Target target, std::ostream* out)
{
    *out << targetName(target);
}
}  // namespace qel::kernels

// The target's name in test names.
inline std::string targetLabel(const ::testing::TestParamInfo<qel::kernels::Target>& info)
{
    return qel::kernels::targetName(info.param);
}

inline qel::kernels::Options on(qel::kernels::Target target, int threads = 1)
{
    qel::kernels::Options options;
    options.target = target;
    options.threads = threads;
    return options;
}
