// The home screen's drawer: the service's banner, the user's name, the
// secondary pages, the dashboard's contact and payment links, the update band,
// sign-out and the version.
#pragma once

#include "ui/widgets/control_support.h"

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

class QVBoxLayout;

class QScrollArea;

namespace velmorant {

class MainController;
struct AppData;

// One entry: a picture in a 25 by 25 area, the label; the whole row taps.
class DrawerListTile : public RippleSurface {
    Q_OBJECT
public:
    DrawerListTile(QWidget *picture, const QString &label, std::function<void()> onTap, QColor color = QColor(),
                   QWidget *parent = nullptr);
    QString label() const { return m_label; }
    QWidget *picture() const { return m_picture; }

private:
    QString m_label;
    QWidget *m_picture;
};

class DrawerItems {
public:
    struct Icon {
        QString key; // empty: nothing
        QSize size;
    };
    // The picture of an app-data icon code (compared exactly).
    static Icon getDrawerMenuIcon(const QString &code);
    // The app-data entries, in the dashboard's order, without the reserved names.
    static std::vector<AppData> listedAppData(const MainController &controller);
    // Opens one entry: the number dialog for a phone entry, else its value as a link.
    static void open(const AppData &entry);
};

// The drawer's banner: the picture at twice as wide as high, cropped to fill.
class DrawerBanner : public QWidget {
    Q_OBJECT
public:
    DrawerBanner(QString address, std::function<void()> onTap, QWidget *parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width / 2; }
    QSize sizeHint() const override { return {200, 100}; }
    bool loaded() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_address;
    std::function<void()> m_onTap;
    QImage m_image;
};

class NavigationBarDrawer : public QWidget {
    Q_OBJECT
public:
    // `closeDrawer` closes the drawer this one stands in.
    NavigationBarDrawer(MainController &controller, std::function<void()> closeDrawer, QWidget *parent = nullptr);
    // Builds the contents again from the controller (at each opening).
    void refresh();

    QList<DrawerListTile *> entries() const;
    DrawerBanner *banner() const { return m_banner; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildHeader();
    void addEntries(QVBoxLayout *column);
    QWidget *buildFooter();

    MainController &m_controller;
    std::function<void()> m_closeDrawer;
    QScrollArea *m_scroll = nullptr;
    DrawerBanner *m_banner = nullptr;
};

} // namespace velmorant
