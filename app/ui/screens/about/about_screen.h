// The about screen: name, logo, version, description and the support, web
// site and privacy links.
#pragma once

#include "ui/screens/app_screen.h"

class QVBoxLayout;

namespace velmorant {

class AppScaffold;

class AboutScreen : public AppScreen {
    Q_OBJECT
public:
    explicit AboutScreen(QWidget *parent = nullptr);

    // The three addresses the links open.
    static QString mailLink();
    static QString siteLink();
    static QString privacyLink();

protected:
    void updateView() override;

private:
    AppScaffold *m_scaffold;
    QVBoxLayout *m_column;
};

} // namespace velmorant
