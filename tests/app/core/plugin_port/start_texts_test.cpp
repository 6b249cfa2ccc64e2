// The texts a start hands the engines, for one server of every kind in each
// mode the user can choose (adapter, DNS preset, child protection, domain
// rules), compared whole with the texts kept in start_texts.json. Any change
// of a built text, a key, its order or its spelling shows here.
//
// VELMORANT_CAPTURE_START_TEXTS=<file> writes the current texts to <file>
// instead (to renew the kept texts after an intended change).
#include "app/core/plugin_port/start_texts_cases.h"

#include <QFile>

using namespace velmorant;
using namespace velmorant::testing::start_texts;

namespace {

class StartTexts : public StartTextsStore {};

} // namespace

TEST_F(StartTexts, EveryKindInEveryModeAsKept)
{
    const auto built = buildAll();
    if (const QString capture = qEnvironmentVariable("VELMORANT_CAPTURE_START_TEXTS"); !capture.isEmpty()) {
        QFile out(capture);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray::fromStdString(keptText(built)));
        GTEST_SKIP() << "texts written to " << capture.toStdString();
    }
    QFile in(QStringLiteral(VELMORANT_SOURCE_DIR "/tests/app/core/plugin_port/start_texts.json"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const Json kept = Json::parse(in.readAll().toStdString());
    ASSERT_EQ(kept.size(), built.size());
    for (const auto &[name, texts] : built) {
        ASSERT_TRUE(kept.contains(name)) << name;
        const Json &expected = kept[name];
        ASSERT_EQ(expected.size(), texts.size()) << name;
        // The kept documents written compact give the engines' texts byte for byte, key order included.
        for (std::size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(texts[i], expected[i].dump()) << name << " text " << i;
    }
}
