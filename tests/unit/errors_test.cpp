// Deferred error messages: posting, the order and look of the boxes, the states while a box is
// open, the reformatted message of code 13.
#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "clock/history.h"
#include "engine/errors.h"
#include "fake/fake_message_box.h"

namespace {

HWND const kMainWindow = reinterpret_cast<HWND>(0x5a5a);

std::string Message(int code) {
    char text[kErrorMessageSize];
    CopyErrorMessage(code, text, sizeof text);
    return text;
}

class ErrorsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeMessageBox::Reset();
        ClearAllErrors();
        Errors.LastErrorCode = 0;
        Errors.OwnerWindow = kMainWindow;
        SetLogLine("");
    }
};

TEST_F(ErrorsTest, TheTableHoldsEveryTextAndEndsAtTheSentinel) {
    const struct {
        int code;
        const char* text;
    } table[] = {
        {0, ""},
        {1, "Host busy."},
        {2, "No answer."},
        {3, "No dial-tone."},
        {4, "No carrier."},
        {5, "Can't Open a COM port."},
        {6, ""},
        {7, "Failed to Initialize Modem."},
        {8, "Failed to Make a Window's Timer."},
        {9, "Can't create a file."},
        {10, "Error on requested line."},
        {11, "Failed to Connect the host."},
        {12, "Error tendency data is not updated."},
        {14, ""},
        {15, ""},
        {16, ""},
        {17, "Failed to change the System Time."},
        {18, ""},
        {-1, ""},
    };
    for (const auto& row : table)
        EXPECT_EQ(Message(row.code), row.text) << "code " << row.code;
    EXPECT_EQ(Errors.ErrorState[kErrorCodeCount].load(), ErrorSentinel);

    // Code 13's slot is rewritten by other tests; a fresh table starts with its own text.
    static ErrorStates fresh;
    EXPECT_STREQ(fresh.ErrorMessageTable[ErrorCantCorrect], "Can't correct your system time.");
}

TEST_F(ErrorsTest, ACodeIsPendingOnceAndShownOnce) {
    EXPECT_EQ(PostError(5), 5);
    EXPECT_EQ(PostError(5), -1);
    EXPECT_EQ(Errors.LastErrorCode.load(), 5);
    EXPECT_TRUE(IsAnyErrorPending());
    EXPECT_FALSE(IsAnyErrorShowing());

    EXPECT_EQ(ShowAllPendingErrors(), 1);
    auto boxes = FakeMessageBox::Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Can't Open a COM port.");
    EXPECT_EQ(boxes[0].caption, "NUV");
    EXPECT_EQ(boxes[0].owner, kMainWindow);
    EXPECT_EQ(boxes[0].style, MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL);
    EXPECT_FALSE(IsAnyErrorPending());
    EXPECT_EQ(ShowAllPendingErrors(), 0);
    EXPECT_EQ(FakeMessageBox::Boxes().size(), 1u);
}

TEST_F(ErrorsTest, ShowingNothingReturnsZero) {
    EXPECT_EQ(ShowPendingError(-1), 0);
    EXPECT_EQ(ShowPendingError(3), 0); // Clear
    EXPECT_EQ(ShowPendingError(kErrorCodeCount), 0);
    EXPECT_EQ(ShowPendingError(1000), 0);
    EXPECT_TRUE(FakeMessageBox::Calls().empty());
}

TEST_F(ErrorsTest, ACodeOutsideTheTableIsRefusedWithoutTouchingAnything) {
    EXPECT_EQ(PostError(kErrorCodeCount), -1);
    EXPECT_EQ(PostError(-3), -1);
    EXPECT_EQ(Errors.LastErrorCode.load(), 0);
    EXPECT_EQ(Errors.ErrorState[kErrorCodeCount].load(), ErrorSentinel);
    EXPECT_FALSE(IsAnyErrorPending());
}

