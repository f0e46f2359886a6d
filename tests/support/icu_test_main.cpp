// Test entry point for programs that link ICU: ICU's data comes from the
// folder of the cached ICU build.
#include <gtest/gtest.h>
#include <unicode/putil.h>

int main(int argc, char** argv) {
    u_setDataDirectory(TEST_ICU_DATA_DIR);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
