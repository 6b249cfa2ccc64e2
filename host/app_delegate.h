#pragma once

class QGuiApplication;

namespace velmorant::host {

// The application's delegate: two answers to the platform's questions.
class AppDelegate {
public:
    AppDelegate() = default;

    bool applicationSupportsSecureRestorableState(const QGuiApplication *application) const;
    // False: closing the main window leaves the program running with its tray icon.
    bool applicationShouldTerminateAfterLastWindowClosed(const QGuiApplication *application) const;

    // Makes the application follow the answers above.
    void applyTo(QGuiApplication &application) const;
};

} // namespace velmorant::host
