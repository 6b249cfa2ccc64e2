// The gallery program: the shots run as tests, then the index page is written.
#include "gallery_index.h"

#include "support/no_session_bus.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

#include <cstdio>

int main(int argc, char **argv)
{
    // The offscreen platform lets the shots render without a display, and a platform already
    // chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Test mode sends the standard locations to test folders, so the shots never touch the user's
    // own settings.
    QStandardPaths::setTestModeEnabled(true);
    velmorant::testing::leaveTheDesktopSessionBusAlone();
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("VelmorantGallery"));
    QApplication::setApplicationName(QStringLiteral("VelmorantGallery"));
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // The index is written whatever the tests returned. A failed write ends the program with 1;
    // otherwise the tests' own status is returned.
    const QString index = velmorant::gallery::writeIndex();
    if (index.isEmpty()) {
        std::fprintf(stderr, "gallery: the index page could not be written\n");
        return 1;
    }
    std::printf("gallery: %s\n", qPrintable(index));
    return status;
}
