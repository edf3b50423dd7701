#pragma once

namespace talvu::app {

// The program: crash reporting and logging, the database, the shared state, the
// shell with its add-ons and the dispatcher, then the event loop. Returns only
// with the process's exit status.
int run(int argc, char** argv);

}  // namespace talvu::app
