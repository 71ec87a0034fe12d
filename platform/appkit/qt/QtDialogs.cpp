#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

#include "platform/appkit/Application.h"
#include "platform/appkit/ModalBackend.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/qt/QtHost.h"
#include "platform/appkit/qt/QtHostShared.h"
#include "platform/appkit/qt/QtSupport.h"
#include "platform/appkit/qt/WindowPolicy.h"

// Alerts, panels and pop-up menus the program asks for, as Qt dialogs and menus.

namespace appkit::qt {

namespace {

// An alert's dialog: Escape (and the close box) press its Cancel or No button; an alert with one
// button takes Escape as that button; otherwise Escape does nothing.
class AlertDialog final : public QDialog {
public:
    using QDialog::QDialog;
    std::function<void()> onEscape;

protected:
    void reject() override {
        if (onEscape) onEscape();
    }
};

// The window an alert or panel belongs to: the key window, else the main one. The dialog is
// transient for it, so the window manager keeps it above that window (in its layer too).
QWidget* alertParent() {
    auto& app = Application::shared();
    Window* w = app.keyWindow() ? app.keyWindow() : app.mainWindow();
    return w ? dynamic_cast<QWidget*>(w->host()) : nullptr;
}

// The dialogs that wait for the user to turn to the program, in the policy's order, each with what
// brings it forward while it is not on screen.
WaitingDialogs& waitingDialogs() {
    static WaitingDialogs waiting;
    return waiting;
}
std::map<WaitingDialogs::Id, std::function<void()>>& bringForwardCalls() {
    static std::map<WaitingDialogs::Id, std::function<void()>> calls;
    return calls;
}
void bringWaitingDialogForward(WaitingDialogs::Id id) {
    if (const auto call = bringForwardCalls().find(id); call != bringForwardCalls().end()) std::function(call->second)();
}
// The user turned to the program (it became active, or one of its windows took the keyboard).
void userTurnedToProgram() {
    if (waitingDialogs().empty() || !activationReportHolds()) return;
    for (const WaitingDialogs::Id id : waitingDialogs().onTurnTo()) bringWaitingDialogForward(id);
}

class WaitingDialog {
public:
    explicit WaitingDialog(std::function<void()> call) : id_(waitingDialogs().wait()) {
        bringForwardCalls()[id_] = std::move(call);
    }
    ~WaitingDialog() {
        waitingDialogs().ended(id_);
        bringForwardCalls().erase(id_);
    }
    WaitingDialog(const WaitingDialog&) = delete;
    WaitingDialog& operator=(const WaitingDialog&) = delete;

private:
    const WaitingDialogs::Id id_;
};

// While a dialog waits, what the user does in the program's other windows (clicks, keys, the
// wheel) does not reach them: the dialog is modal without asking the window system for it.
class OtherWindowsBlocked final : public QObject {
public:
    explicit OtherWindowsBlocked(QDialog& dialog) : dialog_(&dialog) { qApp->installEventFilter(this); }
    ~OtherWindowsBlocked() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Wheel: {
                auto* widget = qobject_cast<QWidget*>(watched);
                return widget && dialog_ && widget->window() != dialog_;
            }
            default:
                return false;
        }
    }

private:
    QPointer<QDialog> dialog_;
};

