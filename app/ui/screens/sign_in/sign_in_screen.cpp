/*
 * Builds the password sign-in page and keeps it in step with MainController. The constructor
 * empties the controller's inputs, ties the page to the controller's changed signal and lays out
 * the form. Each edit stores trimmed text in the controller and requests an update; updateView
 * reads the controller back to set the button's look and to clear fields the controller emptied.
 * Enter in the password field and the button both start the controller's login as a detached task.
 */
#include "ui/screens/sign_in/sign_in_screen.h"

#include "ui/app_state.h"
#include "core/dependency_container.h"
#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "core/theme/screen_util.h"
#include "core/utils/detached_task.h"
#include "logic/main_controller.h"
#include "ui/screens/sign_in/sign_in_parts.h"
#include "ui/widgets/app_buttons.h"
#include "ui/widgets/app_scaffold.h"
#include "ui/widgets/app_text_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace velmorant {

namespace {

// The login is not awaited here; its outcome reaches the page through the controller.
void signIn(MainController &controller)
{
    startDetached(logUi(), controller.login(), QStringLiteral("sign-in"));
}

} // namespace

SignInScreen::SignInScreen(QWidget *parent)
    : AppScreen(parent), m_controller(DependencyContainer::find<MainController>())
{
    setObjectName(QStringLiteral("SignInScreen"));
    // The fields open empty: inputs typed on an earlier visit would colour the
    // button and be sent without any field showing them.
    m_controller.enterUsername(QString());
    m_controller.enterPassword(QString());
    // updateView depends on the controller's username and password, so the page listens for its
    // changes.
    follow(&m_controller, &MainController::changed);

    auto *body = new QWidget(this);
    auto *page = new QVBoxLayout(body);
    page->setContentsMargins(0, 0, 0, 0);
    page->addStretch(1);

    auto *form = new QWidget(body);
    // The form is capped at 400 design units, never under 330 px.
    form->setMaximumHeight(std::max(330, static_cast<int>(ScreenUtil::h(400))));
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(static_cast<int>(ScreenUtil::h(12)));
    m_title = signInText(form, "title");
    m_description = signInText(form, "description");
    column->addWidget(m_title);
    column->addWidget(m_description);

    // Long user names and passwords are taken whole; spaces never.
    AppTextField::Options userName;
    userName.prefixIcon = QStringLiteral("assets/images/global.svg");
    userName.noSpace = true;
    // The user name shares the password's character limit.
    userName.maxCharacters = TextFieldLimit::kPassword;
    userName.onChanged = [this](const QString &text) {
        // The controller gets the trimmed text, so leading or trailing spaces never count.
        m_controller.enterUsername(text.trimmed());
        requestUpdate();
    };
    m_userName = new AppTextField(userName, form);
    m_userName->setObjectName(QStringLiteral("userNameField"));

    AppTextField::Options password;
    password.prefixIcon = QStringLiteral("assets/images/pass_login.svg");
    password.noSpace = true;
    password.maxCharacters = TextFieldLimit::kPassword;
    password.obscuringCharacter = QLatin1Char('*');
    password.onChanged = [this](const QString &text) {
        m_controller.enterPassword(text.trimmed());
        requestUpdate();
    };
    // Enter in the password field signs in.
    password.onSubmitted = [this](const QString &) { signIn(m_controller); };
    m_password = new AppTextField(password, form);
    m_password->setObjectName(QStringLiteral("passwordField"));
    // Enter in the user name moves on to the password.
    connect(m_userName->editor(), &QLineEdit::returnPressed, m_password->editor(),
            [this] { m_password->editor()->setFocus(Qt::TabFocusReason); });
    column->addWidget(m_userName);
    column->addWidget(m_password);

    InverseElevatedButton::Options button;
    // The same sign-in path as Enter in the password field.
    button.onTap = [this] { signIn(m_controller); };
    m_button = new InverseElevatedButton(button, form);
    m_button->setObjectName(QStringLiteral("signInButton"));
    column->addWidget(m_button);
    page->addWidget(form);
    page->addStretch(1);

    auto *qr = pictureBox(
        QStringLiteral("assets/images/qr_code.svg"), m_qrText,
        [] { AppState::navigatorKey().pushNamed(QStringLiteral("/SIGN_IN_ROUTE_QR")); }, body);
    qr->setObjectName(QStringLiteral("qrEntry"));
    page->addWidget(qr, 0, Qt::AlignHCenter);

    AppScaffold::Options frame;
    frame.body = body;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AppScaffold(frame, this));

    requestUpdate();
}

void SignInScreen::updateView()
{
    // The controller emptied its inputs (after a sign-in): the fields follow.
    // It never fills them: what the user is typing stays as typed.
    if (m_controller.username().isEmpty() && !m_userName->text().isEmpty())
        syncText(m_userName->editor(), QString());
    if (m_controller.password().isEmpty() && !m_password->text().isEmpty())
        syncText(m_password->editor(), QString());
    styleSignInText(m_title, Localization::tr(QStringLiteral("loginTitle")), 24, 700);
    styleSignInText(m_description, Localization::tr(QStringLiteral("loginDescription")), 16);
    m_userName->editor()->setPlaceholderText(Localization::tr(QStringLiteral("loginUserName")));
    m_password->editor()->setPlaceholderText(Localization::tr(QStringLiteral("loginPassword")));
    m_button->setText(Localization::tr(QStringLiteral("loginLoginButton")));
    // The button looks enabled only when both stored inputs are non-empty.
    m_button->setEnabledLook(!m_controller.username().isEmpty() && !m_controller.password().isEmpty());
    styleSignInText(m_qrText, Localization::tr(QStringLiteral("qrCode")), 12);
}

} // namespace velmorant
