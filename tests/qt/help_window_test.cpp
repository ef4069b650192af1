// The help window through real Qt events on the offscreen platform, on the program's own help
// files: HELP_CONTEXT opens DEVO.HLD with the topic's heading at the top of the view (every
// topic of the configuration dialog is there), HELP_CONTENTS opens DEVO.HLP at its start,
// HELP_QUIT closes the window, and a file that is not there shows nothing. Also the plain text
// viewer: of a log longer than it reads it shows the newest lines and says the start is left out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/main_window.h"

namespace {

const std::string kHelp = std::string(QUORVANE_DATA_DIR) + "/DEVO.HLP";
const std::string kTopics = std::string(QUORVANE_DATA_DIR) + "/DEVO.HLD";

// The context-help topics of the configuration dialog.
constexpr DWORD kDialogTopics[] = {573, 574, 575, 576, 547, 548, 564, 581, 571, 580,
                                   579, 584, 565, 554, 556, 566, 561, 555, 567, 568,
                                   586, 587, 559, 558, 562, 563, 569, 570};

QTextBrowser* HelpWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* browser = qobject_cast<QTextBrowser*>(widget);
            browser != nullptr && browser->isVisible() && browser->windowTitle() == "Quorvane Help")
            return browser;
    return nullptr;
}

// The block that holds the anchor `name`, or an invalid block.
QTextBlock AnchorBlock(QTextDocument* document, const QString& name) {
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
            if (fragment.fragment().charFormat().anchorNames().contains(name)) return block;
    return {};
}

// The first block visible at the top of the view.
QTextBlock TopBlock(QTextBrowser* browser) {
    return browser->cursorForPosition(QPoint(4, 2)).block();
}

void Settle() {
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// Saves the window as a picture when QUORVANE_SHOT_DIR names a directory.
void Shoot(QWidget* widget, const char* name) {
    if (const char* dir = std::getenv("QUORVANE_SHOT_DIR"))
        widget->grab().save(QString("%1/%2").arg(dir, name));
}

class HelpWindowTest : public ::testing::Test {
  protected:
    void TearDown() override {
        WinHelp(nullptr, kHelp.c_str(), HELP_QUIT, 0);
        Settle();
    }
};

TEST_F(HelpWindowTest, AContextTopicOpensWithItsHeadingAtTheTop) {
    ASSERT_NE(WinHelp(nullptr, kTopics.c_str(), HELP_CONTEXT, 573), 0);
    Settle();
    QTextBrowser* browser = HelpWindow();
    ASSERT_NE(browser, nullptr);
    // The file opens with an introduction: the Com Port topic is not at its start.
    EXPECT_GT(browser->verticalScrollBar()->value(), 0);
    EXPECT_EQ(TopBlock(browser).text().toStdString(), "Com Port");
    EXPECT_NE(TopBlock(browser).next().text().indexOf("serial port the modem"), -1);

    for (DWORD topic : kDialogTopics) {
        SCOPED_TRACE(topic);
        ASSERT_NE(WinHelp(nullptr, kTopics.c_str(), HELP_CONTEXT, topic), 0);
        Settle();
        ASSERT_EQ(HelpWindow(), browser); // the same window, not a new one each time
        const QTextBlock heading = AnchorBlock(browser->document(), QString("topic-%1").arg(topic));
        ASSERT_TRUE(heading.isValid()) << "DEVO.HLD has no topic " << topic;
        const QScrollBar* bar = browser->verticalScrollBar();
        if (bar->value() < bar->maximum()) {
            EXPECT_EQ(TopBlock(browser).blockNumber(), heading.blockNumber());
        } else {
            // Near the end the view cannot scroll further: the heading is in view.
            const QRect where = browser->cursorRect(QTextCursor(heading));
            EXPECT_GE(where.top(), 0);
            EXPECT_LT(where.bottom(), browser->viewport()->height());
        }
    }
    // A link between topics (what a click on it does) stays in the file and shows its topic.
    ASSERT_NE(WinHelp(nullptr, kTopics.c_str(), HELP_CONTEXT, 573), 0);
    Settle();
    const QString whole = browser->toPlainText();
    browser->setSource(QUrl("#topic-547"));
    Settle();
    EXPECT_EQ(browser->toPlainText(), whole);
    EXPECT_EQ(TopBlock(browser).text().toStdString(), "Tone");

    WinHelp(nullptr, kTopics.c_str(), HELP_CONTEXT, 586);
    Settle();
    Shoot(browser, "help-topic.png");
}

TEST_F(HelpWindowTest, ContentsOpensAtTheStartAndQuitClosesTheWindow) {
    ASSERT_NE(WinHelp(nullptr, kTopics.c_str(), HELP_CONTEXT, 587), 0);
    Settle();
    ASSERT_NE(WinHelp(nullptr, kHelp.c_str(), HELP_CONTENTS, 0), 0);
    Settle();
    QTextBrowser* browser = HelpWindow();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->verticalScrollBar()->value(), 0);
    EXPECT_EQ(TopBlock(browser).text().toStdString(), "Quorvane");
    // What the help must explain is there.
    const QString text = browser->toPlainText();
    for (const char* needed :
         {"sudo setcap cap_sys_time=p", "quorvane-clock", "sudo adduser $USER quorvane", "[Ports]",
          "COM1=/dev/ttyUSB0", "TELNET=", "QUORVANE_CLOCK", "scripts/demo.sh",
          "~/.config/quorvane/", "~/.local/state/quorvane/", "ZIZODI", "DEVO351.TXT"})
        EXPECT_NE(text.indexOf(QString::fromUtf8(needed)), -1) << needed;
    // Every internal link leads to an anchor of the file.
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next())
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QString href = fragment.fragment().charFormat().anchorHref();
            if (href.startsWith('#')) {
                EXPECT_TRUE(AnchorBlock(browser->document(), href.mid(1)).isValid())
                    << href.toStdString();
            }
        }
    Shoot(browser, "help.png");

    EXPECT_NE(WinHelp(nullptr, kHelp.c_str(), HELP_QUIT, 0), 0);
    Settle();
    EXPECT_EQ(HelpWindow(), nullptr);
}

