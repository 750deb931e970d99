// Tables of named test cases: a case type derives from testsupport::Named,
// so gtest names each instance after its `name` and prints only that name
// when the case fails.
#pragma once

#include <concepts>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace testsupport
{
struct Named
{
    const char* name;
};

template <std::derived_from<Named> Case>
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// The instance-name generator for INSTANTIATE_TEST_SUITE_P.
struct CaseName
{
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return info.param.name;
    }
};
}

// Instantiates `suite` once per entry of the array `cases`, each named after
// its case.
#define PALIMORA_NAMED_CASES(prefix, suite, cases) \
    INSTANTIATE_TEST_SUITE_P(prefix, suite, ::testing::ValuesIn(cases), ::testsupport::CaseName())
