#include "composition/app.h"

#include "composition/binding.h"
#include "core/config/http_config.h"
#include "core/config/local_storage.h"
#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "core/plugin_port/desktop_screen_size.h"
#include "core/plugin_port/platform.h"
#include "core/theme/app_colorss.h"
#include "core/theme/app_fonts.h"
#include "core/theme/dark_theme.h"
#include "core/theme/screen_util.h"
#include "core/utils/after_first_paint.h"
#include "core/utils/app_print.h"
#include "core/dependency_container.h"
#include "core/utils/application_end.h"
#include "core/utils/cmd/cmd_decision.h"
#include "core/utils/cmd/commands_unix.h"
#include "core/utils/cmd/engine_config_folder.h"
#include "core/utils/cmd/process_records.h"
#include "core/utils/common_util.h"
#include "core/utils/detached_task.h"
#include "core/utils/memory_release.h"
#include "data/datastores/app_service.h"
#include "data/datastores/local/session.h"
#include "data/datastores/local/shared_store.h"
#include "data/datastores/local/singletons.h"
#include "env.h"
#include "logic/main_controller.h"
#include "logic/program_exit.h"
#include "ui/screens/app_screen.h"
#include "ui/widgets/dialog_host.h"
#include "ui/widgets/overlay_support.h"
#include "ui/widgets/toast_layer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <utility>

