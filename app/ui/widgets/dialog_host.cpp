#include "ui/widgets/dialog_host.h"

#include "ui/widgets/control_support.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace velmorant {

namespace {

QPointer<DialogHost> &globalHost()
{
    static QPointer<DialogHost> host;
    return host;
}

// Carries a closed entry's result to its awaiting opener; it belongs to the
// waiting task, so the answer arrives even when the layer is already deleted.
class ResultRelay : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void finished(int result);
};

constexpr int kSideInset = 40;   // a centred dialog keeps this far from the window's sides
constexpr int kMaxDialogWidth = 560;
const QColor kDim(0, 0, 0, 138); // the barrier behind dialogs and sheets
constexpr double kBlurSigma = 1.5;   // the page behind a layer that asks for blur

bool isInside(const QWidget *widget, const QWidget *ancestor)
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (w == ancestor)
            return true;
    return false;
}

// The keyboard goes to the layer's first control that takes focus, else to the layer.
void focusInto(Layer *layer)
{
    for (QWidget *w = layer->nextInFocusChain(); w && w != layer; w = w->nextInFocusChain()) {
        if (!isInside(w, layer))
            break;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(layer) && w->isEnabled()) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    layer->setFocusPolicy(Qt::StrongFocus);
    layer->setFocus(Qt::OtherFocusReason);
}

} // namespace

struct DialogHost::Entry {
    Barrier *barrier = nullptr;
    Layer *layer = nullptr;
    bool dismissible = true;
    QImage backdrop; // the page behind, blurred, when the layer asks for it
    QPointer<QWidget> page;
    QPointer<QWidget> previousFocus;
};

// The full-size area behind one entry: dims (or not) and takes every press
// outside the layer, so nothing below it is reached.
class DialogHost::Barrier : public QWidget {
public:
    Barrier(DialogHost *host, Entry *entry) : QWidget(host), m_host(host), m_entry(entry) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_entry->layer->placement() == Layer::Placement::Free)
            return;
        QPainter painter(this);
        if (!m_entry->backdrop.isNull())
            painter.drawImage(rect(), m_entry->backdrop);
        fillInBands(painter, rect(), kDim);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        if (m_entry->layer->geometry().contains(event->position().toPoint()))
            return;
        if (m_entry->dismissible)
            m_host->finish(m_entry, Layer::Dismissed);
    }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }
    void wheelEvent(QWheelEvent *event) override { event->accept(); }

private:
    DialogHost *m_host;
    Entry *m_entry;
};

Layer::Layer(Placement placement, QWidget *parent) : QWidget(parent), m_placement(placement)
{
    setAutoFillBackground(false);
    if (placement == Placement::Free)
        m_background = Qt::transparent;
    if (placement == Placement::Bottom)
        m_radius = 20;
}

void Layer::done(int result)
{
    if (!m_host)
        return;
    for (const auto &entry : m_host->m_entries)
        if (entry->layer == this) {
            m_host->finish(entry.get(), result);
            return;
        }
}

void Layer::paintEvent(QPaintEvent *)
{
    if (m_background.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.setFillRule(Qt::WindingFill); // the square lower half adds to the rounded card, never cuts it out
    const QRectF area = rect();
    card.addRoundedRect(area, m_radius, m_radius);
    if (m_placement == Placement::Bottom) // square lower corners along the window's edge
        card.addRect(area.adjusted(0, area.height() / 2, 0, 0));
    painter.fillPath(card.simplified(), m_background);
}

void Layer::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

DialogHost::DialogHost(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DialogHost"));
    hide();
    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { keepFocusInside(now); });
    globalHost() = this;
}

DialogHost::~DialogHost()
{
    // Openers waiting for an answer get one.
    closeAll();
    if (globalHost() == this)
        globalHost() = nullptr;
}

DialogHost *DialogHost::global()
{
    return globalHost();
}

Layer *DialogHost::open(std::unique_ptr<Layer> layer, bool closeOnBackdrop)
{
    auto entry = std::make_unique<Entry>();
    entry->dismissible = closeOnBackdrop;
    entry->page = m_topPage;
    entry->previousFocus = QApplication::focusWidget();
    if (layer->blurBehind() && parentWidget())
        entry->backdrop = gaussianBlur(backdropPicture(parentWidget()).toImage(), kBlurSigma);
    entry->barrier = new Barrier(this, entry.get());
    entry->layer = layer.release();
    entry->layer->setParent(entry->barrier);
    entry->layer->m_host = this;
    Entry &shown = *entry;
    m_entries.push_back(std::move(entry));

    place(shown);
    shown.layer->installEventFilter(this); // content that grows or shrinks is placed again
    shown.layer->show();
    refreshVisibility();
    // The keyboard goes to the new entry: its first control that takes focus.
    QWidget *first = shown.layer->nextInFocusChain();
    if (first && isInside(first, shown.layer) && first->focusPolicy() != Qt::NoFocus)
        first->setFocus(Qt::OtherFocusReason);
    else {
        shown.layer->setFocusPolicy(Qt::StrongFocus);
        shown.layer->setFocus(Qt::OtherFocusReason);
    }
    Q_EMIT stackChanged();
    return shown.layer;
}

