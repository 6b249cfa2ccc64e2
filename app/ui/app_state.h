#pragma once

class QWidget;

namespace velmorant {

class DialogHost;
class Navigator;

// What the root view offers to screens, dialogs and controllers. Declared
// here, below the root, and defined by the root view (composition/app.cpp).
class AppState {
public:
    // The shell's navigator, kept for the life of the process.
    static Navigator &navigatorKey();
    // The root view; asking before its first build is a programming error (std::logic_error).
    static QWidget *globalContext();
    // The root view's layer stack of dialogs, sheets and popups; throws
    // std::logic_error before the root view's first build.
    static DialogHost &dialogHost();
    // The same, or null when the root view has none (while it is taken down);
    // still throws before the root view's first build.
    static DialogHost *dialogHostIfAny();
    // The modal loading overlay over the current page; nothing without a root view.
    static void setLoadingOverlayVisible(bool visible);
    static bool isLoadingOverlayVisible();
};

} // namespace velmorant