namespace velmorant {

namespace {

// The App, held as a widget: it is asked for while it is taken down too, when
// it is an App no longer.
QPointer<QWidget> &rootView()
{
    static QPointer<QWidget> view;
    return view;
}

App *rootApp()
{
    return qobject_cast<App *>(rootView().data());
}

} // namespace

App::App(Session &session, const CommandNotifier &notifier, QWidget *parent)
    : QWidget(parent), m_session(&session), m_notifier(&notifier)
{
    setObjectName(QStringLiteral("App"));
    // A click on a page's empty area gives the keyboard to the shell, so Escape reaches it.
    setFocusPolicy(Qt::ClickFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages);

    // Dialogs, sheets and popups stand on the navigator's stack above the pages.
    m_dialogs = new DialogHost(this);

    // Above every page; while shown it takes the input meant for the page.
    m_loadingOverlay = new LoadingOverlay(this);
    connect(m_dialogs, &DialogHost::stackChanged, m_loadingOverlay, &QWidget::raise);

    rootView() = this;

    // The state listens to the window, then the tray: the window's focus
    // rebuilds, a click on the tray icon brings the window up (the menu opens
    // by itself on the other button, and its entries run their own actions).
    if (Platform::isAttached()) {
        m_window = Platform::messenger()->service<embedder::WindowControlService>();
        m_tray = Platform::messenger()->service<embedder::TrayService>();
    }
    if (m_window)
        m_focusListener = m_window->addFocusListener([this](bool focused) {
            if (focused)
                onWindowFocus();
        });
    if (m_tray)
        m_trayListener = m_tray->addListener([window = m_window](embedder::TrayEvent event, const QString &) {
            if (event == embedder::TrayEvent::LeftMouseDown && window) {
                window->show();
                window->focus();
            }
        });
    connect(&Navigator::instance(), &Navigator::stackChanged, this, &App::showStack);
    // One root view holds the navigator's layers; a second one (a test's) leaves them to the first.
    m_holdsLayers = !Navigator::instance().hasLayerHook();
    if (m_holdsLayers)
        Navigator::instance().setLayerHook(
            {[this](bool userBack) { return userBack ? m_dialogs->back() : m_dialogs->closeTop(); },
             [this] { m_dialogs->closeAll(); }});
    connect(ThemeHolder::notifier(), &ThemeNotifier::replaced, this, &App::build);
    connect(Localization::notifier(), &LocalizationNotifier::changed, this, &App::build);

    // Its client brings up the TLS stack, which the first frame does not need.
    // The account service's kept connections close with the application, while
    // the TLS stack they close through is still loaded (after it, each printed
    // "No TLS backend is available" at the program's exit).
    releaseWithApplication([] { AppService::httpClient.reset(); });
    runAfterFirstPaint(this, [session = m_session] {
        const auto replaceClient = [](std::shared_ptr<HttpClient> client) { AppService::httpClient = std::move(client); };
        startDetached(logStartup(), getRemoteEndpointBaseUrl(session, replaceClient), QStringLiteral("remote host"));
    });
}

App::~App()
{
    // The engine (and its messenger) may already be gone; the services are kept alive here.
    if (m_window)
        m_window->removeFocusListener(m_focusListener);
    if (m_tray)
        m_tray->removeListener(m_trayListener);
    if (m_holdsLayers)
        Navigator::instance().setLayerHook({});
    // Waiting openers hear of the close while the pages still exist; a close
    // asked meanwhile finds no layer stack.
    delete std::exchange(m_dialogs, nullptr);
    m_stackPages.clear();
    while (m_pages->count() > 0)
        forgetPage(m_pages->widget(0));
}

void App::forgetPage(QWidget *page)
{
    if (!page || m_stackPages.end() != std::find(m_stackPages.begin(), m_stackPages.end(), page))
        return; // still opened further down the stack
    m_pages->removeWidget(page);
    page->deleteLater(); // every opening has a screen of its own
}

void App::build()
{
    ++m_buildCount;
    AppColorss::toggleColors();
    ScreenUtil::configure(designSize(), size());
    m_routes = getAppRoutes(*m_session, *m_notifier);

    AppTheme theme = createDarkTheme(AppFonts::appFont());
    ThemeHolder::set(theme);
    theme.applyTo(this);
    setWindowTitle(QString());
    setLayoutDirection(Localization::isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);

    Navigator &navigator = AppState::navigatorKey();
    if (navigator.stack().isEmpty())
        navigator.pushNamedAndRemoveAll(QStringLiteral("/")); // the initial route
    else
        showStack(navigator.stack());
    for (int i = 0; i < m_pages->count(); ++i)
        if (auto *screen = qobject_cast<AppScreen *>(m_pages->widget(i)))
            screen->requestUpdate();
}

void App::onWindowFocus()
{
    build();
}

QSizeF App::designSize() const
{
    return isLandscapeAtStart() ? QSizeF(420, 720) : QSizeF(360, 690);
}

QString App::shownRoute() const
{
    return m_stack.isEmpty() ? QString() : m_stack.last();
}

QWidget *App::shownScreen() const
{
    return m_pages->currentWidget();
}

void App::showStack(const QStringList &stack)
{
    if (m_routes.empty())
        m_routes = getAppRoutes(*m_session, *m_notifier);
    // The openings still on the stack keep their pages; every new opening gets a new one.
    QList<quint64> openings = AppState::navigatorKey().openings();
    if (openings.size() != stack.size())
        openings = QList<quint64>(stack.size(), 0); // not the navigator's own stack: nothing is kept
    qsizetype kept = 0;
    while (kept < stack.size() && kept < m_stack.size() && openings.at(kept) != 0
           && openings.at(kept) == m_openings.at(kept))
        ++kept;
    std::vector<QPointer<QWidget>> removed(m_stackPages.begin() + kept, m_stackPages.end());
    m_stackPages.resize(kept);
    m_stack = stack.mid(0, kept);
    m_openings = openings.mid(0, kept);
    for (const QPointer<QWidget> &page : removed)
        forgetPage(page);

    for (qsizetype i = kept; i < stack.size(); ++i) {
        const AppRoute *route = findRoute(m_routes, stack.at(i));
        QWidget *page = nullptr;
        if (route)
            page = route->build();
        else
            appPrint(logUi(), QStringLiteral("no route named ") + stack.at(i));
        m_stack << stack.at(i);
        m_openings << openings.at(i);
        m_stackPages.emplace_back(page);
    }
    QWidget *top = m_stackPages.empty() ? nullptr : m_stackPages.back().data();
    if (top) {
        if (m_pages->indexOf(top) < 0)
            m_pages->addWidget(top);
        m_pages->setCurrentWidget(top);
    }
    // Entries opened over a page that is gone close; those of a covered page wait.
    m_dialogs->setPages(top, m_stackPages);
    // The keyboard was on a page that went (or nowhere): the shell takes it, for Escape.
    QWidget *focused = QApplication::focusWidget();
    if (!m_dialogs->topLayer() && (!focused || !isAncestorOf(focused)))
        setFocus(Qt::OtherFocusReason);
    m_loadingOverlay->raise();
}

void App::setLoadingOverlayVisible(bool visible)
{
    App *view = rootApp();
    if (!view)
        return;
    view->m_loadingOverlay->setGeometry(view->rect());
    view->m_loadingOverlay->setVisible(visible);
    view->m_loadingOverlay->raise();
}

bool App::isLoadingOverlayVisible()
{
    const App *view = rootApp();
    return view && !view->m_loadingOverlay->isHidden();
}

void App::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_loadingOverlay->setGeometry(rect());
    // The sizing layer rebuilds its child when the view's size changes.
    if (m_buildCount > 0)
        build();
}

