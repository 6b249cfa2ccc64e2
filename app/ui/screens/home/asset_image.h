// A shipped picture drawn at a fixed size, tinted when a colour is given.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace velmorant {

class AssetImage : public QWidget {
    Q_OBJECT
public:
    AssetImage(QString key, QSize size, QColor tint = QColor(), QWidget *parent = nullptr);
    QString key() const { return m_key; }
    void setKey(const QString &key);
    void setTint(const QColor &tint);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_key;
    QColor m_tint;
};

} // namespace velmorant
