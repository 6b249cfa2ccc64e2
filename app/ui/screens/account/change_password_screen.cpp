/*
 * The change-password screen: three masked fields whose texts live on the MainController, not in
 * the widgets. Each edit is trimmed and written to the controller through the kInputs member
 * pointers, and then an update is requested. updateView reads the controller back, empties any
 * field whose input the controller has emptied, and rebuilds the button only when its enabled
 * state or label changes. Submitting the last field or tapping the button starts changePassword
 * detached. The constructor clears the controller's three inputs before the first updateView.
 */
#include "ui/screens/account/change_password_screen.h"

#include "core/localization/localization.h"
#include "core/theme/app_fonts.h"
#include "core/utils/detached_task.h"
#include "logic/main_controller.h"
#include "ui/screens/screen_support.h"
#include "ui/widgets/app_buttons.h"
#include "ui/widgets/app_scaffold.h"
#include "ui/widgets/app_text_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmorant {

namespace {

// The indices match kInputs and m_fields: 0 is the current password, 1 the new one, 2 its
// confirmation. Each string is both a translation key and a field's object name.
const char *const kHints[] = {"oldPass", "newPass", "reNewPass"};

// The three inputs in the order of the fields: how each is read and how a typed text is kept.
struct Input {
    // A pair of member-function pointers, so one loop can read and write any of the three
    // controller inputs.
    const std::optional<QString> &(MainController::*read)() const;
    void (MainController::*enter)(const QString &);
};
const Input kInputs[] = {{&MainController::currentPassword, &MainController::enterCurrentPassword},
                         {&MainController::newPassword, &MainController::enterNewPassword},
                         {&MainController::confirmNewPassword, &MainController::enterConfirmNewPassword}};

bool filled(const std::optional<QString> &input)
{
    // Both an unset input and an empty string count as not filled.
    return input && !input->isEmpty();
}

} // namespace

ChangePasswordScreen::ChangePasswordScreen(MainController &controller, QWidget *parent)
    : AppScreen(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("ChangePasswordScreen"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addStretch();
    m_description = screenText(QString(), AppFonts::s16(), 400, Qt::white, content);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    column->addWidget(m_description);
    MainController *main = &m_controller;
    for (int i = 0; i < 3; ++i) {
        const auto input = kInputs[i];
        AppTextField::Options options;
        options.hint = Localization::tr(QString::fromLatin1(kHints[i]));
        options.obscuringCharacter = QLatin1Char('*');
        options.noSpace = true;
        // Together with noSpace, this limits what the field accepts before anything reaches the
        // controller.
        options.maxCharacters = TextFieldLimit::kPassword;
        options.onChanged = [this, main, input](const QString &text) {
            (main->*input.enter)(text.trimmed());
            requestUpdate();
        };
        options.onSpaceRefused = [this, i] {
            m_fields[i]->setErrorText(Localization::tr(QStringLiteral("spaceNotAllowed")));
        };
        // Enter in the first two fields moves the focus to the next field; in the last it starts
        // the change.
        if (i < 2) {
            options.onSubmitted = [this, i](const QString &) { m_fields[i + 1]->editor()->setFocus(); };
        } else {
            options.onSubmitted = [main](const QString &) {
                startDetached(logUi(), main->changePassword(), QStringLiteral("change password"));
            };
        }
        m_fields[i] = new AppTextField(std::move(options), content);
        m_fields[i]->setObjectName(QString::fromLatin1(kHints[i]));
        // The refusal note stays until the next accepted edit.
        connect(m_fields[i]->editor(), &QLineEdit::textEdited, this, [this, i](const QString &text) {
            // An edit that still contains a space keeps the note.
            if (!text.contains(QLatin1Char(' ')))
                m_fields[i]->setErrorText(QString());
        });
        column->addWidget(m_fields[i]);
    }
    m_buttonSlot = new QVBoxLayout;
    column->addLayout(m_buttonSlot);
    column->addStretch();

    m_scaffold = screenScaffold(this, Localization::tr(QStringLiteral("resetPassTitle")), screenScrollArea(content),
                                true, nullptr, QMargins(25, 15, 25, 15));
    // The fields open empty: inputs typed on an earlier visit would colour the
    // button and be sent without any field showing them.
    for (const Input &input : kInputs)
        (m_controller.*input.enter)(QString());
    // Every emission of changed, including those caused by the field edits above, ends in one
    // queued updateView.
    follow(&m_controller, &MainController::changed);
    updateView();
}

void ChangePasswordScreen::updateView()
{
    m_scaffold->titleLabel()->setText(Localization::tr(QStringLiteral("resetPassTitle")));
    m_description->setText(Localization::tr(QStringLiteral("resetPassDes")));
    for (int i = 0; i < 3; ++i) {
        m_fields[i]->editor()->setPlaceholderText(Localization::tr(QString::fromLatin1(kHints[i])));
        // The controller empties inputs after a successful change: the fields follow.
        const std::optional<QString> &input = (m_controller.*kInputs[i].read)();
        // Only an emptied input is pushed into its field; a non-empty value never overwrites the
        // field, so typing keeps its cursor.
        if (!input || input->isEmpty())
            syncText(m_fields[i]->editor(), QString());
    }
    rebuildButton();
}

void ChangePasswordScreen::rebuildButton()
{
    // The button is enabled only when all three inputs are filled; for example, "a", "b" and ""
    // give false.
    const bool enabled = std::all_of(std::begin(kInputs), std::end(kInputs),
                                     [this](const Input &input) { return filled((m_controller.*input.read)()); });
    const QString text = Localization::tr(QStringLiteral("changePassword"));
    // The first call always builds, because m_button starts null; later calls rebuild only when
    // the state or the translated label has changed.
    if (m_button && enabled == m_buttonEnabled && text == m_buttonText)
        return;
    m_buttonEnabled = enabled;
    m_buttonText = text;
    // The previous button is removed with the slot's contents before its replacement is added.
    clearLayout(m_buttonSlot);
    MainController *main = &m_controller;
    InverseElevatedButton::Options options;
    // The computed state is carried into the button only through its enabledLook option.
    options.enabledLook = enabled;
    options.onTap = [main] { startDetached(logUi(), main->changePassword(), QStringLiteral("change password")); };
    options.text = text;
    m_button = new InverseElevatedButton(options);
    m_button->setObjectName(QStringLiteral("changePassword"));
    m_buttonSlot->addWidget(m_button);
}

} // namespace velmorant
