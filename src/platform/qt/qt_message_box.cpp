// Message boxes on Qt: the window thread shows them with QMessageBox; another thread asks the
// window thread and waits for the answer. While the window thread itself waits (Sleep), it keeps
// showing the boxes other threads ask for, so a thread it waits on never waits on it in turn.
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

// The answer of a box closed without a button: Cancel's when it has one, else the first
// button's.
int EscapeAnswer(UINT style) {
    const auto type = style & MB_TYPEMASK;
    return type == MB_OKCANCEL || type == MB_YESNOCANCEL || type == MB_RETRYCANCEL ? IDCANCEL
           : type == MB_YESNO                                                      ? IDNO
                                                                                   : IDOK;
}

// Shows one box on the window thread and returns the button's result. The box lives on the
// heap: when its owner window goes while it is open (the window closed by a posted message the
// box's loop handled), the box goes with it and counts as closed. A box asked for by an open
// dialog sits over that dialog.
int ShowBox(const QString& text, const QString& caption, UINT style, HWND ownerHandle = nullptr) {
    if (NoMoreBoxes.load()) return EscapeAnswer(style);
    QWidget* owner = QtDialogWidget(ownerHandle);
    if (owner == nullptr) owner = QtHost() != nullptr && QtHost()->isVisible() ? QtHost() : nullptr;
    QPointer<QMessageBox> box =
        new QMessageBox(IconOf(style), caption, text, QMessageBox::NoButton, owner);
    AddButtons(box, style);
    box->setProperty("quorvaneStyle", style);
    if (style & MB_SYSTEMMODAL) {
        // System-modal: modal for the whole program and above other windows.
        box->setWindowModality(Qt::ApplicationModal);
        box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    box->exec();
    QAbstractButton* clicked = box ? box->clickedButton() : nullptr;
    const int result = clicked != nullptr ? clicked->property("quorvaneResult").toInt() : 0;
    delete box.data();
    if (clicked != nullptr) return result;
    // Closed by Escape, the frame or its owner's end.
    return EscapeAnswer(style);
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

BOOL MessageBeep(UINT) {
    QtOnWindow([] { QApplication::beep(); });
    return 1;
}
