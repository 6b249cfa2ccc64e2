// The buttons of the shared controls.
#pragma once

#include "core/constant/enums.h"
#include "ui/widgets/control_support.h"

#include <QColor>
#include <QString>

#include <optional>

namespace velmorant {

class AppButton : public RippleSurface {
    Q_OBJECT
public:
    struct Options {
        QString text;
        std::optional<int> height;
        std::optional<int> width;
        AppButtonType type = AppButtonType::NORMAL;
        std::function<void()> onTap;
        std::optional<QColor> backgroundColor;
        std::optional<double> fontSize;
        std::optional<QColor> textColor;
    };
    explicit AppButton(Options options, QWidget *parent = nullptr);
    QString text() const { return m_options.text; }
    QSize sizeHint() const override;

protected:
    void paintSurface(QPainter &painter) override;

private:
    Options m_options;
};

// The yellow connect button; its disabled look is darker and still taps.
class BoltButton : public RippleSurface {
    Q_OBJECT
public:
    BoltButton(std::function<void()> onTap, bool enabledLook, QWidget *parent = nullptr);
    bool enabledLook() const { return m_enabledLook; }
    QSize sizeHint() const override;

    static inline const QColor kEnabled = QColor(0xFF, 0xC7, 0x36);
    static inline const QColor kDisabled = QColor(0x8E, 0x6B, 0x21);
    static inline const QColor kText = QColor(0x40, 0x40, 0x40);

protected:
    void paintSurface(QPainter &painter) override;

private:
    bool m_enabledLook;
};

// The grey button shown while the fastest server is searched: a tap stops the
// search and goes home.
class ConnectingButton : public RippleSurface {
    Q_OBJECT
public:
    explicit ConnectingButton(QWidget *parent = nullptr);
    QSize sizeHint() const override;

    static inline const QColor kColor = QColor(0x9F, 0x9F, 0x9F);

protected:
    void paintSurface(QPainter &painter) override;
};

class CustomElevatedButton : public RippleSurface {
    Q_OBJECT
public:
    CustomElevatedButton(std::function<void()> onTap, QString text, QWidget *parent = nullptr);
    QRectF buttonBox() const; // inside the room left for the shadow

protected:
    void paintSurface(QPainter &painter) override;

private:
    QString m_text;
};

class InverseElevatedButton : public RippleSurface {
    Q_OBJECT
public:
    struct Options {
        std::optional<int> height;
        std::optional<int> width;
        std::optional<QColor> color;
        bool enabledLook = true;
        std::function<void()> onTap;
        QString text;
    };
    explicit InverseElevatedButton(Options options, QWidget *parent = nullptr);
    QColor fillColor() const;
    bool enabledLook() const { return m_options.enabledLook; }
    QString text() const { return m_options.text; }
    // For screens that update in place; a tap runs the callback in either look.
    void setEnabledLook(bool enabledLook);
    void setText(const QString &text);
    QSize sizeHint() const override;

protected:
    void paintSurface(QPainter &painter) override;

private:
    Options m_options;
};

// A soft shadow or glow around a rounded box, drawn in rings that fade out.
void paintRoundedGlow(QPainter &painter, const QRectF &box, double radius, QColor color, double spread);
// Text centred in a box, in one line (elided at the end when too long).
void paintCentredText(QPainter &painter, const QRectF &box, const QString &text, const QFont &font, const QColor &color);

} // namespace velmorant
