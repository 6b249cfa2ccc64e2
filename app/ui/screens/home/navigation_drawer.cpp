/*
 * Builds the home screen's side drawer and rebuilds all of its contents from the MainController
 * each time the drawer is shown. showEvent calls refresh, which makes the scroll area once and
 * then swaps in a new column of header, entries and footer; the scroll area deletes the previous
 * column at that point. buildHeader may add a DrawerBanner whose image arrives later through a
 * detached coroutine that writes into the banner only while it still exists. Entries are a fixed
 * set of pages plus the dashboard's app-data, filtered by DrawerItems::listedAppData and opened by
 * DrawerItems::open; taps made through pageEntry close the drawer before pushing their route.
 */
#include "ui/screens/home/navigation_drawer.h"

#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "core/theme/app_fonts.h"
#include "core/theme/dark_theme.h"
#include "core/utils/app_print.h"
#include "core/utils/open_link.h"
#include "core/utils/detached_task.h"
#include "core/utils/extensions.h"
#include "core/widgets/network_image_cache.h"
#include "data/datastores/local/singletons.h"
#include "logic/main_controller.h"
#include "ui/screens/home/asset_image.h"
#include "ui/widgets/app_dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmorant {

namespace {

// Tint for the drawer's SVG icons, and the default tint of every picture made in addEntries unless
// a colour is passed.
const QColor kDrawerIcon = Qt::white;

// The label uses plain-text format, so markup in a name from the dashboard is shown literally
// rather than interpreted. The colour goes through the WindowText palette role, not a style sheet.
QLabel *drawerLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// A 1 pixel high translucent white line. It is made without a parent; the layout it is added to
// takes ownership.
QWidget *drawerDivider()
{
    auto *line = new QWidget();
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,60);"));
    return line;
}

// A round icon button.
class IconButton : public RippleSurface {
public:
    // The button is the icon side plus 8 pixels of padding on each edge, and every corner radius
    // is half that width, so the ripple surface is a circle. For example side 20 gives a 36 by 36
    // button with radius 18; side 30 gives 46 by 46 with radius 23.
    IconButton(QString key, int side, std::function<void()> onTap) : m_key(std::move(key)), m_side(side)
    {
        setFixedSize(side + 16, side + 16);
        const double radius = (side + 16) / 2.0;
        setRadii({radius, radius, radius, radius});
        setOnTap(std::move(onTap));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Draws the tinted asset at (8, 8), inside the padding the constructor added.
    void paintSurface(QPainter &painter) override
    {
        painter.drawPixmap(QRect(8, 8, m_side, m_side), assetPixmap(m_key, QSize(m_side, m_side), kDrawerIcon));
    }

private:
    QString m_key;
    int m_side;
};

// Names of app-data entries kept out of the drawer's list. listedAppData matches them against the
// entry's whole name, case and all, so "banner link" would still be listed. The list is built
// once, on the first call, as a function-local static.
const QStringList &reservedNames()
{
    static const QStringList names = {QStringLiteral("Banner File"), QStringLiteral("App Name"),
                                      QStringLiteral("Account renewal"), QStringLiteral("App Theme"),
                                      QStringLiteral("Banner Link")};
    return names;
}

// Fetches the banner's bytes through the shared image cache and decodes them into the banner's
// image. The QPointer is checked after the await: if the banner was deleted meanwhile, for example
// because a later refresh replaced the drawer's content, `into` is not touched, since it points
// into that deleted widget. Any exception is only logged, and the banner keeps painting its
// placeholder.
QCoro::Task<void> loadBanner(QString address, QPointer<DrawerBanner> banner, QImage *into)
{
    try {
        const QByteArray bytes = co_await NetworkImageCache::shared().getSingleFile(address, ImageKind::Raster);
        if (banner) {
            *into = QImage::fromData(bytes);
            banner->update();
        }
    } catch (const std::exception &error) {
        appPrint(logUi(), QStringLiteral("banner: %1").arg(QString::fromUtf8(error.what())));
    }
}

} // namespace

