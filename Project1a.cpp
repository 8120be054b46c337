// Start-up: prepare the application, give it its title, create the main window and run until the
// window is closed or the exit button pressed.
#include "Unit1a.h"

int main() {
    return RunProgram([] {
        Application->Initialize();
        Application->SetTitle("Трелькин");
        Application->CreateForm(Form1);
        Application->Run();
    });
}
