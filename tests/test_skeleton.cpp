/*
 * One test that passes once the program compiles, links and runs.
 */
#include <gtest/gtest.h>
#include "TestBrowser.h"
TEST(Skeleton, Builds) { SUCCEED(); }
