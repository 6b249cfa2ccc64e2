// The servers of the selected protocol group, one expandable section per
// country, the fastest-server entry and a refresh. A view of the main
// controller, brought up to date in place: the list keeps its scroll position
// and each section, by its position, whether it is open.
#pragma once

#include "data/models/rp/login_rp/server_records.h"
#include "ui/screens/app_screen.h"
#include "ui/widgets/app_texts.h"
#include "ui/widgets/control_support.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace velmorant {

class AppScaffold;
class MainController;
class RefreshRotatableIcon;
class ShowImageByType;

using ServerTap = std::function<void(const VpnService &)>;
using SpeedTap = std::function<void(const CountryServices &, const VpnService &)>;

// What one server row shows, worked out when its server or the language changes.
struct ServerRowFace {
    QString shownName;
    QList<CustomEmojiText::Item> nameItems;
    std::optional<QColor> dot; // none without a status colour
    QStringList tags;
    // Measured once: each name item's and each tag's text advance.
    QList<double> nameWidths;
    QList<int> tagWidths;
    // What the face was made from, to skip unchanged servers.
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> statusColor;
    std::optional<json::Json> tagSource;
};

// All rows of a country drawn by one widget: status dot, name with its
// pictures, tag chips and the speed icon, whose tap is its own. Only the rows
// in view are painted, so thousands of servers cost no widgets. Tab walks the
// rows and their speed icons; Space or Enter taps the one reached.
class ServerRowsView : public QWidget {
    Q_OBJECT
public:
    using RowTap = std::function<void(std::size_t)>;
    ServerRowsView(RowTap onTap, RowTap onSpeed, QWidget *parent = nullptr);

    // Rows follow the servers; rows whose server did not change keep their
    // face. The top of the list follows at once, the rest over turns of the
    // loop (thousands of faces are a long moment); the list is held meanwhile.
    void setServers(std::shared_ptr<const std::vector<VpnService>> servers);
    // Whether rows are still being made.
    bool building() const { return m_source != nullptr; }
    std::size_t count() const { return m_faces.size(); }
    const ServerRowFace &face(std::size_t row) const { return m_faces.at(row); }
    // Faces made anew since the view was created (the first fill counts them all).
    std::size_t facesMade() const { return m_facesMade; }

    // In this widget's coordinates.
    QRect rowRect(std::size_t row) const;
    QRect speedRect(std::size_t row) const;
    QRect dotRect(std::size_t row) const;
    // The first row whose box reaches `y`; count() below the last.
    std::size_t rowAt(int y) const;
    // The row (and whether its speed icon) the keyboard is on; none without focus.
    struct Target {
        std::size_t row = 0;
        bool speed = false;
        bool operator==(const Target &) const = default;
    };
    std::optional<Target> focusedTarget() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kChipHeight = 25;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Where the parts of a row stand for a width, from the row's top.
    struct RowBoxes {
        int height = 0;
        QRect dot;
        QRect texts;
        QList<QRectF> name;
        QList<QRect> chips;
        QRect speed;
    };
    // Without `placeName` the name's boxes stay empty: its height alone is
    // cheap, its places need the bidi pass.
    RowBoxes boxesFor(const ServerRowFace &face, int width, bool placeName = true) const;
    // Each row's top for the width (one more entry: the bottom), kept for the
    // two widths last asked for (a scroll area asks with and without its
    // bar); only rows made anew are measured again.
    const std::vector<int> &topsFor(int width) const;
    void forgetHeight(std::size_t row);
    // Makes up to `faces` more faces (unchanged rows cost no more than a
    // look); true once the list is done.
    bool makeFaces(std::size_t faces);
    void rowsChanged();
    void paintRow(QPainter &painter, std::size_t row, int top) const;
    std::optional<Target> targetAt(QPoint point) const;
    QRect targetRect(const Target &target) const;
    void tap(const Target &target);
    void showTarget(const Target &target);