void App::keyPressEvent(QKeyEvent *event)
{
    // Escape is back: the top dialog, sheet or popup first, then the top page.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        AppState::navigatorKey().maybePop();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

Navigator &AppState::navigatorKey()
{
    return Navigator::instance();
}

QWidget *AppState::globalContext()
{
    QWidget *view = rootView();
    const App *app = rootApp();
    if (!view || (app && app->buildCount() == 0))
        throw std::logic_error("the navigator does not exist before the root view's first build");
    return view;
}

DialogHost *AppState::dialogHostIfAny()
{
    // Checked: while the root view is taken down it is no longer an App.
    auto *view = qobject_cast<App *>(AppState::globalContext()); // throws before the first build
    return view ? view->dialogHost() : nullptr;
}

DialogHost &AppState::dialogHost()
{
    DialogHost *host = dialogHostIfAny();
    if (!host)
        throw std::logic_error("the root view has no layer stack");
    return *host;
}

void AppState::setLoadingOverlayVisible(bool visible)
{
    App::setLoadingOverlayVisible(visible);
}

bool AppState::isLoadingOverlayVisible()
{
    return App::isLoadingOverlayVisible();
}

void runRootView(QWidget *view, Session &session, const CommandNotifier &notifier)
{
    if (!view)
        return;
    // The localisation layer: start and fallback locale from the stored language.
    const LanguageLocale start = lngToLocale();
    Localization::start(start, start);
    AppFonts::loadFontFiles();
    AppFonts::toggleFonts();

    // Outermost first: the toasts, the overlays, the app.
    auto *app = new App(session, notifier);
    auto *overlay = new OverlaySupport(app);
    auto *toasts = new ToastLayer(overlay, view);
    if (!view->layout())
        new QVBoxLayout(view);
    view->layout()->setContentsMargins(0, 0, 0, 0);
    view->layout()->addWidget(toasts);
    app->build();
    // A layout shows what it takes into a shown view only on the loop's next
    // turn, which would make the window's first frame an empty one.
    if (view->isVisible())
        toasts->show();
}

QCoro::Task<void> runBlock(Session *session, ProcessRecords *records)
{
    currentAppFlavor() = Flavor::API_KESTRAN;

    appVersion() = Platform::service<embedder::PackageInfoService>()->version();
    appPrint(logStartup(), QStringLiteral("MYAPP:") + appVersion());

    isWindowsOlderThan10() = co_await checkWindowsIsOlderThan10();

    auto window = Platform::service<embedder::WindowControlService>();
    window->ensureInitialized();

    const QSizeF size = co_await DesktopScreenSize::desktopScreenSize();

    window->setMaximizable(false);
    window->setMinimizable(true);
    // Minimum and maximum equal to the size: the window cannot be resized.
    window->setSize(size);
    window->setMinimumSize(size);
    window->setMaximumSize(size);
    window->center();
    window->setSkipTaskbar(false);
    window->show();
    window->focus();

    co_await Localization::ensureInitialized();

    if (QWidget *view = Platform::view())
        isLandscapeAtStart() = view->width() > view->height();

    co_await LocalStorageProvider::init();

    startDetached(logStartup(), AppBinding::initControllers(session, records), QStringLiteral("initControllers"));
    // The installation may read and write megabytes: it waits for the first frame of the view.
    const auto installAssets = [] {
        // Nothing of an earlier run that ended without its clean-up stays in the temporary folder.
        removeLeftEngineFolders();
        const auto startAsAdministrator = [](QStringList arguments) {
            return CommandsUnix::startNewProcessTerminal(std::move(arguments));
        };
        startDetached(logStartup(), moveAssetFileToCorrectPath(startAsAdministrator),
                      QStringLiteral("moveAssetFileToCorrectPath"));
    };
    if (QWidget *view = Platform::view())
        runAfterFirstPaint(view, installAssets);
    else
        installAssets();

    const QString storedName = SharedStore::getAppName();
    if (!storedName.isEmpty())
        appName() = storedName;

    if (SharedStore::getCacheVersion() != QLatin1String("2.4.0"))
        startDetached(logStartup(), SharedStore::clearCache(true), QStringLiteral("clearCache"));

    auto crashReporting = Platform::service<embedder::CrashReportingService>();
    crashReporting->start(AppEnvironments::crashReportAddress(), 0.1);
    // Crash reporting runs the root view: what fails while it starts is reported.
    try {
        runRootView(Platform::view(), *session, records->notifier);
    } catch (const std::exception &error) {
        crashReporting->captureError(QString::fromUtf8(error.what()));
        throw;
    }
}

QCoro::Task<void> main(embedder::EngineContext *context)
{
    spreadFreeingCost();
    // The one session and the one set of process records of the run. The
    // command layer's classes are all static: they get the administrator
    // password and the records here, the controllers through the start-up.
    static auto *const session = new Session;
    static auto *const records = new ProcessRecords;
    try {
        CommandsUnix::setAdminPassword(session);
        CommandsUnix::setRecords(records);
        Platform::attach(context->messenger, context->view);
        // The platform's quit (a session's end, a termination signal the host
        // passes on) ends the program the way the tray's exit does.
        new QuitRequests(*QCoreApplication::instance());
        co_await runBlock(session, records);
    } catch (const std::exception &error) {
        appPrint(logStartup(), QStringLiteral("start-up ended: ") + QString::fromUtf8(error.what()));
    }
}

bool endNow(std::chrono::milliseconds budget)
{
    // Only what a connection of this run may have changed is put back: with
    // none up, starting or stopping, the user's own settings stay as they are.
    bool connection = ProgramExit::ending();
    if (DependencyContainer::isRegistered<MainController>()) {
        const MainController &controller = DependencyContainer::find<MainController>();
        connection = connection || controller.vpnStatus() == ReqStatus::LOADING
                     || controller.vpnStatus() == ReqStatus::SUCCESS || controller.isStopping();
    }
    if (!connection)
        return true;
    appPrint(logConnection(), "vesk ending now: the engines end and the network is put back first");
    return CmdDecision::endNow(budget);
}

} // namespace velmorant

// The default entry the engine looks up. It returns at once; the start-up runs
// on the event loop and finishes by itself.
extern "C" Q_DECL_EXPORT void velmorant_library_main(velmorant::embedder::EngineContext *context)
{
    velmorant::startDetached(velmorant::logStartup(), velmorant::main(context), QStringLiteral("start-up"));
}

// The end the host asks for at a second quit signal (embedder::LibraryEndNow).
extern "C" Q_DECL_EXPORT bool velmorant_library_end_now(int budgetMs)
{
    try {
        return velmorant::endNow(std::chrono::milliseconds(budgetMs));
    } catch (...) {
        return false; // nothing may leave the library
    }
}
