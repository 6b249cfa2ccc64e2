// The start screen at "/": the stored app name and description over a
// spinner; it enters the app on its own after a short delay or on a tap of
// its enter card, and offers to clear the cached state when entering takes long.
#pragma once

#include "ui/screens/app_screen.h"

#include <memory>

class QLabel;

namespace velmorant {

class AdminPassword;
class CommandNotifier;
class AppText;
class PollClock;
class PollTimer;
class ProcessChecker;

class SplashScreen : public AppScreen {
    Q_OBJECT
public:
    static constexpr int kClearCacheDelayMs = 13000;
    static constexpr int kEnterDelayMs = 500;
    static constexpr int kEnterWithDescriptionDelayMs = 3000;

    // `password`: the session's administrator password, which the entry flow
    // asks for, again when `notifier` (the command layer's) tells that sudo
    // refused it; both outlive the screen.
    SplashScreen(AdminPassword &password, const CommandNotifier &notifier, QWidget *parent = nullptr);
    ~SplashScreen() override;

    bool autoEnterScheduled() const { return m_autoEnterScheduled; }
    bool showClearCache() const { return m_showClearCache; }
    bool entryStarted() const { return m_entryStarted; }

    // The one way in for the card and the automatic entry: the entry flow
    // starts at most once per screen.
    void startEntry();

    // Runs the entry flow on the next turn of the loop, after the frame now
    // being drawn: tray, watchdog (once per run), administrator password, then
    // the clean-up of leftover engines and the route decision.
    static void enterToApp(AdminPassword &password, const CommandNotifier &notifier);

    // The time source of the screen's timers and of the watchdog it arms;
    // null puts the system clock back.
    static void setClock(PollClock *clock);
    static PollClock &clock();
    // The watchdog armed by the first entry flow of this run; null before.
    static ProcessChecker *watchdog();
    // Forgets the watchdog, so the next entry flow arms a new one (tests).
    static void disarmWatchdog();

protected:
    void updateView() override;

private:
    void clearCacheAndFetch();

    AdminPassword *m_password;
    const CommandNotifier *m_notifier;
    bool m_autoEnterScheduled = false;
    bool m_showClearCache = false;
    bool m_entryStarted = false;
    std::unique_ptr<PollTimer> m_clearCacheTimer;
    std::unique_ptr<PollTimer> m_autoEnterTimer;

    QLabel *m_name = nullptr;
    QLabel *m_description = nullptr;
    QWidget *m_enterCard = nullptr;
    QWidget *m_enterFace = nullptr;
    QLabel *m_enterText = nullptr;
    QWidget *m_clearCacheButton = nullptr;
};

} // namespace velmorant
