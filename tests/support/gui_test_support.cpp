/*
 * Test-side helpers for windowed tests, built on FLTK and Xlib. Each test first calls
 * start_gui_test_display, which puts the toolkit's colour map back to the one the process first
 * had. Tests then show windows through show_and_wait and read pixels back. Window reads redraw and
 * flush before asking the toolkit for the image, while screen reads go to the X root window and
 * unpack each pixel by its colour masks. DialogAnswers swaps in its own dialog hook for its
 * lifetime: each dialog is drawn, then answered by the next queued action, and the previous hook
 * is restored on destruction.
 */
#include "gui_test_support.h"

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

bool start_gui_test_display() {
    // Every test starts from the toolkit's colour map as the process found it: the tests of a program may
    // run in one process, and a colour scheme that one test applied must not colour the next one's pixels.
    static std::array<unsigned, 256> first_colours;
    // The first call only records the 256 entries; every later call writes them back, so the
    // saving loop runs only once per process.
    static bool saved = false;
    for (unsigned i = 0; i < first_colours.size(); ++i) {
        if (saved) {
            Fl::set_color(static_cast<Fl_Color>(i), first_colours[i]);
        } else {
            first_colours[i] = Fl::get_color(static_cast<Fl_Color>(i));
        }
    }
    saved = true;
    // The colours are put back before the interface is installed and the scheme applied, so
    // whatever those steps set lasts for this test only.
    if (!install_toolkit_user_interface()) return false;
    // Every test gets the same look whatever the machine's defaults.
    Fl::scheme("gleam");
    return true;
}

bool save_png(const Pixels& pixels, const std::string& path) {
    // Nothing is written for an empty image; the row stride handed to the writer is three bytes
    // per pixel with no padding.
    if (pixels.width <= 0 || pixels.height <= 0) return false;
    return stbi_write_png(path.c_str(), pixels.width, pixels.height, 3, pixels.rgb.data(),
                          pixels.width * 3) != 0;
}

namespace {

Pixels saved_as_screenshot(Pixels pixels, const std::string& name) {
    std::error_code error;
    // The error_code overload keeps a failed directory creation from throwing, and the result of
    // save_png is ignored, so the test gets its pixels whether or not a file was written.
    std::filesystem::create_directories("screenshots", error);
    save_png(pixels, "screenshots/" + name + ".png");
    return pixels;
}

}  // namespace

Pixels screenshot_window(Fl_Window* window, const std::string& name) {
    return saved_as_screenshot(read_window_pixels(window, 0, 0, window->w(), window->h()), name);
}

Pixels screenshot_screen(const std::string& name) {
    return saved_as_screenshot(read_screen_pixels(0, 0, Fl::w(), Fl::h()), name);
}

void pump_events(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        // The do-while makes at least one 10 ms wait happen even when `seconds` is zero.
        Fl::wait(0.01);
    } while (std::chrono::steady_clock::now() < end);
}

bool wait_until(const std::function<bool()>& ready, double most_seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(most_seconds);
    // `ready` is tested before the clock, so a condition that already holds returns true at once,
    // and one that holds on the last check still counts.
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Fl::wait(0.01);
    }
    return true;
}

void show_and_wait(Fl_Window* window) {
    window->show();
    // The toolkit calls a window visible as soon as it asks for it to be mapped; what is drawn before the
    // display server has mapped it is lost, and its pixels read back empty. So wait for the server's word.
    wait_until([window] {
        // Both the toolkit's own flags and an X window id must exist before the server is asked,
        // since XGetWindowAttributes needs a real window.
        if (!window->visible() || !fl_xid(window)) return false;
        XWindowAttributes attributes;
        return XGetWindowAttributes(fl_display, fl_xid(window), &attributes) != 0 &&
               attributes.map_state == IsViewable;
    });
    // Only once the server reports the window viewable is it redrawn and flushed, so this drawing
    // reaches the screen.
    window->redraw();
    Fl::flush();
    pump_events(0.05);
}

Rgb toolkit_rgb(Fl_Color colour) {
    unsigned char r = 0, g = 0, b = 0;
    Fl::get_color(colour, r, g, b);
    return {r, g, b};
}

double hue_degrees(Rgb c) {
    const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
    const double max = std::max({r, g, b}), min = std::min({r, g, b});
    const double d = max - min;
    if (d <= 0) return 0;
    double h = 0;
    if (max == r) {
        // For pure red (255,0,0) this gives 0. For yellow (255,255,0) the red branch wins the tie
        // and gives 60. For magenta (255,0,255) it gives -1, which becomes -60 and then 300.
        h = std::fmod((g - b) / d, 6.0);
    } else if (max == g) {
        h = (b - r) / d + 2;
    } else {
        h = (r - g) / d + 4;
    }
    h *= 60;
    return h < 0 ? h + 360 : h;
}

double saturation(Rgb c) {
    const int max = std::max({c.r, c.g, c.b}), min = std::min({c.r, c.g, c.b});
    // For example (200,150,100) gives (200-100)/200 = 0.5; black returns 0 to avoid dividing by
    // zero.
    return max == 0 ? 0 : double(max - min) / max;
}

bool colours_near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

Rgb Pixels::at(int x, int y) const {
    // Rows are packed with no padding: in a 10-pixel-wide image, (2,1) starts at byte (1*10+2)*3 =
    // 36. No bounds are checked.
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

int Pixels::count(const std::function<bool(Rgb)>& test) const {
    int n = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) n += test(at(x, y)) ? 1 : 0;
    return n;
}

