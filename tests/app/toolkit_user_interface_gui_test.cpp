// The toolkit's dialogs on a real (virtual) screen: literal texts, answers on the right buttons, Escape and
// Return, text prompts, the file chooser's overwrite question and the progress bar's pixels.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>

#include "app/toolkit_user_interface.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "support/gui_test_support.h"
#include "support/test_support.h"

namespace {

// Every test starts the virtual display first and stops at once if it cannot. ui() goes through
// the installed interface, so the tests exercise whatever user_interface() returns.
class ToolkitDialogs : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(start_gui_test_display()); }
    UserInterface& ui() { return user_interface(); }
};

// Walks the toolkit's shown windows for an exact label match and returns nullptr if there is none.
// This is how the tests reach the progress window, which open_progress does not hand out.
Fl_Window* window_titled(const std::string& title) {
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
        if (w->label() && title == w->label()) return w;
    }
    return nullptr;
}

}  // namespace

TEST_F(ToolkitDialogs, MessagesShowPercentAndAtSignsLiterally) {
    DialogAnswers answers;
    bool drew_text = false;
    // Queued answers run while their dialog is open. This one reads the message widget's pixels,
    // then presses the first button, which closes the dialog so show_message returns.
    answers.then([&](DialogView& view) {
        const Pixels pixels = read_widget_pixels(view.message);
        // More than 20 dark pixels (r + g + b < 200) count as drawn text.
        drew_text = pixels.count([](Rgb c) { return c.r + c.g + c.b < 200; }) > 20;
        view.buttons.at(0)->do_callback();
    });
    // "%" and "%s" must reach the box unchanged, so the message is never used as a format string.
    // "@" must come out doubled, because a single one starts a toolkit symbol in a label.
    ui().show_message(MessageKind::alert, "Saved 100% to %s and a@b.stl & more");
    ASSERT_EQ(answers.seen.size(), 1u);
    // The box draws "&" as it stands; a doubled one would show as "&&".
    EXPECT_EQ(answers.texts[0], "Saved 100% to %s and a@@b.stl & more");
    EXPECT_TRUE(drew_text);
    EXPECT_EQ(answers.unanswered, 0);
}

TEST_F(ToolkitDialogs, AnswersStandLeftToRightOnTheirOwnButtons) {
    const std::vector<std::string> labels{"Cancel Slicing", "Continue Slicing", "Don't warn again"};
    // Each of the three buttons is pressed in turn. ask_choice returns the index of the pressed
    // button, not the default of 1.
    for (int pressed = 0; pressed < 3; ++pressed) {
        DialogAnswers answers;
        std::vector<int> xs;
        std::vector<std::string> shown;
        answers.then([&](DialogView& view) {
            for (Fl_Button* b : view.buttons) {
                xs.push_back(b->x());
                shown.emplace_back(b->label());
            }
            view.buttons[pressed]->do_callback();
        });
        EXPECT_EQ(ui().ask_choice("Memory?", labels, 1), pressed);
        ASSERT_EQ(xs.size(), 3u);
        // Rising x positions mean the buttons stand left to right in the order the labels were
        // given.
        EXPECT_LT(xs[0], xs[1]);
        EXPECT_LT(xs[1], xs[2]);
        EXPECT_EQ(shown[2], "Don't warn again");
    }
}

TEST_F(ToolkitDialogs, EscapeAndReturnGiveTheDefaultAnswer) {
    for (int default_answer : {0, 1}) {
        DialogAnswers answers;
        // The answers are used in order: the first dialog gets Escape and the second gets Return.
        // Both must yield the default, for a default of 0 and of 1.
        answers.then(DialogAnswers::escape());
        answers.then([](DialogView& view) { send_key(view.window, FL_Enter); });
        EXPECT_EQ(ui().ask_choice("Joint layers?", {"Yes", "No"}, default_answer), default_answer);
        EXPECT_EQ(ui().ask_choice("Joint layers?", {"Yes", "No"}, default_answer), default_answer);
        EXPECT_EQ(answers.unanswered, 0);
    }
}

