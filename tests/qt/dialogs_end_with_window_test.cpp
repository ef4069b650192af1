// The boxes and dialogs of the window's commands end with the window: Auto exit's countdown runs
// out while the About box, the Font command's font dialog or its colour dialog is open and
// nobody answers it. The program ends, saves once, and a choice that
// was not finished is not applied.
#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QFontDialog>
#include <QMessageBox>
#include <QTimer>
#include <functional>

#include "clock/settings.h"
#include "engine/engine_state.h"
#include "engine/main_window.h"
#include "qt/support/program_fixture.h"

namespace {

QDialog* OpenDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget);
            dialog != nullptr && qobject_cast<QMessageBox*>(widget) == nullptr &&
            dialog->isVisible())
            return dialog;
    return nullptr;
}

class DialogsEndWithWindowTest : public ProgramFixture {};

TEST_F(DialogsEndWithWindowTest, EachEndsWithItsWindowAndNothingOfItIsApplied) {
    struct Open {
        const char* what;
        unsigned command;
        // What the user did before walking away (the font dialog confirmed, for the colour).
        std::function<void()> before;
        const char* title; // the caption of the dialog left open
    };
    const auto confirmFont = [] {
        if (auto* fonts = qobject_cast<QFontDialog*>(OpenDialog())) {
            fonts->setCurrentFont(QFont("Liberation Mono"));
            fonts->accept();
        }
    };
    const Open opens[] = {
        {"the About box", CMD_ABOUT, [] {}, "About"},
        {"the font dialog", CMD_FONT, [] {}, "Font"},
        {"the colour dialog", CMD_FONT, confirmFont, "Color"},
    };
    for (const Open& open : opens) {
        SCOPED_TRACE(open.what);
        TearDown();
        SetUp();
        cancelDialogs = false; // nobody answers
        std::string leftOpen;
        const int code = RunProgram(
            [&] {
                // No automatic run: the engine stays idle and counts the minutes.
                Engine.ScheduledHour = 99;
                QTimer::singleShot(0, [&] { BarAction(open.command)->trigger(); });
                QTimer::singleShot(200, [&] { open.before(); });
                QTimer::singleShot(400, [&] {
                    if (QDialog* dialog = OpenDialog())
                        leftOpen = dialog->windowTitle().toStdString();
                    // Auto exit's last minute runs out.
                    settings.autoCloseCountdown = 1;
                    Engine.LastMinute = 99; // the next tick counts a new minute
                });
            },
            5000);
        Pump(100);
        EXPECT_EQ(leftOpen, open.title);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(QtHost(), nullptr);
        EXPECT_EQ(OpenDialog(), nullptr);
        EXPECT_EQ(SettingsWrites(), 1);
        EXPECT_EQ(HistoryWrites(), 1);
        // The font of an unfinished choice is not taken.
        EXPECT_NE(ReadText(configDir + "/NUV.INI").find("Font=Courier New\n"), std::string::npos);
    }
}

} // namespace
