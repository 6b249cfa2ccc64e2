/*
 * Checks the window channel's one method, "screen_size". `answerWindowChannelCall` takes a call, a
 * `MethodResult` and a function that yields the screen size, or none. It answers through the
 * result, and these tests count the replies as soon as it returns. `screenSizeText` turns the size
 * into "width,height" with a dot for decimals. `handleWindowChannelCall` is checked against
 * `mainScreenSize`.
 */
#include "window_channel.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <clocale>

using velmorant::embedder::MethodCall;
using velmorant::embedder::MethodReply;
using velmorant::embedder::MethodResult;
using namespace velmorant::host;

namespace {

// Collects every reply a result gave, so a test can require exactly one answer rather than none or
// two.
struct Answers {
    std::vector<MethodReply> replies;
};

// The screen optional is captured by copy, so the provider gives the same size however often it is
// read; a null `arguments` is the default.
Answers ask(const QString &method, const std::optional<QSizeF> &screen, const QVariant &arguments = {})
{
    Answers answers;
    MethodResult result([&answers](const MethodReply &reply) { answers.replies.push_back(reply); });
    answerWindowChannelCall(MethodCall{method, arguments}, result, [screen]() { return screen; });
    return answers;
}

} // namespace

// Whole numbers gain ".0" (1440 gives "1440.0") and fractions keep their digits (1366.25 gives
// "1366.25"); 1e6 must come out as "1000000.0", not in exponent form.
TEST(WindowChannel, ScreenSizeTextTable)
{
    const struct {
        QSizeF size;
        const char *text;
    } cases[] = {
        {{1440, 900}, "1440.0,900.0"},     {{1728, 1117}, "1728.0,1117.0"}, {{1512.5, 982.5}, "1512.5,982.5"},
        {{1366.25, 768}, "1366.25,768.0"}, {{0.1, 1e6}, "0.1,1000000.0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(screenSizeText(c.size), QString::fromLatin1(c.text)) << c.text;
}

TEST(WindowChannel, SameTextUnderALocaleWithDecimalCommas)
{
    // Kept so the default locale can be restored for the tests that run after this one.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const char *cLocale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // may be absent; QLocale alone still counts
    EXPECT_EQ(screenSizeText({1512.5, 1117}), QStringLiteral("1512.5,1117.0"));
    EXPECT_EQ(screenSizeText({12345.75, 900}), QStringLiteral("12345.75,900.0"));
    // Set back to "C" only when the switch succeeded; a null result means the locale was never
    // changed.
    if (cLocale)
        std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(previous);
}

TEST(WindowChannel, AnswersScreenSizeOnceWhateverTheArguments)
{
    // A null value, a string and a map: the argument is not looked at for this method.
    for (const QVariant &arguments : {QVariant(), QVariant(QStringLiteral("ignored")), QVariant(QVariantMap{{"a", 1}})}) {
        const Answers answers = ask(QStringLiteral("screen_size"), QSizeF(1440, 900), arguments);
        ASSERT_EQ(answers.replies.size(), 1u);
        EXPECT_EQ(answers.replies[0].kind, MethodReply::Kind::Success);
        EXPECT_EQ(answers.replies[0].value.typeId(), QMetaType::QString);
        EXPECT_EQ(answers.replies[0].value.toString(), QStringLiteral("1440.0,900.0"));
    }
}

TEST(WindowChannel, OtherMethodNamesAreNotImplemented)
{
    // Case, surrounding spaces, a prefix or an empty name each miss, so the name must match
    // exactly.
    for (const char *name : {"Screen_size", " screen_size", "screen_size ", "SCREEN_SIZE", "", "screen"}) {
        const Answers answers = ask(QString::fromLatin1(name), QSizeF(1440, 900));
        ASSERT_EQ(answers.replies.size(), 1u) << name;
        EXPECT_EQ(answers.replies[0].kind, MethodReply::Kind::NotImplemented) << name;
    }
}

TEST(WindowChannel, ReadsTheScreenAnewAtEveryCall)
{
    QSizeF current(1440, 900);
    std::vector<QString> texts;
    for (int i = 0; i < 2; ++i) {
        MethodResult result([&texts](const MethodReply &reply) { texts.push_back(reply.value.toString()); });
        answerWindowChannelCall(MethodCall{QStringLiteral("screen_size"), {}}, result,
                                [&current]() { return std::optional<QSizeF>(current); });
        // The provider captures `current` by reference, so the second call sees 1728x1117; a size
        // read once and kept would give "1440.0,900.0" twice.
        current = QSizeF(1728, 1117);
    }
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], QStringLiteral("1440.0,900.0"));
    EXPECT_EQ(texts[1], QStringLiteral("1728.0,1117.0"));
}

TEST(WindowChannel, NoScreenGivesOneErrorAnswer)
{
    // With no screen the answer is a single Error, not a Success with empty text.
    const Answers answers = ask(QStringLiteral("screen_size"), std::nullopt);
    ASSERT_EQ(answers.replies.size(), 1u);
    EXPECT_EQ(answers.replies[0].kind, MethodReply::Kind::Error);
}

TEST(WindowChannel, RealHandlerAnswersWithTheMainScreen)
{
    // Needs a screen where the tests run; without one this stops before the handler is called.
    const auto size = mainScreenSize();
    ASSERT_TRUE(size.has_value());
    Answers answers;
    MethodResult result([&answers](const MethodReply &reply) { answers.replies.push_back(reply); });
    handleWindowChannelCall(MethodCall{QStringLiteral("screen_size"), {}}, result);
    ASSERT_EQ(answers.replies.size(), 1u);
    EXPECT_EQ(answers.replies[0].value.toString(), screenSizeText(*size));
}
