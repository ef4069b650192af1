// The main window on Qt Widgets: making it, the message loop, the messages Qt events become,
// the one window timer, posted messages, caption, frame style, placement and z-order.
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QWindow>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>

#include "platform/desktop_shell.h"
#include "platform/message_box.h"
#include "platform/qt/qt_face_painter.h"
#include "platform/qt/qt_host.h"
#include "platform/qt/qt_icon.h"
#include "resources/resources.h"

namespace {

struct HostGlobals {
    WNDPROC procedure = nullptr;                // the registered window procedure
    std::atomic<QtHostWindow*> window{nullptr}; // the window while it exists
    std::atomic<bool> iconic{false};            // the window is minimised (read from any thread)
    LONG style = WS_OVERLAPPEDWINDOW;           // GWL_STYLE (window thread)
    bool topMost = false;                       // stays on top (window thread)
    bool quitRequested = false;                 // PostQuitMessage was called (window thread)
    int exitCode = 0;
    QEventLoop* loop = nullptr; // the message loop while it runs
    // The wanted window timer: set by SetTimer/KillTimer from any thread, applied by the window
    // thread. The tick reads it too, so a change made on another thread counts at once.
    std::mutex timerLock;
    bool timerWanted = false;
    UINT timerId = 0;
    UINT timerPeriod = 0;
    std::uint64_t timerChanges = 0; // every SetTimer restarts the timer: counted here
    std::uint64_t timerApplied = 0; // the change the QTimer runs
    std::mutex captionLock;
    QString caption; // the last SetWindowText
};

HostGlobals Host;

char WindowIdentity; // the handle: an address no other object has, never dereferenced

// Win32 key codes of the keys the window tells apart.
int VirtualKey(const QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        return 0x1B;
    case Qt::Key_PageUp:
        return 0x21;
    case Qt::Key_PageDown:
        return 0x22;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 0x0D;
    case Qt::Key_Space:
        return 0x20;
    case Qt::Key_Tab:
        return 0x09;
    default:
        if (event->key() >= Qt::Key_0 && event->key() <= Qt::Key_9) return event->key();
        if (event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z) return event->key();
        return event->key() & 0xFF;
    }
}

LPARAM PointParam(const QPoint& point) {
    return static_cast<LPARAM>((static_cast<unsigned>(point.y()) & 0xFFFF) << 16 |
                               (static_cast<unsigned>(point.x()) & 0xFFFF));
}

// The window thread applies the wanted timer to the QTimer.
void ApplyTimer() {
    QtHostWindow* window = Host.window.load();
    if (window == nullptr) return;
    std::unique_lock<std::mutex> hold(Host.timerLock);
    const bool wanted = Host.timerWanted;
    const UINT period = Host.timerPeriod == 0 ? 1 : Host.timerPeriod;
    const bool restart = Host.timerApplied != Host.timerChanges;
    Host.timerApplied = Host.timerChanges;
    hold.unlock();
    QTimer* timer = window->Timer();
    if (!wanted) {
        timer->stop();
    } else if (restart || !timer->isActive()) {
        timer->setTimerType(period < 20 ? Qt::PreciseTimer : Qt::CoarseTimer);
        timer->start(static_cast<int>(period));
    }
}

void OnTimerTick() {
    UINT id = 0;
    {
        std::lock_guard<std::mutex> hold(Host.timerLock);
        if (!Host.timerWanted || Host.timerApplied != Host.timerChanges) {
            id = 0; // changed meanwhile on another thread: apply that change first
        } else {
            id = Host.timerId;
        }
    }
    if (id == 0) {
        ApplyTimer();
        return;
    }
    QtCheckResume();
    QtDeliver(WM_TIMER, id, 0);
}

// The frame and z-order of `style` and `topMost`; recreating the window shows it again.
void ApplyFrame(QtHostWindow* window) {
    Qt::WindowFlags flags = Qt::Window;
    if (Host.style & WS_DLGFRAME) {
        flags |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (Host.style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
        if (Host.style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
    } else {
        flags |= Qt::CustomizeWindowHint; // a border without title bar
    }
    if (Host.topMost) flags |= Qt::WindowStaysOnTopHint;
    if (flags == window->windowFlags()) return;
    const bool visible = window->isVisible();
    const Qt::WindowStates states = window->windowState();
    window->setWindowFlags(flags); // hides the window: show it again as it was
    if (visible) {
        window->setWindowState(states);
        window->show();
    }
}

} // namespace

// ---- the widgets -----------------------------------------------------------------------------

QtClientArea::QtClientArea(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button); // the class brush: the button face
}

