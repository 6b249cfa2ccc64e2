// The update screen: the offered version, optional or required, what is new,
// and the download links. Leaving it tells the main controller.
#pragma once

#include "ui/screens/app_screen.h"

#include <QStringList>

#include <optional>
#include <string>

class QVBoxLayout;

namespace velmorant {

class AppScaffold;
class MainController;

// The description's items: split at every "/n" (empty parts kept); one item
// without "/n"; none for a description that is only "/n".
QStringList updateItems(const std::optional<std::string> &description);

class UpdateScreen : public AppScreen {
    Q_OBJECT
public:
    explicit UpdateScreen(MainController &controller, QWidget *parent = nullptr);
    ~UpdateScreen() override;

protected:
    void updateView() override;

private:
    MainController &m_controller;
    QVBoxLayout *m_layout;
    std::string m_shown; // what the screen was last built from
};

} // namespace velmorant
