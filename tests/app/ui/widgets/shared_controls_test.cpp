/*
 * Checks the app's shared controls in three ways: by rendering each one onto a transparent image
 * and reading its pixels, by driving it with QTest clicks and keys, and by calling its static
 * helpers for layout, colour contrast, character cuts and asset lookup. The SharedControls fixture
 * opens the settings store, loads localization and fonts, and switches the language, which also
 * rebuilds the fonts and the dark theme. It also registers a MainController through a factory.
 * TearDown resets the navigator and returns to English so that each test starts alike. Several
 * tests save their renders through saveRender for viewing, but the assertions rest on pixel reads
 * and widget state.
 */
#include "core/dependency_container.h"
#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "core/theme/app_colorss.h"
#include "core/theme/app_fonts.h"
#include "core/theme/dark_theme.h"
#include "core/utils/extensions.h"
#include "core/widgets/cached_network_svg_image.h"
#include "logic/main_controller.h"
#include "ui/widgets/app_buttons.h"
#include "ui/widgets/app_card.h"
#include "ui/widgets/app_scaffold.h"
#include "ui/widgets/app_text_field.h"
#include "ui/widgets/app_texts.h"
#include "ui/widgets/bar_title.h"
#include "ui/widgets/control_support.h"
#include "ui/widgets/refresh_rotatable_icon.h"
#include "ui/widgets/show_image_by_type.h"

#include "support/controller_state.h"
#include "support/presented.h"
#include "support/renders.h"
#include "support/settings_store_fixture.h"
#include "support/spin.h"

#include <gtest/gtest.h>

#include <numeric>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>

using namespace velmorant;
using velmorant::testing::presented;
using velmorant::testing::runTask;
using velmorant::testing::spinUntil;

namespace {

// Channels within a small rounding distance.
::testing::AssertionResult near(const QColor &actual, const QColor &expected, int tolerance = 3)
{
    // The worst of the four channel differences decides. With the default tolerance of 3, a red of
    // 249 against 252 passes and 248 against 252 fails.
    const int worst = std::max({std::abs(actual.red() - expected.red()), std::abs(actual.green() - expected.green()),
                                std::abs(actual.blue() - expected.blue()), std::abs(actual.alpha() - expected.alpha())});
    if (worst <= tolerance)
        return ::testing::AssertionSuccess();
    // The failure message gives both colours in #AARRGGBB form.
    return ::testing::AssertionFailure() << actual.name(QColor::HexArgb).toStdString() << " is not "
                                         << expected.name(QColor::HexArgb).toStdString();
}

// The widget drawn on a clear ground, as it draws itself.
QImage render(QWidget &widget)
{
    // Polish and layout run first so that child widgets have their sizes and places before
    // painting.
    widget.ensurePolished();
    if (QLayout *layout = widget.layout())
        layout->activate();
    // The transparent fill leaves alpha 0 wherever the widget paints nothing, which tests read to
    // find corners and gaps.
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Only DrawChildren is passed, without DrawWindowBackground, so the palette background is not
    // painted and the image holds only what the widgets draw themselves.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

using velmorant::testing::saveRender;

// Options for a hinted field with the login prefix icon, shared by several tests.
AppTextField::Options fieldOptions(const QString &hint)
{
    AppTextField::Options options;
    options.hint = hint;
    options.prefixIcon = QStringLiteral("assets/images/pass_login.svg");
    return options;
}

// The threads of Qt's pools in this process, by the name Qt gives them.
int pooledThreads()
{
    // Each entry of /proc/self/task is one thread of this process, and its comm file holds the
    // thread's name with a trailing newline, hence the trim. Where the directory cannot be listed,
    // the count stays 0.
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "Thread (pooled)")
            ++count;
    }
    return count;
}

class SharedControls : public velmorant::testing::SettingsStoreTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up before anything here touches the store.
        SettingsStoreTest::SetUp();
        open();
        runTask(Localization::ensureInitialized());
        // A fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(AppFonts::loadFontFiles());
        useLanguage(QStringLiteral("en"));
        Navigator::instance().reset();
        // The lambda captures this so the controller is built on this fixture's session and
        // records; controller() reaches it through find.
        DependencyContainer::lazyPut<MainController>([this] {
            return presented<MainController>(AppRepository(std::make_shared<AppService>(), session), records);
        });
    }
    void TearDown() override
    {
        // Both resets also run here, so a test that pushed routes or switched to a right-to-left
        // language leaves nothing behind for the next one.
        Navigator::instance().reset();
        useLanguage(QStringLiteral("en"));
        SettingsStoreTest::TearDown();
    }

    // The steps go from the stored setting to the locale, then the fonts, then the theme. The
    // theme comes last because it is built from AppFonts::appFont() as it stands after
    // toggleFonts.
    void useLanguage(const QString &code)
    {
        runTask(SharedStore::setLanguage(code));
        Localization::setLocale(LanguageLocale{code});
        AppFonts::toggleFonts();
        ThemeHolder::set(createDarkTheme(AppFonts::appFont()));
    }
    MainController &controller() { return DependencyContainer::find<MainController>(); }
};

} // namespace

TEST_F(SharedControls, BoltButtonColoursAndItsDisabledLookStillTaps)
{
    // The same body runs once for each look; only the expected fill and the glow differ between
    // them.
    for (const bool enabled : {true, false}) {
        int taps = 0;
        BoltButton button([&] { ++taps; }, enabled);
        button.resize(320, button.height());
        button.show();
        const QImage image = render(button);
        saveRender(image, QStringLiteral("bolt_%1_en").arg(enabled ? "enabled" : "disabled"));
        // Inside the button, left of the centred picture and label.
        EXPECT_TRUE(
            near(image.pixelColor(30, button.height() / 2), enabled ? BoltButton::kEnabled : BoltButton::kDisabled));
        const QColor outside = image.pixelColor(button.width() / 2, 1); // above the box
        // Row 1 lies above the box, so a nonzero alpha there can only come from the glow.
        EXPECT_EQ(outside.alpha() > 0, enabled) << "only the enabled look glows around the box";
        // A click at x 40 must tap in both looks, because the disabled look is only a look.
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(40, button.height() / 2));
        EXPECT_EQ(taps, 1);
    }
}

