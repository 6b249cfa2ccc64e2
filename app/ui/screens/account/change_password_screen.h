// The change-password screen: three masked inputs kept on the main controller
// and the button that starts the change there.
#pragma once

#include "ui/screens/app_screen.h"

class QLabel;
class QVBoxLayout;

namespace velmorant {

class AppScaffold;
class AppTextField;
class InverseElevatedButton;
class MainController;

class ChangePasswordScreen : public AppScreen {
    Q_OBJECT
public:
    // Starts with empty inputs; leaving clears them again.
    explicit ChangePasswordScreen(MainController &controller, QWidget *parent = nullptr);
    ~ChangePasswordScreen() override;

protected:
    void updateView() override;

private:
    void clearInputs();
    void rebuildButton();

    MainController &m_controller;
    AppScaffold *m_scaffold;
    QLabel *m_description;
    AppTextField *m_fields[3];
    QVBoxLayout *m_buttonSlot;
    InverseElevatedButton *m_button = nullptr;
    QString m_buttonText;
    bool m_buttonEnabled = false;
};

} // namespace velmorant
