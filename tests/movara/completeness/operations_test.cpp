// Every operation of the operations list has an implementation in the framework.
#include <gtest/gtest.h>

#include <string>

#include "movara/host/core.h"

TEST(Operations, EveryListedOperationIsImplemented) {
    std::string missing;
    for (const char* name : movara::missingOperations()) missing += std::string(name) + " ";
    EXPECT_EQ(missing, "");
}