TEST_F(HelpWindowTest, AMissingHelpFileShowsNoHelpWindow) {
    // The refusal is a message box: answer it as soon as it shows.
    QTimer::singleShot(50, [] {
        if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    EXPECT_EQ(
        WinHelp(nullptr, (std::string(QUORVANE_DATA_DIR) + "/NO.HLP").c_str(), HELP_CONTENTS, 0),
        0);
    Settle();
    EXPECT_EQ(HelpWindow(), nullptr);
}

// A DEVO.LOG of 5 MB (more than the 4 MB the viewer reads): the viewer shows its last line,
// not its first, and begins with the note that the start is left out.
TEST(TextViewer, ShowsTheEndOfALongLogAndSaysTheStartIsLeftOut) {
    char pattern[] = "/tmp/quorvane-viewer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/DEVO.LOG";
    std::size_t size = 0;
    std::string last;
    {
        std::ofstream log(path);
        char line[64];
        for (int i = 0; size < (5u << 20); ++i) {
            const int length = std::snprintf(line, sizeof line,
                                             "12/24/26 18:00:00  +0.25 Synchronization %07d\n", i);
            log.write(line, length);
            size += static_cast<std::size_t>(length);
            last = line;
        }
    }
    ASSERT_NE(ShowTextFile(path.c_str(), "DEVO.LOG"), 0);
    Settle();
    QPlainTextEdit* viewer = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* text = qobject_cast<QPlainTextEdit*>(widget);
            text != nullptr && text->isVisible())
            viewer = text;
    ASSERT_NE(viewer, nullptr);
    const QString text = viewer->toPlainText();
    EXPECT_TRUE(text.startsWith("[Only the end is shown: the first "));
    EXPECT_NE(text.indexOf(QString(" of %1 bytes are left out.]").arg(size)), -1);
    EXPECT_EQ(text.indexOf("Synchronization 0000000"), -1);   // the oldest line
    EXPECT_TRUE(text.endsWith(QString::fromStdString(last))); // the newest
    // Every line shown after the note is a whole line.
    const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i)
        ASSERT_TRUE(lines[i].startsWith("12/24/26 18:00:00  +0.25 Synchronization ")) << i;
    Shoot(viewer, "viewer-end.png");
    viewer->close();
    unlink(path.c_str());
    rmdir(pattern);
}

} // namespace
