/*
 * Hands the command line to run and returns its status.
 */
#include "app/program.hpp"

int main(int argc, char** argv) { return mervok::app::run(argc, argv); }
