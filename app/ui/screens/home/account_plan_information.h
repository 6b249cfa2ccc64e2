// The plan card of the home screen: the time and traffic credit as two bars;
// a tap opens the popup with the current and the queued plans.
#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;

namespace velmorant {

class CustomPopupMenu;
class MainController;

// The bar: a grey track with the remaining share filled from the start edge.
class DisabledSlider : public QWidget {
    Q_OBJECT
public:
    DisabledSlider(double progress, bool unlimited, QWidget *parent = nullptr);
    void setValue(double progress, bool unlimited);

    // The filled share of the width, 0 to 1: the whole bar when unlimited,
    // else what remains of 100 - |progress| percent; nothing for a progress
    // that is not a finite number.
    static double filledShare(double progress, bool unlimited);
    // The remaining percent the colour is chosen by.
    static double remainingPercent(double progress, bool unlimited);

    static constexpr int kTrackHeight = 7;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_progress;
    bool m_unlimited;
};

// One half of the card: a gradient title, the amount with its total, the bar.
class ListTileSlider : public QWidget {
    Q_OBJECT
public:
    explicit ListTileSlider(QWidget *parent = nullptr);
    void setValues(const QString &title, const QString &amount, const QString &total, double progress, bool unlimited);
    QString title() const { return m_title; }
    QString detail() const;
    DisabledSlider *slider() const { return m_slider; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitDetail();
    QString m_title;
    QString m_fittedFor; // the detail text and the language's font it was fitted with
    QLabel *m_detail = nullptr;
    QWidget *m_titleBox = nullptr;
    DisabledSlider *m_slider = nullptr;
};

// The detail line: the amount, then the total in the accent colour, both with
// the language's digits (rich text of escaped parts).
QString textSpanDetail(const QString &amount, const QString &total);

class AccountPlanInformation : public QWidget {
    Q_OBJECT
public:
    explicit AccountPlanInformation(MainController &controller, QWidget *parent = nullptr);
    void refresh();

    ListTileSlider *timeHalf() const { return m_time; }
    ListTileSlider *trafficHalf() const { return m_traffic; }
    CustomPopupMenu *popup() const { return m_popup; }

private:
    QWidget *buildMenu();

    MainController &m_controller;
    ListTileSlider *m_time = nullptr;
    ListTileSlider *m_traffic = nullptr;
    CustomPopupMenu *m_popup = nullptr;
};

} // namespace velmorant
