// Step 1: the launcher and self-updater.
#include "InstallWizardMain.h"

int main(int argc, char** argv) { return WinMain(1, argc, argv); }
