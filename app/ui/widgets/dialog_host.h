// Dialogs, bottom sheets and popup menus inside the window: one stack of
// layers above the pages, each over a barrier, with awaitable results.
#pragma once

#include <QCoro/QCoroTask>
#include <QColor>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

namespace velmorant {

class DialogHost;

// One entry's content. The host places it (centred, along the bottom, or
// where its opener put it) and closes it with a result.
class Layer : public QWidget {
    Q_OBJECT
public:
    enum class Placement { Centre, Bottom, Free };
    // What an entry closed without an answer of its own returns (outside tap,
    // Escape, stack replacement, the host going away).
    static constexpr int Dismissed = 0;

    explicit Layer(Placement placement = Placement::Centre, QWidget *parent = nullptr);
    Placement placement() const { return m_placement; }

    // The card behind the content; a transparent colour draws none.
    void setBackground(const QColor &color)
    {
        m_background = color;
        update();
    }
    void setCornerRadius(double radius)
    {
        m_radius = radius;
        update();
    }
    // The page behind is drawn blurred under the dimming (set before opening).
    void setBlurBehind(bool blur) { m_blurBehind = blur; }
    bool blurBehind() const { return m_blurBehind; }

    // Closes this entry with the result; nothing when it is not open.
    void done(int result);

Q_SIGNALS:
    // Once, when the entry leaves the stack, before the layer is deleted.
    void closed(int result);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override; // a press on the card is not a press outside

private:
    friend class DialogHost;
    Placement m_placement;
    QColor m_background = Qt::white;
    double m_radius = 12;
    bool m_blurBehind = false;
    QPointer<DialogHost> m_host;
};

// The layer stack over the root view's pages. Entries belong to the page that
// was on top when they opened: they hide while another page stands above it
// and close when that page goes.
class DialogHost : public QWidget {
    Q_OBJECT
public:
    explicit DialogHost(QWidget *parent);
    ~DialogHost() override;

    // The most recently made host still alive, or null.
    static DialogHost *global();

    // Opens the layer on top of the stack and returns at once. With
    // `closeOnBackdrop` false the user cannot dismiss it: a tap outside and
    // Escape do nothing, only its own controls, `closeTop` or a stack
    // replacement close it.
    Layer *open(std::unique_ptr<Layer> layer, bool closeOnBackdrop = true);
    // Opens the layer and completes with its result.
    QCoro::Task<int> exec(std::unique_ptr<Layer> layer, bool closeOnBackdrop = true);

    // Closes the topmost entry over the top page; false when there is none.
    bool closeTop(int result = Layer::Dismissed);
    // The user's back: closes the topmost entry over the top page when it may be
    // dismissed. True when there was one (closed or refusing).
    bool back();
    // Closes every entry, topmost first.
    void closeAll();

    // Shows the entries of the page now on top and closes those whose page is gone.
    void setPages(QWidget *topPage, const std::vector<QPointer<QWidget>> &pages);

    // Every open layer, bottom first, shown or not.
    std::vector<Layer *> layers() const;
    // The topmost shown layer, or null.
    Layer *topLayer() const;

Q_SIGNALS:
    // An entry opened or closed: whoever stacks above the host raises itself again.
    void stackChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry;
    class Barrier;
    friend class Layer;

    Entry *topShownEntry() const;
    void finish(Entry *entry, int result);
    void placeAll();
    void place(Entry &entry);
    void refreshVisibility();
    void keepFocusInside(QWidget *now);

    std::vector<std::unique_ptr<Entry>> m_entries;
    QPointer<QWidget> m_topPage;
};

} // namespace velmorant
