// The sign-in page at "/SIGN_IN_ROUTE": user name, password and the button
// that signs in; a box at the bottom leads to the QR page.
#pragma once

#include "ui/screens/app_screen.h"

class QLabel;

namespace velmorant {

class AppTextField;
class InverseElevatedButton;
class MainController;

class SignInScreen : public AppScreen {
    Q_OBJECT
public:
    explicit SignInScreen(QWidget *parent = nullptr);

    AppTextField *userNameField() const { return m_userName; }
    AppTextField *passwordField() const { return m_password; }
    InverseElevatedButton *signInButton() const { return m_button; }

protected:
    void updateView() override;

private:
    MainController &m_controller;
    QLabel *m_title = nullptr;
    QLabel *m_description = nullptr;
    AppTextField *m_userName = nullptr;
    AppTextField *m_password = nullptr;
    InverseElevatedButton *m_button = nullptr;
    QLabel *m_qrText = nullptr;
};

} // namespace velmorant