// Lays out the row with 20 by 15 margins: a fixed 25 by 25 area holding the picture centred, then
// the label stretched over the rest. The area, picture and label all ignore the mouse, so every
// press lands on the tile itself and drives its ripple and tap. An invalid colour, the default,
// means white text.
DrawerListTile::DrawerListTile(QWidget *picture, const QString &label, std::function<void()> onTap, QColor color,
                               QWidget *parent)
    : RippleSurface(parent), m_label(label), m_picture(picture)
{
    setOnTap(std::move(onTap));
    setRadii({0, 0, 0, 0});
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 15, 20, 15);
    row->setSpacing(15);
    auto *area = new QWidget(this);
    area->setFixedSize(25, 25);
    area->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *areaLayout = new QHBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    // A null picture leaves the 25 by 25 area empty, which keeps this label aligned with the other
    // rows.
    if (picture) {
        // Reparenting hands the picture to the area, so it is deleted together with the tile.
        picture->setParent(area);
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        areaLayout->addWidget(picture, 0, Qt::AlignCenter);
    }
    row->addWidget(area);
    QLabel *text = drawerLabel(label, AppFonts::font(AppFonts::appFont(), AppFonts::s15(), 400),
                               color.isValid() ? color : QColor(Qt::white), this);
    text->setObjectName(QStringLiteral("label"));
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(text, 1);
}

// Maps an icon code sent in app-data to an asset key and its drawn size. Codes are compared
// exactly, so "Web" or "WEB" falls through. The first three codes are drawn at 25 by 25 and the
// last three at 20 by 20. An unknown code gives an empty key, which addEntries turns into an empty
// placeholder widget.
DrawerItems::Icon DrawerItems::getDrawerMenuIcon(const QString &code)
{
    if (code == QLatin1String("web"))
        return {QStringLiteral("assets/images/global.svg"), QSize(25, 25)};
    if (code == QLatin1String("telg"))
        return {QStringLiteral("assets/images/telegram.svg"), QSize(25, 25)};
    if (code == QLatin1String("sup"))
        return {QStringLiteral("assets/images/support.svg"), QSize(25, 25)};
    if (code == QLatin1String("pay"))
        return {QStringLiteral("assets/images/payment.svg"), QSize(20, 20)};
    if (code == QLatin1String("tel"))
        return {QStringLiteral("assets/images/call.svg"), QSize(20, 20)};
    if (code == QLatin1String("wapp"))
        return {QStringLiteral("assets/images/watsapp.png"), QSize(20, 20)};
    return {};
}

// Returns an empty list when the login response, its data or its app-data is missing. An entry
// without a name is compared as an empty string, which is not reserved, so it is still listed. The
// order is that of the dashboard's vector.
std::vector<AppData> DrawerItems::listedAppData(const MainController &controller)
{
    std::vector<AppData> listed;
    if (!controller.loginRp() || !controller.loginRp()->data || !controller.loginRp()->data->appData)
        return listed;
    for (const AppData &entry : *controller.loginRp()->data->appData)
        if (!reservedNames().contains(QString::fromStdString(entry.name.value_or(std::string()))))
            listed.push_back(entry);
    return listed;
}

// Only the name "phone", compared after toLower so "Phone" also matches, opens the phone dialog
// with the value. Every other entry, including one without a name, hands its value to tapLink as
// an address; a missing value becomes an empty string.
void DrawerItems::open(const AppData &entry)
{
    const QString name = QString::fromStdString(entry.name.value_or(std::string())).toLower();
    const QString value = QString::fromStdString(entry.value.value_or(std::string()));
    if (name == QLatin1String("phone")) {
        AppDialogs::showPhone(nullptr, value);
        return;
    }
    tapLink(value, QStringLiteral("drawer entry"));
}

// The height follows the width (see heightForWidth), so the vertical policy is fixed with
// height-for-width switched on. The load starts at once; the coroutine gets a pointer to m_image
// together with a QPointer guard and writes only while this banner is alive.
DrawerBanner::DrawerBanner(QString address, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_address(std::move(address)), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("drawerBanner"));
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    startDetached(logUi(), loadBanner(m_address, this, &m_image), QStringLiteral("drawer banner"));
}

