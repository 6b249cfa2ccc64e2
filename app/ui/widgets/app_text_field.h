// The shared text field: the no-space filter, a length limit set per use and
// cut on character boundaries, masking, and its own rounded decoration.
#pragma once

#include <QColor>
#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace velmorant {

// Drops every space (U+0020) from an edit; tabs and other white space pass.
class NoSpaceFormatter {
public:
    static QString format(const QString &text);
};

// Limits by use: the plain default, passwords, and domain names.
namespace TextFieldLimit {
constexpr int kDefault = 30;
constexpr int kPassword = 128;
constexpr int kDomain = 253;
} // namespace TextFieldLimit

class AppTextField : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString hint;
        QString prefixIcon; // asset key, e.g. "assets/images/pass_login.svg"
        std::optional<QColor> prefixIconColor;
        std::function<void(const QString &)> onChanged;
        std::function<void(const QString &)> onSubmitted;
        QString errorText;
        std::optional<int> height;
        std::optional<QChar> obscuringCharacter;
        std::optional<QColor> textColor;
        std::optional<QColor> hintColor;
        bool noSpace = false;
        std::optional<double> fontSize;
        int maxCharacters = TextFieldLimit::kDefault;
        // Told when the no-space filter dropped a space from an edit.
        std::function<void()> onSpaceRefused;
    };
    explicit AppTextField(Options options, QWidget *parent = nullptr);

    // The text controller, made once and kept.
    QLineEdit *editor() const { return m_editor; }
    QString text() const { return m_editor->text(); }
    void setErrorText(const QString &text);
    // Empties the field as if the user had: the change is told.
    void clear();
    QColor outlineColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void edited(const QString &text);
    void alignForText();
    void fitHint();

    // The line edit keeps a little room on each side of its text.
    static constexpr int kHintSlack = 4;

    Options m_options;
    QLineEdit *m_editor = nullptr;
    QWidget *m_prefix = nullptr;
    QLabel *m_error = nullptr;
    QString m_accepted;
    QFont m_font;
    QColor m_hintColor;
    QLabel *m_wrappedHint = nullptr;
    QString m_style;             // the editor's own sheet, before the fitted size
    double m_shownPointSize = 0; // the size that sheet names
};

} // namespace velmorant