// Shows a dialog and waits until it is answered or goes (with the window it belongs to). While
// the program is active the dialog comes forward at once with the keyboard, `focus` on its default
// button. While another program is active (the dialog was brought by something outside the user's
// hands: a unit coming back, a driver message) nothing comes over that program and nothing takes
// its keyboard, so a key typed there cannot answer the dialog: the window the dialog serves is
// marked as wanting attention, and the dialog comes forward with the keyboard as soon as the user
// turns to this program, or asks for it from outside (a second start: UserRequest). Meanwhile the
// program's other windows take no input.
void runDialog(QDialog& d, QWidget* focus) {
    QPointer<QDialog> dialog(&d);
    QEventLoop loop;
    QObject::connect(&d, &QDialog::finished, &loop, &QEventLoop::quit);
    QObject::connect(&d, &QObject::destroyed, &loop, &QEventLoop::quit);
    const auto bringForward = [dialog, focus = QPointer<QWidget>(focus)] {
        if (!dialog) return;
        dialog->setModal(true);
        dialog->setAttribute(Qt::WA_ShowWithoutActivating, false);
        dialog->show();
        if (focus) focus->setFocus(Qt::ActiveWindowFocusReason);
        dialog->raise();
        if (userRequests() > 0) activateForUser(*dialog);
        else dialog->activateWindow();
    };
    std::optional<OtherWindowsBlocked> blocked;
    std::optional<WaitingDialog> waiting;
    QWidget* served = d.parentWidget() ? d.parentWidget()->window() : nullptr;
    if (WindowPolicy::dialog(situation(), served && served->isVisible()) == WindowPolicy::Dialog::ComeForward) {
        bringForward();
    } else {
        blocked.emplace(d);
        markWantsAttention(*served);
        waiting.emplace([dialog, bringForward] {
            if (dialog && !dialog->isVisible()) bringForward();
        });
        static const bool watching = [] {
            QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp, [](Qt::ApplicationState s) {
                if (s == Qt::ApplicationActive) userTurnedToProgram();
            });
            QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow* focus) {
                if (focus) userTurnedToProgram();
            });
            return true;
        }();
        (void)watching;
    }
    loop.exec(QEventLoop::DialogExec);
}