// Pins the height to half the new width on every resize; for example a banner 260 wide becomes 130
// high.
void DrawerBanner::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    setFixedHeight(heightForWidth(width()));
}

// Clips to an 8 pixel rounded rectangle. Until the image has loaded, or when decoding failed, a
// faint white fill stands in.
void DrawerBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 8, 8);
    painter.setClipPath(clip);
    if (m_image.isNull()) {
        painter.fillRect(rect(), QColor(255, 255, 255, 20));
        return;
    }
    // Cropped to fill: scaled to cover the box, centred.
    const QSizeF scaled = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                        scaled.height());
    painter.drawImage(target, m_image);
}

// A tap counts only when the left button is released inside the banner, so dragging off it cancels
// the tap. No callback does nothing.
void DrawerBanner::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

// Only the empty layout is made here. closeDrawer is kept for page entries and may be empty;
// pageEntry checks it before each call.
NavigationBarDrawer::NavigationBarDrawer(MainController &controller, std::function<void()> closeDrawer, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_closeDrawer(std::move(closeDrawer))
{
    setObjectName(QStringLiteral("NavigationBarDrawer"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The contents are made when the drawer opens (and made again at each
    // opening): the home screen's build stays short.
}

// Each show rebuilds the contents, so the name, links, banner and update band reflect the
// controller at the moment the drawer opens.
void NavigationBarDrawer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

// The scroll area is made on the first call only and then kept; each later call replaces just its
// inner widget.
void NavigationBarDrawer::refresh()
{
    if (!m_scroll) {
        m_scroll = new QScrollArea(this);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Transparent backgrounds let the gradient painted by paintEvent show behind the entries;
        // the vertical bar is a thin 4 pixel line with no arrow buttons.
        m_scroll->setStyleSheet(QStringLiteral(
            "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
            "QScrollBar:vertical { width: 4px; background: transparent; margin: 0; }"
            "QScrollBar::handle:vertical { background: rgba(255,255,255,70); border-radius: 2px; min-height: 30px; }"
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
        layout()->addWidget(m_scroll);
        m_scroll->show(); // made while the drawer opens: shown with it, not a turn later
    }
    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(15);
    column->addWidget(buildHeader());
    column->addSpacing(10);
    addEntries(column);
    column->addSpacing(15);
    // The stretch pushes the version footer to the bottom when the entries are few; when they are
    // many, the scroll area scrolls instead.
    column->addStretch();
    column->addWidget(buildFooter());
    // The new content has no parent yet, so it is given the drawer's layout direction explicitly,
    // which keeps right-to-left rows in step with the drawer.
    content->setLayoutDirection(layoutDirection());
    // QScrollArea deletes the previous widget here, together with its tiles and banner; this is
    // why buildHeader resets m_banner before making a new one.
    m_scroll->setWidget(content); // the previous content goes
}

QWidget *NavigationBarDrawer::buildHeader()
{
    auto *header = new QWidget();
    header->setObjectName(QStringLiteral("drawerHeader"));
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(20, 0, 20, 0);
    column->setSpacing(0);
    // Cleared first so banner() returns null when the controller has no banner image this time,
    // instead of the deleted previous banner.
    m_banner = nullptr;
    if (const std::optional<QString> banner = m_controller.bannerImage()) {
        // The link is read from the controller when the banner is tapped, not when it is built, so
        // a link that changed after the drawer opened is the one used. A missing link makes the
        // tap do nothing.
        MainController *controller = &m_controller;
        m_banner = new DrawerBanner(*banner, [controller] {
            if (const std::optional<QString> link = controller->bannerOpenLink())
                tapLink(*link, QStringLiteral("banner"));
        });
        column->addWidget(m_banner);
        column->addSpacing(15);
    }
    column->addWidget(drawerLabel(Localization::toUpper(Localization::tr(QStringLiteral("drawerUserName"))),
                                  AppFonts::font(AppFonts::appFont(), AppFonts::s12(), 900), QColor(255, 255, 255, 170)));
    column->addSpacing(5);

    // dash is null when the login response or its data is absent; the shown name then stays empty.
    const Data *dash = m_controller.loginRp() && m_controller.loginRp()->data ? &*m_controller.loginRp()->data : nullptr;
    const QString name = dash && dash->user && dash->user->name ? QString::fromStdString(*dash->user->name) : QString();
    auto *row = new QHBoxLayout();
    row->setSpacing(5);
    QLabel *user = drawerLabel(name, AppFonts::font(AppFonts::appFont(), AppFonts::s18(), 600), Qt::white);
    user->setObjectName(QStringLiteral("userName"));
    row->addWidget(user);
    // When isDebugApi() holds, the row ends with a log button pushed to the far end. Otherwise a
    // copy button sits right after the name, followed by the stretch; it copies the name captured
    // by value at this build.
    if (isDebugApi()) {
        row->addStretch();
        auto *print = new IconButton(QStringLiteral("assets/images/print.svg"), 30,
                                     [] { Navigator::instance().pushNamed(QStringLiteral("/LOG")); });
        print->setObjectName(QStringLiteral("logButton"));
        row->addWidget(print);
    } else {
        auto *copy = new IconButton(QStringLiteral("assets/images/content_copy.svg"), 20,
                                    [name] { QApplication::clipboard()->setText(name); });
        copy->setObjectName(QStringLiteral("copyName"));
        row->addWidget(copy);
        row->addStretch();
    }
    column->addLayout(row);
    column->addSpacing(15);
    column->addWidget(drawerDivider());
    column->addSpacing(5);
    return header;
}

void NavigationBarDrawer::addEntries(QVBoxLayout *column)
{
    // pageEntry makes a tap handler that closes the drawer, when a callback was given, and then
    // pushes the route. The route is captured by value, so every tile keeps its own.
    const auto pageEntry = [this](const QString &route) {
        return [this, route] {
            if (m_closeDrawer)
                m_closeDrawer();
            Navigator::instance().pushNamed(route);
        };
    };
    // picture defaults to the white drawer tint; an invalid QColor is passed for raster assets so
    // they keep their own colours.
    const auto picture = [](const QString &key, QSize size, QColor tint = kDrawerIcon) {
        return new AssetImage(key, size, tint);
    };
    // The renew entry appears only while the controller's showPlans() holds.
    if (m_controller.showPlans())
        column->addWidget(new DrawerListTile(picture(QStringLiteral("assets/images/renew_account.svg"), QSize(25, 25)),
                                             Localization::tr(QStringLiteral("drawerRenewAccount")),
                                             pageEntry(QStringLiteral("/PLAN_ROUTE"))));
    column->addWidget(new DrawerListTile(picture(QStringLiteral("assets/images/changepassword.svg"), QSize(25, 25)),
                                         Localization::tr(QStringLiteral("changePassword")),
                                         pageEntry(QStringLiteral("/CHANGE_PASSWORD_ROUTE"))));
    column->addWidget(new DrawerListTile(picture(QStringLiteral("assets/images/settings.svg"), QSize(25, 25)),
                                         Localization::tr(QStringLiteral("settings")),
                                         pageEntry(QStringLiteral("/SETTINGS_ROUTE"))));

    // Each entry is copied into its tap closure, so the tile still opens the right address after
    // the controller's data has changed.
    for (const AppData &entry : DrawerItems::listedAppData(m_controller)) {
        const QString code = QString::fromStdString(entry.icon.value_or(std::string()));
        const DrawerItems::Icon icon = DrawerItems::getDrawerMenuIcon(code);
        // The raster picture keeps its own colours: tinted it would be a blank tile.
        const QColor tint = icon.key.endsWith(QLatin1String(".svg")) ? kDrawerIcon : QColor();
        // With no known icon, an empty QWidget fills the 25 by 25 area so the label lines up with
        // the rest.
        QWidget *shown = icon.key.isEmpty() ? static_cast<QWidget *>(new QWidget()) : picture(icon.key, icon.size, tint);
        // The label is the translation of the lowercased icon code, not the entry's name.
        auto *tile = new DrawerListTile(shown, Localization::tr(code.toLower()), [entry] { DrawerItems::open(entry); });
        tile->setObjectName(QStringLiteral("appDataEntry"));
        column->addWidget(tile);
    }

    // Shown only while the controller reports an update. The band opens its route through
    // pushNamedAndRemoveAll instead of pushNamed, and unlike page entries it does not call
    // closeDrawer first; the about entry does not call it either.
    if (m_controller.appUpdate()) {
        column->addSpacing(11);
        auto *band = new DrawerListTile(
            picture(QStringLiteral("assets/images/system_update.svg"), QSize(25, 25), QColor(0x5B, 0x3F, 0xC8)),
            Localization::tr(QStringLiteral("drawerUpdate")),
            [] { Navigator::instance().pushNamedAndRemoveAll(QStringLiteral("/UPDATE_ROUTE")); }, Qt::black);
        band->setObjectName(QStringLiteral("updateBand"));
        // autoFillBackground makes the tile paint its Window palette role, which gives the yellow
        // band behind the black text.
        band->setAutoFillBackground(true);
        QPalette yellow = band->palette();
        yellow.setColor(QPalette::Window, QColor(0xFF, 0xD5, 0x4F));
        band->setPalette(yellow);
        column->addWidget(band);
    }
    column->addWidget(new DrawerListTile(picture(QStringLiteral("assets/images/group.svg"), QSize(25, 25)),
                                         Localization::tr(QStringLiteral("aboutUS")),
                                         [] { Navigator::instance().pushNamed(QStringLiteral("/ABOUT_ROUTE")); }));

    // The logout icon and its text share the theme's exit colour.
    const QColor exit = ThemeHelperExtension::appColors(ThemeHolder::current()).exitButtonColor;
    MainController *controller = &m_controller;
    auto *logout = new DrawerListTile(
        picture(QStringLiteral("assets/images/logout.svg"), QSize(20, 20), exit),
        Localization::tr(QStringLiteral("logout")),
        [controller] {
            // Logout starts only after the user confirms; it runs detached so the dialog's
            // callback returns at once.
            AppDialogs::showConfirmationDialog(
                Localization::tr(QStringLiteral("logoutMessage")), Localization::tr(QStringLiteral("submit")),
                [controller] { startDetached(logUi(), controller->logout(), QStringLiteral("logout")); },
                AppFonts::s17());
        },
        exit);
    logout->setObjectName(QStringLiteral("logoutEntry"));
    column->addWidget(logout);
}

// A divider, then a bold caption on one side and the app's version, with its digits localised, on
// the other.
QWidget *NavigationBarDrawer::buildFooter()
{
    auto *footer = new QWidget();
    footer->setObjectName(QStringLiteral("drawerFooter"));
    auto *column = new QVBoxLayout(footer);
    column->setContentsMargins(20, 0, 20, 10);
    column->addWidget(drawerDivider());
    auto *row = new QHBoxLayout();
    row->addWidget(drawerLabel(Localization::tr(QStringLiteral("drawerAppVersion")),
                               AppFonts::font(AppFonts::appFont(), AppFonts::s14(), 900), Qt::white));
    row->addStretch();
    QLabel *version = drawerLabel(Localization::digits(appVersion()),
                                  AppFonts::font(AppFonts::appFont(), AppFonts::s14(), 400), Qt::white);
    version->setObjectName(QStringLiteral("appVersion"));
    row->addWidget(version);
    column->addLayout(row);
    return footer;
}

// Collects every DrawerListTile in the current content at any depth. Before the first opening
// there is no scroll area, so the list is empty.
QList<DrawerListTile *> NavigationBarDrawer::entries() const
{
    return m_scroll && m_scroll->widget() ? m_scroll->widget()->findChildren<DrawerListTile *>()
                                          : QList<DrawerListTile *>();
}

// Paints the theme's background gradient across the drawer from its top-left to its bottom-right
// corner; the scroll area's transparent styling lets it show through.
void NavigationBarDrawer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QList<QColor> colours = ThemeHelperExtension::appColors(ThemeHolder::current()).backgroundGradient;
    fillInBands(painter, rect(), evenGradient(QPointF(0, 0), QPointF(width(), height()), colours));
}

} // namespace velmorant
