/*
 * Publishes an alert service that shows a non-blocking message box over the view's window. The box
 * has one button per given label, or a single Ok when no label is given, and reports the index of
 * the pressed button to the callback.
 */
#include "alert_dialog_plugin.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

namespace velmorant::host {

namespace {

class AlertDialog : public embedder::AlertDialogService {
public:
    explicit AlertDialog(QWidget *view) : m_view(view) {}

    void showAlert(const QString &title, const QString &message, const QStringList &buttons,
                   std::function<void(int)> onAnswer) override
    {
        // If the view is gone, the QPointer reads null and the box opens without a parent.
        auto *box = new QMessageBox(m_view ? m_view->window() : nullptr);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowTitle(title);
        box->setText(message);
        box->setIcon(QMessageBox::Information);
        QList<QAbstractButton *> added;
        for (const QString &label : buttons)
            added << box->addButton(label, QMessageBox::ActionRole);
        if (buttons.isEmpty())
            added << box->addButton(QMessageBox::Ok);
        // The index is the pressed button's place in the added list; with buttons
        // {"Cancel","Delete"}, pressing Delete gives 1, and no pressed button gives -1.
        QObject::connect(box, &QMessageBox::finished, box, [box, added, onAnswer](int) {
            if (onAnswer)
                onAnswer(static_cast<int>(added.indexOf(box->clickedButton())));
        });
        // open() returns at once, so the answer arrives later through finished.
        box->open();
    }

private:
    QPointer<QWidget> m_view;
};

} // namespace

void AlertDialogPlugin::registerWith(const std::shared_ptr<embedder::PluginRegistrar> &registrar)
{
    registrar->publish(std::make_shared<AlertDialog>(registrar->view()));
}

} // namespace velmorant::host
