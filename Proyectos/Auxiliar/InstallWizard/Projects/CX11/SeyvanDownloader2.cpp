// Step 2: the device wizard.
#include "InstallWizardMain.h"

int main(int argc, char** argv) { return WinMain(2, argc, argv); }