TEST_F(SharedControls, ConnectingButtonStopsTheSearchAndGoesHome)
{
    // Two routes are pushed so the tap has a stack to clear; afterwards only /HOME_ROUTE may
    // remain.
    Navigator::instance().pushNamed(QStringLiteral("/SERVERS"));
    Navigator::instance().pushNamed(QStringLiteral("/FAST_CONNECT"));
    ConnectingButton button;
    button.resize(320, button.height());
    button.show();
    const QImage image = render(button);
    saveRender(image, QStringLiteral("connecting_en"));
    // The grey darkened until the white label reads (3:1).
    EXPECT_TRUE(near(image.pixelColor(12, button.height() / 2), withContrast(ConnectingButton::kColor, Qt::white)));

    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_TRUE(controller().cancelPinging());
    EXPECT_EQ(Navigator::instance().stack(), QStringList{QStringLiteral("/HOME_ROUTE")});
}

TEST_F(SharedControls, AppButtonFillsFadeByTypeUnlessAColourIsGiven)
{
    const QColor blue = AppColorss::buttonGradientBlue1;
    // Each case gives the alpha at x 196 on the right edge: 153 of 255 (60 percent) for NORMAL,
    // 128 (about half) for FORGOT_PASSWORD, and 255 when a background colour is given, which turns
    // the fade off. In all three cases the left edge at x 3 must be the given colour or else the
    // blue.
    const struct {
        AppButtonType type;
        std::optional<QColor> background;
        int rightAlpha;
    } cases[] = {
        {AppButtonType::NORMAL, std::nullopt, 153},
        {AppButtonType::FORGOT_PASSWORD, std::nullopt, 128},
        {AppButtonType::NORMAL, QColor(0x12, 0x34, 0x56), 255},
    };
    for (const auto &c : cases) {
        int taps = 0;
        AppButton::Options options;
        options.text = QStringLiteral("Sign in");
        options.height = 50;
        options.width = 200;
        options.type = c.type;
        options.onTap = [&] { ++taps; };
        options.backgroundColor = c.background;
        AppButton button(options);
        button.show();
        const QImage image = render(button);
        const QColor left = image.pixelColor(3, 25);
        const QColor right = image.pixelColor(196, 25);
        EXPECT_TRUE(near(left, c.background.value_or(blue)));
        EXPECT_NEAR(right.alpha(), c.rightAlpha, 4);
        // Space on the button must run onTap once, as a click would.
        QTest::keyClick(&button, Qt::Key_Space);
        EXPECT_EQ(taps, 1);
    }
}

