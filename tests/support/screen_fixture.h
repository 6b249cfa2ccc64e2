// For screen tests: the shown root view over another fixture, a main
// controller, the language switch, the shipped fonts and renders of the
// whole view into the build folder.
#pragma once

#include "composition/app.h"
#include "core/dependency_container.h"
#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "core/theme/app_fonts.h"
#include "core/widgets/cached_network_svg_image.h"
#include "data/datastores/local/shared_store.h"
#include "logic/main_controller.h"

#include "support/presented.h"
#include "support/root_view_fixture.h"
#include "support/settle.h"

#include <QDir>
#include <QImage>

namespace velmorant::testing {

// A flag-like picture served for every icon address.
inline QByteArray testIconSvg()
{
    return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 30 30">)"
           R"(<rect width="30" height="10" fill="#1f4fb5"/><rect y="10" width="30" height="10" fill="#ffffff"/>)"
           R"(<rect y="20" width="30" height="10" fill="#d12c2c"/></svg>)";
}

template <class Base>
class ScreenOver : public ShownRootViewOver<Base> {
protected:
    void SetUp() override
    {
        ShownRootViewOver<Base>::SetUp();
        ASSERT_TRUE(AppFonts::loadFontFiles());
        CachedNetworkSVGImage::imageFileSource() = [](QString) -> QCoro::Task<QByteArray> { co_return testIconSvg(); };
        DependencyContainer::lazyPut<MainController>([this] {
            return presented<MainController>(AppRepository(std::make_shared<AppService>(), this->session), this->records);
        });
        this->view->resize(400, 760);
    }
    void TearDown() override
    {
        CachedNetworkSVGImage::imageFileSource() = nullptr;
        useLanguage(QStringLiteral("en"));
        ShownRootViewOver<Base>::TearDown();
    }

    static MainController &main() { return DependencyContainer::find<MainController>(); }

    static void useLanguage(const QString &code)
    {
        runTask(SharedStore::setLanguage(code));
        AppFonts::toggleFonts();
        Localization::setLocale(LanguageLocale{code});
    }

    // Opens the route and waits until its screen of the given type is the shown page.
    template <class Screen>
    Screen *open(const QString &route)
    {
        Navigator::instance().pushNamed(route);
        Screen *screen = nullptr;
        const bool shown = settleUntil([&] {
            for (Screen *candidate : AppState::globalContext()->findChildren<Screen *>())
                if (candidate->isVisible())
                    screen = candidate;
            return screen != nullptr;
        });
        return shown ? screen : nullptr;
    }

    // The whole view as the user sees it, into build/renders/<name>.png.
    void render(const QString &name)
    {
        QCoreApplication::processEvents();
        const QImage image = this->view->grab().toImage();
        const QString folder = QStringLiteral(VELMORANT_BUILD_DIR "/renders");
        QDir().mkpath(folder);
        EXPECT_TRUE(image.save(folder + QStringLiteral("/%1.png").arg(name))) << name.toStdString();
    }
};

} // namespace velmorant::testing