QCoro::Task<int> DialogHost::exec(std::unique_ptr<Layer> layer, bool closeOnBackdrop)
{
    auto *relay = new ResultRelay;
    Layer *shown = open(std::move(layer), closeOnBackdrop);
    connect(shown, &Layer::closed, relay, &ResultRelay::finished);
    const int result = co_await qCoro(relay, &ResultRelay::finished);
    relay->deleteLater();
    co_return result;
}

DialogHost::Entry *DialogHost::topShownEntry() const
{
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
        if (!(*it)->page || (*it)->page == m_topPage)
            return it->get();
    return nullptr;
}

bool DialogHost::closeTop(int result)
{
    Entry *top = topShownEntry();
    if (!top)
        return false;
    finish(top, result);
    return true;
}

bool DialogHost::back()
{
    Entry *top = topShownEntry();
    if (!top)
        return false;
    if (top->dismissible)
        finish(top, Layer::Dismissed);
    return true;
}

void DialogHost::closeAll()
{
    while (!m_entries.empty())
        finish(m_entries.back().get(), Layer::Dismissed);
}

void DialogHost::setPages(QWidget *topPage, const std::vector<QPointer<QWidget>> &pages)
{
    m_topPage = topPage;
    for (qsizetype i = qsizetype(m_entries.size()) - 1; i >= 0; --i) {
        if (i >= qsizetype(m_entries.size()))
            continue; // an opener closed more than one in answer
        Entry *entry = m_entries[size_t(i)].get();
        if (!entry->page)
            continue; // opened before any page: over whatever is shown
        if (std::find(pages.begin(), pages.end(), entry->page) == pages.end())
            finish(entry, Layer::Dismissed);
    }
    refreshVisibility();
    Q_EMIT stackChanged(); // the entries shown may be others now
}

void DialogHost::finish(Entry *entry, int result)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [entry](const auto &e) { return e.get() == entry; });
    if (it == m_entries.end())
        return;
    std::unique_ptr<Entry> gone = std::move(*it);
    m_entries.erase(it);
    gone->barrier->hide();
    gone->layer->m_host = nullptr;
    refreshVisibility();
    if (gone->previousFocus && gone->previousFocus->isVisible())
        gone->previousFocus->setFocus(Qt::OtherFocusReason);
    Q_EMIT stackChanged();
    // The stack is consistent before anyone hears of the close.
    Q_EMIT gone->layer->closed(result);
    gone->barrier->deleteLater();
}

std::vector<Layer *> DialogHost::layers() const
{
    std::vector<Layer *> all;
    for (const auto &entry : m_entries)
        all.push_back(entry->layer);
    return all;
}

Layer *DialogHost::topLayer() const
{
    Entry *top = topShownEntry();
    return top ? top->layer : nullptr;
}

void DialogHost::refreshVisibility()
{
    bool any = false;
    for (const auto &entry : m_entries) {
        const bool shown = !entry->page || entry->page == m_topPage;
        entry->barrier->setVisible(shown);
        if (shown)
            entry->barrier->raise();
        any = any || shown;
    }
    setVisible(any);
    if (any)
        raise();
}

void DialogHost::placeAll()
{
    for (const auto &entry : m_entries)
        place(*entry);
}

void DialogHost::place(Entry &entry)
{
    entry.barrier->setGeometry(rect());
    Layer *layer = entry.layer;
    switch (layer->placement()) {
    case Layer::Placement::Centre: {
        const int width = std::max(0, std::min(kMaxDialogWidth, this->width() - 2 * kSideInset));
        const int wanted = layer->hasHeightForWidth() ? layer->heightForWidth(width) : layer->sizeHint().height();
        const int height = std::min(wanted, this->height() - 48);
        layer->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
        break;
    }
    case Layer::Placement::Bottom: {
        const int wanted = layer->hasHeightForWidth() ? layer->heightForWidth(width()) : layer->sizeHint().height();
        const int height = std::min(wanted, this->height());
        layer->setGeometry(0, this->height() - height, width(), height);
        break;
    }
    case Layer::Placement::Free:
        break; // its opener placed it
    }
}

bool DialogHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        placeAll();
    } else if (event->type() == QEvent::LayoutRequest) {
        for (const auto &entry : m_entries)
            if (entry->layer == watched)
                place(*entry);
    }
    return QWidget::eventFilter(watched, event);
}

void DialogHost::keepFocusInside(QWidget *now)
{
    // The page below a modal entry takes no keys: focus wandering there (Tab)
    // comes back to the top entry.
    Entry *top = topShownEntry();
    if (!top || !now || !parentWidget() || !isInside(now, parentWidget()) || isInside(now, top->barrier))
        return;
    focusInto(top->layer);
}

} // namespace velmorant

#include "dialog_host.moc"
