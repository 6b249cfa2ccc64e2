// The scanner page at "/SCANNER_SCREEN_ROUTE". There is no camera scanner on
// the desktop: the scanning frame stands over a dark area with a line saying
// so, and no code is ever read.
#pragma once

#include "ui/screens/app_screen.h"

class QLabel;

namespace velmorant {

class ScannerScreen : public AppScreen {
    Q_OBJECT
public:
    static constexpr int kCutOut = 300;
    static constexpr int kCornerLength = 150;
    static constexpr int kCornerRadius = 10;

    explicit ScannerScreen(QWidget *parent = nullptr);
    // The square cut-out of the scanning frame, centred in the page.
    QRect cutOut() const;

protected:
    void updateView() override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *m_scanText = nullptr;
    QLabel *m_unavailable = nullptr;
};

} // namespace velmorant
