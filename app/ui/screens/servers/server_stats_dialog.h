// The statistics dialog of one server: a card with its name and a table of
// country, quality, delay, address and the providers it works with, over a
// blurred copy of the page. The delay row follows the controller.
#pragma once

#include "data/models/rp/login_rp/server_records.h"
#include "ui/widgets/dialog_host.h"

#include <QPixmap>
#include <QPointer>

class QGridLayout;
class QLabel;
class QStackedWidget;

namespace velmorant {

class MainController;

// Starts the single-server delay test of `server`; its result lands in
// MainController::selectedServerPing.
void startSingleServerTest(MainController &main, const VpnService &server);

class VpnServiceStatsDialog : public Layer {
    Q_OBJECT
public:
    // `backdrop`: the page behind, drawn blurred; may be null.
    VpnServiceStatsDialog(QString countryName, QString countryCode, VpnService server, QWidget *backdrop = nullptr);

    const VpnService &server() const { return m_server; }
    QString countryCode() const { return m_countryCode; }
    QWidget *card() const { return m_card; }
    // The delay row's value cell; null when the row is not shown.
    QStackedWidget *delayValue() const { return m_delay; }
    QWidget *retryIcon() const { return m_retry; }
    QLabel *delayNumber() const { return m_delayNumber; }
    QLabel *addressValue() const { return m_address; }
    // The labels of the rows shown, top to bottom.
    QStringList rowLabels() const { return m_rowLabels; }
    // The value cell of a row by its label's key ("country", "quality", ...); null when not shown.
    QWidget *valueOf(const QString &key) const;

    // Index of the delay cell's pages.
    enum DelayPage { Waiting = 0, Result = 1, Retry = 2 };

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void addRow(const QString &key, QWidget *value);
    void updateDelay();
    void lookUpAddress();
    QRect cardRect() const;
    QRect badgeRect() const;

    VpnService m_server;
    QString m_countryCode;
    QPointer<MainController> m_main;
    QPixmap m_backdrop;       // the page behind, blurred
    QPixmap m_strongBackdrop; // blurred more, under the card
    QPoint m_backdropOffset;
    QWidget *m_card = nullptr;
    QGridLayout *m_table = nullptr;
    QStringList m_rowLabels;
    QMap<QString, QWidget *> m_values;
    QStackedWidget *m_delay = nullptr;
    QLabel *m_delayNumber = nullptr;
    QWidget *m_retry = nullptr;
    QLabel *m_address = nullptr;
};

} // namespace velmorant