Pixels read_window_pixels(Fl_Window* window, int x, int y, int w, int h) {
    window->redraw();
    Fl::flush();
    // A short wait after the flush lets the server act on the drawing before read_drawn_pixels
    // reads the rectangle.
    Fl::wait(0.02);
    return read_drawn_pixels(window, x, y, w, h);
}

Pixels read_drawn_pixels(Fl_Window* window, int x, int y, int w, int h) {
    Fl::flush();
    Pixels pixels;
    pixels.width = w;
    pixels.height = h;
    // The buffer is sized and zeroed for w*h pixels of three bytes before fl_read_image writes
    // into it.
    pixels.rgb.assign(static_cast<size_t>(w) * h * 3, 0);
    // make_current points the read at this window's drawable, so x and y are window coordinates.
    window->make_current();
    fl_read_image(pixels.rgb.data(), x, y, w, h);
    return pixels;
}

int stale_pixels(Fl_Window* window, int x, int y, int w, int h) {
    // The leftover state must be read first: read_window_pixels redraws everything and would erase
    // what partial redraws left behind.
    const Pixels left = read_drawn_pixels(window, x, y, w, h);
    const Pixels whole = read_window_pixels(window, x, y, w, h);
    // EXPECT_EQ does not stop the test, so the count below is still returned after a failure here.
    EXPECT_EQ(read_window_pixels(window, x, y, w, h).rgb, whole.rgb) << "the rectangle changes by itself";
    int stale = 0;
    for (int row = 0; row < h; ++row)
        for (int column = 0; column < w; ++column)
            stale += left.at(column, row) == whole.at(column, row) ? 0 : 1;
    return stale;
}

Pixels read_screen_pixels(int x, int y, int w, int h) {
    Fl::flush();
    Pixels pixels;
    XImage* image = XGetImage(fl_display, RootWindow(fl_display, fl_screen), x, y, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (!image) return pixels;
    pixels.width = w;
    pixels.height = h;
    pixels.rgb.resize(static_cast<size_t>(w) * h * 3);
    auto shift_of = [](unsigned long mask) {
        int shift = 0;
        // Counts the trailing zero bits of a mask: a red mask of 0xff0000 gives 16, which moves
        // red down to the low byte. A zero mask gives 0.
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return shift;
    };
    const int rs = shift_of(image->red_mask), gs = shift_of(image->green_mask),
              bs = shift_of(image->blue_mask);
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            const unsigned long p = XGetPixel(image, col, row);
            unsigned char* out = &pixels.rgb[(static_cast<size_t>(row) * w + col) * 3];
            out[0] = static_cast<unsigned char>((p & image->red_mask) >> rs);
            out[1] = static_cast<unsigned char>((p & image->green_mask) >> gs);
            out[2] = static_cast<unsigned char>((p & image->blue_mask) >> bs);
        }
    }
    XDestroyImage(image);
    return pixels;
}

Pixels read_widget_pixels(Fl_Widget* widget) {
    Fl_Window* window = widget->window();
    return read_window_pixels(window, widget->x(), widget->y(), widget->w(), widget->h());
}

void send_key(Fl_Window* window, int key) {
    // The text is static because Fl::e_text keeps pointing at it after this function returns.
    static char text[2] = {0, 0};
    // Escape and Return get their control characters; any other key is sent as its low seven bits.
    text[0] = key == FL_Escape ? 27 : key == FL_Enter ? '\r' : static_cast<char>(key & 0x7f);
    Fl::e_keysym = key;
    // A zero state means the press carries no modifier keys.
    Fl::e_state = 0;
    Fl::e_text = text;
    Fl::e_length = 1;
    Fl::handle(FL_KEYBOARD, window);
}

DialogAnswers::DialogAnswers() {
    // The hook captures `this`, which is why the destructor must hand the previous hook back
    // before the object goes away.
    previous_ = toolkit_user_interface().set_dialog_hook([this](DialogView& view) {
        seen.push_back(view.kind);
        texts.push_back(view.message ? view.message->label() : "");
        // The dialog is shown and waited on before any action runs, so an action or a screenshot
        // sees it drawn.
        if (view.window) show_and_wait(view.window);
        if (actions_.empty()) {
            ++unanswered;
            if (view.window) {
                send_key(view.window, FL_Escape);
            } else if (view.chooser) {
                view.chooser->value("");
                view.chooser->hide();
            }
            return;
        }
        Action action = std::move(actions_.front());
        actions_.pop_front();
        action(view);
    });
}

DialogAnswers::~DialogAnswers() {
    toolkit_user_interface().set_dialog_hook(std::move(previous_));
}

DialogAnswers::Action DialogAnswers::press(int answer_index) {
    // at() throws std::out_of_range for an index the dialog has no button for; do_callback runs
    // the button's callback as a click would.
    return [answer_index](DialogView& view) { view.buttons.at(answer_index)->do_callback(); };
}

DialogAnswers::Action DialogAnswers::escape() {
    return [](DialogView& view) { send_key(view.window, FL_Escape); };
}

DialogAnswers::Action DialogAnswers::type_and_accept(std::string text) {
    // The text is copied into the action, so the caller's string need not outlive the queue.
    return [text](DialogView& view) {
        view.input->value(text.c_str());
        send_key(view.window, FL_Enter);
    };
}

DialogAnswers::Action DialogAnswers::choose(std::vector<std::string> paths) {
    return [paths](DialogView& view) {
        // Only the first path is set; an empty list leaves an empty value.
        view.chooser->value(paths.empty() ? "" : paths.front().c_str());
        view.chooser->hide();
    };
}
