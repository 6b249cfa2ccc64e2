// The baseline of the start figures: a bare Qt Widgets program with the
// program's window size and one text label, and the same start marks.
#include "start_marks.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    velmorant::host::StartMarks::install(application);
    QLabel label(QStringLiteral("Velmorant"));
    label.setObjectName(QStringLiteral("Label"));
    label.setAlignment(Qt::AlignCenter);
    label.setWindowTitle(QStringLiteral("Bare"));
    label.setFixedSize(400, 760);
    label.show();
    return QApplication::exec();
}