// Alerts and panels as Qt dialogs, buttons in the order given with the first on the right as
// the default. An alert is centred on its window and titled with the program's name (a legacy
// panel with its own title); its texts
// wrap and the dialog takes the size its content needs, so nothing is cut.
class DialogBackend final : public ModalBackend {
public:
    AlertAnswer runAlert(const AlertRequest& r) override {
        ensureProgramIcon();
        // Deleted with the window it belongs to, should that window go while the alert is up.
        QPointer<AlertDialog> dialog = new AlertDialog(alertParent());
        AlertDialog& d = *dialog;
        d.setWindowTitle(windowManagerTitle(r.title));
        auto* v = new QVBoxLayout(&d);
        v->setSizeConstraint(QLayout::SetFixedSize);
        v->setContentsMargins(20, 20, 20, 16);
        v->setSpacing(14);
        auto* top = new QHBoxLayout();
        top->setSpacing(16);
        auto* icon = new QLabel();
        std::optional<Image> img = r.iconName.empty() ? std::nullopt : Image::named(r.iconName);
        QPixmap pixmap;
        if (img && !img->isEmpty()) pixmap = QPixmap::fromImage(img->data()->get());
        else if (!QApplication::windowIcon().isNull()) pixmap = QApplication::windowIcon().pixmap(64, 64);
        if (!pixmap.isNull()) {
            icon->setPixmap(pixmap.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            top->addWidget(icon, 0, Qt::AlignTop);
        } else {
            delete icon;
        }
        auto* texts = new QVBoxLayout();
        auto* msg = new QLabel(qs(r.messageText));
        QFont f = msg->font();
        f.setBold(true);
        msg->setFont(f);
        msg->setWordWrap(true);
        // Wide enough for a usual message on one or two lines; longer ones wrap, never clip.
        const int width = std::min(420, std::max(260, QFontMetrics(f).horizontalAdvance(msg->text()) + 8));
        msg->setMinimumWidth(width);
        texts->addWidget(msg);
        if (!r.informativeText.empty()) {
            auto* info = new QLabel(qs(r.informativeText));
            info->setWordWrap(true);
            info->setMinimumWidth(width);
            texts->addWidget(info);
        }
        top->addLayout(texts, 1);
        v->addLayout(top);
        QCheckBox* suppress = nullptr;
        if (r.showsSuppressionButton) {
            suppress = new QCheckBox(qs(r.suppressionTitle));
            v->addWidget(suppress);
        }
        auto* row = new QHBoxLayout();
        row->addStretch(1);
        std::optional<size_t> chosen;
        const std::optional<size_t> cancel = WindowPolicy::escapeButton(r.buttons);
        QPushButton* defaultButton = nullptr;
        for (size_t i = r.buttons.size(); i-- > 0;) {
            auto* b = new QPushButton(qs(r.buttons[i]));
            b->setMinimumWidth(std::max(80, b->sizeHint().width()));
            if (i == 0) {
                b->setDefault(true);
                b->setAutoDefault(true);
                defaultButton = b;
            } else {
                b->setAutoDefault(false);
            }
            QObject::connect(b, &QPushButton::clicked, &d, [&d, &chosen, i] {
                chosen = i;
                d.accept();
            });
            row->addWidget(b);
        }
        d.onEscape = [&d, &chosen, cancel] {
            if (!cancel) return;
            chosen = *cancel;
            d.accept();
        };
        v->addLayout(row);
        runDialog(d, defaultButton);
        const bool suppressed = dialog && suppress && suppress->isChecked();
        delete dialog.data();
        return {chosen.value_or(WindowPolicy::unansweredButton(r.buttons)), suppressed};
    }

    FilePanelAnswer runFilePanel(const FilePanelRequest& r) override {
        // A panel lies above the window it serves; deleted with that window, should it go while
        // the panel is up.
        QPointer<QFileDialog> panel = new QFileDialog(alertParent());
        QFileDialog& d = *panel;
        d.setWindowTitle(windowManagerTitle(r.title));
        d.setDirectory(qs(r.directory));
        QStringList filters;
        if (!r.allowedFileTypes.empty()) {
            QString patterns;
            for (const auto& t : r.allowedFileTypes) patterns += (patterns.isEmpty() ? "*." : " *.") + qs(t);
            filters << patterns;
        }
        if (r.save) {
            d.setAcceptMode(QFileDialog::AcceptSave);
            d.setFileMode(QFileDialog::AnyFile);
            d.selectFile(qs(r.nameFieldValue));
            if (!r.allowedFileTypes.empty()) d.setDefaultSuffix(qs(r.allowedFileTypes.front()));
        } else {
            d.setAcceptMode(QFileDialog::AcceptOpen);
            d.setFileMode(r.canChooseDirectories && !r.canChooseFiles ? QFileDialog::Directory : QFileDialog::ExistingFile);
        }
        if (!filters.isEmpty()) d.setNameFilters(filters);
        if (!r.canCreateDirectories) d.setOption(QFileDialog::ReadOnly, !r.save);
        const bool accepted = d.exec() == QDialog::Accepted;
        if (!panel) return {false, {}};
        const QStringList chosen = panel->selectedFiles();
        delete panel.data();
        if (!accepted || chosen.isEmpty()) return {false, {}};
        return {true, ss(chosen.front())};
    }

    std::optional<size_t> popUpMenu(const PopUpMenuRequest& r) override {
        if (!r.menu) return std::nullopt;
        QMenu q;
        std::vector<QAction*> actions;
        for (auto& item : r.menu->items()) {
            if (item->isSeparatorItem()) {
                actions.push_back(q.addSeparator());
                continue;
            }
            QAction* a = q.addAction(qs(item->title()));
            a->setEnabled(item->isEnabled());
            if (item->state() != ControlState::Off) {
                a->setCheckable(true);
                a->setChecked(true);
            }
            actions.push_back(a);
        }
        const QPoint at(static_cast<int>(r.screenLocation.x), static_cast<int>(primaryHeight() - r.screenLocation.y));
        QAction* chosen = q.exec(at, r.positioningIndex && *r.positioningIndex < actions.size() ? actions[*r.positioningIndex] : nullptr);
        for (size_t i = 0; i < actions.size(); ++i)
            if (actions[i] == chosen) return i;
        return std::nullopt;
    }
};

}  // namespace

void bringWaitingQuestionForward() {
    if (const auto id = waitingDialogs().forUserRequest()) bringWaitingDialogForward(*id);
}

ModalBackend& dialogBackend() {
    static DialogBackend backend;
    return backend;
}

}  // namespace appkit::qt
