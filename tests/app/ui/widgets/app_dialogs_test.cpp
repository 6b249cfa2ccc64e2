#include "ui/widgets/app_dialogs.h"

#include "core/theme/app_fonts.h"
#include "ui/widgets/dialog_host.h"

#include "support/root_view_fixture.h"
#include "support/settle.h"

#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace velmorant;
using velmorant::testing::settleUntil;
using velmorant::testing::spinUntil;


namespace {

DialogHost *host()
{
    return qobject_cast<App *>(AppState::globalContext())->dialogHost();
}

QList<Layer *> confirmationDialogs()
{
    QList<Layer *> found;
    for (Layer *layer : host()->layers())
        if (layer->objectName() == QLatin1String("ConfirmationDialog"))
            found << layer;
    return found;
}

QPushButton *button(QWidget *dialog, const char *name)
{
    return dialog->findChild<QPushButton *>(QString::fromLatin1(name));
}

} // namespace

using ConfirmationDialog = velmorant::testing::ShownRootViewTest;

TEST_F(ConfirmationDialog, ShowsTheMessageConfirmKeepsItOpenCancelClosesIt)
{
    int confirmed = 0;
    AppDialogs::showConfirmationDialog(QStringLiteral("Stop the connection?"), QStringLiteral("Disconnect"),
                                       [&confirmed] { ++confirmed; }, 17);
    // Returned at once: the dialog is up, inside the window, and nothing has run.
    ASSERT_EQ(confirmationDialogs().size(), 1);
    QPointer<Layer> dialog = confirmationDialogs().front();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isWindow()) << "no window of its own";
    EXPECT_EQ(dialog->window(), view.get());
    EXPECT_EQ(host()->topLayer(), dialog.data());
    EXPECT_EQ(confirmed, 0);

    auto *message = dialog->findChild<QLabel *>(QStringLiteral("message"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QStringLiteral("Stop the connection?"));
    EXPECT_EQ(message->alignment(), Qt::Alignment(Qt::AlignCenter));
    EXPECT_EQ(message->font().pointSizeF(), 17);
    EXPECT_EQ(message->font().families(), AppFonts::font(AppFonts::appFont(), 17).families());

    // Labels in upper case by the language's rules.
    EXPECT_EQ(button(dialog, "confirmButton")->text(), QStringLiteral("DISCONNECT"));
    EXPECT_EQ(button(dialog, "cancelButton")->text(), QStringLiteral("CANCEL"));

    QTest::mouseClick(button(dialog, "confirmButton"), Qt::LeftButton);
    QTest::mouseClick(button(dialog, "confirmButton"), Qt::LeftButton);
    EXPECT_EQ(confirmed, 2);
    EXPECT_TRUE(dialog->isVisible()) << "confirming leaves the dialog open";

    QTest::mouseClick(button(dialog, "cancelButton"), Qt::LeftButton);
    EXPECT_TRUE(settleUntil([&] { return dialog.isNull(); }));
    EXPECT_EQ(confirmed, 2);
    EXPECT_TRUE(host()->layers().empty());
}

TEST_F(ConfirmationDialog, AnActionCanCloseItsDialogTheLatestClosesFirst)
{
    AppDialogs::showConfirmationDialog(QStringLiteral("first"), QStringLiteral("OK"), [] {}, 15);
    AppDialogs::showConfirmationDialog(QStringLiteral("second"), QStringLiteral("OK"),
                                       [] { AppDialogs::closeDialog(); }, 15);
    ASSERT_EQ(confirmationDialogs().size(), 2);
    QPointer<Layer> first = confirmationDialogs().at(0);
    QPointer<Layer> second = confirmationDialogs().at(1);
    EXPECT_EQ(first->findChild<QLabel *>()->text(), QStringLiteral("first"));
    EXPECT_EQ(second->findChild<QLabel *>()->text(), QStringLiteral("second"));
    EXPECT_EQ(host()->topLayer(), second.data());

    QTest::mouseClick(button(second, "confirmButton"), Qt::LeftButton);
    EXPECT_TRUE(settleUntil([&] { return second.isNull(); }));
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first->isVisible());

    EXPECT_TRUE(AppDialogs::closeDialog());
    EXPECT_TRUE(settleUntil([&] { return first.isNull(); }));
    EXPECT_FALSE(AppDialogs::closeDialog()) << "none left";
}

TEST_F(ConfirmationDialog, ATapOutsideClosesItWithoutRunningTheActionAndServiceTextStaysPlain)
{
    int confirmed = 0;
    const QString markup = QStringLiteral("<img src=\"file:///etc/passwd\"><b>bold</b>");
    AppDialogs::showConfirmationDialog(markup, QStringLiteral("OK"), [&confirmed] { ++confirmed; }, 15);
    QPointer<Layer> dialog = confirmationDialogs().front();
    auto *message = dialog->findChild<QLabel *>(QStringLiteral("message"));
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_EQ(message->text(), markup);

    // Inside the card but off the buttons: nothing happens.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_FALSE(dialog.isNull());
    // Outside the card, on the barrier.
    QWidget *barrier = dialog->parentWidget();
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(settleUntil([&] { return dialog.isNull(); }));
    EXPECT_EQ(confirmed, 0);
}

TEST_F(ConfirmationDialog, TurkishLabelsUseTheDottedCapitalI)
{
    Localization::start(languageTu, languageEn);
    AppDialogs::showConfirmationDialog(QStringLiteral("?"), QStringLiteral("bağlantıyı kes"), [] {}, 15);
    Layer *dialog = confirmationDialogs().front();
    EXPECT_EQ(button(dialog, "cancelButton")->text(), QStringLiteral("İPTAL")); // "İptal", not "IPTAL"
    EXPECT_EQ(button(dialog, "confirmButton")->text(), QStringLiteral("BAĞLANTIYI KES"));
    Localization::start(languageEn, languageEn);
}

TEST(ConfirmationDialogBeforeTheShell, IsAProgrammingError)
{
    EXPECT_THROW(AppDialogs::showConfirmationDialog(QStringLiteral("m"), QStringLiteral("OK"), [] {}, 15), std::logic_error);
}