void QtClientArea::paintEvent(QPaintEvent* event) {
    static bool firstPaint = true;
    if (firstPaint && std::getenv("QUORVANE_TRACE_FIRST_PAINT") != nullptr) {
        // For the start-up benchmark: when the face was first painted (wall clock, ms).
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::fprintf(stderr, "first paint %lld\n",
                     static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
    }
    firstPaint = false;
    QPainter painter(this);
    QtFacePainter facePainter(&painter, event->region());
    Rect client{0, 0, width(), height()};
    QtDeliver(WM_PAINT, reinterpret_cast<WPARAM>(static_cast<FacePainter*>(&facePainter)),
              reinterpret_cast<LPARAM>(&client));
}

void QtClientArea::resizeEvent(QResizeEvent*) {
    QtDeliver(WM_SIZE, 0, PointParam(QPoint(width(), height())));
}

void QtClientArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint global = event->globalPosition().toPoint();
    dragArmed_ = QtDeliver(WM_NCHITTEST, 0, PointParam(global)) == HTCAPTION;
    pressPos_ = event->position().toPoint();
}

void QtClientArea::mouseMoveEvent(QMouseEvent* event) {
    if (!dragArmed_ || !(event->buttons() & Qt::LeftButton)) return;
    if ((event->position().toPoint() - pressPos_).manhattanLength() <
        QApplication::startDragDistance())
        return;
    dragArmed_ = false;
    // The title-less window is dragged by its client area, as by a title bar.
    if (QWindow* handle = window()->windowHandle()) handle->startSystemMove();
}

void QtClientArea::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragArmed_ = false;
    if (event->button() == Qt::RightButton)
        QtDeliver(WM_RBUTTONUP, 0, PointParam(event->position().toPoint()));
}

void QtClientArea::mouseDoubleClickEvent(QMouseEvent* event) {
    dragArmed_ = false;
    if (event->button() == Qt::LeftButton)
        QtDeliver(WM_LBUTTONDBLCLK, 0, PointParam(event->position().toPoint()));
}

void QtClientArea::keyPressEvent(QKeyEvent* event) {
    const int key = VirtualKey(event);
    const Qt::KeyboardModifiers mods = event->modifiers();
    UINT command = QtAcceleratorCommand(QtActiveAccelerators(), key, mods & Qt::ShiftModifier,
                                        mods & Qt::ControlModifier, mods & Qt::AltModifier);
    if (command != 0) {
        QtDeliver(WM_COMMAND, command | (1u << 16), 0); // high word 1: from an accelerator
        return;
    }
    // Bit 30 of lParam: the key was already down (an auto-repeat).
    QtDeliver(WM_KEYDOWN, static_cast<WPARAM>(key), event->isAutoRepeat() ? kKeyRepeatBit : 0);
}

QtHostWindow::QtHostWindow() : client_(new QtClientArea(this)) {
    setCentralWidget(client_);
    setWindowTitle("Quorvane");
    QObject::connect(&timer_, &QTimer::timeout, [] { OnTimerTick(); });
}

void QtHostWindow::closeEvent(QCloseEvent* event) {
    event->ignore(); // the window procedure decides: the close box's command, then WM_CLOSE
    QtDeliver(WM_SYSCOMMAND, SC_CLOSE, 0);
}

void QtHostWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) Host.iconic.store(isMinimized());
    QMainWindow::changeEvent(event);
}

// ---- inside the layer ------------------------------------------------------------------------

QtHostWindow* QtHost() {
    return Host.window.load();
}

HWND QtWindowHandle() {
    return reinterpret_cast<HWND>(&WindowIdentity);
}

