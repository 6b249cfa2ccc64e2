/*
 * Tests appPrint and appPrintPieces. They split text into lines, drop empty lines, cut each line
 * into pieces of at most 800 characters, and print each piece as its own line on standard output
 * under one of the program's logging categories. Output is captured with gtest's internal stdout
 * capture. The last test sets Qt logging rules through ScopedRules. It checks that turning a
 * velmorant category off silences both appPrint and the failure line that startDetached prints for
 * that area, while the other areas keep printing.
 */
#include "core/utils/app_print.h"
#include "core/utils/detached_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace velmorant;

// Worked cases: 2000 characters give 800, 800 and 400. A 900-character line gives 800 and 100
// before the next line's 5. Empty text and bare line breaks give no pieces.
TEST(AppPrint, CutsLinesIntoPiecesOfAtMost800)
{
    const struct {
        QString text;
        std::vector<int> lengths;
    } cases[] = {
        {QString(2000, QLatin1Char('x')), {800, 800, 400}},
        {QString(800, QLatin1Char('x')), {800}},
        {QString(801, QLatin1Char('x')), {800, 1}},
        {QString(900, QLatin1Char('x')) + QLatin1Char('\n') + QString(5, QLatin1Char('y')), {800, 100, 5}},
        {QString(), {}},
        {QStringLiteral("\n\n"), {}},
    };
    for (const auto &c : cases) {
        const QStringList pieces = appPrintPieces(c.text);
        std::vector<int> lengths;
        for (const QString &piece : pieces)
            lengths.push_back(static_cast<int>(piece.size()));
        EXPECT_EQ(lengths, c.lengths) << c.text.left(20).toStdString();
    }
}

TEST(AppPrint, EmptyLinesPrintNothing)
{
    EXPECT_EQ(appPrintPieces(QStringLiteral("a\n\nb")), (QStringList{"a", "b"}));
    ::testing::internal::CaptureStdout();
    // The blank line between "a" and "b" prints nothing.
    appPrint(logConnection(), QStringLiteral("a\n\nb"));
    // A number is printed as its decimal text on its own line.
    appPrint(logConnection(), 42);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "a\nb\n42\n");
}

namespace {

// Logging rules for one test, gone at its end.
struct ScopedRules {
    // The filter rules apply to the whole process, so the destructor clears them so that later
    // cases and tests start from the default rules.
    explicit ScopedRules(const QString &rules) { QLoggingCategory::setFilterRules(rules); }
    ~ScopedRules() { QLoggingCategory::setFilterRules(QString()); }
    // Copying is deleted, so no second destructor can clear the rules while a copy is still in
    // use.
    ScopedRules(const ScopedRules &) = delete;
    ScopedRules &operator=(const ScopedRules &) = delete;
};

// The co_return makes this a coroutine, so the exception is stored in the task and reaches
// startDetached when it runs the task. The expected text shows the area name followed by ": gone".
QCoro::Task<void> failing()
{
    throw std::runtime_error("gone");
    co_return;
}

// What each area writes for a text, a number and a failed detached task.
std::string printedByEveryArea()
{
    const struct {
        const QLoggingCategory &area;
        const char *name;
    } areas[] = {
        {logStartup(), "startup"},       {logSettings(), "settings"}, {logAccount(), "account"},
        {logConnection(), "connection"}, {logSystem(), "system"},     {logUi(), "ui"},
    };
    ::testing::internal::CaptureStdout();
    for (const auto &a : areas) {
        // "\n\nnext" prints "next" on its own line after the name, and the blank line is dropped.
        appPrint(a.area, QString::fromLatin1(a.name) + QStringLiteral("\n\nnext"));
        appPrint(a.area, 7);
        startDetached(a.area, failing(), QString::fromLatin1(a.name));
    }
    return ::testing::internal::GetCapturedStdout();
}

// Builds the four lines each area prints, in the order printedByEveryArea writes them: name,
// "next", "7", then the failure line.
std::string linesOf(std::initializer_list<const char *> names)
{
    std::string text;
    for (const char *name : names)
        text += std::string(name) + "\nnext\n7\n" + name + ": gone\n";
    return text;
}

} // namespace

TEST(AppPrint, AnAreaTurnedOffWritesNothingAndTheOthersWriteAsBefore)
{
    // All categories share the "velmorant." prefix, which the wildcard rules below match.
    EXPECT_EQ(velmorant::logConnection().categoryName(), std::string_view("velmorant.connection"));
    // The expected output shows the prints use the info level. "velmorant.settings.info=false"
    // silences settings, while "*.debug=false" silences nothing.
    const struct {
        const char *rules;
        std::string printed;
    } cases[] = {
        {"", linesOf({"startup", "settings", "account", "connection", "system", "ui"})},
        // A system-wide rule against debug output leaves the print on.
        {"*.debug=false", linesOf({"startup", "settings", "account", "connection", "system", "ui"})},
        {"velmorant.connection=false", linesOf({"startup", "settings", "account", "system", "ui"})},
        {"velmorant.settings.info=false\nvelmorant.ui=false", linesOf({"startup", "account", "connection", "system"})},
        {"velmorant.*=false\nvelmorant.account=true", linesOf({"account"})},
        {"velmorant.*=false", ""},
    };
    for (const auto &c : cases) {
        // A new ScopedRules per case, so each rule set is cleared before the next one is set.
        const ScopedRules rules(QString::fromLatin1(c.rules));
        EXPECT_EQ(printedByEveryArea(), c.printed) << c.rules;
    }
}
