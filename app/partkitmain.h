#pragma once

// The whole program: start-up, the event loop and shutdown. Returns the loop's exit code.
int partkitMain(int argc, char **argv);
