// The test executables' main: libcurl is set up before any test starts a
// thread, as the programs do at start. Without it every request fails with
// the reason printed here, and the other tests still run.
#include <gtest/gtest.h>

#include <cstdio>

#include "http/global_init.hpp"

int main(int argc, char** argv) {
    if (auto ready = tavolen::http::global_init(); !ready) std::fprintf(stderr, "%s\n", ready.error().c_str());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
