// The main of every test program. Its first line is written and flushed before anything else runs, so a
// program that printed nothing was never started (scripts/wine-run.sh relies on it under wine).
#include <cstdio>

#include <gmock/gmock.h>

int main(int argc, char** argv)
{
    std::printf("Running main() from %s\n", __FILE__);
    std::fflush(stdout);
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
