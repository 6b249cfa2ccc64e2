/*
 * Builds the QR sign-in page: a fixed-height block of title, description and QR picture between
 * two stretches, with the password box at the bottom, all inside an AppScaffold. The constructor
 * only lays things out with empty labels; updateView puts in the translated texts and fonts, so
 * running it again restyles the page. The requestUpdate at the end does the first fill.
 */
#include "ui/screens/sign_in/qrcode_screen.h"

#include "ui/app_state.h"
#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "core/theme/screen_util.h"
#include "ui/screens/sign_in/sign_in_parts.h"
#include "ui/widgets/app_card.h"
#include "ui/widgets/app_scaffold.h"
#include "ui/widgets/control_support.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace velmorant {

namespace {

// The QR picture; a tap opens the scanner.
class QrPicture : public RippleSurface {
public:
    explicit QrPicture(QWidget *parent) : RippleSurface(parent)
    {
        // The picture is a square of 170 design units, truncated to whole pixels.
        const int side = static_cast<int>(ScreenUtil::h(170));
        setFixedSize(side, side);
        setCursor(Qt::PointingHandCursor);
        // A tap pushes the scanner route on the app navigator.
        setOnTap([] { AppState::navigatorKey().pushNamed(QStringLiteral("/SCANNER_SCREEN_ROUTE")); });
    }

protected:
    void paintSurface(QPainter &painter) override
    {
        // The asset is drawn at the widget's size, so it scales with the square.
        painter.drawPixmap(rect(), assetPixmap(QStringLiteral("assets/images/qr_logo.png"), size()));
    }
};

} // namespace

QrcodeScreen::QrcodeScreen(QWidget *parent) : AppScreen(parent)
{
    setObjectName(QStringLiteral("QrcodeScreen"));
    auto *body = new QWidget(this);
    auto *page = new QVBoxLayout(body);
    page->setContentsMargins(0, 0, 0, 0);
    page->addStretch(1);

    auto *content = new QWidget(body);
    // 350 design units but never under 300 px; if h(350) came to 280, the block is 300.
    content->setFixedHeight(std::max(300, static_cast<int>(ScreenUtil::h(350))));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    m_title = signInText(content, "title");
    m_description = signInText(content, "description");
    column->addWidget(m_title);
    column->addWidget(m_description);
    // The stretch pushes the picture to the bottom of the block, below the texts.
    column->addStretch(1);
    auto *picture = new QrPicture(content);
    picture->setObjectName(QStringLiteral("qrPicture"));
    column->addWidget(picture, 0, Qt::AlignHCenter);
    page->addWidget(content);
    page->addStretch(1);

    // pictureBox stores its caption label in m_passText; a tap pops the current route.
    auto *back = pictureBox(
        QStringLiteral("assets/images/pass_login.svg"), m_passText, [] { AppState::navigatorKey().pop(); }, body);
    back->setObjectName(QStringLiteral("passwordEntry"));
    page->addWidget(back, 0, Qt::AlignHCenter);

    AppScaffold::Options frame;
    frame.body = body;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AppScaffold(frame, this));
    // Until this runs the labels have no text.
    requestUpdate();
}

void QrcodeScreen::updateView()
{
    // Sizes are design units that styleSignInText scales through ScreenUtil::sp.
    styleSignInText(m_title, Localization::tr(QStringLiteral("qrCode")), 24, 700);
    styleSignInText(m_description, Localization::tr(QStringLiteral("qrCodeDes")), 16);
    styleSignInText(m_passText, Localization::tr(QStringLiteral("passLogin")), 12);
}

} // namespace velmorant
