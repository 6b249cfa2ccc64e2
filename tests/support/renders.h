// Renderings the screen tests keep under the build folder, to be looked at.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

namespace velmorant::testing {

inline void saveRender(const QImage &image, const QString &name)
{
    const QString folder = QStringLiteral(VELMORANT_BUILD_DIR "/renders");
    QDir().mkpath(folder);
    ASSERT_TRUE(image.save(folder + QStringLiteral("/%1.png").arg(name)));
}

inline void saveRender(QWidget *view, const QString &name)
{
    QCoreApplication::processEvents();
    saveRender(view->grab().toImage(), name);
}

} // namespace velmorant::testing
