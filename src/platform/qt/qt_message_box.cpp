// Message boxes on Qt: the window thread shows them with QMessageBox; another thread asks the
// window thread and waits for the answer. While the window thread itself waits (Sleep), it keeps
// showing the boxes other threads ask for, so a thread it waits on never waits on it in turn.
// A box that nobody waits for (MessageBoxNoWait) is shown by the window thread without a loop of
// its own and reports its answer when it closes. A box shown while the main window is hidden
// has no owner on screen; it ends with the window all the same.
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/message_box.h"
#include "platform/posix/window_thread_wait.h"
#include "platform/qt/qt_host.h"

namespace {

struct BoxRequest {
    QString text;
    QString caption;
    UINT style = 0;
    int answer = 0;
    bool done = false;
};

std::mutex Lock;
std::condition_variable Changed; // a request was queued or answered
std::deque<std::shared_ptr<BoxRequest>> Requests;
std::atomic<bool> NoMoreBoxes{false}; // QtShowBoxes(false) was called
// The boxes made without an owner while the main window was there but hidden (window thread).
std::vector<QPointer<QMessageBox>> Unowned;

QMessageBox::Icon IconOf(UINT style) {
    switch (style & MB_ICONMASK) {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONASTERISK:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// The buttons of `style`, each with the result it gives.
void AddButtons(QMessageBox* box, UINT style) {
    auto add = [box](QMessageBox::StandardButton button, int result) {
        box->addButton(button)->setProperty("quorvaneResult", result);
    };
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
        add(QMessageBox::Ok, IDOK);
        add(QMessageBox::Cancel, IDCANCEL);
        break;
    case MB_ABORTRETRYIGNORE:
        add(QMessageBox::Abort, IDABORT);
        add(QMessageBox::Retry, IDRETRY);
        add(QMessageBox::Ignore, IDIGNORE);
        break;
    case MB_YESNOCANCEL:
        add(QMessageBox::Yes, IDYES);
        add(QMessageBox::No, IDNO);
        add(QMessageBox::Cancel, IDCANCEL);
        break;
    case MB_YESNO:
        add(QMessageBox::Yes, IDYES);
        add(QMessageBox::No, IDNO);
        break;
    case MB_RETRYCANCEL:
        add(QMessageBox::Retry, IDRETRY);
        add(QMessageBox::Cancel, IDCANCEL);
        break;
    default:
        add(QMessageBox::Ok, IDOK);
        break;
    }
}

// The answer of a box closed by Escape, the frame or its owner's end: Cancel's when it has
// one, else the first button's.
int AnswerWithoutButton(UINT style) {
    const auto type = style & MB_TYPEMASK;
    return type == MB_OKCANCEL || type == MB_YESNOCANCEL || type == MB_RETRYCANCEL ? IDCANCEL
           : type == MB_YESNO                                                      ? IDNO
                                                                                   : IDOK;
}

// A box of `style` on the heap, owned by the dialog `ownerHandle` names or else the main window
// while it is shown. A box asked for by an open dialog sits over that dialog.
QMessageBox* MakeBox(const QString& text, const QString& caption, UINT style, HWND ownerHandle) {
    QWidget* owner = QtDialogWidget(ownerHandle);
    if (owner == nullptr) owner = QtHost() != nullptr && QtHost()->isVisible() ? QtHost() : nullptr;
    auto* box = new QMessageBox(IconOf(style), caption, text, QMessageBox::NoButton, owner);
    if (owner == nullptr && QtHost() != nullptr) {
        std::erase_if(Unowned, [](const QPointer<QMessageBox>& gone) { return gone.isNull(); });
        Unowned.emplace_back(box);
    }
    AddButtons(box, style);
    box->setProperty("quorvaneStyle", style);
    if (style & MB_SYSTEMMODAL) {
        // System-modal: modal for the whole program and above other windows.
        box->setWindowModality(Qt::ApplicationModal);
        box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    return box;
}

// Shows one box on the window thread and returns the button's result. When its owner window
// goes while it is open (the window closed by a posted message the box's loop handled), the box
// goes with it and counts as closed.
int ShowBox(const QString& text, const QString& caption, UINT style, HWND ownerHandle = nullptr) {
    if (NoMoreBoxes.load()) return AnswerWithoutButton(style);
    QPointer<QMessageBox> box = MakeBox(text, caption, style, ownerHandle);
    box->exec();
    QAbstractButton* clicked = box ? box->clickedButton() : nullptr;
    const int result = clicked != nullptr ? clicked->property("quorvaneResult").toInt() : 0;
    delete box.data();
    return clicked != nullptr ? result : AnswerWithoutButton(style);
}

// Shows one box on the window thread and returns at once: no loop runs here. The box is modal
// (for its owner, or for the program when system-modal) while the event loop goes on; its end,
// by a button, Escape, the frame or its owner's end, is reported once.
void ShowBoxNoWait(const QString& text, const QString& caption, UINT style, HWND ownerHandle,
                   MessageBoxClosed closed, std::uintptr_t tag) {
    if (NoMoreBoxes.load()) {
        // Once the end has begun no box opens: it closes at once, as if left alone.
        if (closed != nullptr) closed(tag, AnswerWithoutButton(style));
        return;
    }
    QMessageBox* box = MakeBox(text, caption, style, ownerHandle);
    if (!(style & MB_SYSTEMMODAL))
        box->setWindowModality(box->parentWidget() != nullptr ? Qt::WindowModal
                                                              : Qt::ApplicationModal);
    auto reported = std::make_shared<bool>(false);
    auto report = [closed, tag, reported](int result) {
        if (*reported) return;
        *reported = true;
        if (closed != nullptr) closed(tag, result);
    };
    QObject::connect(box, &QMessageBox::finished, box, [box, style, report](int) {
        QAbstractButton* clicked = box->clickedButton();
        report(clicked != nullptr ? clicked->property("quorvaneResult").toInt()
                                  : AnswerWithoutButton(style));
        box->deleteLater();
    });
    QObject::connect(box, &QObject::destroyed,
                     [style, report] { report(AnswerWithoutButton(style)); });
    box->show();
}

// Window-thread Sleep: waits the time out while showing the boxes other threads ask for.
bool WindowThreadSleep(DWORD ms) {
    if (!QtOnWindowThread()) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        QtServeBoxRequests();
        std::unique_lock<std::mutex> hold(Lock);
        if (!Changed.wait_until(hold, until, [] { return !Requests.empty(); })) return true;
    }
}

struct SleepRegistration {
    SleepRegistration() { SetWindowThreadSleep(WindowThreadSleep); }
};
SleepRegistration Registration;

} // namespace

void QtShowBoxes(bool shown) {
    NoMoreBoxes.store(!shown);
}

void QtEndUnownedBoxes() {
    // Each ends as Escape ends it; its loop, or its report, follows in its own time.
    const std::vector<QPointer<QMessageBox>> open = std::move(Unowned);
    Unowned.clear();
    for (const QPointer<QMessageBox>& box : open)
        if (box && box->isVisible()) box->done(QDialog::Rejected);
}

void QtServeBoxRequests() {
    for (;;) {
        std::shared_ptr<BoxRequest> request;
        {
            std::lock_guard<std::mutex> hold(Lock);
            if (Requests.empty()) return;
            request = Requests.front();
            Requests.pop_front();
        }
        int answer = ShowBox(request->text, request->caption, request->style);
        std::lock_guard<std::mutex> hold(Lock);
        request->answer = answer;
        request->done = true;
        Changed.notify_all();
    }
}

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT style) {
    if (QCoreApplication::instance() == nullptr) return 0;
    QString boxText = QString::fromLatin1(text != nullptr ? text : "");
    QString boxCaption = QString::fromLatin1(caption != nullptr ? caption : "");
    if (QtOnWindowThread()) return ShowBox(boxText, boxCaption, style, owner);
    auto request = std::make_shared<BoxRequest>();
    request->text = boxText;
    request->caption = boxCaption;
    request->style = style;
    {
        std::lock_guard<std::mutex> hold(Lock);
        Requests.push_back(request);
        Changed.notify_all();
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QtServeBoxRequests(); }, Qt::QueuedConnection);
    std::unique_lock<std::mutex> hold(Lock);
    Changed.wait(hold, [&] { return request->done; });
    return request->answer;
}

BOOL MessageBoxNoWait(HWND owner, const char* text, const char* caption, UINT style,
                      MessageBoxClosed closed, std::uintptr_t tag) {
    if (QCoreApplication::instance() == nullptr) {
        if (closed != nullptr) closed(tag, 0);
        return 0;
    }
    QString boxText = QString::fromLatin1(text != nullptr ? text : "");
    QString boxCaption = QString::fromLatin1(caption != nullptr ? caption : "");
    QtOnWindow([boxText, boxCaption, style, owner, closed, tag] {
        ShowBoxNoWait(boxText, boxCaption, style, owner, closed, tag);
    });
    return 1;
}

BOOL MessageBeep(UINT) {
    QtOnWindow([] { QApplication::beep(); });
    return 1;
}
