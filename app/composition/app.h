#pragma once

#include "composition/routes.h"
#include "ui/app_state.h"

#include <velmorant/embedder/plugin_registry.h>
#include <velmorant/embedder/services.h>

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSizeF>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <vector>

class QStackedWidget;

namespace velmorant {

class DialogHost;
class Navigator;
class Session;
class CommandNotifier;
struct ProcessRecords;

// The root view: the sizing layer, the theme, the locale and the navigator's
// screens; above the pages the layer stack of dialogs, sheets and popups
// (`DialogHost`), and above everything the modal loading overlay. Escape is back.
// Its screens get `session` and the command layer's `notifier`, which outlive
// the view.
class App : public QWidget {
    Q_OBJECT
public:
    App(Session &session, const CommandNotifier &notifier, QWidget *parent = nullptr);
    ~App() override;

    // One build of the root view: palette, design size, theme, locale, screens.
    void build();
    // The window gained the focus: rebuild, nothing else changes.
    void onWindowFocus();

    QSizeF designSize() const;
    QString shownRoute() const;
    QWidget *shownScreen() const;
    DialogHost *dialogHost() const { return m_dialogs; }
    int buildCount() const { return m_buildCount; }

    // The modal loading overlay over the current page.
    static void setLoadingOverlayVisible(bool visible);
    static bool isLoadingOverlayVisible();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showStack(const QStringList &stack);
    void forgetPage(QWidget *page);

    Session *m_session;
    const CommandNotifier *m_notifier;
    QStackedWidget *m_pages = nullptr;
    DialogHost *m_dialogs = nullptr;
    QWidget *m_loadingOverlay = nullptr;
    AppRoutes m_routes;
    QStringList m_stack;
    QList<quint64> m_openings;                   // the navigator's opening number of each entry
    std::vector<QPointer<QWidget>> m_stackPages; // one per stack entry, null for an unknown route
    std::shared_ptr<embedder::WindowControlService> m_window;
    int m_focusListener = -1;
    std::shared_ptr<embedder::TrayService> m_tray;
    int m_trayListener = -1;
    bool m_holdsLayers = false; // this view answers the navigator's layer hook
    int m_buildCount = 0;
};

// Puts the root view, inside its toast, localisation and overlay layers, into
// the view; its screens get `session` and `notifier`, which outlive them.
void runRootView(QWidget *view, Session &session, const CommandNotifier &notifier);

// The library's start-up sequence; what needs the session or the command
// layer's process records (neither null, both alive for the run) gets them here.
QCoro::Task<void> runBlock(Session *session, ProcessRecords *records);

// The library's entry: attaches to the engine and runs the start-up to its end.
// A failure ends the start-up there; nothing of it reaches the host.
QCoro::Task<void> main(embedder::EngineContext *context);
// The end at a second quit signal (velmorant_library_end_now): while a
// connection is up, starting or stopping, or the orderly end runs, the
// engines end and the network is put back at once (CmdDecision::endNow);
// otherwise nothing changes. Whether all of it ended within the budget.
bool endNow(std::chrono::milliseconds budget);

} // namespace velmorant
