/*
 * Creates the QApplication first, then initialises Google Test and runs every registered test.
 */
#include <QApplication>

#include <gtest/gtest.h>

#include "tests/support/TsanSpawn.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
