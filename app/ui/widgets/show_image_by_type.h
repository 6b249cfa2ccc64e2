// A picture from an address: SVG through the shared icon cache, anything else
// as a raster through the disk image cache; both clipped to a circle.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace velmorant {

class CachedNetworkSVGImage;

class ShowImageByType : public QWidget {
    Q_OBJECT
public:
    explicit ShowImageByType(QString address, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    // The picture's side (30 unless set); a control without an address stays empty.
    void setSide(int side);
    CachedNetworkSVGImage *svg() const { return m_svg; }
    bool hasRaster() const { return !m_raster.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QString m_address;
    CachedNetworkSVGImage *m_svg = nullptr;
    QImage m_raster;
    int m_side;
    bool m_asked = false;
};

} // namespace velmorant
