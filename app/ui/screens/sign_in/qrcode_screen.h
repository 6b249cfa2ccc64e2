// The QR page at "/SIGN_IN_ROUTE_QR": explains the sign-in by QR code; its
// picture opens the scanner, the box at the bottom goes back to the password
// sign-in.
#pragma once

#include "ui/screens/app_screen.h"

class QLabel;

namespace velmorant {

class QrcodeScreen : public AppScreen {
    Q_OBJECT
public:
    explicit QrcodeScreen(QWidget *parent = nullptr);

protected:
    void updateView() override;

private:
    QLabel *m_title = nullptr;
    QLabel *m_description = nullptr;
    QLabel *m_passText = nullptr;
};

} // namespace velmorant
