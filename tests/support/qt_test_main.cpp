// SPDX-License-Identifier: GPL-3.0-or-later
// main() for test programs that need Qt: a QApplication on the offscreen platform unless told otherwise,
// so listing and running tests never needs a display.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char* argv[]) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
