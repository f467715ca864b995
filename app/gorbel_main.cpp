/*
 * Hands the command line to runGorbel, whose result becomes the exit status.
 */
#include "app/main.hpp"

int main(int argc, char** argv) { return runGorbel(argc, argv); }
