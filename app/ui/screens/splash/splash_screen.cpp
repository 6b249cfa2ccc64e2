/*
 * Runs the start screen, the first step after launch: it shows the stored app name and description
 * over a spinner and starts the entry flow once, either from a timer scheduled on its first view
 * update or from a tap on its enter card. The entry flow is queued onto the next turn of the event
 * loop. It sets up the tray, arms a process watchdog at most once per run, asks for the
 * administrator password, and in the password callback ends leftover engines and picks the route
 * from the login state and the cache. Two function-local statics, the clock override and the armed
 * watchdog, are shared by every screen instance and by tests through the static accessors.
 */
#include "ui/screens/splash/splash_screen.h"

#include "ui/app_state.h"
#include "core/dependency_container.h"
#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "core/theme/app_fonts.h"
#include "core/theme/dark_theme.h"
#include "core/theme/screen_util.h"
#include "core/utils/cmd/cmd_decision.h"
#include "core/utils/detached_task.h"
#include "core/utils/poll_clock.h"
#include "data/datastores/local/shared_store.h"
#include "data/datastores/local/session.h"
#include "data/datastores/local/singletons.h"
#include "logic/main_controller.h"
#include "logic/process_checker.h"
#include "logic/tray_menu.h"
#include "ui/screens/screen_support.h"
#include "ui/widgets/app_card.h"
#include "ui/widgets/app_dialogs.h"
#include "ui/widgets/app_scaffold.h"
#include "ui/widgets/control_support.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace velmorant {

namespace {

// The override read by clock(); null means the system clock is used, so the timers and the
// watchdog both follow whatever setClock last stored.
PollClock *&clockOverride()
{
    static PollClock *clock = nullptr;
    return clock;
}

// The holder is heap-allocated once and never deleted, so the watchdog it owns stays alive across
// screens and is not destroyed during static teardown at exit.
std::unique_ptr<ProcessChecker> &armedWatchdog()
{
    static auto *const watchdog = new std::unique_ptr<ProcessChecker>;
    return *watchdog;
}

// The round floating button with a broom: clears the cached state.
class ClearCacheButton : public RippleSurface {
public:
    // A radius of 28 on every corner of a 56 by 56 surface makes the ripple area a full circle;
    // the broom is drawn in the same fixed 56-unit coordinates.
    ClearCacheButton(std::function<void()> onTap, QWidget *parent) : RippleSurface(parent)
    {
        setFixedSize(56, 56);
        setRadii({28, 28, 28, 28});
        setOnTap(std::move(onTap));
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return {56, 56}; }

protected:
    void paintSurface(QPainter &painter) override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ThemeHolder::current().colors.purpleColor);
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        // Handle, binding and bristles.
        painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(35, 15), QPointF(28, 29));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        QPolygonF bristles;
        bristles << QPointF(22, 28) << QPointF(32, 33) << QPointF(30, 42) << QPointF(16, 36);
        painter.drawPolygon(bristles);
        painter.setPen(QPen(ThemeHolder::current().colors.purpleColor, 1.5));
        painter.drawLine(QPointF(21, 37), QPointF(24, 33));
        painter.drawLine(QPointF(25, 39), QPointF(27, 35));
    }
};

// What follows the administrator password: the leftovers of an earlier run
// are ended while the route is decided.
void continueAfterPassword()
{
    // Set before anything else, so the flag already reads true while the clean-up and the route
    // decision below are in progress.
    passwordStepFinished() = true;
    // Started detached: the route is decided without waiting for the old engine processes to end.
    startDetached(logUi(), CmdDecision::killXrayAndSingBoxDesktop(), QStringLiteral("leftover engines"));
    Navigator &navigator = AppState::navigatorKey();
    // A user who is not logged in goes to sign-in with the whole stack replaced; none of the fetch
    // logic below runs.
    if (!isUserLogin()) {
        navigator.pushNamedAndRemoveAll(QStringLiteral("/SIGN_IN_ROUTE"));
        return;
    }
    MainController &controller = DependencyContainer::find<MainController>();
    FetchDataOptions fetch;
    fetch.forceFetch = true;
    // The stored cache version must equal "2.4.0" exactly; any other value, including an empty
    // one, takes the plain path at the end, where the fetch itself does the navigating.
    if (SharedStore::getCacheVersion() == QLatin1String("2.4.0")) {
        // A cached dashboard shows at once and is refreshed quietly.
        const bool noCachedDashboard = !SharedStore::getDashboard().has_value();
        // With a cached dashboard both flags are false, so the fetch refreshes it in the
        // background while home shows the cached copy; without one, the fetch navigates and shows
        // loading.
        fetch.navigate = noCachedDashboard;
        fetch.showLoading = noCachedDashboard;
        startDetached(logUi(), controller.fetchData(fetch), QStringLiteral("first dashboard"));
        navigator.pushNamedAndRemoveAll(QStringLiteral("/HOME_ROUTE"));
        return;
    }
    fetch.navigate = true;
    startDetached(logUi(), controller.fetchData(fetch), QStringLiteral("first dashboard"));
}