bool QtOnWindowThread() {
    return QCoreApplication::instance() != nullptr &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

void QtOnWindow(std::function<void()> work) {
    if (QtOnWindowThread()) {
        work();
        return;
    }
    if (QCoreApplication::instance() == nullptr) return;
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

void QtDiscardWindow() {
    QtHostWindow* window = Host.window.exchange(nullptr);
    if (window == nullptr) return;
    window->Timer()->stop();
    QtForgetMenuBar();
    delete window;
}

bool QtMessageLoopRunning() {
    return Host.loop != nullptr;
}

LRESULT QtDeliver(UINT message, WPARAM wParam, LPARAM lParam) {
    if (Host.window.load() == nullptr || Host.procedure == nullptr) return 0;
    return Host.procedure(QtWindowHandle(), message, wParam, lParam);
}

// ---- making the window and running it ----------------------------------------------------------

BOOL RegisterMainWindowClass(WNDPROC procedure) {
    if (procedure == nullptr || QCoreApplication::instance() == nullptr) return 0;
    QtRegisterWindowThreadWait();
    QtNameProgram();
    Host.procedure = procedure;
    return 1;
}

HWND CreateMainWindow(const char* caption, UINT menuId) {
    if (Host.procedure == nullptr || Host.window.load() != nullptr) return nullptr;
    Host.style = WS_OVERLAPPEDWINDOW;
    Host.topMost = false;
    Host.quitRequested = false;
    Host.exitCode = 0;
    Host.iconic.store(false);
    {
        std::lock_guard<std::mutex> hold(Host.timerLock);
        Host.timerWanted = false;
        Host.timerApplied = Host.timerChanges;
    }
    QtShowBoxes(true);
    auto* window = new QtHostWindow();
    window->setWindowTitle(QString::fromLatin1(caption != nullptr ? caption : ""));
    window->setWindowIcon(QtProgramIcon());
    window->resize(300, 160);
    QtBuildMenuBar(window->menuBar(), menuId);
    Host.window.store(window);
    if (QtDeliver(WM_CREATE, 0, 0) == -1) {
        Host.window.store(nullptr);
        QtForgetMenuBar();
        delete window;
        return nullptr;
    }
    return QtWindowHandle();
}

HACCEL LoadAccelerators(UINT id) {
    return reinterpret_cast<HACCEL>(const_cast<AcceleratorTable*>(FindAcceleratorTable(id)));
}

int RunMessageLoop(HWND, HACCEL accelerators) {
    QtSetActiveAccelerators(accelerators);
    if (Host.quitRequested) return Host.exitCode; // refused at start-up: the loop never runs
    // A loop of our own: ending it leaves the application able to run other loops (a box
    // shown after the end, the next start in a test).
    QEventLoop loop;
    Host.loop = &loop;
    loop.exec();
    Host.loop = nullptr;
    return Host.exitCode;
}

void PostQuitMessage(int exitCode) {
    if (!Host.quitRequested) Host.exitCode = exitCode;
    Host.quitRequested = true;
    if (Host.loop != nullptr) Host.loop->exit(Host.exitCode);
}

LRESULT SendMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    if (QtOnWindowThread()) return QtDeliver(message, wParam, lParam);
    LRESULT result = 0;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { result = QtDeliver(message, wParam, lParam); },
        Qt::BlockingQueuedConnection);
    return result;
}

LRESULT DefWindowProc(HWND, UINT message, WPARAM, LPARAM) {
    switch (message) {
    case WM_CLOSE: {
        // Destroying the window: WM_DESTROY, then the window and its timer are gone.
        QtHostWindow* window = Host.window.load();
        if (window == nullptr) return 0;
        QtEndDialogs(); // the dialogs it owns go first, as their owner does
        QtDeliver(WM_DESTROY, 0, 0);
        {
            std::lock_guard<std::mutex> hold(Host.timerLock);
            Host.timerWanted = false;
        }
        window->Timer()->stop();
        window->hide();
        Host.window.store(nullptr);
        QtForgetMenuBar();
        window->deleteLater();
        return 0;
    }
    case WM_NCHITTEST:
        return HTCLIENT; // the host delivers hit tests for the client area only
    default:
        return 0;
    }
}

