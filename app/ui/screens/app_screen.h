// The common base of the route screens: made anew at each opening, it follows
// its controllers, the theme and the language and brings itself up to date in
// place, so what the user is doing (text, focus, cursor, scroll, open sections)
// survives every update.
#pragma once

#include <QWidget>

class QLineEdit;

namespace velmorant {

class MainController;

// The main controller when one is registered (always, in the program), else null.
MainController *registeredMainController();

class AppScreen : public QWidget {
    Q_OBJECT
public:
    explicit AppScreen(QWidget *parent = nullptr);

    // Each emission of the source's signal asks for an update (a controller's
    // `changed`, say). The screen stops following when either side goes.
    template <class Source, class Signal>
    void follow(Source *source, Signal signal)
    {
        connect(source, signal, this, &AppScreen::requestUpdate);
    }

    // One update on the next turn of the loop, however many asks come first.
    void requestUpdate();
    int updateCount() const { return m_updates; }

protected:
    // Brings texts, colours and values up to date on the widgets in place.
    virtual void updateView() = 0;
    // Sets a field's text only when it differs: the cursor, selection and undo
    // history of a field the user is typing in stay.
    static void syncText(QLineEdit *field, const QString &text);

private:
    void runUpdate();

    bool m_pending = false;
    int m_updates = 0;
};

} // namespace velmorant
