#include "WindowTestSupport.h"

void WindowTest::SetUp() {
    clockGuard = std::make_unique<ScopedClock>(clock);
    soundGuard = std::make_unique<ScopedSoundOutput>(sound);
    form = std::make_unique<TForm1>();
    form->Timer1->SetEnabled(false);
    state = std::make_unique<AlarmStateProbe>(*form);
}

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

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    Application->Initialize();
    Application->SetTitle("Трелькин");
    const int result = RUN_ALL_TESTS();
    Application->Shutdown();
    return result;
}
