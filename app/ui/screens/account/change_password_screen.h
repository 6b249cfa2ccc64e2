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
    // The fields start empty; the controller's inputs keep their values.
    explicit ChangePasswordScreen(MainController &controller, QWidget *parent = nullptr);

protected:
    void updateView() override;

private:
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
