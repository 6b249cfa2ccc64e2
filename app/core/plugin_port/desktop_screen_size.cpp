/*
 * Sizes the app window from the host's screen-size answer. desktopScreenSize asks the host,
 * windowSizeForAnswer parses "width,height", and windowHeightForScreenHeight picks the height; the
 * width is always kWindowWidth.
 */
#include "core/plugin_port/desktop_screen_size.h"

#include "core/plugin_port/platform.h"
#include "core/utils/app_print.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace velmorant {

double DesktopScreenSize::windowHeightForScreenHeight(double screenHeight)
{
    // The test passes for a screen height of 785 or more. Example: 1080 gives 760 and 768 gives
    // 708.
    if (std::isnan(screenHeight) || screenHeight - 95 >= 690)
        return kWindowHeight;
    return screenHeight - 60;
}

QSizeF DesktopScreenSize::windowSizeForAnswer(const QString &answer)
{
    const QStringList pieces = answer.split(QLatin1Char(','));
    if (pieces.size() < 2)
        throw PlatformException("screen size answer has no height: " + answer.toStdString());
    bool widthOk = false;
    pieces.at(0).trimmed().toDouble(&widthOk); // read only to check the answer's form
    if (!widthOk)
        throw PlatformException("screen size answer has no width: " + answer.toStdString());
    bool heightOk = false;
    const double height = pieces.at(1).trimmed().toDouble(&heightOk);
    // Example: "1366, abc" keeps an unreadable height as NaN and so gets 760, while "abc,768"
    // throws above.
    const double screenHeight = heightOk ? height : std::numeric_limits<double>::quiet_NaN();
    return QSizeF(kWindowWidth, windowHeightForScreenHeight(screenHeight));
}

QCoro::Task<QSizeF> DesktopScreenSize::desktopScreenSize()
{
    const embedder::MethodReply reply =
        co_await Platform::invokeMethod(QString::fromLatin1(kChannel), QStringLiteral("screen_size"));
    if (!reply.isSuccess())
        throw PlatformException("screen_size was not answered: " + reply.errorMessage.toStdString());
    // Only a text value is accepted; a number or list answer throws.
    if (reply.value.typeId() != QMetaType::QString)
        throw PlatformException("screen_size answer is not a text");
    const QString answer = reply.value.toString();
    appPrint(logStartup(), QStringLiteral("Screen Size: ") + answer);
    co_return windowSizeForAnswer(answer);
}

} // namespace velmorant