namespace {

// Posted messages and tasks that arrived while the window thread waited inside a tick handler:
// handled when the wait is over, in the order they came. Window thread only.
int WaitDepth = 0;
std::deque<std::function<void()>> Deferred;

// Runs what waited, in order, unless a new wait begins meanwhile.
void RunDeferred() {
    while (WaitDepth == 0 && !Deferred.empty()) {
        std::function<void()> work = std::move(Deferred.front());
        Deferred.pop_front();
        work();
    }
}

// Queues `work` on the window thread. What reaches it while a tick handler waits there (a
// command, a close, a log command's answer) would run inside that handler and might open a
// dialog that holds the run; it waits for the end of the wait instead, and what comes after it
// queues behind it.
void PostToWindow(std::function<void()> work) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [work = std::move(work)]() mutable {
            if (WaitDepth > 0 || !Deferred.empty())
                Deferred.push_back(std::move(work));
            else
                work();
        },
        Qt::QueuedConnection);
}

} // namespace

void QtBeginWindowWait() {
    ++WaitDepth;
}

void QtEndWindowWait() {
    if (WaitDepth > 0) --WaitDepth;
    if (WaitDepth == 0 && !Deferred.empty())
        QMetaObject::invokeMethod(QCoreApplication::instance(), RunDeferred, Qt::QueuedConnection);
}

BOOL PostMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    if (Host.window.load() == nullptr || QCoreApplication::instance() == nullptr) return 0;
    // Queued even on the window thread: the message is handled after the current one.
    PostToWindow([message, wParam, lParam] { QtDeliver(message, wParam, lParam); });
    return 1;
}

BOOL PostWindowTask(HWND, std::function<void()> task) {
    if (!task || Host.window.load() == nullptr || QCoreApplication::instance() == nullptr) return 0;
    PostToWindow([task = std::move(task)] {
        if (Host.window.load() != nullptr) task();
    });
    return 1;
}

// ---- the window timer ------------------------------------------------------------------------

UINT SetTimer(HWND window, UINT id, UINT periodMs) {
    if (window == nullptr || id == 0 || Host.window.load() == nullptr) return 0;
    {
        std::lock_guard<std::mutex> hold(Host.timerLock);
        Host.timerWanted = true;
        Host.timerId = id;
        Host.timerPeriod = periodMs;
        ++Host.timerChanges;
    }
    QtOnWindow(ApplyTimer);
    return id;
}

BOOL KillTimer(HWND window, UINT id) {
    if (window == nullptr) return 0;
    BOOL was = 0;
    {
        std::lock_guard<std::mutex> hold(Host.timerLock);
        was = Host.timerWanted && Host.timerId == id ? 1 : 0;
        if (was) {
            Host.timerWanted = false;
            ++Host.timerChanges;
        }
    }
    if (was) QtOnWindow(ApplyTimer);
    return was;
}

// ---- painting and caption --------------------------------------------------------------------

BOOL InvalidateRect(HWND, const Rect* rect, BOOL) {
    const bool whole = rect == nullptr;
    const QRect area =
        whole ? QRect()
              : QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    QtOnWindow([whole, area] {
        if (QtHostWindow* window = QtHost()) {
            if (whole)
                window->Client()->update();
            else
                window->Client()->update(area);
        }
    });
    return 1;
}

BOOL SetWindowText(HWND, const char* text) {
    QString caption = QString::fromLatin1(text != nullptr ? text : "");
    {
        std::lock_guard<std::mutex> hold(Host.captionLock);
        Host.caption = caption;
    }
    QtOnWindow([] {
        QString latest;
        {
            std::lock_guard<std::mutex> hold(Host.captionLock);
            latest = Host.caption;
        }
        if (QtHostWindow* window = QtHost()) window->setWindowTitle(latest);
    });
    return 1;
}

BOOL IsIconic(HWND) {
    return Host.iconic.load() ? 1 : 0;
}

BOOL IsZoomed(HWND) {
    QtHostWindow* window = QtHost();
    return window != nullptr && window->isMaximized() ? 1 : 0;
}

// ---- style, placement, z-order -----------------------------------------------------------------

LONG GetWindowLong(HWND, int index) {
    return index == GWL_STYLE ? Host.style : 0;
}

LONG SetWindowLong(HWND, int index, LONG value) {
    if (index != GWL_STYLE) return 0;
    LONG old = Host.style;
    Host.style = value;
    return old;
}