    RowTap m_onTap;
    RowTap m_onSpeed;
    int m_iconSide; // the speed icon's, for the screen size the view was made for
    std::vector<ServerRowFace> m_faces;
    std::size_t m_facesMade = 0;
    // The list the faces are being made from, the next row and the pass.
    std::shared_ptr<const std::vector<VpnService>> m_source;
    std::size_t m_next = 0;
    std::uint64_t m_pass = 0;
    bool m_remakeAll = false;
    QFont m_nameFont;
    QFont m_chipFont;
    QFontMetricsF m_nameMetrics;
    QFontMetrics m_chipMetrics;
    QString m_language;
    // Text advances by word and by tag for the fonts: names share most words.
    QHash<QString, double> m_wordWidths;
    QHash<QString, int> m_tagWidths;
    struct Tops {
        int width = -1;
        std::vector<int> heights; // -1: to be measured
        std::vector<int> tops;
        bool stale = true;
    };
    // The last used first. The layout asks for three widths in turn as the
    // list changes (the page's, the scroll area's with and without its bar):
    // with fewer kept, each question measured every row again.
    mutable std::array<Tops, 4> m_tops;
    std::optional<Target> m_pressed;
    std::optional<Target> m_rippleTarget;
    QPointF m_rippleCentre;
    QVariantAnimation m_ripple;
    Target m_focus;
};

// One country: its header and, while open, its servers. The rows are
// prepared when the section first opens: a dashboard of thousands of servers
// over many countries prepares only what is shown. The section keeps no copy
// of the servers: it reads them from `source`, the controller's current data,
// when it prepares rows and when a row is tapped.
class ServerExpansionList : public QWidget {
    Q_OBJECT
public:
    using Source = std::function<const CountryServices *()>;
    // Opens when one of the country's servers has the selected server's identifier.
    ServerExpansionList(const CountryServices &country, const std::optional<VpnService> &selected, Source source,
                        ServerTap onTap, SpeedTap onSpeed, QWidget *parent = nullptr);
    // New data at the same position: the open state stays.
    void setCountry(const CountryServices &country);
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QWidget *header() const { return m_header; }
    // The country's rows, in its order; prepared now if the section never opened.
    ServerRowsView *rows();
    // The rows prepared so far.
    std::size_t builtRows() const;
    QString title() const;

    static bool isSelected(const CountryServices &country, const std::optional<VpnService> &selected);

private:
    void buildRows(const CountryServices &country);
    void tapped(std::size_t row, bool speed);

    bool m_rowsBuilt = false;
    Source m_source;
    ServerTap m_onTap;
    SpeedTap m_onSpeed;
    bool m_expanded = false;
    QWidget *m_header = nullptr;
    QVBoxLayout *m_headerRow = nullptr;
    ShowImageByType *m_icon = nullptr;
    QString m_iconAddress;
    QLabel *m_title = nullptr;
    QLabel *m_arrow = nullptr;
    QWidget *m_children = nullptr;
    ServerRowsView *m_rows = nullptr;
};

class ServerScreen : public AppScreen {
    Q_OBJECT
public:
    explicit ServerScreen(QWidget *parent = nullptr);

    QWidget *fastestEntry() const { return m_fastest; }
    RefreshRotatableIcon *refreshIcon() const { return m_refresh; }
    QScrollArea *list() const { return m_list; }
    const std::vector<ServerExpansionList *> &sections() const { return m_sections; }

protected:
    void updateView() override;

private:
    // The group's countries that have servers, in the dashboard's order: a section each.
    std::vector<const CountryServices *> shownCountries() const;
    void onServerTapped(const VpnService &server);
    void onSpeedTapped(const CountryServices &country, const VpnService &server);

    QPointer<MainController> m_main;
    AppScaffold *m_scaffold = nullptr;
    RefreshRotatableIcon *m_refresh = nullptr;
    QWidget *m_fastest = nullptr;
    QLabel *m_fastestLabel = nullptr;
    QScrollArea *m_list = nullptr;
    QVBoxLayout *m_sectionColumn = nullptr;
    std::vector<ServerExpansionList *> m_sections;
};

} // namespace velmorant
