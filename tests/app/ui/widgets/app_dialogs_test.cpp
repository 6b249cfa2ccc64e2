#include "ui/widgets/app_dialogs.h"

#include "core/theme/app_fonts.h"

#include "support/root_view_fixture.h"
#include "support/spin.h"

#include <QDialog>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace velmorant;
using velmorant::testing::spinUntil;

namespace {

QList<QDialog *> confirmationDialogs()
{
    return AppState::globalContext()->findChildren<QDialog *>(QStringLiteral("ConfirmationDialog"));
}

QPushButton *button(QDialog *dialog, const char *name)
{
    return dialog->findChild<QPushButton *>(QString::fromLatin1(name));
}

} // namespace

using ConfirmationDialog = velmorant::testing::RootViewTest;

TEST_F(ConfirmationDialog, ShowsTheMessageConfirmKeepsItOpenCancelClosesIt)
{
    int confirmed = 0;
    AppDialogs::showConfirmationDialog(QStringLiteral("Stop the connection?"), QStringLiteral("Disconnect"),
                                       [&confirmed] { ++confirmed; }, 17);
    // Returned at once: the dialog is up and nothing has run.
    ASSERT_EQ(confirmationDialogs().size(), 1);
    QPointer<QDialog> dialog = confirmationDialogs().front();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(confirmed, 0);

    auto *message = dialog->findChild<QLabel *>(QStringLiteral("message"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QStringLiteral("Stop the connection?"));
    EXPECT_EQ(message->alignment(), Qt::Alignment(Qt::AlignCenter));
    EXPECT_EQ(message->font().pointSizeF(), 17);
    EXPECT_EQ(message->font().families(), AppFonts::font(AppFonts::appFont(), 17).families());

    EXPECT_EQ(button(dialog, "confirmButton")->text(), QStringLiteral("Disconnect"));
    EXPECT_EQ(button(dialog, "cancelButton")->text(), Localization::tr(QStringLiteral("cancel")));
    EXPECT_NE(button(dialog, "cancelButton")->text(), QStringLiteral("cancel")) << "translated";

    QTest::mouseClick(button(dialog, "confirmButton"), Qt::LeftButton);
    QTest::mouseClick(button(dialog, "confirmButton"), Qt::LeftButton);
    EXPECT_EQ(confirmed, 2);
    EXPECT_TRUE(dialog->isVisible()) << "confirming leaves the dialog open";

    QTest::mouseClick(button(dialog, "cancelButton"), Qt::LeftButton);
    EXPECT_TRUE(spinUntil([&] { return dialog.isNull(); }));
    EXPECT_EQ(confirmed, 2);
}

TEST_F(ConfirmationDialog, AnActionCanCloseItsDialogTheLatestClosesFirst)
{
    AppDialogs::showConfirmationDialog(QStringLiteral("first"), QStringLiteral("OK"), [] {}, 15);
    AppDialogs::showConfirmationDialog(QStringLiteral("second"), QStringLiteral("OK"),
                                       [] { AppDialogs::closeDialog(); }, 15);
    ASSERT_EQ(confirmationDialogs().size(), 2);
    QPointer<QDialog> second;
    QPointer<QDialog> first;
    for (QDialog *dialog : confirmationDialogs())
        (dialog->findChild<QLabel *>()->text() == QLatin1String("second") ? second : first) = dialog;
    ASSERT_TRUE(first && second);

    QTest::mouseClick(button(second, "confirmButton"), Qt::LeftButton);
    EXPECT_TRUE(spinUntil([&] { return second.isNull(); }));
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first->isVisible());

    EXPECT_TRUE(AppDialogs::closeDialog());
    EXPECT_TRUE(spinUntil([&] { return first.isNull(); }));
    EXPECT_FALSE(AppDialogs::closeDialog()) << "none left";
}
