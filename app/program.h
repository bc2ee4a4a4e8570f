// The program entry of velloc, kept in the library so that it can be driven by tests.
#pragma once

/// Runs the program with its command line: parses the options, prepares the platform layer, creates the
/// one MGame, refuses a second running copy ("Game is already running!"), runs the main loop and tears
/// down. Returns the exit status: 0 after an orderly end or --version/--help, 1 after a critical error or a
/// failed setup, 2 for a command line that is not understood (or a --game/--log that cannot be used).
int MRunProgram(int argc, char** argv);
