#include <gtest/gtest.h>
#include "player/player.h"
TEST(Smoke, Builds) { EXPECT_EQ(player::numberToString(3), "3"); }
