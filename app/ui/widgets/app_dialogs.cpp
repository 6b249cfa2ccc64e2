#include "ui/widgets/app_dialogs.h"

#include "ui/app_state.h"
#include "core/localization/localization.h"
#include "core/theme/app_fonts.h"
#include "core/utils/app_print.h"
#include "core/utils/cmd/cmd_decision.h"
#include "core/utils/cmd/commands_unix.h"
#include "core/utils/cmd/network_leftovers.h"
#include "core/utils/cmd/process_records.h"
#include "core/utils/detached_task.h"
#include "core/utils/signal_wait.h"
#include "core/utils/desktop_utils.h"
#include "data/datastores/local/shared_store.h"
#include "data/datastores/local/session.h"
#include "core/theme/dark_theme.h"
#include "core/utils/extensions.h"
#include "ui/widgets/app_text_field.h"
#include "ui/widgets/control_support.h"
#include "ui/widgets/fitted_font.h"
#include "ui/widgets/dialog_host.h"
#include "logic/program_exit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>

namespace velmorant {

namespace {

const QString kPasswordWrong = QStringLiteral("Password is wrong");

// A dialog button's label is drawn smaller (down to 60 %) where a language's word is long.
class FitLabel : public QObject {
public:
    explicit FitLabel(QPushButton *button) : QObject(button), m_font(button->font()) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *button = static_cast<QPushButton *>(watched);
        if (event->type() == QEvent::Resize) {
            const QFont fitted = fittedFont(m_font, button->text(), button->width() - 2 * kPadding, 0.6);
            if (fitted != button->font())
                button->setFont(fitted);
        }
        return false;
    }
    static constexpr int kPadding = 14; // the sheet's padding at each side

private:
    QFont m_font;
};

void styleButton(QPushButton *button, bool primary, bool fullWidth)
{
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    // A style sheet that names a weight resolves the font anew: the family is set here.
    button->setFont(AppFonts::font(AppFonts::appFont(), AppFonts::s14(), 700));
    button->installEventFilter(new FitLabel(button));
    // The row may give it less than its label's full width: the label then fits itself.
    button->setMinimumWidth(60);
    button->setStyleSheet(primary
                              ? QStringLiteral("QPushButton { background: rgb(253, 191, 200); color: rgb(170, 4, 4);"
                                               " border: none; border-radius: 6px; padding: 8px 14px; }")
                              : QStringLiteral("QPushButton { background: rgb(223, 223, 223); color: rgb(54, 54, 54);"
                                               " border: none; border-radius: 6px; padding: 8px 14px; }"));
    if (fullWidth)
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Runs a handler given by a caller; nothing above the event loop would receive its failure.
void runHandler(const std::function<void()> &handler, const char *what)
{
    try {
        if (handler)
            handler();
    } catch (const std::exception &error) {
        appPrint(logUi(), QString::fromLatin1(what) + QStringLiteral(" failed: ") + QString::fromUtf8(error.what()));
    }
}

Layer *enclosingLayer(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (auto *layer = qobject_cast<Layer *>(w))
            return layer;
    return nullptr;
}

DialogHost &rootDialogs()
{
    return AppState::dialogHost();
}

QLabel *plainLabel(const QString &text, const QColor &color, double fontSize, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(AppFonts::font(AppFonts::appFont(), fontSize));
    QPalette ink = label->palette();
    ink.setColor(QPalette::WindowText, color);
    label->setPalette(ink);
    return label;
}

// The password dialog on screen, if any.
QPointer<Layer> &openPasswordDialog()
{
    static QPointer<Layer> dialog;
    return dialog;
}

// The password prompt's state: one check at a time, and `ok` once.
struct PasswordPrompt {
    AdminPassword *password = nullptr; // outlives the prompt
    std::function<void()> ok;
    QPointer<AppTextField> field;
    bool checking = false;
    bool accepted = false;
};

QCoro::Task<void> confirmPassword(std::shared_ptr<PasswordPrompt> prompt)
{
    if (prompt->checking || prompt->accepted)
        co_return; // the running check answers; a good password is not checked twice
    prompt->checking = true;
    const QString typed = prompt->field ? prompt->field->text() : QString();
    SudoCheck check = SudoCheck::failed;
    try {
        check = co_await AppDialogs::handleState(prompt->password, typed);
    } catch (const std::exception &error) {
        // Nobody awaits this task: a failure is a refused password.
        appPrint(logUi(), QStringLiteral("password check failed: ") + QString::fromUtf8(error.what()));
    }
    prompt->checking = false;
    if (check != SudoCheck::accepted && check != SudoCheck::notAsked) {
        if (prompt->field) {
            const std::optional<QString> reason = AppDialogs::sudoProblem(check);
            // A refused text goes: the next try starts from an empty field. A
            // password that may be right stays, with what stands in its way.
            if (!reason)
                prompt->field->clear();
            prompt->field->setErrorText(reason.value_or(kPasswordWrong));
        }
        co_return;
    }
    prompt->accepted = true;
    if (prompt->field)
        prompt->field->setErrorText(QString());
    runHandler(prompt->ok, "password continuation");
    checkIconvInstalled(); // the question itself waits for a connection to start
}

// Before the program ends at the password prompt's cancel: what a connection
// of an earlier run left changed, which no repair has put back, is told in
// the terminal and, where the window shows, in a dialog the user closes.
QCoro::Task<void> sayWhatStaysChanged()
{
    const NetworkLeftovers left = co_await CommandsUnix::networkLeftovers();
    if (!left.any())
        co_return;
    left.tellTerminal();
    try {
        if (AppState::dialogHostIfAny())
            co_await AppDialogs::showNetworkLeftChanged(left);
    } catch (const std::exception &error) {
        appPrint(logUi(), QStringLiteral("no window to tell what stays changed: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<void> readAndTellTerminal(QPointer<QObject> reading)
{
    const NetworkLeftovers left = co_await CommandsUnix::networkLeftovers();
    left.tellTerminal();
    delete reading.data();
}

// A quit request while the prompt shows (a signal, the session's end): the
// clean-up cannot run either. What stays changed goes to the terminal, read
// within the orderly end's bound: nothing waits for a click, nor long for a
// hung tool, as the program is asked to go.
QCoro::Task<void> tellTerminalWhatStaysChanged()
{
    const QPointer<QObject> reading = new QObject(QCoreApplication::instance());
    startDetached(logUi(), readAndTellTerminal(reading), QStringLiteral("what stays changed"));
    if (reading)
        co_await nextEmission(reading.data(), &QObject::destroyed, ProgramExit::kOrderlyBound);
}

} // namespace

DialogPositiveButton::DialogPositiveButton(const QString &text, std::function<void()> onPressed, bool fullWidth,
                                           QWidget *parent)
    : QPushButton(Localization::toUpper(text), parent)
{
    styleButton(this, true, fullWidth);
    connect(this, &QPushButton::clicked, this,
            [handler = std::move(onPressed)] { runHandler(handler, "dialog action"); });
}

DialogNegativeButton::DialogNegativeButton(const QString &text, std::function<void()> onPressed, bool fullWidth,
                                           QWidget *parent)
    : QPushButton(Localization::toUpper(text), parent)
{
    styleButton(this, false, fullWidth);
    connect(this, &QPushButton::clicked, this, [this, handler = std::move(onPressed)] {
        QPointer<DialogNegativeButton> self(this);
        runHandler(handler, "dialog action");
        if (!self)
            return; // the handler closed the dialog itself
        if (Layer *layer = enclosingLayer(this))
            layer->done(Layer::Dismissed);
        else
            AppDialogs::closeDialog();
    });
}

std::optional<QString> AppDialogs::sudoProblem(SudoCheck check)
{
    if (check == SudoCheck::notAllowed)
        return Localization::tr(QStringLiteral("sudoAccountNotAllowed"));
    if (check == SudoCheck::expired)
        return Localization::tr(QStringLiteral("sudoPasswordExpired"));
    return std::nullopt;
}

std::chrono::milliseconds &AppDialogs::passwordCheckLimit()
{
    static std::chrono::milliseconds limit{15000};
    return limit;
}

QCoro::Task<SudoCheck> AppDialogs::handleState(AdminPassword *holder, QString password)
{
    const SudoCheck check = co_await checkSudoPassword(password, int(passwordCheckLimit().count()));
    if (check != SudoCheck::accepted && check != SudoCheck::notAsked)
        co_return check;
    if (check == SudoCheck::notAsked)
        appPrint(logUi(), "vesk sudo asks for no password here; the typed one is kept for when it does");
    holder->setAdminPassword(password);
    // Kept encrypted with the other sensitive settings; nobody waits for the write.
    startDetached(logUi(), SharedStore::setSudoPass(password), QStringLiteral("store the password"));
    co_return check;
}

void AppDialogs::askPassAgain(AdminPassword &password)
{
    if (openPasswordDialog())
        return; // already asking
    try {
        askPassDialog(password, [] {
            if (Layer *dialog = openPasswordDialog())
                dialog->done(Layer::Dismissed);
            CmdDecision::repairIfOwed();
        });
    } catch (const std::exception &error) {
        appPrint(logUi(), QStringLiteral("password dialog not shown: ") + QString::fromUtf8(error.what()));
    }
}

void AppDialogs::askPassWhenRefused(const CommandNotifier &notifier, AdminPassword &password)
{
    static const char *const following = "velmorantAsksPassWhenRefused";
    try {
        QWidget *root = AppState::globalContext();
        if (root->property(following).toBool())
            return; // the start screen may run more than once
        root->setProperty(following, true);
        QObject::connect(&notifier, &CommandNotifier::passwordRefused, root,
                         [holder = &password] { askPassAgain(*holder); });
    } catch (const std::exception &error) {
        appPrint(logUi(), QStringLiteral("password dialog not followed: ") + QString::fromUtf8(error.what()));
    }
}

void AppDialogs::askPassDialog(AdminPassword &password, std::function<void()> ok)
{
    if (!SharedStore::getSudoPass().isEmpty()) {
        runHandler(ok, "password continuation");
        return;
    }
    DialogHost &host = rootDialogs();
    auto dialog = std::make_unique<Layer>(Layer::Placement::Centre);
    dialog->setObjectName(QStringLiteral("PasswordDialog"));
    auto prompt = std::make_shared<PasswordPrompt>();
    prompt->password = &password;
    prompt->ok = std::move(ok);

    // Fixed English texts: the prompt comes before any language is chosen.
    auto *title = plainLabel(QStringLiteral("Password Required"), QColor(43, 43, 43), 16, dialog.get());
    title->setObjectName(QStringLiteral("title"));

    AppTextField::Options field;
    field.prefixIcon = QStringLiteral("assets/images/pass_login.svg");
    field.obscuringCharacter = QLatin1Char('*');
    // The field's fill lies on the white dialog: white stars would not read.
    field.textColor = withContrast(
        Qt::white, composed(ThemeHelperExtension::appColors(ThemeHolder::current()).inputFillColor, Qt::white));
    field.maxCharacters = TextFieldLimit::kPassword; // long passwords, taken exactly as typed
    field.onChanged = [holder = &password](const QString &text) { holder->setAdminPassword(text); };
    const auto check = [prompt] { startDetached(logUi(), confirmPassword(prompt), QStringLiteral("password check")); };
    field.onSubmitted = [check](const QString &) { check(); };
    prompt->field = new AppTextField(field, dialog.get());
    prompt->field->setObjectName(QStringLiteral("passwordField"));

    // Fixed English texts, upper-cased as English: Turkish rules would give "CONFİRM".
    auto *confirm = new DialogPositiveButton(QStringLiteral("CONFIRM"), check, true, dialog.get());
    confirm->setObjectName(QStringLiteral("confirmButton"));
    // Cancel ends the program; the dialog stays up until it goes.
    auto *cancel = new QPushButton(QStringLiteral("CANCEL"), dialog.get());
    styleButton(cancel, false, true);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QObject::connect(cancel, &QPushButton::clicked, cancel, [] { ProgramExit::end(1, sayWhatStaysChanged); });

    auto *layout = new QVBoxLayout(dialog.get());
    layout->setContentsMargins(20, 20, 20, 16);
    layout->addWidget(title);
    layout->addSpacing(12);
    layout->addWidget(prompt->field);
    layout->addSpacing(12);
    layout->addWidget(confirm);
    layout->addSpacing(8);
    layout->addWidget(cancel);

    // While it shows, the start's clean-up cannot run: a quit says so too.
    ProgramExit::setWordAtQuit(tellTerminalWhatStaysChanged);
    QObject::connect(dialog.get(), &QObject::destroyed, [] { ProgramExit::setWordAtQuit({}); });
    openPasswordDialog() = dialog.get();
    host.open(std::move(dialog), false);
}

QCoro::Task<void> AppDialogs::showNetworkLeftChanged(NetworkLeftovers left)
{
    DialogHost &host = rootDialogs();
    auto dialog = std::make_unique<Layer>(Layer::Placement::Centre);
    dialog->setObjectName(QStringLiteral("NetworkLeftDialog"));
    auto *text = plainLabel(left.message(), QColor(43, 43, 43), 15, dialog.get());
    text->setObjectName(QStringLiteral("message"));
    Layer *layer = dialog.get();
    auto *exit = new DialogPositiveButton(
        Localization::tr(QStringLiteral("exit")), [layer] { layer->done(Layer::Dismissed); }, true, dialog.get());
    exit->setObjectName(QStringLiteral("exitButton"));
    auto *layout = new QVBoxLayout(dialog.get());
    layout->setContentsMargins(20, 20, 20, 16);
    layout->addWidget(text);
    layout->addSpacing(16);
    layout->addWidget(exit);
    co_await host.exec(std::move(dialog), false);
}

void AppDialogs::showConfirmationDialog(const QString &message, const QString &confirmText,
                                        std::function<void()> onConfirm, double fontSize)
{
    DialogHost &host = rootDialogs();
    auto dialog = std::make_unique<Layer>(Layer::Placement::Centre);
    dialog->setObjectName(QStringLiteral("ConfirmationDialog"));

    auto *text = plainLabel(message, QColor(43, 43, 43), fontSize, dialog.get());
    text->setObjectName(QStringLiteral("message"));

    auto *confirm = new DialogPositiveButton(confirmText, std::move(onConfirm), false, dialog.get());
    confirm->setObjectName(QStringLiteral("confirmButton"));
    auto *cancel = new DialogNegativeButton(Localization::tr(QStringLiteral("cancel")), {}, false, dialog.get());
    cancel->setObjectName(QStringLiteral("cancelButton"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(confirm);
    buttons->addSpacing(8);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(dialog.get());
    layout->setContentsMargins(20, 20, 20, 16);
    layout->addWidget(text);
    layout->addSpacing(12);
    layout->addLayout(buttons);

    host.open(std::move(dialog), true);
}

void AppDialogs::enterDomainDialog(QWidget *, std::function<void(std::optional<QString>)> onSave)
{
    DialogHost &host = rootDialogs();
    auto dialog = std::make_unique<Layer>(Layer::Placement::Centre);
    dialog->setObjectName(QStringLiteral("DomainDialog"));
    // Nothing until the first change.
    auto typed = std::make_shared<std::optional<QString>>();
    auto save = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(onSave));

    AppTextField::Options options;
    options.hint = Localization::tr(QStringLiteral("domainOrIp"));
    options.textColor = QColor(Qt::black);
    // The fill lies on the white dialog: a grey that reads on it, lighter than typed text.
    options.hintColor =
        withContrast(QColor(Qt::gray),
                     composed(ThemeHelperExtension::appColors(ThemeHolder::current()).inputFillColor, Qt::white), 3.5);
    options.maxCharacters = TextFieldLimit::kDomain;
    options.onChanged = [typed](const QString &text) { *typed = text; };
    options.onSubmitted = [typed, save](const QString &) { runHandler([&] { (*save)(*typed); }, "domain save"); };
    auto *field = new AppTextField(options, dialog.get());
    field->setObjectName(QStringLiteral("domainField"));

    // Drawn the other way round from the confirmation dialog: saving is the quiet button.
    auto *saveButton = new DialogNegativeButton(
        Localization::tr(QStringLiteral("save")), [typed, save] { (*save)(*typed); }, true, dialog.get());
    saveButton->setObjectName(QStringLiteral("saveButton"));
    Layer *layer = dialog.get();
    auto *cancel = new DialogPositiveButton(
        Localization::tr(QStringLiteral("cancel")), [layer] { layer->done(Layer::Dismissed); }, true, dialog.get());
    cancel->setObjectName(QStringLiteral("cancelButton"));

    auto *layout = new QVBoxLayout(dialog.get());
    layout->setContentsMargins(20, 20, 20, 16);
    layout->addWidget(field);
    layout->addSpacing(12);
    layout->addWidget(saveButton);
    layout->addSpacing(8);
    layout->addWidget(cancel);

    host.open(std::move(dialog), true);
}

void AppDialogs::showPhone(QWidget *, const QString &phone)
{
    DialogHost &host = rootDialogs();
    auto dialog = std::make_unique<Layer>(Layer::Placement::Centre);
    dialog->setObjectName(QStringLiteral("PhoneDialog"));

    auto *number = plainLabel(phone, QColor(54, 54, 54), 16, dialog.get());
    number->setObjectName(QStringLiteral("phone"));
    number->setProperty("verbatim", true); // dialled as the service wrote it
    number->setWordWrap(false);
    // A number reads left to right in every language.
    number->setLayoutDirection(Qt::LeftToRight);

    auto *ok = new DialogNegativeButton(QStringLiteral("OK"), {}, false, dialog.get());
    ok->setObjectName(QStringLiteral("okButton"));

    auto *layout = new QVBoxLayout(dialog.get());
    layout->setContentsMargins(20, 24, 20, 16);
    layout->addWidget(number);
    layout->addSpacing(16);
    layout->addWidget(ok, 0, Qt::AlignHCenter);

    host.open(std::move(dialog), true);
}

bool AppDialogs::closeDialog()
{
    DialogHost *host = AppState::dialogHostIfAny();
    return host && host->closeTop();
}

} // namespace velmorant
