// Shared by the settings screens' tests: the shell's current screen and layers,
// clicks on named children, and the renders folder.
#pragma once

#include "composition/app.h"
#include "support/app_shell.h"
#include "support/renders.h"
#include "ui/widgets/dialog_host.h"
#include "ui/widgets/toast_layer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTest>

namespace velmorant::testing {

template <class Screen>
Screen *shownScreen()
{
    return qobject_cast<Screen *>(shell()->shownScreen());
}

// The open layer with this object name, topmost first; null when none.
inline Layer *openLayer(const QString &name)
{
    const std::vector<Layer *> layers = shell()->dialogHost()->layers();
    for (auto it = layers.rbegin(); it != layers.rend(); ++it)
        if ((*it)->objectName() == name)
            return *it;
    return nullptr;
}

template <class Widget = QWidget>
Widget *child(QObject *parent, const QString &name)
{
    Widget *found = parent ? parent->findChild<Widget *>(name) : nullptr;
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

inline void click(QWidget *widget, QPoint at = QPoint())
{
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isVisible());
    QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
}

inline QStringList toastTexts()
{
    QStringList texts;
    if (ToastLayer *layer = ToastLayer::global())
        for (QLabel *toast : layer->toasts())
            texts << toast->text();
    return texts;
}

} // namespace velmorant::testing