// A question with a way out: Escape and the close box give the cancelling answer, Return the default.
TEST_F(ToolkitDialogs, EscapeAndTheCloseBoxGiveTheCancellingAnswer) {
    const std::vector<std::string> labels{"Cancel Slicing", "Continue Slicing", "Don't warn again"};
    DialogAnswers answers;
    answers.then(DialogAnswers::escape());
    // Running the window's callback stands for clicking the close box.
    answers.then([](DialogView& view) { view.window->do_callback(); });
    answers.then([](DialogView& view) { send_key(view.window, FL_Enter); });
    // The cancelling answer is 0 and the default is 1. Escape and the close box give 0, and Return
    // gives 1.
    EXPECT_EQ(ui().ask_choice_with_cancel("Memory?", labels, 1, 0), 0);
    EXPECT_EQ(ui().ask_choice_with_cancel("Memory?", labels, 1, 0), 0);
    EXPECT_EQ(ui().ask_choice_with_cancel("Memory?", labels, 1, 0), 1);
    EXPECT_EQ(answers.unanswered, 0);
}

// A progress bar's label shows "&" as it stands: the bar reads no shortcut mark.
TEST_F(ToolkitDialogs, ProgressLabelsShowAmpersandsLiterally) {
    ProgressStyle style;
    style.title = "Loading :";
    style.label = "Tom & Jerry.stl";
    // The returned object owns the window: resetting it removes the window.
    const std::unique_ptr<ProgressWindow> progress = ui().open_progress(style);
    Fl_Window* window = window_titled("Loading :");
    ASSERT_NE(window, nullptr);
    // The window's one child is the bar, and the bar carries the label.
    ASSERT_EQ(window->children(), 1);
    EXPECT_STREQ(window->child(0)->label(), "Tom & Jerry.stl");
    progress->set_label("a@b & c");
    // set_label doubles "@" just as the dialogs do and leaves "&" alone.
    EXPECT_STREQ(window->child(0)->label(), "a@@b & c");
}

TEST_F(ToolkitDialogs, TextPromptsAnswerOrCancel) {
    DialogAnswers answers;
    bool secret = false;
    std::string offered;
    // The first prompt is marked secret and pre-filled with "old". The answer checks both, then
    // types a new name and accepts it.
    answers.then([&](DialogView& view) {
        offered = view.input->value();
        secret = view.input->input_type() == FL_SECRET_INPUT;
        DialogAnswers::type_and_accept("new name")(view);
    });
    // The second prompt is escaped and the third gets its first button pressed; each one ends the
    // prompt with no text.
    answers.then(DialogAnswers::escape());
    answers.then([](DialogView& view) { view.buttons.at(0)->do_callback(); });
    EXPECT_EQ(ui().ask_text({"Password?", "old", true}), std::optional<std::string>("new name"));
    EXPECT_EQ(offered, "old");
    EXPECT_TRUE(secret);
    EXPECT_EQ(ui().ask_text({"Name?", "x", false}), std::nullopt);
    EXPECT_EQ(ui().ask_text({"Name?", "x", false}), std::nullopt);
}

TEST_F(ToolkitDialogs, SavingOverAFileAsksFirst) {
    TempDir dir;
    const std::string existing = dir.file("part.gcode");
    // Because the file already exists, choosing it in save mode raises the overwrite question.
    ASSERT_TRUE(write_file_bytes(existing, "G1\n"));
    const FileChooserRequest save{FileChooserMode::save, "Save G-code", "G-code\t*.gcode",
                                  dir.path().string(), "part.gcode"};
    DialogAnswers answers;
    int chooser_type = -1;
    // First round: choosing the existing file brings up the question, and "No" makes choose_files
    // return nothing. Second round: "Replace" returns the path. Third round: a new file asks
    // nothing, so five dialogs are seen in all.
    answers.then([&](DialogView& view) {
        chooser_type = view.chooser->type();
        DialogAnswers::choose({existing})(view);
    });
    answers.then(DialogAnswers::press(0));  // "No"
    answers.then(DialogAnswers::choose({existing}));
    answers.then(DialogAnswers::press(1));  // "Replace"
    answers.then(DialogAnswers::choose({dir.file("new.gcode")}));
    EXPECT_TRUE(ui().choose_files(save).empty());
    EXPECT_EQ(chooser_type, Fl_File_Chooser::CREATE);
    EXPECT_EQ(ui().choose_files(save), std::vector<std::string>{existing});
    EXPECT_EQ(ui().choose_files(save), std::vector<std::string>{dir.file("new.gcode")});
    const std::vector<DialogView::Kind> kinds{DialogView::Kind::file_chooser, DialogView::Kind::choice,
                                              DialogView::Kind::file_chooser, DialogView::Kind::choice,
                                              DialogView::Kind::file_chooser};
    EXPECT_EQ(answers.seen, kinds);
}

