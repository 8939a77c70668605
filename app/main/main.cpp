/*
 * The entry point only hands argc and argv to tavolen_lib::run and returns its exit status.
 */
#include "desktop/run.hpp"

int main(int argc, char** argv) { return tavolen_lib::run(argc, argv); }
