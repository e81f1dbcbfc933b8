#pragma once
// The entry of both programs: the trace, the program's own path, the toolkit,
// the window and its message loop, and the application object's release after
// the loop.

// Runs the program of that step (1: the launcher and self-updater, 2: the
// device wizard) with its command line. A first argument "--check" makes a
// check run: the program runs its start as usual on the arguments after it,
// closes its window itself once the wizard waits for the user, and starts no
// other program. Returns 0, except 1 when there is no display to show the
// window on, and, in a check run, 3 when the run did not end through the
// program's own close.
int WinMain(int step, int argc, char** argv);
