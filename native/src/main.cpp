/*
 * Passes the command line to vhx::run, whose result becomes the exit status.
 */
#include "startup.hpp"

int main(int argc, char** argv) { return vhx::run(argc, argv); }
