/*
 * Lists the dashboard's protocol groups as tappable cards and applies the one the user picks. The
 * screen reads the groups once, in its constructor, from the registered main controller's login
 * reply, keeping only those that firstServerOf finds a server for; updateView afterwards only
 * retitles. A tap runs choose, which turns off the fastest-config flags, hands the group to the
 * main controller and pops the page.
 */
#include "ui/screens/protocol/protocol_screen.h"

#include "core/dependency_container.h"
#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "core/theme/app_fonts.h"
#include "core/theme/screen_util.h"
#include "data/datastores/local/shared_store.h"
#include "logic/main_controller.h"
#include "ui/screens/screen_parts.h"
#include "ui/widgets/app_card.h"
#include "ui/widgets/app_scaffold.h"
#include "ui/widgets/app_texts.h"
#include "ui/widgets/show_image_by_type.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmorant {

ProtocolWidget::ProtocolWidget(const Protocols &protocol, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("protocolRow"));
    // The rows read the same in every language.
    setLayoutDirection(Qt::LeftToRight);
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    auto *icon = new ShowImageByType(QString::fromStdString(protocol.iconPath.value_or(std::string())));
    icon->setFixedSize(30, 30);
    row->addWidget(icon);
    AppText::Options font;
    font.fontSize = ScreenUtil::sp(17);
    font.fontWeight = 700;
    auto *name = new AppText(QString::fromStdString(protocol.name.value_or(std::string())), font);
    name->setObjectName(QStringLiteral("protocolName"));
    row->addWidget(name, 1);
    auto *arrow = new QLabel;
    // The arrow's side is the responsive 15, rounded to whole pixels.
    const int side = static_cast<int>(std::lround(ScreenUtil::r(15)));
    arrow->setPixmap(assetPixmap(QStringLiteral("assets/images/ic_move.svg"), QSize(side, side)));
    arrow->setObjectName(QStringLiteral("protocolArrow"));
    row->addWidget(arrow);
    // The card's ripple receives the press because the row's parts let mouse events through.
    for (QWidget *child : {static_cast<QWidget *>(icon), static_cast<QWidget *>(name), static_cast<QWidget *>(arrow)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AppCard(new AppCardRipple(content, std::move(onTap)), {}));
}

ProtocolScreen::ProtocolScreen(QWidget *parent) : AppScreen(parent)
{
    setObjectName(QStringLiteral("ProtocolScreen"));
    // Any missing link in the chain, from controller to services, leaves the list empty; the page
    // still shows with its title.
    if (MainController *main = registeredMainController();
        main && main->loginRp() && main->loginRp()->data && main->loginRp()->data->services)
        for (const Protocols &group : *main->loginRp()->data->services)
            if (firstServerOf(group))
                m_groups.push_back(group);

    auto *column = new QWidget;
    auto *rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(static_cast<int>(std::lround(ScreenUtil::h(10))));
    for (const Protocols &group : m_groups)
        rows->addWidget(new ProtocolWidget(group, [this, group] { choose(group); }));
    rows->addStretch();

    m_scaffold =
        backPage(this, QStringLiteral("protocolTitle"), transparentScroll(column, QStringLiteral("protocolList")));
    updateView();
}

void ProtocolScreen::updateView()
{
    m_scaffold->titleLabel()->setText(Localization::tr(QStringLiteral("protocolTitle")));
}

void ProtocolScreen::choose(const Protocols &protocol)
{
    // A manual pick turns off both automatic fastest choices in the shared store before the
    // controller switches protocol.
    SharedStore::setIsCurrentConfigFastest(false);
    SharedStore::setIsCurrentConfigBalancerFastest(false);
    // Without a registered controller nothing is applied, but the page still closes.
    if (MainController *main = registeredMainController())
        main->setProtocol(protocol);
    Navigator::instance().pop();
}

} // namespace velmorant
