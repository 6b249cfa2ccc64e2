// For screen tests: the shown root view over the account service stand-in,
// the shell's routes, and renders of the window into the build folder.
#pragma once

#include "composition/app.h"
#include "core/localization/localization.h"
#include "core/utils/common_util.h"
#include "core/navigation/navigator.h"
#include "ui/widgets/dialog_host.h"

#include "support/account_service_fixture.h"
#include "support/app_shell.h"
#include "support/root_view_fixture.h"
#include "support/settle.h"

#include <QDir>
#include <QImage>

namespace velmorant::testing {

class ScreenTest : public ShownRootViewOver<AccountServiceTest> {
protected:
    static DialogHost *host() { return shell()->dialogHost(); }

    // Opens the route over the current stack and returns its screen once shown.
    QWidget *openRoute(const QString &route)
    {
        Navigator::instance().pushNamed(route);
        EXPECT_TRUE(settleUntil([&] { return shell()->shownRoute() == route && shell()->shownScreen()->isVisible(); }));
        return shell()->shownScreen();
    }
    // Lets queued screen updates run.
    static void settle()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // The window as the user sees it, as renders/<name>_<language>.png.
    void render(const QString &name)
    {
        settle();
        const QString folder = QStringLiteral(VELMORANT_BUILD_DIR "/renders");
        QDir().mkpath(folder);
        const QString file = folder + QStringLiteral("/%1_%2.png").arg(name, Localization::currentLocale().languageCode);
        ASSERT_TRUE(view->grab().toImage().save(file)) << file.toStdString();
    }
    // Both directions: English, then Persian.
    void inBothLanguages(const std::function<void()> &step)
    {
        for (const LanguageLocale &locale : {languageEn, languageFa}) {
            SCOPED_TRACE(locale.languageCode.toStdString());
            Localization::setLocale(locale);
            settle();
            step();
        }
        Localization::setLocale(languageEn);
        settle();
    }
};

} // namespace velmorant::testing
