// The DNS screen: one row per built-in preset; a choice is stored at once and
// used from the next connection on, the running one is left as it is.
#pragma once

#include "ui/screens/app_screen.h"
#include "ui/widgets/control_support.h"

#include <QList>
#include <QPointer>

namespace velmorant {

class AppCheckBox;
class AppScaffold;
class MainController;
class SettingsController;

// The content of one row: a check box in a box 30 by 48, a gap, and the label
// on one line, cut with an ellipsis when too long.
class DnsCheckTile : public QWidget {
    Q_OBJECT
public:
    DnsCheckTile(std::function<void()> onTap, const QString &label, bool ticked, QWidget *parent = nullptr);
    void setLabel(const QString &label);
    void setTicked(bool ticked);
    QString label() const;
    QString shownLabel() const;
    bool ticked() const;
    AppCheckBox *checkBox() const { return m_check; }

private:
    AppCheckBox *m_check;
    class ElidedText *m_label;
};

class DnsScreen : public AppScreen {
    Q_OBJECT
public:
    // The controllers told of a choice; either may be absent.
    DnsScreen(MainController *main, SettingsController *settings, QWidget *parent = nullptr);

    // Stores preset `index` as the choice and tells both controllers.
    void choose(int index);
    QList<DnsCheckTile *> rows() const { return m_tiles; }

protected:
    void updateView() override;

private:
    QPointer<MainController> m_main;
    QPointer<SettingsController> m_settings;
    AppScaffold *m_scaffold = nullptr;
    QList<RippleSurface *> m_rows;
    QList<DnsCheckTile *> m_tiles;
};

} // namespace velmorant
