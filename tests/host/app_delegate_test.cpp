/*
 * Checks AppDelegate on two points. It gives the same answers for a null asker as for the running
 * application. Once applied to the application, closing the last window does not end the event
 * loop.
 */
#include "app_delegate.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

using velmorant::host::AppDelegate;

TEST(AppDelegate, AnswersAreTheSameForAnyApplicationObject)
{
    const AppDelegate delegate;
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    for (const QGuiApplication *asker :
         {static_cast<const QGuiApplication *>(nullptr), static_cast<const QGuiApplication *>(app)}) {
        EXPECT_TRUE(delegate.applicationSupportsSecureRestorableState(asker));
        EXPECT_FALSE(delegate.applicationShouldTerminateAfterLastWindowClosed(asker));
    }
}

TEST(AppDelegate, ClosingTheLastWindowLeavesTheLoopRunning)
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    const bool previous = QGuiApplication::quitOnLastWindowClosed();
    AppDelegate().applyTo(*app);

    QMainWindow window;
    window.show();
    // The window closes at 50 ms. The 400 ms timer only runs if the loop outlived that close, and
    // it ends the loop with 42 so the status shows which one ended it.
    QTimer::singleShot(50, &window, [&window]() { window.close(); });
    bool stillRunningAfterClose = false;
    QTimer::singleShot(400, app, [&]() {
        stillRunningAfterClose = true;
        QCoreApplication::exit(42);
    });
    const int status = QCoreApplication::exec();
    EXPECT_EQ(status, 42) << "the loop ended when the window closed";
    EXPECT_TRUE(stillRunningAfterClose);
    EXPECT_FALSE(window.isVisible());
    QGuiApplication::setQuitOnLastWindowClosed(previous);
}
