// The help window (DEVO.HLP and DEVO.HLD are HTML) and the plain read-only text viewer, each a
// small window of its own. A help file opens at its start, or scrolled to the element of a
// context topic (id "topic-<number>"). Files are read only when they are regular files; of a
// longer one the help shows the first 4 MB, the viewer (a log grows at its end) the last 4 MB,
// saying that the start is left out. Escape and the desktop's Close keys (Ctrl+W) close either.
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBrowser>
#include <string>
#include <vector>

#include "platform/common/shown_file_end.h"
#include "platform/files.h"
#include "platform/qt/qt_host.h"
#include "platform/qt/qt_icon.h"

namespace {

constexpr std::size_t kLargestShown = 4u << 20; // 4 MB

QPointer<QTextBrowser> HelpWindow;

// The text of `path`, or false when it cannot be read.
bool ReadText(const char* path, QByteArray* text) {
    std::vector<char> buffer(kLargestShown);
    std::size_t count = 0;
    if (path == nullptr || !ReadFileStart(path, buffer.data(), buffer.size(), &count)) return false;
    *text = QByteArray(buffer.data(), static_cast<qsizetype>(count));
    return true;
}

// Escape and the desktop's Close keys (Ctrl+W) close `window`.
void CloseOnKeys(QWidget* window) {
    new QShortcut(QKeySequence(Qt::Key_Escape), window, window, &QWidget::close);
    new QShortcut(QKeySequence::Close, window, window, &QWidget::close);
}

} // namespace

BOOL WinHelp(HWND, const char* path, UINT command, DWORD data) {
    if (command == HELP_QUIT) {
        if (HelpWindow) HelpWindow->close();
        return 1;
    }
    QByteArray text;
    if (!ReadText(path, &text)) {
        QMessageBox::warning(
            QtHost(), "Help",
            QString("Cannot open the help file %1.").arg(QString::fromLocal8Bit(path)));
        return 0;
    }
    if (command != HELP_CONTENTS && command != HELP_CONTEXT) return 0;
    if (!HelpWindow) {
        HelpWindow = new QTextBrowser();
        HelpWindow->setAttribute(Qt::WA_DeleteOnClose);
        HelpWindow->setWindowTitle("Quorvane Help");
        HelpWindow->setWindowIcon(QtProgramIcon());
        CloseOnKeys(HelpWindow);
        HelpWindow->resize(560, 480);
    }
    HelpWindow->setHtml(QString::fromUtf8(text));
    HelpWindow->show();
    HelpWindow->raise();
    // Scrolled once the window has its size, so the topic's heading ends at the top.
    if (command == HELP_CONTEXT)
        HelpWindow->scrollToAnchor(QString("topic-%1").arg(data));
    else
        HelpWindow->verticalScrollBar()->setValue(0);
    return 1;
}

BOOL ShowTextFile(const char* path, const char* title) {
    std::vector<char> buffer(kLargestShown);
    std::size_t count = 0, length = 0;
    if (path == nullptr || !ReadFileEnd(path, buffer.data(), buffer.size(), &count, &length))
        return 0;
    const std::string shown = ShownFileEnd(buffer.data(), count, length);
    const QByteArray text(shown.data(), static_cast<qsizetype>(shown.size()));
    auto* viewer = new QPlainTextEdit();
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->setReadOnly(true);
    viewer->setLineWrapMode(QPlainTextEdit::NoWrap);
    viewer->setFont(QFont("Liberation Mono"));
    viewer->setPlainText(QString::fromLocal8Bit(text));
    viewer->setWindowTitle(QString::fromLocal8Bit(title != nullptr ? title : ""));
    viewer->setWindowIcon(QtProgramIcon());
    CloseOnKeys(viewer);
    viewer->resize(640, 400);
    viewer->show();
    return 1;
}