TEST_F(ErrorsTest, PendingCodesAreShownInAscendingOrderEachBroughtToTheFront) {
    PostError(11);
    PostError(4);
    EXPECT_EQ(Errors.LastErrorCode.load(), 4);
    FakeMessageBox::ScriptAnswers({IDOK, IDOK});
    EXPECT_EQ(ShowAllPendingErrors(), 2);

    auto boxes = FakeMessageBox::Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "No carrier.");
    EXPECT_EQ(boxes[0].style, MB_OK | MB_ICONHAND | MB_SYSTEMMODAL);
    EXPECT_EQ(boxes[1].text, "Failed to Connect the host.");
    EXPECT_EQ(boxes[1].style, MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL);

    using K = FakeMessageBox::CallKind;
    auto calls = FakeMessageBox::Calls();
    ASSERT_EQ(calls.size(), 6u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(calls[3 * i].kind, K::SetForegroundWindow);
        EXPECT_EQ(calls[3 * i].window, kMainWindow);
        EXPECT_EQ(calls[3 * i + 1].kind, K::SetFocus);
        EXPECT_EQ(calls[3 * i + 1].window, kMainWindow);
        EXPECT_EQ(calls[3 * i + 2].kind, K::MessageBox);
    }
}

TEST_F(ErrorsTest, CodeZeroShowsTheLogLineWithoutSystemModality) {
    SetLogLine("12/31/99 23:59:58  +1.23 Synchronization");
    EXPECT_EQ(ShowPendingError(PostError(0)), IDOK);
    EXPECT_EQ(Errors.LastErrorCode.load(), 0); // code 0 is not remembered
    auto boxes = FakeMessageBox::Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "12/31/99 23:59:58  +1.23 Synchronization");
    EXPECT_EQ(boxes[0].style, MB_OK | MB_ICONEXCLAMATION);
}

// A box holds nobody: ShowPendingError returns at once with the answer of a box left alone,
// and the code is Showing until the box is closed, whoever closes it and whatever is pressed.
// Meanwhile the code is neither posted nor shown again, and clearing all codes leaves it
// Showing: a failure met again while its box is open adds no second box.
TEST_F(ErrorsTest, WhileABoxIsOpenItsCodeIsShowingAndCannotBePostedAgain) {
    FakeMessageBox::HoldBoxes(true);
    FakeMessageBox::ScriptAnswers({IDCANCEL});
    EXPECT_EQ(ShowPendingError(PostError(7)), IDOK); // returned at once, the box still open
    EXPECT_EQ(FakeMessageBox::OpenBoxes(), 1);
    EXPECT_EQ(Errors.ErrorState[7].load(), ErrorShowing);
    EXPECT_TRUE(IsAnyErrorShowing());
    EXPECT_TRUE(IsAnyErrorPending());
    EXPECT_EQ(PostError(7), -1);
    EXPECT_EQ(Errors.LastErrorCode.load(), 7);
    ClearAllErrors();
    EXPECT_EQ(Errors.ErrorState[7].load(), ErrorShowing);
    EXPECT_EQ(PostError(7), -1);
    EXPECT_EQ(ShowAllPendingErrors(), 0);
    EXPECT_EQ(FakeMessageBox::Boxes().size(), 1u);

    FakeMessageBox::CloseBox(); // answered Cancel, long after
    EXPECT_EQ(Errors.ErrorState[7].load(), ErrorClear);
    EXPECT_FALSE(IsAnyErrorShowing());
    EXPECT_FALSE(IsAnyErrorPending());
    EXPECT_EQ(ShowPendingError(PostError(7)), IDOK); // said again, in a new box
    EXPECT_EQ(FakeMessageBox::Boxes().size(), 2u);
}

TEST_F(ErrorsTest, ClearAllDropsPendingCodesSilentlyAndKeepsTheLastCode) {
    PostError(10);
    PostError(2);
    ClearAllErrors();
    EXPECT_FALSE(IsAnyErrorPending());
    EXPECT_EQ(ShowAllPendingErrors(), 0);
    EXPECT_TRUE(FakeMessageBox::Boxes().empty());
    EXPECT_EQ(Errors.LastErrorCode.load(), 2);
    EXPECT_EQ(Errors.ErrorState[kErrorCodeCount].load(), ErrorSentinel);
}

TEST_F(ErrorsTest, CodeThirteenShowsTheTextLastFormattedIntoItsSlot) {
    FormatAbortCorrection(70);
    EXPECT_EQ(Message(13), "Abort 70ms correction.");
    ShowPendingError(PostError(13));
    FormatAbortCorrection(420);
    ShowPendingError(PostError(13));
    auto boxes = FakeMessageBox::Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Abort 70ms correction.");
    EXPECT_EQ(boxes[1].text, "Abort 420ms correction.");

    FormatAbortCorrection(LONG_MIN); // the longest value still fits in 40 characters
    EXPECT_EQ(Message(13), "Abort " + std::to_string(LONG_MIN) + "ms correction.");
    EXPECT_LE(Message(13).size(), 40u);
}

} // namespace
