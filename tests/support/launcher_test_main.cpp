// Test entry point for the launcher's code: ICU's data is read through the
// launcher's own resource lookup, from the test's working folder, where the
// build put the data file.
#include <gtest/gtest.h>

#include "launcher/icu_data.h"

int main(int argc, char** argv) {
    use_icu_data_folder();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
