// Runs a fuzz target over the files on the command line, for builds without libFuzzer.

#include "support/temp_dir.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::puts(argv[i]);
        const std::string input = ReadFile(argv[i]);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    }
}
