#include "support/no_session_bus.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

int main(int argc, char **argv)
{
    // Tests never need a display; test discovery runs this program too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    velmorant::testing::leaveTheDesktopSessionBusAlone();
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("VelmorantTests"));
    QApplication::setApplicationName(QStringLiteral("VelmorantTests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
