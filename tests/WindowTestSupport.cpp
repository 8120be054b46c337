/*
 * Runs the window tests: main brings the application up, runs the suite and shuts it down, and the
 * fixture builds a form inside that span. SetUp and TearDown surround each test with the fake
 * clock and sound. The other functions only observe, reducing the form to strings, a control to
 * two colours, and key presses to a list of focus holders.
 */
#include "WindowTestSupport.h"

#include <algorithm>
#include <map>
#include <tuple>

// The guards precede the form, so its construction already meets the fakes. With the timer off,
// ticks come from the test's own calls.
void WindowTest::SetUp() {
    clockGuard = std::make_unique<ScopedClock>(clock);
    soundGuard = std::make_unique<ScopedSoundOutput>(sound);
    form = std::make_unique<TForm1>();
    form->Timer1->SetEnabled(false);
    state = std::make_unique<AlarmStateProbe>(*form);
}

// Runs in reverse of SetUp, because the probe holds a reference into the form.
void WindowTest::TearDown() {
    state.reset();
    form.reset();
    soundGuard.reset();
    clockGuard.reset();
}

std::vector<std::string> WindowTest::Looks() const {
    const auto colour = [](TColor c) { return c == clSilver ? std::string("silver") : c == clWindow ? "window" : "other"; };
    return {form->Button1->Caption(), colour(form->Edit1->Color()), form->Edit1->Text(),
            form->Button2->Caption(), colour(form->Edit2->Color()), form->Edit2->Text(),
            form->Label4->Caption()};
}

DrawnPixels DrawnColours(const TControl& control) {
    const ControlImage image = DrawnImage(control);
    // An entry's frame is the system's, not its text: only what lies inside it counts.
    constexpr int kEdge = 3;
    std::map<std::tuple<int, int, int>, int> counts;
    std::vector<RgbColor> inside;
    for (int y = kEdge; y < image.height - kEdge; ++y)
        for (int x = kEdge; x < image.width - kEdge; ++x) {
            const RgbColor pixel = image.pixels[static_cast<std::size_t>(y * image.width + x)];
            inside.push_back(pixel);
            ++counts[{pixel.red, pixel.green, pixel.blue}];
        }
    DrawnPixels drawn;
    if (counts.empty()) return drawn;
    // On a tie the lowest red, green, blue wins: equal counts of black and white give black.
    const auto commonest = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    const auto [red, green, blue] = commonest->first;
    drawn.background = {static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green), static_cast<std::uint8_t>(blue)};
    // Starting from the background means a control of one flat colour reports text equal to
    // background.
    drawn.text = drawn.background;
    for (const RgbColor& pixel : inside)
        if (ContrastRatio(pixel, drawn.background) > ContrastRatio(drawn.text, drawn.background)) drawn.text = pixel;
    return drawn;
}

std::vector<TControl*> FocusRound(const TForm1& form, const std::function<void()>& press) {
    std::vector<TControl*> visited;
    const std::vector<TControl*> controls = {form.Button6, form.Button1, form.Edit1, form.Edit2,
                                             form.Button2, form.Button3, form.Button4, form.Button5};
    for (int step = 0; step < 8; ++step) {
        for (TControl* control : controls)
            if (control->Focused()) visited.push_back(control);
        // One holder per step keeps the size at step + 1; with none, a null fills the place.
        if (visited.size() != static_cast<std::size_t>(step + 1)) visited.push_back(nullptr);
        press();
    }
    return visited;
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    Application->Initialize();
    Application->SetTitle("Трелькин");
    const int result = RUN_ALL_TESTS();
    Application->Shutdown();
    return result;
}
