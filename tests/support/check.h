/*
 * Lets tests check TPdfError results, either through GoogleTest or, in helpers that return a
 * value, by throwing.
 */
#pragma once

#include "core/error.h"

#include <gtest/gtest.h>

#include <stdexcept>

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TPdfError.
inline void PrintTo(TPdfError error, std::ostream* out)
{
    *out << "TPdfError " << int(error);
}

// Variadic, so that a comma in a template argument list does not split the expression.
#define EXPECT_OK(...) EXPECT_EQ((__VA_ARGS__), TPdfError::None)
#define ASSERT_OK(...) ASSERT_EQ((__VA_ARGS__), TPdfError::None)

/// For set-up code that returns a value: a failure ends the test with an exception.
#define REQUIRE_OK(...)                                                                                                \
    do {                                                                                                               \
        if (const TPdfError requireError = (__VA_ARGS__); Failed(requireError))                                        \
            throw std::runtime_error(#__VA_ARGS__ " answered " + std::to_string(int(requireError)));                   \
    } while (false)
