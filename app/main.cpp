// velloc: plays the game found beside the program (or in the folder given by --game).
#include "app/program.h"

int main(int argc, char** argv) { return MRunProgram(argc, argv); }