void runEntryFlow(AdminPassword &password, const CommandNotifier &notifier)
{
    initSystemTray(false);
    // The watchdog is armed only while none exists and a MainController is registered, so later
    // entry flows in the same run reuse it until disarmWatchdog clears it.
    if (!armedWatchdog() && DependencyContainer::isRegistered<MainController>()) {
        MainController &controller = DependencyContainer::find<MainController>();
        armedWatchdog() =
            std::make_unique<ProcessChecker>(watchdogSourceOf(controller), controller.records(), SplashScreen::clock());
        // Checked at once on arming rather than waiting for the first tick of its clock.
        armedWatchdog()->checkProcess();
    }
    // The re-ask on refusal is wired to the notifier before the password dialog opens, so a
    // refusal reported after the first answer can prompt again.
    AppDialogs::askPassWhenRefused(notifier, password);
    AppDialogs::askPassDialog(password, continueAfterPassword);
}

} // namespace

SplashScreen::SplashScreen(AdminPassword &password, const CommandNotifier &notifier, QWidget *parent)
    : AppScreen(parent), m_password(&password), m_notifier(&notifier)
{
    setObjectName(QStringLiteral("SplashScreen"));
    // Without a registered MainController the screen still builds but does not refresh on its
    // changes.
    if (DependencyContainer::isRegistered<MainController>())
        follow(&DependencyContainer::find<MainController>(), &MainController::changed);

    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Stretches of 4 above and 5 below the text place it slightly above the vertical middle.
    column->addStretch(4);

    m_name = new QLabel(body);
    m_name->setObjectName(QStringLiteral("screenTitle"));
    m_name->setTextFormat(Qt::PlainText); // the name may come from the service
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setWordWrap(true);
    column->addWidget(m_name);
    column->addSpacing(12);

    m_description = new QLabel(body);
    m_description->setObjectName(QStringLiteral("description"));
    m_description->setTextFormat(Qt::PlainText);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    column->addWidget(m_description);
    column->addSpacing(16);

    m_enterText = new QLabel(body);
    m_enterText->setObjectName(QStringLiteral("enterText"));
    m_enterText->setTextFormat(Qt::PlainText);
    m_enterText->setAlignment(Qt::AlignCenter);
    AppCard::Options card;
    card.width = 120;
    card.height = 30;
    card.color = QColor(Qt::white);
    m_enterFace = new AppCard(m_enterText, card);
    m_enterCard = new AppCardRipple(
        m_enterFace, [this] { startEntry(); }, {}, body);
    m_enterCard->setObjectName(QStringLiteral("enterCard"));
    m_enterCard->setFixedSize(120, 30);
    column->addWidget(m_enterCard, 0, Qt::AlignHCenter);

    column->addStretch(5);
    column->addWidget(new BusySpinner(36, body), 0, Qt::AlignHCenter);
    column->addSpacing(24);

    m_clearCacheButton = new ClearCacheButton([this] { clearCacheAndFetch(); }, this);
    m_clearCacheButton->setObjectName(QStringLiteral("clearCacheButton"));
    m_clearCacheButton->hide();

    AppScaffold::Options frame;
    frame.body = body;
    frame.floatingButton = m_clearCacheButton;
    auto *scaffold = new AppScaffold(frame, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);

    // The clear-cache button stays hidden until this fires, kClearCacheDelayMs (13000 ms) after
    // construction; the callback only sets the flag and requests a redraw, and updateView shows
    // the button.
    m_clearCacheTimer = clock().startTimer(kClearCacheDelayMs, false, [this] {
        m_showClearCache = true;
        requestUpdate();
    });
    requestUpdate();
}

