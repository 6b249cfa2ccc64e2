// The servers of the selected protocol group, one expandable section per
// country, the fastest-server entry and a refresh. A view of the main
// controller, brought up to date in place: the list keeps its scroll position
// and each section, by its position, whether it is open.
#pragma once

#include "data/models/rp/login_rp/server_records.h"
#include "ui/screens/app_screen.h"
#include "ui/widgets/control_support.h"

#include <QPointer>

#include <functional>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace velmorant {

class AppScaffold;
class CustomEmojiText;
class MainController;
class RefreshRotatableIcon;
class ShowImageByType;

using ServerTap = std::function<void(const VpnService &)>;
using SpeedTap = std::function<void(const CountryServices &, const VpnService &)>;

// The tag chips of a server, wrapped over as many lines as they need.
class TagChips : public QWidget {
    Q_OBJECT
public:
    explicit TagChips(QWidget *parent = nullptr);
    void setLabels(QStringList labels);
    const QStringList &labels() const { return m_labels; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, m_labels.isEmpty() ? 0 : kHeight}; }

    static constexpr int kHeight = 25;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Each chip's box for the width, in reading order.
    QList<QRect> layoutFor(int width) const;
    QStringList m_labels;
};

// One server: status dot, name with its pictures, tags, and the speed icon,
// whose tap is its own.
class ServerRow : public RippleSurface {
    Q_OBJECT
public:
    ServerRow(std::function<void()> onTap, std::function<void()> onSpeed, QWidget *parent = nullptr);
    void setServer(const VpnService &server);
    const VpnService &server() const { return m_server; }
    QWidget *speedIcon() const { return m_speed; }
    QString shownName() const { return m_shownName; }
    const TagChips *chips() const { return m_chips; }
    // The status dot's colour; none when the server has no status colour.
    std::optional<QColor> dotColor() const;

private:
    VpnService m_server;
    QString m_key; // what the row last drew, to skip unchanged updates
    QString m_shownName;
    QWidget *m_dot = nullptr;
    QVBoxLayout *m_texts = nullptr;
    CustomEmojiText *m_name = nullptr;
    TagChips *m_chips = nullptr;
    QWidget *m_speed = nullptr;
};

// One country: its header and, while open, its servers. The rows are built
// when the section first opens: a dashboard of thousands of servers over
// many countries builds only what is shown.
class ServerExpansionList : public QWidget {
    Q_OBJECT
public:
    // Opens when one of the country's servers has the selected server's identifier.
    ServerExpansionList(const CountryServices &country, const std::optional<VpnService> &selected, ServerTap onTap,
                        SpeedTap onSpeed, QWidget *parent = nullptr);
    // New data at the same position: the open state stays.
    void setCountry(const CountryServices &country);
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QWidget *header() const { return m_header; }
    // Every row of the country, in its order; built now if the section never opened.
    const std::vector<ServerRow *> &rows();
    // The rows built so far.
    std::size_t builtRows() const { return m_rows.size(); }
    QString title() const;

    static bool isSelected(const CountryServices &country, const std::optional<VpnService> &selected);

private:
    std::size_t serverCount() const;
    void buildRows();

    bool m_rowsBuilt = false;
    CountryServices m_country;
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
    QVBoxLayout *m_childRows = nullptr;
    std::vector<ServerRow *> m_rows;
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
