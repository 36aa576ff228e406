#pragma once

#include <cstddef>

/// The bytes that the process's heap hands out at this moment, for tests and benchmarks that weigh what a model holds.
size_t HeapInUse();
