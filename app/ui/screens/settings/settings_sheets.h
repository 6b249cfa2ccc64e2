// The sheets of the settings screens: the language and the adapter mode, and
// the description sheet the help icons open. Each fills the window over a
// blurred picture of the page; a tap on that picture or Escape closes it.
#pragma once

#include "ui/widgets/dialog_host.h"

#include <QImage>
#include <QString>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace velmorant {

class SettingsController;

// A sheet over the whole window: the blurred page above, the panel (rounded
// top corners, a handle bar) along the bottom.
class BlurredSheet : public Layer {
    Q_OBJECT
public:
    // `panelHeight`: the panel's height unless its content needs more; none sizes
    // it to its content. Never taller than the window.
    explicit BlurredSheet(std::optional<int> panelHeight, QWidget *parent = nullptr);
    QWidget *panel() const { return m_panel; }
    // Told after each placing whether the whole content fits the window.
    void setOnPlaced(std::function<void(bool fits)> onPlaced) { m_onPlaced = std::move(onPlaced); }
    QVBoxLayout *content() const { return m_content; }
    // Takes the picture of the page under the layer stack and fills it.
    void cover(DialogHost *host);

    // A Gaussian blur of the picture with the given sigma in both directions.

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placePanel();

    std::optional<int> m_panelHeight;
    QWidget *m_panel;
    QVBoxLayout *m_content;
    QImage m_backdrop;
    bool m_pressedOutside = false;
    std::function<void(bool)> m_onPlaced;
};

// The language sheet: a row per interface language with its own fixed name;
// a tap closes the sheet, then switches to that language.
void showChangeLanguageBottomSheet(QWidget *context, SettingsController &settings);
// The adapter sheet: tunnel and proxy; a tap closes the sheet, then asks the
// controller to change the mode (it asks first while a connection runs).
void showInterfaceAdapterBottomSheet(QWidget *context, SettingsController &settings);
// A sheet with an optional bold title over a justified text; both are shown
// as given (already translated). It scrolls when taller than the window.
void descriptionBottomSheet(QWidget *context, const QString &title, const QString &text);

} // namespace velmorant
