/*
 * Helpers both sign-in pages use: a label factory, the styling that fills labels, and the tappable
 * picture box. Labels are made empty and styled later by styleSignInText in each page's
 * updateView, so text, font and colour can be applied again whenever the page updates.
 */
#include "ui/screens/sign_in/sign_in_parts.h"

#include "core/theme/app_fonts.h"
#include "core/theme/screen_util.h"
#include "ui/widgets/app_card.h"
#include "ui/widgets/control_support.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace velmorant {

namespace {

// A 24-pixel square showing an asset tinted white.
class Picture : public QWidget {
public:
    Picture(QString asset, QWidget *parent) : QWidget(parent), m_asset(std::move(asset)) { setFixedSize(24, 24); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawPixmap(rect(), assetPixmap(m_asset, size(), Qt::white));
    }

private:
    QString m_asset;
};

} // namespace

// The one place that picks the pages' font family.
QString signInFontFamily()
{
    return AppFonts::appFont2();
}

QLabel *signInText(QWidget *parent, const char *objectName)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

void styleSignInText(QLabel *label, const QString &text, double size, int weight)
{
    label->setText(text);
    // The size goes through ScreenUtil::sp, so callers pass design units.
    label->setFont(AppFonts::font(signInFontFamily(), ScreenUtil::sp(size), weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
}

QWidget *pictureBox(const QString &asset, QLabel *&caption, std::function<void()> onTap, QWidget *parent)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(2);
    column->addWidget(new Picture(asset, content), 0, Qt::AlignHCenter);
    caption = signInText(content, "caption");
    // No wrap, so the caption stays one line inside the box's width.
    caption->setWordWrap(false);
    column->addWidget(caption);
    auto *box = new AppCardRipple(content, std::move(onTap), {}, parent);
    // Width 120 units; height 50 units but at least 50 px.
    box->setFixedSize(static_cast<int>(ScreenUtil::w(120)), std::max(50, static_cast<int>(ScreenUtil::h(50))));
    box->setCursor(Qt::PointingHandCursor);
    return box;
}

} // namespace velmorant
