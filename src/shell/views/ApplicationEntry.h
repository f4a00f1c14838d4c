#pragma once

// The whole life of the program, from the command line to the last window: what main() calls.
//
// It makes the application object, reads the command line ("--start-recording", "--open-library",
// "--quit-after-launch", packages to open and media files to make projects from), hands the request to an
// instance that already runs (and ends) or becomes the one that runs, installs the icon theme, the interface
// font, the look and the services of the subsystems, and starts CorvaleApp with the home window. The requests
// of this launch go through the action router and the editor windows like those of a later launch.
//
// "--notify <id>" (what a reminder's timer runs) is handled before all of that: the waiting reminder is
// posted and the program ends at once, without a window and without the running instance.
//
// Threads: the main thread; returns the exit code when the application ends.

namespace ApplicationEntry {

// `argc` must outlive the application (main's own).
int run(int& argc, char** argv);

} // namespace ApplicationEntry