TEST_F(ToolkitDialogs, ChooserModesAndCancel) {
    TempDir dir;
    const struct {
        FileChooserMode mode;
        int type;
    } rows[] = {{FileChooserMode::open_one, Fl_File_Chooser::SINGLE},
                {FileChooserMode::open_many, Fl_File_Chooser::MULTI},
                {FileChooserMode::folder, Fl_File_Chooser::DIRECTORY}};
    for (const auto& row : rows) {
        DialogAnswers answers;
        int type = -1;
        answers.then([&](DialogView& view) {
            type = view.chooser->type();
            // Choosing nothing acts as a cancel, so each mode returns empty. The answer only
            // records the chooser type that the mode maps to.
            DialogAnswers::choose({})(view);
        });
        EXPECT_TRUE(ui().choose_files({row.mode, "Choose", "", dir.path().string(), ""}).empty());
        EXPECT_EQ(type, row.type);
    }
}

TEST_F(ToolkitDialogs, ProgressAtOneHalfIsHalfFilled) {
    ProgressStyle style;
    style.title = "Loading :";
    style.minimum = 0;
    style.maximum = 1;
    // A red background and a green bar make the filled part and the empty part distinguishable on
    // the middle pixel row.
    style.background_colour = FL_RED;
    style.bar_colour = FL_GREEN;
    auto progress = ui().open_progress(style);
    progress->set_value(0.5);
    Fl_Window* window = window_titled("Loading :");
    ASSERT_NE(window, nullptr);
    show_and_wait(window);
    const Pixels pixels = read_window_pixels(window, 0, 0, window->w(), window->h());
    const int row = pixels.height / 2;
    auto is_green = [](Rgb c) { return c.g > 150 && c.r < 100; };
    auto is_red = [](Rgb c) { return c.r > 150 && c.g < 100; };
    int green = 0, red = 0;
    for (int x = 0; x < pixels.width; ++x) {
        const Rgb c = pixels.at(x, row);
        // An 8-pixel margin on each side of the middle allows for the bar's border and rounding.
        // Each colour must cover about half the width, within 12 pixels.
        if (x < pixels.width / 2 - 8) {
            EXPECT_FALSE(is_red(c)) << x;
        }
        if (x > pixels.width / 2 + 8) {
            EXPECT_FALSE(is_green(c)) << x;
        }
        green += is_green(c);
        red += is_red(c);
    }
    EXPECT_NEAR(green, pixels.width / 2, 12);
    EXPECT_NEAR(red, pixels.width / 2, 12);
    progress.reset();
    EXPECT_FALSE(window_titled("Loading :"));
}

namespace {

struct LockProbe {
    // The flag is atomic because the other thread writes it while the test thread reads it.
    std::atomic<bool> entered{false};
};

// Runs on the other thread. It blocks in ToolkitLock until the test thread has released every
// hold, and only then sets the flag.
void take_toolkit_lock(void* argument) {
    auto* probe = static_cast<LockProbe*>(argument);
    ToolkitLock lock;
    probe->entered = true;
}

}  // namespace

// With the toolkit installed, the door's lock is the toolkit's own: recursive for its holder, and other
// threads wait until it has been released as often as it was taken.
TEST_F(ToolkitDialogs, ToolkitLockIsTheToolkitsRecursiveLock) {
    // The check means something only if the toolkit interface is the one installed.
    ASSERT_EQ(&user_interface(), &toolkit_user_interface());
    LockProbe probe;
    std::unique_ptr<Thread> other;
    {
        ToolkitLock outer;
        {
            ToolkitLock inner;
            // The holder calling Fl::lock again does not deadlock, which shows that ToolkitLock
            // takes the toolkit's own recursive lock.
            Fl::lock();  // the toolkit's own call takes the same lock
            Fl::unlock();
            other = std::make_unique<Thread>(take_toolkit_lock, &probe);
            // The 50 ms pause gives the other thread time to try for the lock. It must still be
            // blocked after the inner hold is released, because the outer hold remains; join then
            // waits until it gets in.
            sleep_ms(50);
            EXPECT_FALSE(probe.entered);
        }
        sleep_ms(50);
        EXPECT_FALSE(probe.entered);
    }
    other->join();
    EXPECT_TRUE(probe.entered);
}
