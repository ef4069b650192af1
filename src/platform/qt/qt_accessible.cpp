// What the main window tells assistive technology, on Qt: the client area's name and value
// (the texts the window procedure gives it), each change announced; and the user's time and
// date formats, the system locale's.
#include <QAccessible>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <cstring>

#include "platform/accessible.h"
#include "platform/qt/qt_host.h"

namespace {

// Copies `text` into `buffer` as UTF-8: the bytes with the NUL, 0 when it does not fit.
int CopyOut(const QString& text, char* buffer, int size) {
    const QByteArray bytes = text.toUtf8();
    if (buffer == nullptr || bytes.isEmpty() || bytes.size() >= size) return 0;
    std::memcpy(buffer, bytes.constData(), static_cast<std::size_t>(bytes.size()) + 1);
    return static_cast<int>(bytes.size()) + 1;
}

} // namespace

int GetTimeFormat(DWORD flags, const TimeRecord* time, char* buffer, int size) {
    if (time == nullptr) return 0;
    const QTime at(time->wHour, time->wMinute, time->wSecond);
    if (!at.isValid()) return 0;
    const QLocale locale = QLocale::system();
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Without seconds: the seconds field goes with the separator before it.
    if ((flags & TIME_NOSECONDS) != 0)
        format.remove(QRegularExpression(QStringLiteral("[^hHmapAP' ]*s+")));
    return CopyOut(locale.toString(at, format.trimmed()), buffer, size);
}

int GetDateFormat(DWORD flags, const TimeRecord* time, char* buffer, int size) {
    if (time == nullptr) return 0;
    const QDate at(time->wYear, time->wMonth, time->wDay);
    if (!at.isValid()) return 0;
    const QLocale locale = QLocale::system();
    return CopyOut(locale.toString(at, (flags & DATE_LONGDATE) != 0 ? QLocale::LongFormat
                                                                    : QLocale::ShortFormat),
                   buffer, size);
}

BOOL SetClientAccessibleText(HWND, const char* name, const char* value) {
    QtHostWindow* window = QtHost();
    if (window == nullptr) return 0;
    QtInstallFaceAccessible();
    QtClientArea* face = window->Client();
    const QString newName = QString::fromUtf8(name != nullptr ? name : "");
    const QString newValue = QString::fromUtf8(value != nullptr ? value : "");
    if (face->accessibleName() != newName) face->setAccessibleName(newName); // tells NameChanged
    if (face->accessibleDescription() != newValue) {
        face->setAccessibleDescription(newValue); // tells DescriptionChanged
        QAccessibleValueChangeEvent changed(face, newValue);
        QAccessible::updateAccessibility(&changed);
    }
    return 1;
}
