/*
 * Tests the environment hooks of the test build. Each TestHook in kHooks must read a variable of
 * its own and return that variable's value. No header or source under app and host, except env.h
 * and env.cpp, may name those variables or read one through a k...Variable constant or
 * testHookVariable.
 */
#include "env.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>

using namespace velmorant;

namespace {

// Both tests walk this list, so a hook left out here is neither checked for its value nor searched
// for in the sources.
const TestHook kHooks[] = {TestHook::ToolFolder,         TestHook::EngineFolder,  TestHook::ApiCaFile,
                           TestHook::ApiHosts,           TestHook::RemoteHostUrl, TestHook::KeyMaterial,
                           TestHook::CrashReportAddress, TestHook::SupportEmail,  TestHook::WebsiteHost};

} // namespace

// The tests' build reads the hooks (the same gate compiled without them is
// hooks_off_tests); each hook its own variable.
TEST(TestHooksBuiltIn, EachHookReadsItsOwnVariable)
{
    ASSERT_TRUE(testHooksBuilt());
    std::set<std::string> names;
    for (TestHook hook : kHooks) {
        const char *name = testHookVariable(hook);
        names.insert(name);
        // Both the old value and whether it was set are kept, since empty and unset differ, so the
        // environment is restored as it was found.
        const QByteArray previous = qgetenv(name);
        const bool wasSet = qEnvironmentVariableIsSet(name);
        qputenv(name, QByteArray("/hook/") + name);
        EXPECT_EQ(testHook(hook), QStringLiteral("/hook/") + QLatin1String(name));
        if (wasSet)
            qputenv(name, previous);
        else
            qunsetenv(name);
    }
    // If the set of names is smaller than kHooks, two hooks share a variable.
    EXPECT_EQ(names.size(), std::size(kHooks));
}

// The gate holds only while nothing else in the program reads those variables.
TEST(TestHooksBuiltIn, NoOtherCodeOfTheProgramReadsTheirVariables)
{
    const QRegularExpression readsAConstant(
        QStringLiteral(R"((getenv|qgetenv|qEnvironmentVariable\w*)\s*\(\s*(\w+::)*(k\w*Variable|testHookVariable)\b)"));
    int files = 0;
    for (const char *part : {"app", "host"}) {
        QDirIterator it(QStringLiteral(VELMORANT_SOURCE_DIR "/") + QLatin1String(part),
                        {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(QLatin1String("/app/env.h")) || path.endsWith(QLatin1String("/app/env.cpp")))
                continue;
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            const QString text = QString::fromUtf8(file.readAll());
            ++files;
            for (TestHook hook : kHooks)
                EXPECT_FALSE(text.contains(QLatin1String(testHookVariable(hook)))) << path.toStdString();
            EXPECT_FALSE(text.contains(readsAConstant)) << path.toStdString();
        }
    }
    // More than 100 files must be read, so a wrong source folder cannot pass by scanning nothing.
    EXPECT_GT(files, 100);
}
