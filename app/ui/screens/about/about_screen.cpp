/*
 * Builds the about screen as one scrollable column: logo, name, version, description, a divider,
 * and the mail, site and privacy links. The constructor makes the column and the scaffold once.
 * updateView empties the column and rebuilds every widget with the current language. Because
 * AppScreen follows the localization notifier, the same routine serves the first build and each
 * language change. The link addresses come from the static mailLink, siteLink and privacyLink,
 * built on the support email and the website host of AppEnvironments.
 */
#include "ui/screens/about/about_screen.h"

#include "core/localization/localization.h"
#include "core/theme/app_fonts.h"
#include "core/theme/dark_theme.h"
#include "core/utils/asset_bundle.h"
#include "core/utils/open_link.h"
#include "data/datastores/local/singletons.h"
#include "env.h"
#include "ui/screens/screen_support.h"
#include "ui/widgets/app_scaffold.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmorant {

namespace {

// The light grey of the version line, the link leads and the links; the stylesheets below spell
// the same value as rgb(240, 240, 240).
const QColor kLightGrey(240, 240, 240);

// An underlined light-grey text that opens an address when clicked; a
// failure is told in a toast.
QLabel *linkText(const QString &text, const QString &address, int weight, QWidget *parent)
{
    // The address is captured by value, so the label's tap keeps working after the caller's string
    // is gone.
    auto *label = new TapLabel(
        text, [address] { tapLink(address, QStringLiteral("about link")); }, parent);
    QFont font = AppFonts::font(AppFonts::appFont(), AppFonts::s15(), weight);
    font.setUnderline(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: rgb(240, 240, 240); background: transparent;"));
    return label;
}

} // namespace

QString AboutScreen::mailLink()
{
    // The mailto scheme lets tapLink hand the address to the mail client.
    return QStringLiteral("mailto:") + AppEnvironments::supportEmail();
}

QString AboutScreen::siteLink()
{
    return QStringLiteral("https://") + AppEnvironments::websiteHost();
}

QString AboutScreen::privacyLink()
{
    // Built on siteLink, so the privacy page always follows the configured website host.
    return siteLink() + QStringLiteral("/privacy.html");
}

AboutScreen::AboutScreen(QWidget *parent) : AppScreen(parent)
{
    setObjectName(QStringLiteral("AboutScreen"));
    auto *content = new QWidget;
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(10, 10, 10, 10);
    m_column->setSpacing(12);
    // The title given here is set again on each update so that it follows the language.
    m_scaffold = screenScaffold(this, Localization::tr(QStringLiteral("aboutUS")), screenScrollArea(content), true);
    updateView();
}

void AboutScreen::updateView()
{
    m_scaffold->titleLabel()->setText(Localization::tr(QStringLiteral("aboutUS")));
    // Every widget of the column is deleted and made anew below, so nothing in the column keeps
    // state from one update to the next.
    clearLayout(m_column);
    // The scrolled content widget becomes the parent of each new label.
    QWidget *owner = m_column->parentWidget();

    auto *logo = new QLabel(owner);
    logo->setPixmap(QPixmap(AssetBundle::path(QStringLiteral("assets/images/white-logo.png")))
                        .scaled(120, 120, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setFixedSize(120, 120);
    m_column->addWidget(logo, 0, Qt::AlignHCenter);

    QLabel *name = screenText(QStringLiteral("Velmorant"), AppFonts::s22(), 600, Qt::white, owner);
    m_column->addWidget(name, 0, Qt::AlignHCenter);
    QLabel *version = screenText(Localization::tr(QStringLiteral("drawerAppVersion")) + QLatin1Char(' ')
                                     + Localization::digits(appVersion()),
                                 AppFonts::s15(), 400, kLightGrey, owner);
    version->setObjectName(QStringLiteral("version"));
    m_column->addWidget(version, 0, Qt::AlignHCenter);

    // Justified with a line height of 1.8: rich text of our own table's text, escaped.
    auto *description = new QLabel(owner);
    description->setObjectName(QStringLiteral("description"));
    description->setTextFormat(Qt::RichText);
    // Chinese lines have no spaces to stretch: justified, every gap between characters grows.
    const bool chinese = Localization::currentLocale().languageCode == QLatin1String("zh");
    description->setText(QStringLiteral("<p align=\"%1\" style=\"line-height: 180%;\">%2</p>")
                             .arg(chinese ? QStringLiteral("left") : QStringLiteral("justify"),
                                  Localization::tr(QStringLiteral("aboutDes")).toHtmlEscaped()));
    description->setWordWrap(true);
    description->setFont(AppFonts::font(AppFonts::appFont(), AppFonts::s15()));
    description->setStyleSheet(QStringLiteral("color: rgb(240, 240, 240); background: transparent;"));
    m_column->addWidget(description);

    QWidget *divider = screenDivider(owner);
    m_column->addWidget(divider);

    // The lambda captures owner and m_column by reference and is used only within this call.
    auto linkRow = [&](const QString &lead, QWidget *link) {
        auto *row = new QHBoxLayout;
        row->setSpacing(0);
        // The lead wraps where the line is short (a long address, a wide
        // language): the address itself always shows whole.
        QLabel *leadText = screenText(lead, AppFonts::s15(), 400, kLightGrey, owner);
        leadText->setWordWrap(true);
        row->addWidget(leadText, 0, Qt::AlignTop);
        row->addWidget(link);
        // The stretch keeps the lead and the link together at the start of the row.
        row->addStretch();
        m_column->addLayout(row);
    };
    auto *mail = linkText(AppEnvironments::supportEmail(), mailLink(), 400, owner);
    mail->setObjectName(QStringLiteral("mailLink"));
    // Chinese ends its lead with a full-width colon, which keeps its own room.
    linkRow(Localization::tr(QStringLiteral("developerAcc")) + (chinese ? QString() : QStringLiteral(" ")), mail);
    auto *site = linkText(AppEnvironments::websiteHost(), siteLink(), 400, owner);
    site->setObjectName(QStringLiteral("siteLink"));
    linkRow(Localization::tr(QStringLiteral("drawerWebsite")) + (chinese ? QStringLiteral("：") : QStringLiteral(": ")),
            site);
    auto *privacy = linkText(Localization::tr(QStringLiteral("privacyPolicy")), privacyLink(), 300, owner);
    privacy->setObjectName(QStringLiteral("privacyLink"));
    // The privacy link stands alone and centred, at weight 300 where the other two links use 400.
    m_column->addWidget(privacy, 0, Qt::AlignHCenter);
    // The closing stretch keeps the content at the top when the screen is taller than the content.
    m_column->addStretch();
}

} // namespace velmorant