BOOL ShowWindow(HWND, int command) {
    QtHostWindow* window = QtHost();
    if (window == nullptr) return 0;
    const BOOL wasVisible = window->isVisible() ? 1 : 0;
    switch (command) {
    case SW_HIDE:
        window->hide();
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        window->showMinimized();
        break;
    case SW_SHOWMAXIMIZED:
        window->showMaximized();
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
        window->showNormal();
        break;
    default:
        window->show();
        break;
    }
    return wasVisible;
}

BOOL SetWindowPlacement(HWND, const WINDOWPLACEMENT* placement) {
    QtHostWindow* window = QtHost();
    if (window == nullptr || placement == nullptr || placement->length != 44) return 0;
    const RECT& r = placement->rcNormalPosition;
    if (r.right <= r.left || r.bottom <= r.top) return 0;
    window->setGeometry(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
    switch (placement->showCmd) {
    case SW_SHOWMINIMIZED:
        window->showMinimized();
        break;
    case SW_SHOWMAXIMIZED:
        window->showMaximized();
        break;
    case 0:
        break;
    default:
        window->showNormal();
        break;
    }
    return 1;
}

BOOL GetWindowPlacement(HWND, WINDOWPLACEMENT* placement) {
    QtHostWindow* window = QtHost();
    if (window == nullptr || placement == nullptr || placement->length != 44) return 0;
    QRect normal = window->geometry();
    if ((window->isMinimized() || window->isMaximized()) && window->normalGeometry().isValid())
        normal = window->normalGeometry();
    placement->flags = 0;
    placement->showCmd = window->isMinimized()   ? SW_SHOWMINIMIZED
                         : window->isMaximized() ? SW_SHOWMAXIMIZED
                                                 : SW_SHOWNORMAL;
    placement->ptMinPosition = POINT{-1, -1};
    placement->ptMaxPosition = POINT{0, 0};
    placement->rcNormalPosition = RECT{normal.left(), normal.top(), normal.left() + normal.width(),
                                       normal.top() + normal.height()};
    return 1;
}

BOOL MoveWindow(HWND, int x, int y, int width, int height, BOOL) {
    QtHostWindow* window = QtHost();
    if (window == nullptr || width <= 0 || height <= 0) return 0;
    window->setGeometry(QRect(x, y, width, height));
    return 1;
}

int GetScreenWorkAreas(RECT* areas, int capacity) {
    const QList<QScreen*> screens = QGuiApplication::screens(); // the primary one first
    for (int i = 0; areas != nullptr && i < capacity && i < screens.size(); ++i) {
        const QRect area = screens[i]->availableGeometry();
        areas[i] =
            RECT{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
    }
    return static_cast<int>(screens.size());
}

BOOL SetWindowPos(HWND, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    QtHostWindow* window = QtHost();
    if (window == nullptr) return 0;
    if (!(flags & SWP_NOZORDER)) {
        if (insertAfter == HWND_TOPMOST)
            Host.topMost = true;
        else if (insertAfter == HWND_NOTOPMOST)
            Host.topMost = false;
    }
    if (!(flags & SWP_NOMOVE)) window->move(x, y);
    if (!(flags & SWP_NOSIZE)) window->resize(width, height);
    ApplyFrame(window); // changes nothing when frame and z-order are as wanted
    return 1;
}

BOOL GetClientRect(HWND, Rect* rect) {
    QtHostWindow* window = QtHost();
    if (window == nullptr || rect == nullptr) return 0;
    *rect = Rect{0, 0, window->Client()->width(), window->Client()->height()};
    return 1;
}

BOOL SetForegroundWindow(HWND window) {
    if (window == nullptr) return 0;
    QtOnWindow([] {
        if (QtHostWindow* host = QtHost()) {
            host->raise();
            host->activateWindow();
        }
    });
    return 1;
}

HWND SetFocus(HWND window) {
    HWND previous = nullptr;
    if (QtOnWindowThread() && QtHost() != nullptr && QApplication::focusWidget() != nullptr)
        previous = QtWindowHandle();
    if (window != nullptr)
        QtOnWindow([] {
            if (QtHostWindow* host = QtHost()) host->Client()->setFocus();
        });
    return previous;
}

// GetSysColor is in qt_sys_color.cpp.

BOOL CloseWindow(HWND window) {
    if (QtHost() == nullptr) return kFalse;
    ShowWindow(window, SW_MINIMIZE);
    return kTrue;
}