TEST_F(SharedControls, CardsTakeTheGivenColourElseTheThemeCardColourAndTheirLimits)
{
    AppCard::Options plainOptions;
    plainOptions.width = 120;
    plainOptions.maxHeight = 60;
    // The plain card is 120 wide with a maxHeight of 60 and is resized to 40 high. With no colour
    // given, its fill at (110, 20) must be the theme's card colour.
    AppCard plain(new QLabel(QStringLiteral("x")), plainOptions);
    plain.resize(120, 40);
    plain.show();
    AppCard::Options tintedOptions;
    tintedOptions.padding = QMargins(15, 15, 15, 15);
    tintedOptions.height = 80;
    tintedOptions.width = 120;
    tintedOptions.color = QColor(0x33, 0x66, 0x99);
    AppCard tinted(new QLabel(QStringLiteral("x")), tintedOptions);
    tinted.show();
    EXPECT_TRUE(near(render(plain).pixelColor(110, 20), ThemeColors::card()));
    // The point (5, 40) of the tinted card lies inside its 15-wide padding, so the colour fills
    // the padding too, while the very corner pixel must stay clear.
    EXPECT_TRUE(near(render(tinted).pixelColor(5, 40), QColor(0x33, 0x66, 0x99)));
    EXPECT_EQ(render(tinted).pixelColor(0, 0).alpha(), 0) << "rounded corners";
    // maxHeight is a cap and height a fixed size: the plain card stays at most 60 high and the
    // tinted one is exactly 80.
    EXPECT_LE(plain.height(), 60);
    EXPECT_EQ(tinted.height(), 80);

    int taps = 0;
    AppCardRipple ripple(new QLabel(QStringLiteral("row")), [&] { ++taps; });
    ripple.resize(200, 40);
    ripple.show();
    // The ripple must be running while the press is held; the tap only counts on release.
    QTest::mousePress(&ripple, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(ripple.rippleRunning());
    QTest::mouseRelease(&ripple, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(taps, 1);
    // Hiding the card must stop the ripple's animation.
    ripple.hide();
    EXPECT_FALSE(ripple.rippleRunning()) << "no animation while hidden";
}

TEST_F(SharedControls, ElevatedButtonsFillFromTheTheme)
{
    int taps = 0;
    CustomElevatedButton raised([&] { ++taps; }, QStringLiteral("RENEW"));
    raised.show();
    const QImage image = render(raised);
    saveRender(image, QStringLiteral("elevated_en"));
    const QRectF box = raised.buttonBox();
    // The box of the RENEW button must be 165 by 52.
    EXPECT_EQ(box.size(), QSizeF(165, 52));
    const QList<QColor> violet = ThemeHelperExtension::appColors(ThemeHolder::current()).violetGradient;
    // The violet gradient runs left to right across the box. A pixel one in from the left edge
    // matches its first colour and one two in from the right edge matches its last, each within 6
    // to allow for the blend.
    EXPECT_TRUE(near(image.pixelColor(box.left() + 1, box.center().y()), violet.first(), 6));
    EXPECT_TRUE(near(image.pixelColor(box.right() - 2, box.center().y()), violet.last(), 6));
    QTest::mouseClick(&raised, Qt::LeftButton, {}, box.center().toPoint());
    EXPECT_EQ(taps, 1);

    const AppColorsSchema &colours = ThemeHelperExtension::appColors(ThemeHolder::current());
    // The inverse button's fill at (6, 20) must be the theme's buttonColor when enabled. Disabled,
    // it must be a translucent grey that differs from buttonColor, and the tap must still run.
    for (const bool enabled : {true, false}) {
        int inverseTaps = 0;
        InverseElevatedButton::Options options;
        options.height = 40;
        options.width = 200;
        options.enabledLook = enabled;
        options.onTap = [&] { ++inverseTaps; };
        options.text = QStringLiteral("OK");
        InverseElevatedButton inverse(options);
        inverse.show();
        const QColor fill = render(inverse).pixelColor(6, 20);
        if (enabled) {
            EXPECT_TRUE(near(fill, colours.buttonColor));
        } else { // the translucent muted white over the raised shadow
            EXPECT_LT(fill.alpha(), 255);
            EXPECT_TRUE(fill.red() == fill.green() && fill.green() == fill.blue()) << fill.name().toStdString();
            EXPECT_NE(fill.rgb(), colours.buttonColor.rgb());
        }
        QTest::mouseClick(&inverse, Qt::LeftButton, {}, QPoint(100, 20));
        EXPECT_EQ(inverseTaps, 1) << "a tap runs in both looks";
    }
}

TEST_F(SharedControls, ArrowTurnsForRightToLeftLanguages)
{
    QImage english;
    // English must come first, because its render becomes the reference for both right-to-left
    // renders.
    for (const char *code : {"en", "ar", "fa"}) {
        useLanguage(QString::fromLatin1(code));
        AppArrow arrow;
        arrow.show();
        const QImage image = render(arrow);
        saveRender(image.scaled(60, 60), QStringLiteral("arrow_%1").arg(QLatin1String(code)));
        if (english.isNull()) {
            english = image;
            EXPECT_FALSE(arrow.turned());
            continue;
        }
        EXPECT_TRUE(arrow.turned()) << code;
        EXPECT_NE(image, english) << code;
        // mirrored(true, true) flips both axes, which is the same as turning the pixels by 180
        // degrees.
        EXPECT_EQ(image, english.mirrored(true, true)) << code << ": half a turn of the English arrow";
    }
}

TEST_F(SharedControls, TextFieldFiltersSpacesLimitsAndMasks)
{
    QStringList changes;
    AppTextField::Options options;
    options.hint = QStringLiteral("Username");
    options.prefixIcon = QStringLiteral("assets/images/pass_login.svg");
    options.onChanged = [&](const QString &text) { changes << text; };
    options.noSpace = true;
    AppTextField field(options);
    field.resize(320, 70);
    field.show();
    QLineEdit *editor = field.editor();
    editor->setFocus();
    // With noSpace set, the typed space is refused before it changes the text, so onChanged runs
    // for a, ab and abc only: three calls.
    QTest::keyClicks(editor, QStringLiteral("ab c"));
    EXPECT_EQ(field.text(), QStringLiteral("abc"));
    EXPECT_EQ(changes.last(), QStringLiteral("abc"));
    EXPECT_EQ(changes.size(), 3) << "the refused space changed nothing";

    // A paste goes through the same filter: " d e\tf " loses its three spaces and keeps the tab,
    // giving abc followed by de\tf.
    QApplication::clipboard()->setText(QStringLiteral(" d e\tf "));
    QTest::keySequence(editor, QKeySequence::Paste);
    EXPECT_EQ(field.text(), QStringLiteral("abcde\tf")) << "spaces stripped, the tab passes";

    editor->clear();
    // These options set no maxCharacters, and the field still holds only 30: the 31st key, a y, is
    // dropped.
    QTest::keyClicks(editor, QString(30, QLatin1Char('x')));
    QTest::keyClick(editor, Qt::Key_Y);
    EXPECT_EQ(field.text(), QString(30, QLatin1Char('x'))) << "a 31st character is refused";
    saveRender(render(field), QStringLiteral("text_field_en"));

    // A cut never splits a character made of several code units.
    AppTextField domain(AppTextField::Options{}, nullptr);
    editor = domain.editor();
    const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD"); // one character, four code units
    // The limit counts characters, not UTF-16 units. The 29 'a's plus one thumbs character of four
    // units make 30, so the paste keeps the first thumbs whole and drops the second one whole.
    QApplication::clipboard()->setText(QString(29, QLatin1Char('a')) + thumbs + thumbs);
    QTest::keySequence(editor, QKeySequence::Paste);
    EXPECT_EQ(domain.text(), QString(29, QLatin1Char('a')) + thumbs);

    AppTextField::Options secret;
    secret.hint = QStringLiteral("Password");
    secret.obscuringCharacter = QChar(u'*');
    // kPassword lets 128 characters in, so the 129th, a q, is refused. The display shows one
    // asterisk for each character.
    secret.maxCharacters = TextFieldLimit::kPassword;
    AppTextField password(secret);
    password.resize(320, 70);
    password.show();
    QTest::keyClicks(password.editor(), QString(128, QLatin1Char('p')) + QStringLiteral("q"));
    EXPECT_EQ(password.text(), QString(128, QLatin1Char('p')));
    EXPECT_EQ(password.editor()->displayText(), QString(128, QLatin1Char('*'))) << "masked with its character";
}

TEST_F(SharedControls, TextFieldOutlineFollowsFocusAndHintSitsAtTheReadingStart)
{
    // Persian and a right-to-left page. Focus goes to the other editor first, so the field starts
    // unfocused with the main app colour as its outline.
    useLanguage(QStringLiteral("fa"));
    QWidget page;
    page.setLayoutDirection(Qt::RightToLeft);
    auto *column = new QVBoxLayout(&page);
    auto *field = new AppTextField(fieldOptions(QStringLiteral("نام کاربری")));
    auto *other = new QLineEdit;
    column->addWidget(field);
    column->addWidget(other);
    page.resize(320, 140);
    page.show();
    other->setFocus();
    EXPECT_EQ(field->outlineColor(), AppColorss::mainAppColor);
    // visualAlignment turns the editor's logical alignment into a screen side for a right-to-left
    // layout, and the mask keeps only the left and right bits.
    EXPECT_EQ(
        int(QStyle::visualAlignment(Qt::RightToLeft, field->editor()->alignment()) & (Qt::AlignLeft | Qt::AlignRight)),
        int(Qt::AlignRight))
        << "empty: at the start of a right-to-left line";
    saveRender(render(page), QStringLiteral("text_field_fa"));
    // Clicking the editor gives it focus and switches the outline to the first blue of the button
    // gradient.
    QTest::mouseClick(field->editor(), Qt::LeftButton);
    EXPECT_EQ(field->outlineColor(), AppColorss::buttonGradientBlue1);
    // Once the field holds the Latin text ali, the text sits on the left.
    QTest::keyClicks(field->editor(), QStringLiteral("ali"));
    EXPECT_EQ(
        int(QStyle::visualAlignment(Qt::RightToLeft, field->editor()->alignment()) & (Qt::AlignLeft | Qt::AlignRight)),
        int(Qt::AlignLeft))
        << "with text: at the left";
}

// The grey box is the field to a user: a click on its icon or on its edge
// above or below the text takes the typing as a click on the text does.
TEST_F(SharedControls, TextFieldTakesTheTypingFromAClickAnywhereOnItsBox)
{
    QWidget page;
    auto *column = new QVBoxLayout(&page);
    AppTextField::Options options = fieldOptions(QStringLiteral("Password"));
    options.prefixIcon = QStringLiteral("assets/images/pass_login.svg");
    auto *field = new AppTextField(options);
    auto *other = new QLineEdit;
    column->addWidget(field);
    column->addWidget(other);
    page.resize(320, 140);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto *box = field->findChild<QWidget *>(QStringLiteral("fieldBox"));
    ASSERT_NE(box, nullptr);
    const QRect text = field->editor()->geometry();
    // The box must reach more than 4 below the text, so that the first place, 2 above the box's
    // bottom, lies under the editor rather than on it.
    ASSERT_GT(box->height() - text.bottom(), 4) << "the box reaches below the text";
    // There are three places: on the bottom edge and on the top edge, each under the text's
    // centre, and 4 in from the left at mid height.
    const QPoint places[] = {{text.center().x(), box->height() - 2}, {text.center().x(), 1}, {4, box->height() / 2}};
    for (const QPoint &at : places) {
        // Focus moves away before each click, so every click must bring it back by itself.
        other->setFocus();
        ASSERT_FALSE(field->editor()->hasFocus());
        // The click goes to whatever child lies at the place, in that child's own coordinates, as
        // a real click would. Only where no child lies does it go to the box.
        QTest::mouseClick(box->childAt(at) ? box->childAt(at) : box, Qt::LeftButton, {},
                          box->childAt(at) ? box->childAt(at)->mapFrom(box, at) : at);
        EXPECT_TRUE(field->editor()->hasFocus()) << at.x() << "," << at.y();
        // Each x reaches the editor only if the click gave it focus, so the three places together
        // make xxx.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x"));
    }
    EXPECT_EQ(field->text(), QStringLiteral("xxx"));
}

TEST_F(SharedControls, EmojiTextWordsAndPictures)
{
    // Split at each single space, the text gives nine items, indexed 0 to 8: Pay, an empty word,
    // with, :mTn:, or, :ic_flash, now, :../../x and :ZZZ.
    const auto items = CustomEmojiText::itemsFor(QStringLiteral("Pay  with :mTn: or :ic_flash now :../../x :ZZZ"), false);
    ASSERT_EQ(items.size(), 9);
    EXPECT_EQ(items[1].text, QString()) << "two spaces give an empty word";
    EXPECT_TRUE(items[3].picture);
    // The known name mTn is upper-cased and mapped to its PNG without a clear ground, while
    // ic_flash keeps its case and is drawn on a clear ground.
    EXPECT_EQ(items[3].text, QStringLiteral("MTN"));
    EXPECT_TRUE(items[3].file.endsWith(QLatin1String("assets/images/MTN.png")));
    EXPECT_FALSE(items[3].clearBackground);
    EXPECT_EQ(items[5].text, QStringLiteral("ic_flash"));
    EXPECT_TRUE(items[5].clearBackground);
    EXPECT_FALSE(items[5].file.isEmpty());
    EXPECT_TRUE(items[7].file.isEmpty()) << "a path is never followed: badge";
    EXPECT_EQ(items[8].text, QStringLiteral("zzz"));
    EXPECT_TRUE(items[8].file.isEmpty()) << "no such shipped picture: badge";
    EXPECT_EQ(CustomEmojiText::itemsFor(QStringLiteral(":ir"), true)[0].text, QStringLiteral("IR"));
    // A server name upper-cased by the Turkish rules still names its pictures.
    Localization::setLocale(languageTu);
    // Under Turkish casing a lower-case i becomes the dotted capital İ, so the upper-cased
    // ic_flash and mci are no longer plain ASCII. itemsFor must still match them to their
    // pictures.
    const QString turkish = Localization::toUpper(QStringLiteral("Frankfurt :ic_flash :mci"));
    Localization::setLocale(languageEn);
    const auto pictures = CustomEmojiText::itemsFor(turkish, false);
    ASSERT_EQ(pictures.size(), 3);
    EXPECT_EQ(pictures[1].text, QStringLiteral("ic_flash"));
    EXPECT_FALSE(pictures[1].file.isEmpty()) << turkish.toStdString();
    EXPECT_TRUE(pictures[2].file.endsWith(QLatin1String("assets/images/MCI.png")));

    // The items here are Operator, :mtn:, and, :ic_flash at indices 0 to 3, and the boxes from
    // layoutFor(400) follow the same indices.
    CustomEmojiText text(QStringLiteral("Operator :mtn: and :ic_flash"), AppFonts::font(AppFonts::appFont(), 14));
    text.resize(400, 30);
    text.show();
    const QImage image = render(text);
    saveRender(image, QStringLiteral("emoji_text_en"));
    const QList<QRectF> boxes = text.layoutFor(400);
    // The picture's rounded tile leaves the white ground at its corner; the flash has a clear ground.
    EXPECT_TRUE(near(image.pixelColor(boxes[1].center().toPoint().x(), int(boxes[1].top()) + 1), Qt::white, 10));
    EXPECT_EQ(image.pixelColor(boxes[3].topLeft().toPoint() + QPoint(1, 1)).alpha(), 0);
    // The picture must start exactly kGap after the word before it.
    EXPECT_DOUBLE_EQ(boxes[1].left() - boxes[0].right(), CustomEmojiText::kGap);
}

TEST_F(SharedControls, ColoursBelowThreeToOneAreMovedUntilTheyReadKeepingTheirHue)
{
    struct Case {
        const char *name;
        QColor colour, ground;
    };
    const Case cases[] = {
        {"searching: the grey under white text", QColor(0x9F, 0x9F, 0x9F), Qt::white},
        {"faded connect: its label on the dark yellow", QColor(0x40, 0x40, 0x40), QColor(0x8E, 0x6B, 0x21)},
        {"stars on the light field", Qt::white, composed(QColor(0, 0, 0, 0x42), Qt::white)},
        {"a tinted text on a mid ground", QColor(0xC7, 0x8B, 0xFF), QColor(0x90, 0x70, 0xB0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must begin below 3:1 so that reaching 3:1 means withContrast really moved the
        // colour.
        ASSERT_LT(contrastRatio(c.colour, c.ground), 3.0) << "the case starts below 3:1";
        const QColor moved = withContrast(c.colour, c.ground);
        EXPECT_GE(contrastRatio(moved, c.ground), 3.0);
        // Greys are skipped here because Qt gives an achromatic colour an hslHue of -1.
        if (c.colour.hslSaturation() > 0) {
            EXPECT_NEAR(moved.hslHue(), c.colour.hslHue(), 2);
        }
    }
    const QColor readable(0xFF, 0xC7, 0x00);
    // A colour that already reads on its ground must come back unchanged.
    EXPECT_EQ(withContrast(readable, QColor(0x12, 0x12, 0x12)), readable) << "a colour that reads stays";
    // Black on white must give 21 within 1e-9, which fixes the scale that the 3.0 threshold is
    // read on.
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
}

TEST_F(SharedControls, EmojiTextLinesFollowTheBidiAlgorithm)
{
    // Each case: the text, the paragraph's direction and its items from left to right.
    struct Case {
        const char *text;
        Qt::LayoutDirection direction;
        QList<int> leftToRight;
    };
    // In a right-to-left paragraph, a run of Latin words keeps its own order and sits at the right
    // edge, so PREMIUM FRANKFURT gives 0, 1. Two right-to-left words give 1, 0. In a left-to-right
    // paragraph, the right-to-left pair inside it swaps, giving 0, 2, 1.
    const QList<Case> cases{
        {"PREMIUM FRANKFURT", Qt::RightToLeft, {0, 1}},
        {"FRANKFURT \u06F1", Qt::RightToLeft, {0, 1}},
        {"Frankfurt \u06F2 :ic_flash new", Qt::RightToLeft, {0, 1, 2, 3}},
        {"\u0633\u0631\u0648\u0631 \u0622\u0644\u0645\u0627\u0646", Qt::RightToLeft, {1, 0}},
        {"\u0633\u0631\u0648\u0631 Frankfurt 2", Qt::RightToLeft, {1, 2, 0}},
        {"Frankfurt :ic_flash 2", Qt::LeftToRight, {0, 1, 2}},
        {"Server \u0622\u0644\u0645\u0627\u0646 \u0633\u0631\u0648\u0631", Qt::LeftToRight, {0, 2, 1}},
    };
    // One fixed 13-point app font serves every case.
    const QFontMetricsF metrics(AppFonts::font(AppFonts::appFont(), 13));
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(text.toStdString());
        const auto items = CustomEmojiText::itemsFor(text, false);
        const QList<QRectF> boxes =
            CustomEmojiText::layoutItems(items, CustomEmojiText::itemWidths(items, metrics), metrics, 1000, c.direction);
        // order lists item indices sorted by the left edges of their boxes, so it reads the items
        // as they appear from left to right.
        QList<int> order(items.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](int a, int b) { return boxes[a].left() < boxes[b].left(); });
        EXPECT_EQ(order, c.leftToRight);
        // Right to left, the line ends at the right edge; left to right it starts at the left.
        double left = 1000, right = 0;
        for (const QRectF &box : boxes) {
            left = std::min(left, box.left());
            right = std::max(right, box.right());
        }
        EXPECT_DOUBLE_EQ(c.direction == Qt::RightToLeft ? right : left, c.direction == Qt::RightToLeft ? 1000 : 0);
        // The height alone, as a long list measures its rows, is that of the
        // placed boxes, wrapped onto one line or several.
        const QList<double> widths = CustomEmojiText::itemWidths(items, metrics);
        // layoutBottom takes no direction, so its result must match the lowest bottom of the
        // placed boxes whichever direction they were laid out in, at every width from 1000 down to
        // 1.
        for (const int width : {1000, 150, 70, 1}) {
            double bottom = 0;
            for (const QRectF &box : CustomEmojiText::layoutItems(items, widths, metrics, width, c.direction))
                bottom = std::max(bottom, box.bottom());
            EXPECT_DOUBLE_EQ(CustomEmojiText::layoutBottom(items, widths, metrics, width), bottom) << width;
        }
    }
}

TEST_F(SharedControls, RefreshIconTurnsOnlyWhileShownAndLoadingAndTapRefreshes)
{
    // Built with its first and last options true, the icon turns once it is shown. Each later step
    // changes just one of being shown and loading, and turning must follow.
    RefreshRotatableIcon icon({true, Qt::white, {}, true});
    EXPECT_FALSE(icon.turning()) << "not shown yet";
    icon.show();
    EXPECT_TRUE(icon.turning());
    icon.hide();
    EXPECT_FALSE(icon.turning());
    icon.show();
    icon.setLoading(false);
    EXPECT_FALSE(icon.turning());

    // The tap forces a user refresh even while a fetch is loading.
    velmorant::testing::ControllerState::setDashboardStatus(controller(), ReqStatus::LOADING);
    // The dashboard is set to LOADING first, so the tap must start a refresh even while another
    // fetch is under way. The manual refresh then ends in FAILED, and the dashboard status must
    // end in FAILED too.
    QTest::mouseClick(&icon, Qt::LeftButton, {}, icon.rect().center());
    ASSERT_TRUE(spinUntil([&] { return controller().manualRefreshStatus() == ReqStatus::FAILED; }))
        << "no account client here: the refresh fails after loading";
    EXPECT_EQ(controller().dashboardStatus(), ReqStatus::FAILED);

    RefreshRotatableIcon still({false, Qt::white, {}, false});
    still.show();
    // The status is set back to INITIAL so that any refresh the tap started would show up as a
    // change.
    velmorant::testing::ControllerState::setManualRefreshStatus(controller(), ReqStatus::INITIAL);
    QTest::mouseClick(&still, Qt::LeftButton, {}, still.rect().center());
    // Runs any queued work before the status is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(controller().manualRefreshStatus(), ReqStatus::INITIAL) << "not tappable";
}

TEST_F(SharedControls, ServiceTextIsPlainAndColoursFallBackToTransparent)
{
    AppText markup(QStringLiteral("<b>x</b>"));
    AppText plain(QStringLiteral("x"));
    // The markup string must render more than three times as wide as the plain x, so its tags are
    // shown as text and not taken as markup.
    EXPECT_GT(markup.sizeHint().width(), plain.sizeHint().width() * 3) << "tags shown as text";

    // A leading # is optional: 80000000 reads as ARGB, giving alpha 0x80 = 128 on black. A colour
    // name or a bad hex digit gives transparent.
    const struct {
        const char *text;
        QColor colour;
    } cases[] = {{"#FF0000", QColor(255, 0, 0)},
                 {"80000000", QColor(0, 0, 0, 128)},
                 {"red", QColor(Qt::transparent)},
                 {"#12345G", QColor(Qt::transparent)}};
    for (const auto &c : cases)
        EXPECT_EQ(serviceColor(QString::fromLatin1(c.text)), c.colour) << c.text;

    // keep counts characters. In a😀b, keeping 2 keeps both units of the emoji. The family joined
    // by zero-width joiners counts as one character, and so does e with a combining acute. A keep
    // beyond the length returns the whole text.
    const struct {
        QString text;
        qsizetype keep;
        QString expected;
    } cuts[] = {
        {QStringLiteral("abc"), 2, QStringLiteral("ab")},
        {QStringLiteral("a\U0001F600b"), 2, QStringLiteral("a\U0001F600")},
        {QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467x"), 1,
         QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467")},
        {QStringLiteral("e\u0301f"), 1, QStringLiteral("e\u0301")},
        {QStringLiteral("ab"), 5, QStringLiteral("ab")},
    };
    for (const auto &c : cuts)
        EXPECT_EQ(cutAtCharacterBoundary(c.text, c.keep), c.expected) << c.text.toStdString();
    // shippedPicture gives an empty string for a name that holds a path and for a 33-character
    // name.
    EXPECT_EQ(shippedPicture(QStringLiteral("../images/MTN"), QStringLiteral("png")), QString());
    EXPECT_EQ(shippedPicture(QString(33, QLatin1Char('a')), QStringLiteral("png")), QString());
}

TEST_F(SharedControls, AssetPicturesAreDrawnOncePerSizeAndTint)
{
    const QString key = QStringLiteral("assets/images/ic_speed.svg");
    const QPixmap plain = assetPixmap(key, QSize(20, 20));
    ASSERT_FALSE(plain.isNull());
    // The same key and size must return the pixmap cached before, as an equal cacheKey shows.
    EXPECT_EQ(assetPixmap(key, QSize(20, 20)).cacheKey(), plain.cacheKey()) << "the same picture, not drawn again";
    // A 30-by-30 request yields 60 by 60 pixels, twice the logical size, kept apart from the
    // 20-by-20 picture.
    EXPECT_EQ(assetPixmap(key, QSize(30, 30)).size(), QSize(60, 60)) << "another size is its own picture";

    const QImage tinted = assetPixmap(key, QSize(20, 20), QColor(Qt::red)).toImage();
    // Every fully opaque pixel of the tinted pixmap must be pure red. Partly transparent edge
    // pixels are left out of the check.
    int opaque = 0;
    for (int y = 0; y < tinted.height(); ++y)
        for (int x = 0; x < tinted.width(); ++x)
            if (const QColor pixel = tinted.pixelColor(x, y); pixel.alpha() == 255) {
                ++opaque;
                EXPECT_EQ(pixel.rgb(), QColor(Qt::red).rgb()) << x << "," << y;
            }
    EXPECT_GT(opaque, 0) << "the tint is its own picture";
    // An asset that does not exist gives a null pixmap.
    EXPECT_TRUE(assetPixmap(QStringLiteral("assets/images/absent.svg"), QSize(20, 20)).isNull());
}

TEST_F(SharedControls, GradientTextColoursOnlyTheGlyphs)
{
    LinerGradientText text(QStringLiteral("IIIIIIIIII"), AppFonts::font(AppFonts::appFont_nunito_extra(), 40, 900),
                           {QColor(255, 0, 0), QColor(0, 0, 255)});
    text.resize(text.sizeHint());
    text.show();
    const QImage image = render(text);
    saveRender(image, QStringLiteral("gradient_text_en"));
    QColor first, last;
    int clear = 0;
    // The middle row crosses all ten glyphs. The first opaque pixel found is the leftmost and the
    // last is the rightmost, so the gradient must run from red to blue across the text, while
    // fully clear pixels show the gaps between glyphs stay unpainted.
    const int y = image.height() / 2;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.alpha() == 255) {
            if (!first.isValid())
                first = c;
            last = c;
        } else if (c.alpha() == 0) {
            ++clear;
        }
    }
    ASSERT_TRUE(first.isValid());
    EXPECT_GT(first.red(), first.blue()) << "left glyph is red-side";
    EXPECT_GT(last.blue(), last.red()) << "right glyph is blue-side";
    EXPECT_GT(clear, 0) << "the gaps between glyphs stay clear";
}

TEST_F(SharedControls, ImageByTypeChoosesByAddress)
{
    // The file source is replaced by one that returns no bytes, so no address is fetched; it is
    // emptied again at the end.
    CachedNetworkSVGImage::imageFileSource() = [](QString) -> QCoro::Task<QByteArray> { co_return QByteArray(); };
    ShowImageByType none(QString{});
    // An empty address gives a size hint of 0 by 0.
    EXPECT_EQ(none.sizeHint(), QSize(0, 0));
    ShowImageByType queried(QStringLiteral("https://icons.test/flag.png?format=.svg"));
    ASSERT_NE(queried.svg(), nullptr) << "\".svg\" anywhere, the query too";
    // An SVG is masked to a 30-by-30 ellipse.
    EXPECT_EQ(queried.svg()->mask(), QRegion(0, 0, 30, 30, QRegion::Ellipse));
    ShowImageByType raster(QStringLiteral("https://icons.test/flag.png"));
    EXPECT_EQ(raster.svg(), nullptr);
    EXPECT_EQ(raster.sizeHint(), QSize(30, 30));
    CachedNetworkSVGImage::imageFileSource() = {};
}

TEST_F(SharedControls, ScaffoldPaintsTheAccountGradientAndMirrorsItsBar)
{
    for (const char *code : {"en", "fa"}) {
        useLanguage(QString::fromLatin1(code));
        // fa is the only right-to-left language in this loop.
        const bool rtl = QLatin1String(code) == QLatin1String("fa");
        int backs = 0;
        // The stack is set to home with settings above it, so the back tap can be seen to close
        // the settings page.
        Navigator::instance().pushNamedAndRemoveAll(QStringLiteral("/HOME_ROUTE"));
        Navigator::instance().pushNamed(QStringLiteral("/SETTINGS"));

        // The body gathers most of this file's controls in one column for the saved render. The
        // checks below look only at the background, the bar, the title and the back button.
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        AppText::Options heading;
        heading.fontSize = 18.0;
        heading.fontWeight = 700;
        heading.color = Qt::white;
        column->addWidget(new AppText(Localization::tr(QStringLiteral("connect")), heading));
        column->addWidget(new AppTextField(fieldOptions(rtl ? QStringLiteral("رمز عبور") : QStringLiteral("Password"))));
        AppTextField::Options masked = fieldOptions({});
        masked.obscuringCharacter = QChar(u'*');
        masked.errorText = rtl ? QStringLiteral("رمز عبور کوتاه است") : QStringLiteral("The password is too short");
        auto *secret = new AppTextField(masked);
        // A masked field with a value and an error text, to be seen in the render.
        secret->editor()->setText(QStringLiteral("hunter2"));
        column->addWidget(secret);
        auto *buttons = new QHBoxLayout;
        buttons->addWidget(new CustomElevatedButton({}, QStringLiteral("RENEW")));
        buttons->addWidget(new RefreshRotatableIcon({false, Qt::white, {}, false}));
        column->addLayout(buttons);
        auto *row = new QHBoxLayout;
        row->addWidget(new AppText(QStringLiteral("DNS")), 1);
        row->addWidget(new AppArrow);
        AppCard::Options card;
        card.height = 50;
        column->addWidget(new AppCard(new QWidget, card));
        column->addLayout(row);
        column->addWidget(
            new CustomEmojiText(QStringLiteral(":mtn: :mci: :ic_flash 4G"), AppFonts::font(AppFonts::appFont(), 13)));
        column->addWidget(new LinerGradientText(QStringLiteral("Velmorant"), AppFonts::font(AppFonts::appFont(), 22, 800),
                                                ThemeHelperExtension::appColors(ThemeHolder::current()).warningGradient));
        AppButton::Options forgot;
        forgot.text = QStringLiteral("Forgot password?");
        forgot.height = 44;
        forgot.width = 220;
        forgot.type = AppButtonType::FORGOT_PASSWORD;
        column->addWidget(new AppButton(forgot));
        column->addWidget(new BoltButton({}, true));
        column->addWidget(new BoltButton({}, false));
        column->addWidget(new ConnectingButton);
        InverseElevatedButton::Options inverse;
        inverse.height = 44;
        inverse.enabledLook = false;
        inverse.text = QStringLiteral("Disabled");
        column->addWidget(new InverseElevatedButton(inverse));
        column->addStretch();

        AppScaffold::Options frame;
        frame.title = QStringLiteral("Velmorant");
        frame.body = body;
        frame.action = new AppArrow;
        frame.back = true;
        frame.onBack = [&] { ++backs; };
        AppScaffold scaffold(frame);
        // The current theme is applied to the scaffold before it is shown and rendered.
        ThemeHolder::current().applyTo(&scaffold);
        scaffold.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        scaffold.resize(400, 1000);
        scaffold.show();
        const QImage image = render(scaffold);
        saveRender(image, QStringLiteral("controls_%1").arg(QLatin1String(code)));

        const QList<QColor> background = ThemeHelperExtension::appColors(ThemeHolder::current()).backgroundGradient;
        // The background gradient runs from the top-left corner to the bottom-right one: its first
        // colour must be at (0, 0) and its last at (399, 999), each within 4.
        EXPECT_TRUE(near(image.pixelColor(0, 0), background.first(), 4));
        EXPECT_TRUE(near(image.pixelColor(399, 999), background.last(), 4));
        const QPoint back = scaffold.leading()->mapTo(&scaffold, scaffold.leading()->rect().center());
        // The back button lies on the right half of the 400-wide page only when the language is
        // right to left.
        EXPECT_EQ(back.x() > 200, rtl) << "back button at the reading start";
        EXPECT_NEAR(scaffold.titleLabel()->geometry().center().x(), 200, 1) << "title centred";
        QTest::mouseClick(scaffold.leading(), Qt::LeftButton);
        // onBack must run once, and the page is then popped, leaving only /HOME_ROUTE.
        EXPECT_EQ(backs, 1);
        EXPECT_EQ(Navigator::instance().stack(), QStringList{QStringLiteral("/HOME_ROUTE")}) << "then the page closes";
    }
}

TEST_F(SharedControls, ScaffoldDrawerOpensFromItsIconAndClosesOnTheBackdrop)
{
    auto *drawer = new QWidget;
    AppScaffold::Options frame;
    frame.title = QStringLiteral("Home");
    frame.body = new QWidget;
    frame.drawer = drawer;
    frame.drawerIcon = QStringLiteral("assets/images/menu.svg");
    AppScaffold scaffold(frame);
    scaffold.resize(400, 700);
    scaffold.show();
    ASSERT_NE(scaffold.leading(), nullptr);
    // When a drawer is given, the leading bar widget is the drawer's icon, and a click on it opens
    // the drawer.
    QTest::mouseClick(scaffold.leading(), Qt::LeftButton);
    EXPECT_TRUE(scaffold.isDrawerOpen());
    EXPECT_TRUE(drawer->isVisible());
    // The drawer's parent is the backdrop, and a click far to the right at (380, 300) must close
    // the drawer.
    QTest::mouseClick(drawer->parentWidget(), Qt::LeftButton, {}, QPoint(380, 300));
    EXPECT_FALSE(scaffold.isDrawerOpen());
}

TEST_F(SharedControls, TheFrameBackgroundAndAFieldArePaintedWithoutStartingPaintThreads)
{
    // A count above zero before anything is painted would make the zero checks below meaningless,
    // so the test stops there.
    if (pooledThreads() > 0)
        GTEST_SKIP() << "an earlier test of this process left pool threads (ctest runs each test alone)";
    AppScaffold::Options options;
    options.body = new QWidget;
    AppScaffold frame(options);
    frame.resize(400, 760);
    // The 400-by-760 frame is rendered straight into an image, and its gradient background must
    // paint without starting any pool thread.
    QImage image(frame.size(), QImage::Format_ARGB32_Premultiplied);
    frame.render(&image);
    EXPECT_EQ(pooledThreads(), 0);
    // An antialiased shape gives a few spans a row: the text field's box too.
    AppTextField field(fieldOptions(QStringLiteral("Password")));
    field.resize(360, 120);
    QImage fieldImage(field.size(), QImage::Format_ARGB32_Premultiplied);
    field.render(&fieldImage);
    EXPECT_EQ(pooledThreads(), 0);

    // The same gradient filled at once gives the same pixels, and does start
    // them: the count above would see them.
    QImage atOnce(frame.size(), QImage::Format_ARGB32_Premultiplied);
    // A single fillRect of the same gradient over the whole image does start pool threads, which
    // shows that pooledThreads can see them.
    QPainter painter(&atOnce);
    painter.fillRect(atOnce.rect(),
                     evenGradient(QPointF(0, 0), QPointF(400, 760),
                                  ThemeHelperExtension::appColors(ThemeHolder::current()).backgroundGradient));
    painter.end();
    EXPECT_GT(pooledThreads(), 0);
    // Below the bar, where only the background shows.
    const QRect below(0, 200, 400, 560);
    // Rows 200 to 759 hold only the background, so they must match pixel for pixel.
    EXPECT_EQ(image.copy(below), atOnce.copy(below));
}

TEST_F(SharedControls, ALongTitleIsDrawnSmallerAndNeverWidensThePage)
{
    // The first title fits at full size; the two longer ones must be drawn smaller.
    const struct {
        const char *title;
        bool smaller;
    } cases[] = {
        {"Velmorant", false}, {"Interruptor de emergencia", true}, {"Conexión más rápida y segura para todos", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        AppScaffold::Options frame;
        frame.title = QString::fromUtf8(c.title);
        frame.body = new QLabel(QStringLiteral("body"));
        frame.back = true;
        AppScaffold scaffold(frame);
        // The minimum width hint must stay within 400 however long the title is, since a wider
        // hint would push the page past the window.
        EXPECT_LE(scaffold.minimumSizeHint().width(), 400) << "the window is 400 wide and cannot grow";
        scaffold.resize(400, 300);
        scaffold.show();
        QCoreApplication::processEvents();
        auto *title = qobject_cast<BarTitle *>(scaffold.titleLabel());
        ASSERT_NE(title, nullptr);
        // fittedFont is the font actually used, and title->font() is the full size it starts from.
        const QFont shown = title->fittedFont();
        EXPECT_EQ(shown.pointSizeF() < title->font().pointSizeF(), c.smaller);
        // The text must fit the title's contents width only when the fitted size is above the
        // smallest allowed size; at that floor it may still be wider.
        if (shown.pointSizeF() > title->font().pointSizeF() * BarTitle::kSmallest) {
            EXPECT_LE(QFontMetrics(shown).horizontalAdvance(title->text()), title->contentsRect().width());
        }
        // The fitted size must never drop below kSmallest times the full size. The 0.01 allows for
        // rounding in the point size.
        EXPECT_GE(shown.pointSizeF(), title->font().pointSizeF() * BarTitle::kSmallest - 0.01);
    }
}
