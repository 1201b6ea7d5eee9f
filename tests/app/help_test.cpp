// SPDX-License-Identifier: GPL-3.0-or-later
// tamberly --help: the usage, the version and the licence, and the program ends there without opening a window.
#include "support/temp_dir.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <string>

namespace tamberly::test {
namespace {

TEST(ProgramHelp, NamesTheVersionAndTheLicenceAndEnds) {
    ScopedUserHome home;
    for (const char* option : {"--help", "-h"}) {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // No display: the help needs none, and a window would have nowhere to go.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(TAMBERLY_PROGRAM_PATH), {QString::fromUtf8(option)});
        ASSERT_TRUE(program.waitForFinished(30000)) << option;
        const std::string out = program.readAllStandardOutput().toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << option;
        EXPECT_EQ(out.rfind("Usage: tamberly [--hidden]\n", 0), 0u) << out;
        EXPECT_NE(out.find("\ntamberly (Tamberly " TAMBERLY_PROJECT_VERSION "). Licence: GPL-3.0-or-later;"),
                  std::string::npos)
            << out;
    }
}

} // namespace
} // namespace tamberly::test
