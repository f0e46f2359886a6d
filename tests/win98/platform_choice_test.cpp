// This program runs as a system of the 9x family: start-up must have chosen
// the 9x flavours, which the layer's and the 9x folder's tests then use.
#include <gtest/gtest.h>

#include "core/api/layer_9x.h"
#include "fs/system/process_dirs.h"
#include "fs/win9x/win9x_dir.h"

namespace {

TEST(Win98PlatformTest, StartUpChoseThe9xFlavours) {
    ASSERT_TRUE(Windows::IsWin9x()) << std::hex << GetVersion();
    EXPECT_NE(dynamic_cast<Windows::Layer9x*>(Windows::TheLayer), nullptr);
    EXPECT_NE(dynamic_cast<win9x_dir*>(root_dir()), nullptr);
    EXPECT_NE(dynamic_cast<win9x_dir*>(current_dir()), nullptr);
}

}  // namespace