SplashScreen::~SplashScreen() = default;

void SplashScreen::updateView()
{
    // Scheduled once per screen on the first update, so later redraws do not restart the
    // countdown.
    if (!m_autoEnterScheduled) {
        m_autoEnterScheduled = true;
        // Example: an empty stored description gives kEnterDelayMs, 500 ms; a non-empty one gives
        // 3000 ms, leaving time to read it or tap the card.
        const int delay = SharedStore::getAppDescription().isEmpty() ? kEnterDelayMs : kEnterWithDescriptionDelayMs;
        m_autoEnterTimer = clock().startTimer(delay, false, [this] { startEntry(); });
    }
    const AppTheme &theme = ThemeHolder::current();
    const QString storedName = SharedStore::getAppName();
    // Visibility follows the stored name, while the text comes from appName(), so an empty stored
    // name hides the label whatever appName() returns.
    m_name->setVisible(!storedName.isEmpty());
    m_name->setText(appName());
    m_name->setFont(AppFonts::font(theme.fontFamily, ScreenUtil::sp(34), 700));

    const QString description = SharedStore::getAppDescription();
    m_description->setVisible(!description.isEmpty());
    // The enter card appears only together with a description.
    m_enterCard->setVisible(!description.isEmpty());
    m_description->setText(description);
    m_description->setFont(AppFonts::font(theme.fontFamily, ScreenUtil::sp(16), 400));
    m_enterText->setText(Localization::tr(QStringLiteral("enterToApp")));
    m_enterText->setFont(AppFonts::font(theme.fontFamily, 13, 700));
    // 120 wide, or wider where the language's word needs it. Measured only
    // while shown: measuring loads the bold face, which nothing else shown needs.
    if (!m_enterCard->isHidden()) {
        // Example: a word 130 pixels wide gives 130 + 24 = 154, so the card grows to 154; a
        // 60-pixel word gives 84, and the 120 minimum applies.
        const int enterWidth = std::max(120, m_enterText->fontMetrics().horizontalAdvance(m_enterText->text()) + 24);
        m_enterCard->setFixedWidth(enterWidth);
        m_enterFace->setFixedWidth(enterWidth);
    }

    QPalette texts = palette();
    texts.setColor(QPalette::WindowText, theme.colors.onBackgroundColor);
    m_name->setPalette(texts);
    m_description->setPalette(texts);
    texts.setColor(QPalette::WindowText, theme.colors.deepPurpleColor);
    m_enterText->setPalette(texts);

    // Raised because the button is placed over the scaffold's body and could otherwise be drawn
    // beneath it.
    m_clearCacheButton->setVisible(m_showClearCache);
    if (m_showClearCache)
        m_clearCacheButton->raise();
    update();
}

void SplashScreen::startEntry()
{
    // The card tap and the auto-entry timer both land here, and whichever comes first wins.
    if (m_entryStarted)
        return;
    m_entryStarted = true;
    enterToApp(*m_password, *m_notifier);
}

void SplashScreen::enterToApp(AdminPassword &password, const CommandNotifier &notifier)
{
    // Queued: the frame that is being drawn comes first.
    QTimer::singleShot(0, qApp, [holder = &password, engines = &notifier] { runEntryFlow(*holder, *engines); });
}

void SplashScreen::clearCacheAndFetch()
{
    // Both tasks are started detached one after the other, and neither waits for the other to
    // finish.
    startDetached(logUi(), SharedStore::clearCache(true), QStringLiteral("clear cache"));
    FetchDataOptions fetch;
    fetch.navigate = true;
    fetch.forceFetch = true;
    fetch.showLoading = true;
    startDetached(logUi(), DependencyContainer::find<MainController>().fetchData(fetch),
                  QStringLiteral("dashboard after clearing"));
}

void SplashScreen::setClock(PollClock *clock)
{
    clockOverride() = clock;
}

PollClock &SplashScreen::clock()
{
    // Falls back to the system clock whenever no override is set or setClock(nullptr) cleared it.
    return clockOverride() ? *clockOverride() : PollClock::system();
}

ProcessChecker *SplashScreen::watchdog()
{
    return armedWatchdog().get();
}

void SplashScreen::disarmWatchdog()
{
    armedWatchdog().reset();
}

} // namespace velmorant
