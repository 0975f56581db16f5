#pragma once
// The end of the program, asked from any page at any time, also from inside a modal window (the
// network page's watch runs while the file chooser or "Abort recovery?" is open). The toolkit's
// Exit() asks only the loop that runs at that moment, and while a modal window is open that is
// the window's own loop: the request was lost, and the program ran on once the window closed.
// Here the main loop itself is told to end: at once when it runs, else as soon as the open
// window closes and hands back to it. Nothing happens when no main loop runs.
void endProgram();
